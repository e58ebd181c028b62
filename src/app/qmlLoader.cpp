/*
 * Starts the interface: warnings are redirected and the import path is added before the root
 * document is loaded, since both act only on what the engine does afterwards, and then the event
 * loop runs until the program quits.
 */
#include "qmlLoader.h"

#include "displayLoss.h"
#include "log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlApplicationEngine>

namespace QmlLoader {

QUrl mainUrl()
{
    return QUrl(QStringLiteral("qrc:/appclient/Main.qml"));
}

void forwardWarnings(QQmlApplicationEngine &engine)
{
    // Printed once, tagged, rather than again by the engine itself.
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            qWarning().noquote() << "[QML Warning]" << warning.toString();
    });
}

void addModuleImportPath(QQmlApplicationEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
}

int loadAndRun(QQmlApplicationEngine &engine, const QUrl &url)
{
    // Queued, because exit() does nothing before the event loop runs: a failure reported during
    // load() is acted on once exec() has started.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
        [] {
            Critic() << "QML object creation failed!";
            QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    Debugger() << "Loading QML module 'appclient'";
    engine.load(url);
    Debugger() << "QML module loaded, root objects: " << engine.rootObjects().size();
    // A qrc document is loaded before load() returns, so an empty list is already the result and
    // exec() is not entered.
    if (engine.rootObjects().isEmpty()) {
        Critic() << "No root objects created - QML failed to load";
        return -1;
    }
    Debugger() << "Entering event loop";
    // Now that the objects the interface shows exist.
    const DisplayLoss::Watch displayLoss;
    return QCoreApplication::exec();
}

} // namespace QmlLoader
