#pragma once

#include <QUrl>

class QQmlApplicationEngine;

// Loading the interface's root document and running the program around it.
namespace QmlLoader {

// The root type Main of the module "appclient", as the module's resources hold it.
[[nodiscard]] QUrl mainUrl();

// Every QML warning goes to the message output as "[QML Warning] <error>".
void forwardWarnings(QQmlApplicationEngine &engine);

// Loads the document and runs the event loop; -1 when no root object was created or when the
// engine reports that creating it failed.
int loadAndRun(QQmlApplicationEngine &engine, const QUrl &url);

} // namespace QmlLoader
