/*
 * Puts text on the desktop clipboard; getInstance shares one object, built on first call.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

Clipboard::Clipboard(QObject *parent) : QObject(parent)
{ }

Clipboard *Clipboard::getInstance()
{
    static Clipboard instance;
    return &instance;
}

void Clipboard::copyText(const QString &text)
{
    // The cast also gives null where no application object exists yet.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
}
