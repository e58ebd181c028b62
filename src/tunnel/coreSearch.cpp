// Finds the core to use: the file BRELVIX_CORE names, a core library, or a core executable.
#include "coreLibrary.h"

#include "childProcessCore.h"
#include "libraryCore.h"
#include "log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <utility>

namespace {

const QString LibraryName = QStringLiteral("libsingbox.so");
const QString ExecutableName = QStringLiteral("sing-box");

// What a search gave: the core, or why none was found.
struct Found
{
    // Null when nothing was found; only then does reason carry text.
    std::unique_ptr<CoreLibrary> core;
    QString reason;
};

// Declared ahead because MissingCore searches again through it, while its body needs coreAt,
// defined further down.
Found findCore(const CoreSearch &search);

// A core that was not found. Each start looks again, so a core installed or made executable
// since is used without a restart; the one found is kept from then on.
class MissingCore final : public CoreLibrary
{
public:
    MissingCore(CoreSearch search, QString reason)
        : m_search(std::move(search))
        , m_reason(std::move(reason))
    { }

    void start(const QString &configPath, StartAnswer answered) override
    {
        // The search runs only until it succeeds once. When it fails, the answer comes before
        // start() returns, with the reason findAgain() has just refreshed.
        if (!m_found && !findAgain()) {
            answered(ConnectionFailure::coreMissing(m_reason));
            return;
        }
        m_found->start(configPath, std::move(answered));
    }
    QString stop() override { return m_found ? m_found->stop() : QString(); }

    void setUnexpectedExitHandler(std::function<void(const QString &)> handler) override
    {
        // Kept as well as passed on, because the handler may be set while there is no core yet to
        // receive it; findAgain() hands it over later.
        m_unexpectedExit = std::move(handler);
        if (m_found)
            m_found->setUnexpectedExitHandler(m_unexpectedExit);
    }

    void setStopFailureHandler(std::function<void(const QString &)> handler) override
    {
        m_stopFailed = std::move(handler);
        if (m_found)
            m_found->setStopFailureHandler(m_stopFailed);
    }

    // The answer changes from Missing to the found core's kind after a successful start search, so
    // a caller should not hold on to an earlier value.
    Kind kind() const override { return m_found ? m_found->kind() : Kind::Missing; }
    QString location() const override { return m_found ? m_found->location() : QString(); }

private:
    bool findAgain()
    {
        // The paths are those stored at construction: files that appeared since are noticed, but a
        // later change to PATH or BRELVIX_CORE is not.
        Found found = findCore(m_search);
        if (!found.core) {
            m_reason = found.reason;
            return false;
        }
        m_found = std::move(found.core);
        Debugger() << "Using the sing-box core " << m_found->location();
        // Both handlers are in place before start() reaches the new core, so an early end of that
        // core is still reported.
        m_found->setUnexpectedExitHandler(m_unexpectedExit);
        m_found->setStopFailureHandler(m_stopFailed);
        return true;
    }

    // A copy, since the search given to resolve() may be a temporary that is gone by the time of a
    // later start.
    CoreSearch m_search;
    QString m_reason;
    std::unique_ptr<CoreLibrary> m_found;
    std::function<void(const QString &)> m_unexpectedExit;
    std::function<void(const QString &)> m_stopFailed;
};

std::unique_ptr<CoreLibrary> coreAt(const QFileInfo &file, const CoreSearch &search)
{
    // isLibrary() judges by the file name alone and does not open the file.
    if (QLibrary::isLibrary(file.fileName()))
        return libraryCoreAt(file.absoluteFilePath());
    return childProcessCoreOf(file.absoluteFilePath(), search);
}

Found findCore(const CoreSearch &search)
{
    // An override is final: when it names nothing usable the search ends with that reason instead
    // of falling back to another core.
    if (!search.overridePath.isEmpty()) {
        const QFileInfo file(search.overridePath);
        // A library passes without execute permission; any other file needs it to be run as a
        // child process.
        if (!file.isFile() || (!QLibrary::isLibrary(file.fileName()) && !file.isExecutable())) {
            return {nullptr,
                    QStringLiteral("BRELVIX_CORE names no shared library or executable: %1")
                        .arg(search.overridePath)};
        }
        return {coreAt(file, search), {}};
    }
    // Every library directory is tried before the first executable directory, so a library wins
    // even over an executable in the program's own directory.
    for (const QString &dir : search.libraryDirs) {
        const QFileInfo file(QDir(dir).filePath(LibraryName));
        if (file.isFile())
            return {coreAt(file, search), {}};
    }
    for (const QString &dir : search.executableDirs) {
        const QFileInfo file(QDir(dir).filePath(ExecutableName));
        // A directory or a non-executable file of that name is passed over, and the search goes on
        // to the next PATH entry.
        if (file.isFile() && file.isExecutable())
            return {coreAt(file, search), {}};
    }
    return {nullptr,
            QStringLiteral("No sing-box core was found: set BRELVIX_CORE, put libsingbox.so beside "
                           "the program, or install sing-box on PATH")};
}

} // namespace

CoreSearch CoreSearch::current()
{
    CoreSearch search;
    search.overridePath = qEnvironmentVariable("BRELVIX_CORE");
    // applicationDirPath() needs the application object; without one, only the override and PATH
    // are searched. A program in /opt/app/bin gives /opt/app/bin and /opt/app/lib.
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        search.libraryDirs = {programDir, QDir::cleanPath(programDir + QStringLiteral("/../lib"))};
    }
    // Empty PATH entries, which a shell takes as the current directory, are skipped.
    search.executableDirs =
        qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return search;
}

std::unique_ptr<CoreLibrary> CoreLibrary::resolve(const CoreSearch &search)
{
    Found found = findCore(search);
    if (!found.core) {
        Warner() << "No sing-box core found";
        return std::make_unique<MissingCore>(search, found.reason);
    }
    Debugger() << "Using the sing-box core " << found.core->location();
    // The move is needed because a member of a local is not moved implicitly on return, and a
    // unique_ptr cannot be copied.
    return std::move(found.core);
}
