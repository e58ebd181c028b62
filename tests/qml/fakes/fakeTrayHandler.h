/*
 * Plays the system tray to QML without touching a window or ending the process. An exit shows up
 * as exitRequested and a request for the window as showWindowRequested, which a test can watch.
 */
#pragma once

#include "fakeObject.h"

// Stands in for TrayHandler ("trayHandler").
class FakeTrayHandler : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(
        QString closeBehavior READ closeBehavior WRITE setCloseBehavior NOTIFY closeBehaviorChanged)
    Q_PROPERTY(bool exitRequested READ exitRequested NOTIFY exitRequestedChanged)

public:
    explicit FakeTrayHandler(QObject *parent = nullptr);

    FAKE_READ(bool, available)
    FAKE_READ(QString, closeBehavior)
    FAKE_READ(bool, exitRequested)

    Q_INVOKABLE void setCloseBehavior(const QString &behavior)
    {
        // Takes both names: the method for the call and the property to change. An assignment to
        // closeBehavior in QML arrives here too.
        write(__func__, QStringLiteral("closeBehavior"), behavior);
    }
    Q_INVOKABLE void setMenuTranslations(const QVariantMap &translations)
    {
        invoke(__func__, {translations});
    }
    Q_INVOKABLE void minimizeToTray() { invoke(__func__, {}); }
    Q_INVOKABLE void requestShowWindow() { invoke(__func__, {}); }
    Q_INVOKABLE void exitApplication() { invoke(__func__, {}); }

signals:
    void closeBehaviorChanged();
    void exitRequestedChanged();
    void showWindowRequested();
};
