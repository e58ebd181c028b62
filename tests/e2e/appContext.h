#pragma once

class QQmlContext;
class TrayHandler;
class service;

// The context objects of the program as the interface reaches them: auth, service,
// subscription, subscribeHandler, store, ticket, announcement, versionChecker, qrCode,
// trayHandler and appInfo. The same publication as the program's own start.
namespace AppContext {

void publish(QQmlContext *context, service *connection, TrayHandler *trayHandler);

} // namespace AppContext
