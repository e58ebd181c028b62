// The connection service: the tunnel's phases from connect to disconnect, as QML sees them.
#pragma once

#include "connectionFailure.h"
#include "controlApi.h"
#include "coreFiles.h"
#include "operationGate.h"
#include "privilege.h"
#include "sessionStamp.h"
#include "subscription.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

class CoreLibrary;
class NetworkError;
struct ServiceSetup;

// The one owner of the tunnel: loads the nodes of the selected subscription, writes config.json,
// starts and stops the sing-box core, switches nodes through the core's control API and asks for
// the rights TUN mode needs. Published to QML as "service".
//
// The tunnel is in one phase at a time, and each move between them has a name:
//   Idle      --beginStart-->     Starting   (a connect; a resumed pending connection)
//   Starting  --completeStart-->  Connected  (the core is up)
//   Starting  --failStart-->      Idle       (the core did not start)
//   Starting  --dropStart-->      Idle       (a disconnect, the quit, a sign-in change)
//   Connected --endConnection-->  Idle       (the user, the quit, a sign-in change, a core that
//                                             ended or took no route)
// A sign-in change other than the restore of the stored one ends the phase whatever the screens
// do: nothing started for one account connects for another. A tunnel let go though the core
// refused to stop (a sign-out, a failed connection) leaves the stop owed: the core may still run
// the old document, so the stop is asked again before any later start, which does not go ahead
// while the core still runs, and at quit.
class service : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    // A connect waits for the core to start (a core run as a child process is waited for on
    // timers); another connect is refused meanwhile.
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY isConnectingChanged)
    Q_PROPERTY(QStringList proxyTags READ proxyTags NOTIFY proxyTagsChanged)
    Q_PROPERTY(
        QString selectedSubscription READ selectedSubscription NOTIFY selectedSubscriptionChanged)
    Q_PROPERTY(QString selectedProxy READ selectedProxy NOTIFY selectedProxyChanged)
    Q_PROPERTY(bool autoRoute READ autoRoute NOTIFY autoRouteChanged)
    Q_PROPERTY(bool tunEnabled READ tunEnabled WRITE setTunEnabled NOTIFY tunEnabledChanged)
    Q_PROPERTY(bool hasPrivileges READ getHasPrivileges NOTIFY hasPrivilegesChanged)
    Q_PROPERTY(bool canRequestPrivileges READ getCanRequestPrivileges CONSTANT)
    Q_PROPERTY(QString elevationExplanation READ getElevationExplanation CONSTANT)
    Q_PROPERTY(bool usesNativeVpnApi READ getUsesNativeVpnApi CONSTANT)
    Q_PROPERTY(bool requiresPasswordInput READ getRequiresPasswordInput CONSTANT)
    // A request for administrator rights waits for the user's answer.
    Q_PROPERTY(bool privilegeRequestPending READ privilegeRequestPending NOTIFY
                   privilegeRequestPendingChanged)
    // The command that grants the program as the system runs it the rights once, for a system
    // that cannot ask for them.
    Q_PROPERTY(QString capabilityGrantCommand READ capabilityGrantCommand CONSTANT)
    // A node switch, or the default node offered after a connect, waits for the core; another
    // switch is refused meanwhile.
    Q_PROPERTY(bool switchingRoute READ switchingRoute NOTIFY switchingRouteChanged)
    // The last selection (or rewrite) of config.json could not be written: the disk is full or
    // the folder read-only, which is not the same as a subscription without routes.
    Q_PROPERTY(bool configWriteFailed READ configWriteFailed NOTIFY configWriteFailedChanged)

public:
    // Delays before the second, third and fourth offer of the default node after a start.
    static constexpr std::array<int, 3> kRetryDelaysMs{600, 1400, 3000};

    explicit service(QObject *parent = nullptr);
    explicit service(ServiceSetup setup, QObject *parent = nullptr);
    ~service() override;

    [[nodiscard]] bool isConnected() const { return m_phase == Phase::Connected; }
    [[nodiscard]] bool isConnecting() const { return m_startGate.isBusy(); }
    [[nodiscard]] QStringList proxyTags() const { return m_proxyTags; }
    [[nodiscard]] QString selectedSubscription() const { return m_selectedSubscription; }
    [[nodiscard]] QString selectedProxy() const { return m_selectedProxy; }
    [[nodiscard]] bool autoRoute() const { return m_autoRoute; }
    [[nodiscard]] bool tunEnabled() const { return m_tunEnabled; }

    [[nodiscard]] bool getHasPrivileges() const;
    [[nodiscard]] bool getCanRequestPrivileges() const;
    [[nodiscard]] QString getElevationExplanation() const;
    [[nodiscard]] bool getUsesNativeVpnApi() const;
    [[nodiscard]] bool getRequiresPasswordInput() const;
    [[nodiscard]] bool privilegeRequestPending() const { return m_privilegeRequestPending; }
    [[nodiscard]] static QString capabilityGrantCommand();
    [[nodiscard]] bool switchingRoute() const { return m_switchGate.isBusy(); }
    [[nodiscard]] bool configWriteFailed() const { return m_configWriteFailed; }

    // Turning TUN mode on needs administrator rights; refused silently without them.
    void setTunEnabled(bool enabled);
    void setAutoRoute(bool automatic);
    void setProxyTags(const QStringList &tags);
    void setSelectedSubscription(const QString &url);

signals:
    void isConnectedChanged();
    void proxyTagsChanged();
    void selectedSubscriptionChanged();
    void selectedProxyChanged();
    void autoRouteChanged();
    void tunEnabledChanged();
    void hasPrivilegesChanged();
    void pendingConnectionResumeStarted(const QString &subscriptionUrl);
    // A connect that failed, or a connection that ended by itself: error is the text for the log,
    // failure the record of the kind the interface words its notice by (ConnectionFailure).
    void connectionFailed(const QString &error, const QVariantMap &failure);
    // A disconnect the core refused: the tunnel stays up; error is the core's text.
    void disconnectFailed(const QString &error);
    // The core refused a stop while the tunnel was let go all the same (a sign-out, a failed
    // connection, the quit) or could not be ended after a stop: it may still run. Said once
    // until a later stop goes through; error is the core's text.
    void stopOwed(const QString &error);
    void privilegeRequestPendingChanged();
    // The answer to a request requestPrivileges() started: granted when the elevated program has
    // taken over (this instance is quitting); canAsk false when nothing on this computer could
    // show the prompt.
    void privilegeRequestAnswered(bool granted, bool canAsk);
    // The answer to a choice selectProxyAsync() or selectProxyAutoAsync() made, always from the
    // event loop.
    void proxySelectionFinished(const QString &tag, bool accepted);
    void switchingRouteChanged();
    void configWriteFailedChanged();
    void isConnectingChanged();
    // A sign-in change ended a connect under way or a connection that was up; the sign-out from
    // the menu ends them itself first, so this tells of a session that ended by itself.
    void connectionEndedBySignInChange();

public slots:
    // Connects, or disconnects a connection that is up. A connect answers by signal: the
    // connection comes up (isConnectedChanged) or connectionFailed; refused while one waits.
    void ToggleConnection();
    // Stops the core whatever it answers (before signing out), also one still starting.
    void forceDisconnect();
    // Adds the nodes of a node document fetched from subUrl to the loaded ones and stores them,
    // under the rules of the subscription store; a refused document changes nothing.
    void LoadSubscription(const QString &subUrl);
    // A node the user chose; false when it is not loaded, when another switch waits for the core
    // or, while connected, the core did not take it. Waits for the core's answer.
    bool selectProxy(const QString &tag);
    // The same as an automatic choice.
    bool selectProxyAuto(const QString &tag);
    // The same choices without waiting: they return at once and the answer follows from the event
    // loop as proxySelectionFinished. One switch at a time (switchingRoute): one asked for while
    // another or the default-node offer waits for the core is refused and reported to no one.
    void selectProxyAsync(const QString &tag);
    void selectProxyAutoAsync(const QString &tag);
    // Loads the tier-eligible nodes of a stored subscription and writes config.json for them.
    bool selectSubscription(const QString &name);
    // True when the rights are there or the elevated restart was launched; the user's answer to
    // a launched one follows as privilegeRequestAnswered. False while a request is pending.
    bool requestPrivileges();
    bool requestPrivilegesWithPassword(const QString &password);
    // The subscription to connect once the program runs again with the rights.
    void preparePendingConnection(const QString &subUrl);
    void clearPendingConnection();
    // Connects the stored pending subscription, once; true when connected afterwards. A core that
    // starts on timers answers later, as a connect does.
    bool resumePendingConnection();
    void moveApplicationToBackground();

private:
    enum class Phase { Idle, Starting, Connected };

    void toggleConnectionDesktop();
    void beginStart();
    void endStart(const OperationGate::Ticket &ticket,
                  const std::optional<ConnectionFailure> &failure);
    void completeStart(const OperationGate::Ticket &ticket);
    void failStart(const OperationGate::Ticket &ticket, const ConnectionFailure &failure);
    void reportFailure(const ConnectionFailure &failure);
    void dropStart();
    void endConnection();
    void stopOrOwe(std::source_location caller = std::source_location::current());
    void oweStop(const QString &error);
    bool settleOwedStop(std::source_location caller = std::source_location::current());
    void endAtQuit();
    void moveTo(Phase phase);
    void followSignInChange(SessionStamp::Change change);
    void forgetLoadedNodes(SessionStamp::Change change);
    void applyConnectedState();
    void failActiveConnection(const QString &message);
    void endAfterCoreExit(const QString &output);
    void chooseDefaultOutboundAfterConnect();
    using Selection = ControlApi::Selection;
    // A choice of the user: the node, how it was chosen, the subscription it was remembered for
    // and the selection generation it raised.
    struct Choice
    {
        QString tag;
        bool automatic = false;
        QString subscription;
        quint64 generation = 0;
    };
    // Sends the selection to the core; answered from the event loop in every case, unless the
    // requests to the core are ended first.
    void pushProxySelection(const QString &tag, std::function<void(Selection)> answered);
    // Ends the requests to the core's control API under way, unanswered.
    void endControlRequests();
    std::optional<Choice> beginChoice(const QString &tag, bool automatic);
    bool chooseWhileDisconnected(const Choice &choice);
    bool endChoice(const Choice &choice, Selection selection);
    void startChoice(const QString &tag, bool automatic);
    void reportChoiceLater(const QString &tag, bool accepted);
    // Offers the default node, attempt number attempt, under ticket.
    void offerDefault(const Choice &offer, int attempt, const OperationGate::Ticket &ticket);
    void endOfferAttempt(const Choice &offer, int attempt, const OperationGate::Ticket &ticket,
                         Selection selection);
    // Ends the switch of ticket, started under generation.
    void endSwitch(const OperationGate::Ticket &ticket, quint64 generation,
                   OperationGate::Ending ending);
    QString stopCore(std::source_location caller = std::source_location::current());
    void writeCurrentConfig();
    // Writes config.json and notes whether the core may start on it.
    bool saveConfig(const QByteArray &document);
    void setConfigWriteFailed(bool failed);
    void changeAutoRoute(bool automatic);
    void changeSelectedProxy(const QString &tag);
    [[nodiscard]] bool hasElevatedPrivileges() const;
    bool requestElevation(bool checkCanRequest, const QString &requestText,
                          const std::function<bool(Privilege::Answer)> &request);
    void setPrivilegeRequestPending(bool pending);

    Phase m_phase = Phase::Idle;
    bool m_tunEnabled = false;
    bool m_privilegeRequestPending = false;
    bool m_autoRoute = false;
    CoreFiles m_coreFiles;
    bool m_configWriteFailed = false;
    QString m_selectedSubscription;
    QJsonArray m_outbounds;
    // m_outbounds as compact JSON while they are a stored subscription's, else empty.
    QByteArray m_outboundsText;
    QStringList m_proxyTags;
    QString m_clashApiAddress;
    QString m_clashSecret;
    QString m_selectorTag;
    QString m_selectedProxy;
    std::unique_ptr<CoreLibrary> m_core;
    // The context of the requests to the core's control API, which end with it.
    std::unique_ptr<QObject> m_controlRequests = std::make_unique<QObject>();
    std::function<bool()> m_hasElevatedPrivileges;
    std::array<int, 3> m_retryDelaysMs;
    int m_maxLoadedNodes;
    // Raised by every disconnect and every choice of the user: a default-node offer made under
    // an older value no longer applies.
    quint64 m_selectionGeneration = 0;
    // One node switch at a time: a choice of the user, or the default-node offer from the
    // connect to its last attempt.
    OperationGate m_switchGate{QStringLiteral("A node switch")};
    // The switch that holds the gate. A disconnect ends it, so that the next connection's offer
    // is not refused while a late answer of the old core is still out.
    std::optional<OperationGate::Ticket> m_runningSwitch;
    // One connect at a time, from the press until the core has started or failed.
    OperationGate m_startGate{QStringLiteral("A connect")};
    // The connect of the Starting phase.
    std::optional<OperationGate::Ticket> m_runningStart;
    // A stop the core refused after the tunnel was let go.
    bool m_stopOwed = false;
};

// What a test puts in place of the platform's parts.
struct ServiceSetup
{
    std::unique_ptr<CoreLibrary> core; // CoreLibrary::resolve() when null
    std::function<bool()> hasElevatedPrivileges; // Privilege's check when empty
    QString clashApiAddress = ControlApi::DefaultAddress;
    std::array<int, 3> retryDelaysMs = service::kRetryDelaysMs;
    // The most nodes loaded at once, all loaded documents together.
    int maxLoadedNodes = SubscriptionHandler::MaxNodesPerDocument;
};
