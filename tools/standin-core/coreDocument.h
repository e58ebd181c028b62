#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What the stand-in core takes from a sing-box configuration document, after checking it the way
// the real core does for the members the program writes.
struct CoreDocument
{
    QString error; // empty when the document is accepted
    QString controllerHost; // numeric loopback address of the control API
    quint16 controllerPort = 0;
    QString secret;
    QHash<QString, QString> outboundTypes; // tag -> "type"
    QHash<QString, QStringList> selectorMembers; // selector tag -> its "outbounds"

    [[nodiscard]] bool accepted() const { return error.isEmpty(); }
};

// Checks a document as the core would on start; source names it in the errors.
[[nodiscard]] CoreDocument checkCoreDocument(const QJsonObject &root, const QString &source);
[[nodiscard]] CoreDocument readCoreDocument(const QString &path);
