#include "appInfo.h"
#include "firstFrameBackground.h"
#include "log.h"
#include "networkHandler.h"
#include "privilege.h"
#include "programStart.h"
#include "qmlLoader.h"
#include "quitSignals.h"
#include "service.h"
#include "singleInstance.h"
#include "trayHandler.h"
#include "tunResumeHook.h"
#include "versionChecker.h"

#include <QApplication>
#include <QLocalServer>
#include <QQmlApplicationEngine>

#include <memory>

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
    const QStringList instanceAddresses = SingleInstance::userServerAddresses(
        SingleInstance::serverName(QString::fromUtf8(AppInfo::Package)));
    std::unique_ptr<QLocalServer> instanceServer;
    if (!tunEnabled) {
        if (SingleInstance::notifyRunningInstance(instanceAddresses)) {
            Debugger() << "Existing app instance found; exiting duplicate";
            return 0;
        }
        instanceServer.reset(SingleInstance::listen(instanceAddresses));
    } else {
        // The elevated restart replaces the instance that launched it: once that one has quit,
        // a later start must find this one instead of opening a second program.
        instanceServer.reset(SingleInstance::listenWhenFree(instanceAddresses));
    }

    FirstFrameBackground::install(app);
    TrayHandler trayHandler(
        ProgramStart::prepareApplication(instanceServer && instanceServer->isListening()), &app);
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
