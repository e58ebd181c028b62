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

// A core that could not be found: start() explains why.
class MissingCore final : public CoreLibrary
{
public:
    explicit MissingCore(QString reason) : m_reason(std::move(reason)) { }

    void start(const QString &, StartAnswer answered) override
    {
        answered(ConnectionFailure::coreMissing(m_reason));
    }
    QString stop() override { return {}; }
    Kind kind() const override { return Kind::Missing; }
    QString location() const override { return {}; }

private:
    QString m_reason;
};

std::unique_ptr<CoreLibrary> coreAt(const QFileInfo &file, const CoreSearch &search)
{
    if (QLibrary::isLibrary(file.fileName()))
        return libraryCoreAt(file.absoluteFilePath());
    return childProcessCoreOf(file.absoluteFilePath(), search);
}

std::unique_ptr<CoreLibrary> findCore(const CoreSearch &search)
{
    if (!search.overridePath.isEmpty()) {
        const QFileInfo file(search.overridePath);
        if (!file.isFile() || (!QLibrary::isLibrary(file.fileName()) && !file.isExecutable())) {
            return std::make_unique<MissingCore>(
                QStringLiteral("BRELVIX_CORE names no shared library or executable: %1")
                    .arg(search.overridePath));
        }
        return coreAt(file, search);
    }
    for (const QString &dir : search.libraryDirs) {
        const QFileInfo file(QDir(dir).filePath(LibraryName));
        if (file.isFile())
            return coreAt(file, search);
    }
    for (const QString &dir : search.executableDirs) {
        const QFileInfo file(QDir(dir).filePath(ExecutableName));
        if (file.isFile() && file.isExecutable())
            return coreAt(file, search);
    }
    return std::make_unique<MissingCore>(
        QStringLiteral("No sing-box core was found: set BRELVIX_CORE, put libsingbox.so beside "
                       "the program, or install sing-box on PATH"));
}

} // namespace

CoreSearch CoreSearch::current()
{
    CoreSearch search;
    search.overridePath = qEnvironmentVariable("BRELVIX_CORE");
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        search.libraryDirs = {programDir, QDir::cleanPath(programDir + QStringLiteral("/../lib"))};
    }
    search.executableDirs =
        qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return search;
}

std::unique_ptr<CoreLibrary> CoreLibrary::resolve(const CoreSearch &search)
{
    std::unique_ptr<CoreLibrary> core = findCore(search);
    if (core->kind() == Kind::Missing)
        Warner() << "No sing-box core found";
    else
        Debugger() << "Using the sing-box core " << core->location();
    return core;
}
