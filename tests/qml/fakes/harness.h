#pragma once

#include "fakeAnnouncementHandler.h"
#include "fakeAuthHandler.h"
#include "fakeQrCodeHandler.h"
#include "fakeService.h"
#include "fakeStoreHandler.h"
#include "fakeSubscribeHandler.h"
#include "fakeSubscriptionHandler.h"
#include "fakeTicketHandler.h"
#include "fakeTrayHandler.h"
#include "fakeVersionChecker.h"
#include "openedUrlRecorder.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

class QQmlContext;

// What an interface test reaches besides the fakes, published as "harness": the reset of every
// fake, the URLs the interface opened outside the program and the settings file. It owns the
// eleven fakes and publishes them under the real context names, with an appInfo map built as the
// program builds it (the settings file lies in the test's own profile).
class Harness : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
    Q_PROPERTY(QString settingsFilePath READ settingsFilePath CONSTANT)
    // Whether the desktop opens what desktopOpener hands it; false plays a machine without a
    // browser. reset() makes it true again.
    Q_PROPERTY(bool desktopOpens READ desktopOpens WRITE setDesktopOpens NOTIFY desktopOpensChanged)

public:
    // Records Qt.openUrlExternally (QDesktopServices) for as long as it lives.
    explicit Harness(QObject *parent = nullptr);

    [[nodiscard]] QStringList openedUrls() const { return m_openedUrls.urls(); }
    [[nodiscard]] QString settingsFilePath() const;
    [[nodiscard]] bool desktopOpens() const { return m_openedUrls.desktopOpens(); }
    void setDesktopOpens(bool opens);

    // Every fake back to its initial state, no opened URL, an empty settings file.
    Q_INVOKABLE void reset();
    // The settings file's value of key, as the program's own settings read it.
    Q_INVOKABLE QVariant readSetting(const QString &key) const;
    Q_INVOKABLE void writeSetting(const QString &key, const QVariant &value);
    Q_INVOKABLE QString clipboardText() const;

    // The fakes under their context names, the program's own desktopOpener (its launches
    // recorded) and the harness itself as "harness".
    void publish(QQmlContext *context);
    [[nodiscard]] QList<std::pair<QString, FakeObject *>> fakes() const;

signals:
    void openedUrlsChanged();
    void desktopOpensChanged();

private:
    FakeAuthHandler m_auth;
    FakeService m_service;
    FakeSubscriptionHandler m_subscription;
    FakeSubscribeHandler m_subscribeHandler;
    FakeStoreHandler m_store;
    FakeTicketHandler m_ticket;
    FakeAnnouncementHandler m_announcement;
    FakeVersionChecker m_versionChecker;
    FakeQrCodeHandler m_qrCode;
    FakeTrayHandler m_trayHandler;
    OpenedUrlRecorder m_openedUrls;
};
