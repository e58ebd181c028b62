// Starts and stops the core library loaded into this process.
#include "libraryCore.h"

#include "corePorts.h"

#include <QLibrary>

#include <utility>

namespace {

// A core library loaded into this process on first use and never unloaded: its threads keep
// running after start() returns.
class LibraryCore final : public CoreLibrary
{
public:
    explicit LibraryCore(const QString &path) : m_library(path) { }

    void start(const QString &configPath, StartAnswer answered) override
    {
        answered(startNow(configPath));
    }

    QString stop() override
    {
        const QString error = m_stop ? textOf(m_stop()) : QString();
        m_running = m_running && !error.isEmpty();
        return error;
    }
    Kind kind() const override { return Kind::InProcess; }
    QString location() const override { return m_library.fileName(); }

private:
    using StartFunction = const char *(*)(const char *);

    std::optional<ConnectionFailure> startNow(const QString &configPath)
    {
        // A library that cannot be used stays so until it is replaced: no core to run.
        if (const QString error = load(); !error.isEmpty())
            return ConnectionFailure::coreMissing(error);
        // A core whose stop failed still runs the last document: it is handed no other.
        if (m_running)
            return ConnectionFailure::lastCoreRunning();
        if (std::optional<ConnectionFailure> held =
                CorePorts::portHeldFor(CorePorts::documentAt(configPath)))
            return held;
        const QString error = textOf(m_start(configPath.toUtf8().constData()));
        m_running = error.isEmpty();
        if (!m_running)
            return ConnectionFailure::general(error);
        return std::nullopt;
    }
    using StopFunction = const char *(*)();

    static QString textOf(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

    QString load()
    {
        if (m_start && m_stop)
            return {};
        if (!m_library.load()) {
            return QStringLiteral("Failed to load the sing-box core library %1: %2")
                .arg(m_library.fileName(), m_library.errorString());
        }
        m_start = reinterpret_cast<StartFunction>(m_library.resolve("start"));
        m_stop = reinterpret_cast<StopFunction>(m_library.resolve("stop"));
        if (!m_start || !m_stop) {
            m_start = nullptr;
            m_stop = nullptr;
            return QStringLiteral("The sing-box core library %1 does not export start and stop")
                .arg(m_library.fileName());
        }
        return {};
    }

    QLibrary m_library;
    StartFunction m_start = nullptr;
    StopFunction m_stop = nullptr;
    bool m_running = false;
};

} // namespace

std::unique_ptr<CoreLibrary> libraryCoreAt(const QString &path)
{
    return std::make_unique<LibraryCore>(path);
}
