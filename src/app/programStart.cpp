#include "programStart.h"

#include "appContext.h"
#include "authHandler.h"
#include "bundledFonts.h"
#include "coreFiles.h"
#include "credentialStore.h"
#include "databaseHandler.h"
#include "log.h"
#include "qmlLoader.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "singleInstance.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "trayHandler.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>

namespace ProgramStart {

void writeOwedSignOut()
{
    auto *writes = SettingsWrites::getInstance();
    writes->recallOwedRemovals();
    Debugger() << "Initializing database";
    DatabaseHandler::getInstance()->initializeDatabase();
    if (CredentialStore::signOutOwed()) {
        AuthHandler::getInstance()->finishOwedSignOut();
        SubscribeHandler::removeSignedOutAccount();
    } else if (writes->documentsRemovalOwed()) {
        SubscribeHandler::removeStoredDocuments();
    }
    if (writes->coreDocumentRemovalOwed())
        (void)CoreFiles::removeEarlierDocument();
    SettingsWrites::writeRecalledRemovals();
    // Every step has run: what failed is owed on its own.
    writes->signOutEnded();
    writes->recallSettingsReset();
}

namespace {

// A settings file set aside keeps nothing of its session, and signs its account out: the fresh
// file records the keyring removals it still owed with that of the account it names, whose
// secrets are asked to go now; the rest goes as the sign-out under way that this start (or the
// next, after a cut) finishes.
void setAsideUnreadableSettings()
{
    QString account;
    const bool setAside = SettingsWrites::getInstance()->setAsideUnreadableFile(
        CredentialStore::sessionKeys() + SubscribeHandler::accountSettings(),
        [&account](const QByteArray &unreadable) {
            account = CredentialStore::accountIn(unreadable);
            return CredentialStore::keyringRemovalsHandedOn(unreadable, account);
        });
    if (setAside)
        CredentialStore::forgetAccount(account);
}

} // namespace

void prepareSettings(bool holdsInstanceClaim)
{
    SettingsFile::removeCutWriteCopies(holdsInstanceClaim);
    setAsideUnreadableSettings();
}

QIcon prepareApplication(bool holdsInstanceClaim)
{
    prepareSettings(holdsInstanceClaim);
    BundledFonts::registerBundledFonts();
    const QIcon windowIcon(QStringLiteral(":/branding/logo.svg"));
    QApplication::setWindowIcon(windowIcon);
    return windowIcon;
}

void wire(QQmlApplicationEngine &engine, service *connection, TrayHandler *trayHandler,
          QLocalServer *instanceServer)
{
    QApplication::setQuitOnLastWindowClosed(!trayHandler->available());
    if (instanceServer) {
        SingleInstance::onShowRequested(instanceServer, trayHandler, [trayHandler] {
            Debugger() << "Another start asked to show the window";
            trayHandler->requestShowWindow();
        });
    }
    QmlLoader::forwardWarnings(engine);
    QmlLoader::addModuleImportPath(engine);

    writeOwedSignOut();
    Debugger() << "Setting context properties";
    AppContext::publish(engine.rootContext(), connection, trayHandler);
    AuthHandler::getInstance()->ensureRegistrationMethodsLoaded();

    // Documents a sign-out still owes the database belong to nobody signed in.
    if (SettingsWrites::getInstance()->documentsRemovalOwed())
        return;
    Debugger() << "Loading subscriptions from database";
    SubscriptionHandler::getInstance()->loadFromDatabase();
}

} // namespace ProgramStart
