#pragma once

#include <QUrl>

class QQmlApplicationEngine;

// Loading the interface's root document and running the program around it.
namespace QmlLoader {

// The root type Main of the module "appclient", as the module's resources hold it.
[[nodiscard]] QUrl mainUrl();

// Every QML warning goes to the message output once, as "[QML Warning] <error>".
void forwardWarnings(QQmlApplicationEngine &engine);

// Lets documents in the module's subfolders import "appclient": the module lies under the
// resource prefix "/", where Qt 6.4 does not look by itself.
void addModuleImportPath(QQmlApplicationEngine &engine);

// Loads the document and runs the event loop; -1 when no root object was created or when the
// engine reports that creating it failed.
int loadAndRun(QQmlApplicationEngine &engine, const QUrl &url);

} // namespace QmlLoader
