#include "qmlLoader.h"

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
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
        [] {
            qCritical() << "[Main] QML object creation failed!";
            QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    qDebug() << "[Main] Loading QML module 'appclient'";
    engine.load(url);
    qDebug() << "[Main] QML module loaded, root objects:" << engine.rootObjects().size();
    if (engine.rootObjects().isEmpty()) {
        qCritical() << "[Main] No root objects created - QML failed to load";
        return -1;
    }
    qDebug() << "[Main] Entering event loop";
    return QCoreApplication::exec();
}

} // namespace QmlLoader
