#include "appInfo.h"
#include "buildConfig.h"
#include "firstFrameBackground.h"
#include "log.h"
#include "networkHandler.h"
#include "privilege.h"
#include "profileClaim.h"
#include "programStart.h"
#include "qmlLoader.h"
#include "quitSignals.h"
#include "service.h"
#include "singleInstance.h"
#include "trayHandler.h"
#include "tunResumeHook.h"
#include "utils.h"
#include "versionChecker.h"

#include <QApplication>
#include <QLocalServer>
#include <QMessageBox>
#include <QQmlApplicationEngine>

#include <memory>

namespace {

// A start that will not run tells the user why, and the log, and ends once the message is closed
// or a quit signal came. Nothing else of the program runs yet: the message's own loop has nothing
// the user could start inside it.
int refuseToStart(const QString &why)
{
    Critic() << why;
    Logger() << why;
    QMessageBox message(QMessageBox::Critical, QString::fromUtf8(BuildConfig::AppName), why,
                        QMessageBox::Ok);
    QuitSignals::install(&message, [&message] { message.reject(); });
    message.exec();
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QuitSignals::hold();
    installLogLineLimit();
    // Before anything touches a file: an instance pkexec started runs as the user who asked.
    if (!Privilege::dropToInvokingUser())
        return 1;
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    Debugger() << "Starting application";
    QApplication app(argc, argv);
    // Requests still in flight at the end go before the application object does.
    const SharedNetworkScope network;
    Debugger() << "QApplication created";
    QCoreApplication::setOrganizationName(QString::fromUtf8(AppInfo::Organization));
    QCoreApplication::setApplicationName(QString::fromUtf8(AppInfo::ApplicationName));
    // No path on this platform depends on it, but the interface's settings objects report a
    // settings file they cannot write (a full disk) as this identifier missing while it is empty.
    QCoreApplication::setOrganizationDomain(QString::fromUtf8(AppInfo::Organization));

    const bool tunEnabled = QCoreApplication::arguments().contains(QStringLiteral("--tun-enabled"));
    const QString package = QString::fromUtf8(AppInfo::Package);
    // Before the server that records itself in it, so that it goes last.
    ProfileClaim claim(AppSettings::fileOnDisk());
    // The elevated restart replaces the program that launched it: it takes that one's claim over
    // before anything else of its start, so no other start finds the profile free meanwhile.
    SingleInstance::Start start = tunEnabled ? SingleInstance::takeOverFromReplaced(claim, package)
                                             : SingleInstance::claimOrHandOver(claim, package);
    if (start.outcome == SingleInstance::Start::Outcome::HandedOver) {
        Debugger() << "Existing app instance found; exiting duplicate";
        return 0;
    }
    if (start.outcome == SingleInstance::Start::Outcome::WillNotRun)
        return refuseToStart(start.why);
    const std::unique_ptr<QLocalServer> instanceServer = std::move(start.server);

    FirstFrameBackground::install(app);
    TrayHandler trayHandler(ProgramStart::prepareApplication(claim.isHeld()), &app);
    // A desktop logout, `systemctl --user stop` or `kill` ends the program as the tray's Exit.
    QuitSignals::install(&app, [&trayHandler] { trayHandler.exitApplication(); });

    Debugger() << "Creating QML engine";
    QQmlApplicationEngine engine;
    Debugger() << "Creating service";
    auto *connection = new service(&app);
    ProgramStart::wire(engine, connection, &trayHandler, instanceServer.get());
    if (tunEnabled)
        installTunResumeHook(VersionChecker::getInstance(), connection);

    return QmlLoader::loadAndRun(engine, QmlLoader::mainUrl());
}
