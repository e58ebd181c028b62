/*
 * Lets QML tests drive connection, proxy selection and privilege state without a real service.
 * Getters read the stored values, while slots only pass their arguments to invoke(), which records
 * them and applies the scripted or tabled outcome. The __func__ passed along is the key for
 * scripts, call counts and the outcome table, so renaming a slot means renaming its table entry
 * too.
 */
#pragma once

#include "fakeObject.h"

// Stands in for service ("service").
class FakeService : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY isConnectingChanged)
    Q_PROPERTY(QStringList proxyTags READ proxyTags NOTIFY proxyTagsChanged)
    Q_PROPERTY(
        QString selectedSubscription READ selectedSubscription NOTIFY selectedSubscriptionChanged)
    Q_PROPERTY(QString selectedProxy READ selectedProxy NOTIFY selectedProxyChanged)
    Q_PROPERTY(bool autoRoute READ autoRoute NOTIFY autoRouteChanged)
    Q_PROPERTY(bool tunEnabled READ tunEnabled WRITE setTunEnabled NOTIFY tunEnabledChanged)
    Q_PROPERTY(bool hasPrivileges READ hasPrivileges NOTIFY hasPrivilegesChanged)
    Q_PROPERTY(bool canRequestPrivileges READ canRequestPrivileges CONSTANT)
    Q_PROPERTY(QString elevationExplanation READ elevationExplanation CONSTANT)
    Q_PROPERTY(bool usesNativeVpnApi READ usesNativeVpnApi CONSTANT)
    Q_PROPERTY(bool requiresPasswordInput READ requiresPasswordInput CONSTANT)
    Q_PROPERTY(bool privilegeRequestPending READ privilegeRequestPending NOTIFY
                   privilegeRequestPendingChanged)
    Q_PROPERTY(QString capabilityGrantCommand READ capabilityGrantCommand CONSTANT)
    Q_PROPERTY(bool switchingRoute READ switchingRoute NOTIFY switchingRouteChanged)
    Q_PROPERTY(bool configWriteFailed READ configWriteFailed NOTIFY configWriteFailedChanged)

public:
    explicit FakeService(QObject *parent = nullptr);

    // The getter's name is also the storage key, so it has to equal the property name that set()
    // uses. A value never set reads as false or empty.
    FAKE_READ(bool, isConnected)
    FAKE_READ(bool, isConnecting)
    FAKE_READ(QStringList, proxyTags)
    FAKE_READ(QString, selectedSubscription)
    FAKE_READ(QString, selectedProxy)
    FAKE_READ(bool, autoRoute)
    FAKE_READ(bool, tunEnabled)
    FAKE_READ(bool, hasPrivileges)
    FAKE_READ(bool, canRequestPrivileges)
    FAKE_READ(QString, elevationExplanation)
    FAKE_READ(bool, usesNativeVpnApi)
    FAKE_READ(bool, requiresPasswordInput)
    FAKE_READ(bool, privilegeRequestPending)
    FAKE_READ(QString, capabilityGrantCommand)
    FAKE_READ(bool, switchingRoute)
    FAKE_READ(bool, configWriteFailed)

    // Recorded as "setTunEnabled"; refused when scripted to fail or to return false.
    void setTunEnabled(bool enabled) { write(__func__, QStringLiteral("tunEnabled"), enabled); }

signals:
    // Notify signals are emitted by set(), which finds them through the property's NOTIFY entry.
    void isConnectedChanged();
    void proxyTagsChanged();
    void selectedSubscriptionChanged();
    void selectedProxyChanged();
    void autoRouteChanged();
    void tunEnabledChanged();
    void hasPrivilegesChanged();
    void pendingConnectionResumeStarted(const QString &subscriptionUrl);
    // On a scripted failure of ToggleConnection() "failure" arrives as an empty map, as that slot
    // has no parameter of this name. A script's "emit" can supply one.
    void connectionFailed(const QString &error, const QVariantMap &failure);
    void disconnectFailed(const QString &error);
    void stopOwed(const QString &error);
    void privilegeRequestPendingChanged();
    void privilegeRequestAnswered(bool granted, bool canAsk);
    // Serves both outcomes of an asynchronous switch: "tag" is taken from the call, and "accepted"
    // is false when the call was scripted to fail.
    void proxySelectionFinished(const QString &tag, bool accepted);
    void switchingRouteChanged();
    void configWriteFailedChanged();
    void isConnectingChanged();
    void connectionEndedBySignInChange();

public slots:
    // Does not change isConnected by itself; a test sets it or scripts it.
    void ToggleConnection() { invoke(__func__, {}); }
    // Sets isConnected and isConnecting to false by default, notifying only for those that were
    // true.
    void forceDisconnect() { invoke(__func__, {}); }
    void LoadSubscription(const QString &subUrl) { invoke(__func__, {subUrl}); }
    bool selectProxy(const QString &tag) { return invoke<bool>(__func__, {tag}); }
    bool selectProxyAuto(const QString &tag) { return invoke<bool>(__func__, {tag}); }
    // Recorded at once, but proxySelectionFinished follows from the event loop, so a test has to
    // wait for it.
    void selectProxyAsync(const QString &tag) { invoke(__func__, {tag}); }
    void selectProxyAutoAsync(const QString &tag) { invoke(__func__, {tag}); }
    bool selectSubscription(const QString &name) { return invoke<bool>(__func__, {name}); }
    bool requestPrivileges() { return invoke<bool>(__func__, {}); }
    bool requestPrivilegesWithPassword(const QString &password)
    {
        return invoke<bool>(__func__, {password});
    }
    void preparePendingConnection(const QString &subUrl) { invoke(__func__, {subUrl}); }
    void clearPendingConnection() { invoke(__func__, {}); }
    // False by default, unlike the other bool slots here, which return true unless scripted.
    bool resumePendingConnection() { return invoke<bool>(__func__, {}); }
    void moveApplicationToBackground() { invoke(__func__, {}); }
};
