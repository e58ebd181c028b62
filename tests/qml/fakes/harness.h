#pragma once

#include "../../support/answerWait.h"
#include "../../support/fifoProbe.h"
#include "../../support/settingsFaults.h"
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

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <utility>

class QQmlContext;

// An animation clock that runs slower than the wall clock by a factor, as the scene graph's clock
// does while frames take longer than the screen's refresh (a software GL driver on a busy machine).
class SlowAnimationDriver : public QAnimationDriver
{
public:
    explicit SlowAnimationDriver(int factor);
    [[nodiscard]] qint64 elapsed() const override;

protected:
    void start() override;
    void stop() override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_factor;
    QElapsedTimer m_clock;
    QBasicTimer m_ticks;
};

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
    // How long a test waits for a condition before it fails (tryVerify, tryCompare): ample for a
    // sanitized build on a busy machine, since a wait whose condition holds ends at once.
    Q_PROPERTY(int patienceMs READ patienceMs CONSTANT)

public:
    // Records Qt.openUrlExternally (QDesktopServices) for as long as it lives.
    explicit Harness(QObject *parent = nullptr);

    [[nodiscard]] QStringList openedUrls() const { return m_openedUrls.urls(); }
    [[nodiscard]] QString settingsFilePath() const;
    [[nodiscard]] bool desktopOpens() const { return m_openedUrls.desktopOpens(); }
    [[nodiscard]] static int patienceMs() { return AnswerWaitMs; }
    void setDesktopOpens(bool opens);

    // Every fake back to its initial state, no opened URL, an empty settings file.
    Q_INVOKABLE void reset();
    // What the settings file itself holds under key now.
    Q_INVOKABLE QVariant readSetting(const QString &key) const;
    Q_INVOKABLE void writeSetting(const QString &key, const QVariant &value);
    Q_INVOKABLE QString clipboardText() const;
    // The settings folder (the INI file's and the platform store's) takes no write while set;
    // reset() lifts it.
    Q_INVOKABLE void setSettingsFolderReadOnly(bool readOnly);
    // No file of this process grows past `bytes` while set: writes fall short as on a full disk.
    // 0 (and reset()) lifts it.
    Q_INVOKABLE void setFileSizeLimit(int bytes);
    // The program's settingsWrites owes the removal of the stored node documents, as after a
    // sign-out the database refused for that cause; reset() settles it.
    Q_INVOKABLE void oweStoredDocumentsRemoval(const QString &cause);
    // The settings file records a reset whose old file lies at copy, and the program's
    // settingsWrites recalls it, as a start does; reset() clears the record.
    Q_INVOKABLE void recordSettingsReset(const QString &copy);
    // QML timers and animations run that many times slower than the wall clock; 1 (and reset())
    // gives the normal clock back.
    Q_INVOKABLE void slowAnimationClock(int factor);
    // The address of a named pipe of the test's own, made at the first call: a reader that opens
    // it is let through with nothing to read (see FifoProbe), where it would otherwise wait for
    // good. fifoProbeOpened() says whether anything opened it since the last call (or reset()).
    Q_INVOKABLE QString fifoProbeAddress();
    Q_INVOKABLE bool fifoProbeOpened();

    // The fakes under their context names, the program's own desktopOpener (its launches
    // recorded) and clipboard, and the harness itself as "harness".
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
    std::unique_ptr<SlowAnimationDriver> m_slowClock;
    std::unique_ptr<ReadOnlyFolder> m_readOnlySettings;
    std::unique_ptr<FileSizeLimit> m_fileSizeLimit;
    QTemporaryDir m_files;
    std::unique_ptr<FifoProbe> m_fifoProbe;
};
