#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

class QQmlContext;
class QQmlEngine;
class TrayHandler;
class service;

// The context objects of the program as the interface reaches them: auth, service,
// subscription, subscribeHandler, store, ticket, announcement, versionChecker, qrCode,
// trayHandler and appInfo, then desktopOpener (addresses opened outside the program), clipboard
// and settingsWrites (settings that could not be written). The program's start and the end-to-end
// tests' driver both publish them through this, so the tests see what the program gives its
// interface.
namespace AppContext {

// Each context object under its name, in the order they are published.
QList<std::pair<QString, QVariant>> contextObjects(service *connection, TrayHandler *trayHandler);

// Publishes the context objects and the image providers; an application engine also gets Qt's
// own texts in the language its interface shows.
void publish(QQmlContext *context, service *connection, TrayHandler *trayHandler);

// What the engine draws with and may load: the image providers ("image://qr/...",
// "image://icon/...") and the network access that refuses what ResourcePolicy does not allow;
// and how its buttons answer the keyboard (ButtonKeys).
// publish() sets it up, and the interface tests and the screenshot tool set up the same.
void setUpEngine(QQmlEngine *engine);

} // namespace AppContext
