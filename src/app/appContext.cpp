/*
 * Hands the program's objects to QML and prepares the engine that uses them. publish() sets each
 * pair from contextObjects() as a context property, then sets up the engine, then passes the
 * version checker's site address to the network policy and keeps it current. It needs a context
 * that has an engine, and belongs before the interface is loaded, so that names and providers are
 * there when QML first asks.
 */
#include "appContext.h"

#include "announcementHandler.h"
#include "appInfo.h"
#include "authHandler.h"
#include "buttonKeys.h"
#include "clipboard.h"
#include "desktopOpener.h"
#include "iconImageProvider.h"
#include "interfaceNetwork.h"
#include "qrCodeHandler.h"
#include "qrImageProvider.h"
#include "qtTranslations.h"
#include "service.h"
#include "settingsWrites.h"
#include "storeHandler.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "ticketHandler.h"
#include "trayHandler.h"
#include "versionChecker.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>

namespace AppContext {

QList<std::pair<QString, QVariant>> contextObjects(service *connection, TrayHandler *trayHandler)
{
    // Converts to QObject * first, so the variants made here hold that one pointer type and not
    // the handler's own class.
    const auto object = [](QObject *value) {
        return QVariant::fromValue(value);
    };
    return {{QStringLiteral("auth"), object(AuthHandler::getInstance())},
            {QStringLiteral("service"), object(connection)},
            {QStringLiteral("subscription"), object(SubscriptionHandler::getInstance())},
            {QStringLiteral("subscribeHandler"), object(SubscribeHandler::getInstance())},
            {QStringLiteral("store"), object(StoreHandler::getInstance())},
            {QStringLiteral("ticket"), object(TicketHandler::getInstance())},
            {QStringLiteral("announcement"), object(AnnouncementHandler::getInstance())},
            {QStringLiteral("versionChecker"), object(VersionChecker::getInstance())},
            {QStringLiteral("qrCode"), object(QrCodeHandler::getInstance())},
            {QStringLiteral("trayHandler"), object(trayHandler)},
            {QStringLiteral("appInfo"), AppInfo::build()},
            {QStringLiteral("desktopOpener"), object(DesktopOpener::getInstance())},
            {QStringLiteral("clipboard"), object(Clipboard::getInstance())},
            {QStringLiteral("settingsWrites"), object(SettingsWrites::getInstance())}};
}

void publish(QQmlContext *context, service *connection, TrayHandler *trayHandler)
{
    for (const auto &[name, value] : contextObjects(connection, trayHandler))
        context->setContextProperty(name, value);
    setUpEngine(context->engine());
    // The official site serves payment icons too.
    auto *versionChecker = VersionChecker::getInstance();
    // The signal below reports only later changes, so an address already known has to be passed on
    // here.
    InterfaceNetwork::setSiteAddress(versionChecker->updateUrl());
    // The checker is also the connection's context object, so the lambda is not called once the
    // pointer it captured is gone.
    QObject::connect(
        versionChecker, &VersionChecker::updateUrlChanged, versionChecker,
        [versionChecker] { InterfaceNetwork::setSiteAddress(versionChecker->updateUrl()); });
    // A plain QQmlEngine gives null here and goes without the translations.
    if (auto *engine = qobject_cast<QQmlApplicationEngine *>(context->engine()))
        QtTranslations::followInterface(*engine);
}

void setUpEngine(QQmlEngine *engine)
{
    InterfaceNetwork::install(engine);
    ButtonKeys::install(engine);
    // The engine takes ownership of the provider. Looking first means a second call on the same
    // engine neither allocates again nor replaces a provider in use.
    if (!engine->imageProvider(QrImageProvider::ProviderId))
        engine->addImageProvider(QrImageProvider::ProviderId, new QrImageProvider);
    if (!engine->imageProvider(IconImageProvider::ProviderId))
        engine->addImageProvider(IconImageProvider::ProviderId, new IconImageProvider);
}

} // namespace AppContext
