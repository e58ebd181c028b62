#include "desktopOpener.h"

#include "externalUrl.h"
#include "log.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// Calls done once, whichever of the launcher's end and its watch comes first.
class OnceReport
{
public:
    explicit OnceReport(std::function<void(bool)> done) : m_done(std::move(done)) { }

    void operator()(bool opened)
    {
        if (!m_done)
            return;
        const auto done = std::exchange(m_done, nullptr);
        done(opened);
    }

private:
    std::function<void(bool)> m_done;
};

} // namespace

DesktopOpener::DesktopOpener(QObject *parent) : QObject(parent), m_launcher(processLauncher())
{ }

DesktopOpener::~DesktopOpener()
{
    // A launcher past its watch is a shell waiting on the browser it started; ending the shell
    // leaves the browser running.
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
}

DesktopOpener *DesktopOpener::getInstance()
{
    static DesktopOpener instance;
    return &instance;
}

void DesktopOpener::setLauncher(Launcher launcher)
{
    m_launcher = launcher ? std::move(launcher) : processLauncher();
}

DesktopOpener::Launcher DesktopOpener::processLauncher(const QString &program, int watchMs)
{
    return [this, program, watchMs](const QUrl &url, std::function<void(bool)> done) {
        // Looked up at each launch: a browser set-up installed while the program runs counts.
        const QString found = program.isEmpty()
            ? QStandardPaths::findExecutable(QStringLiteral("xdg-open"))
            : program;
        if (found.isEmpty()) {
            // Qt looks for a browser itself here and says whether it found one to start.
            done(QDesktopServices::openUrl(url));
            return;
        }
        launchProcess(found, watchMs, url, std::move(done));
    };
}

void DesktopOpener::launchProcess(const QString &program, int watchMs, const QUrl &url,
                                  const std::function<void(bool)> &done)
{
    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // A browser started in the launcher's foreground inherits these; a pipe would close under it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    const auto report = std::make_shared<OnceReport>(done);
    const auto fail = [report, program, url](const QString &why) {
        Debugger() << program << " could not open " << redactedUrl(url) << ": " << why;
        (*report)(false);
    };
    connect(process, &QProcess::finished, this,
            [process, report, fail](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit)
                    fail(QStringLiteral("it crashed"));
                else if (exitCode != 0)
                    fail(QStringLiteral("exit code %1").arg(exitCode));
                else
                    (*report)(true);
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this, [process, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        fail(process->errorString());
        process->deleteLater();
    });
    QTimer::singleShot(watchMs, process, [report] { (*report)(true); });
    process->start();
}

bool DesktopOpener::open(const QString &address, bool callerShowsFailure)
{
    const QString webAddress = ExternalUrl::webAddressOrEmpty(address);
    if (webAddress.isEmpty())
        return false;
    const QPointer<DesktopOpener> self(this);
    m_launcher(QUrl(webAddress, QUrl::TolerantMode),
               [self, webAddress, callerShowsFailure](bool opened) {
                   if (!opened && self)
                       emit self->openFailed(webAddress, callerShowsFailure);
               });
    return true;
}
