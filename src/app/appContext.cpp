#include "appContext.h"

#include "announcementHandler.h"
#include "appInfo.h"
#include "authHandler.h"
#include "desktopOpener.h"
#include "qrCodeHandler.h"
#include "qrImageProvider.h"
#include "service.h"
#include "storeHandler.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "ticketHandler.h"
#include "trayHandler.h"
#include "versionChecker.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace AppContext {

void publish(QQmlContext *context, service *connection, TrayHandler *trayHandler)
{
    context->setContextProperty(QStringLiteral("auth"), AuthHandler::getInstance());
    context->setContextProperty(QStringLiteral("service"), connection);
    context->setContextProperty(QStringLiteral("subscription"), SubscriptionHandler::getInstance());
    context->setContextProperty(QStringLiteral("subscribeHandler"),
                                SubscribeHandler::getInstance());
    context->setContextProperty(QStringLiteral("store"), StoreHandler::getInstance());
    context->setContextProperty(QStringLiteral("ticket"), TicketHandler::getInstance());
    context->setContextProperty(QStringLiteral("announcement"), AnnouncementHandler::getInstance());
    context->setContextProperty(QStringLiteral("versionChecker"), VersionChecker::getInstance());
    context->setContextProperty(QStringLiteral("qrCode"), QrCodeHandler::getInstance());
    context->setContextProperty(QStringLiteral("trayHandler"), trayHandler);
    context->setContextProperty(QStringLiteral("appInfo"), AppInfo::build());
    context->setContextProperty(QStringLiteral("desktopOpener"), DesktopOpener::getInstance());
    installImageProviders(context->engine());
}

void installImageProviders(QQmlEngine *engine)
{
    if (!engine->imageProvider(QrImageProvider::ProviderId))
        engine->addImageProvider(QrImageProvider::ProviderId, new QrImageProvider);
}

} // namespace AppContext
