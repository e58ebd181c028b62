#include "programStart.h"

#include "appContext.h"
#include "authHandler.h"
#include "bundledFonts.h"
#include "databaseHandler.h"
#include "log.h"
#include "qmlLoader.h"
#include "subscription.h"
#include "trayHandler.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>

namespace ProgramStart {

QIcon prepareApplication()
{
    BundledFonts::registerBundledFonts();
    const QIcon windowIcon(QStringLiteral(":/branding/logo.svg"));
    QApplication::setWindowIcon(windowIcon);
    return windowIcon;
}

void wire(QQmlApplicationEngine &engine, service *connection, TrayHandler *trayHandler)
{
    QApplication::setQuitOnLastWindowClosed(!trayHandler->available());
    QmlLoader::forwardWarnings(engine);
    QmlLoader::addModuleImportPath(engine);

    Debugger() << "Setting context properties";
    AppContext::publish(engine.rootContext(), connection, trayHandler);
    AuthHandler::getInstance()->ensureRegistrationMethodsLoaded();

    Debugger() << "Initializing database";
    DatabaseHandler::getInstance()->initializeDatabase();
    Debugger() << "Loading subscriptions from database";
    SubscriptionHandler::getInstance()->loadFromDatabase();
}

} // namespace ProgramStart
