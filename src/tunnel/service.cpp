// Moves the tunnel between its phases: connect, node switch, disconnect, and the core's end.
#include "service.h"

#include "config.h"
#include "controlApi.h"
#include "coreFiles.h"
#include "coreLibrary.h"
#include "log.h"
#include "networkError.h"
#include "networkHandler.h"
#include "privilege.h"
#include "settingsWrites.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "subscriptionTiers.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

const QString NoRoutesMessage = QStringLiteral("VPN service started without available routes");
const QString RouteRefusedMessage = QStringLiteral("VPN service did not accept the selected route");
const QString StartFailedMessage = QStringLiteral("Failed to start VPN");

// Subscription URLs carry the account's token: logs show them with it masked.
QString loggable(const QString &url)
{
    return redactedUrl(QUrl(url));
}

// pkexec gives the elevated instance a PATH of its own, on which a sing-box this instance found
// may be missing: it is told where that core is.
void passCoreLocationOn(const CoreLibrary &core)
{
    if (qEnvironmentVariableIsEmpty("BRELVIX_CORE") && core.kind() != CoreLibrary::Kind::Missing)
        qputenv("BRELVIX_CORE", QFile::encodeName(core.location()));
}

// An empty configuration is no document: writing one would start the core on "{}".
QByteArray compactConfig(const QJsonObject &config)
{
    return config.isEmpty() ? QByteArray() : QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QString elevationReason()
{
    return QCoreApplication::translate("QObject", "Enable TUN mode for VPN connection");
}

} // namespace

service::service(QObject *parent) : service(ServiceSetup(), parent)
{ }

service::service(ServiceSetup setup, QObject *parent)
    : QObject(parent)
    , m_clashApiAddress(setup.clashApiAddress)
    , m_clashSecret(ControlApi::storedOrNewSecret())
    , m_selectorTag(SelectorTag)
    , m_hasElevatedPrivileges(setup.hasElevatedPrivileges
                                  ? std::move(setup.hasElevatedPrivileges)
                                  : std::function<bool()>(&Privilege::hasElevatedPrivileges))
    , m_retryDelaysMs(setup.retryDelaysMs)
    , m_maxLoadedNodes(setup.maxLoadedNodes)
{
    // Every way of quitting (the tray's exit, closing the window without a tray, the version
    // blocker's exit) ends the event loop; a core loaded into the process would outlive it.
    // Connected before the core exists, so before a child core's own end at quit: that end waits
    // for the core, which must not be kept waiting on a request of the program first.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &service::endAtQuit);
    m_core = setup.core ? std::move(setup.core) : CoreLibrary::resolve();
    m_core->setUnexpectedExitHandler([this](const QString &output) { endAfterCoreExit(output); });
    m_core->setStopFailureHandler([this](const QString &error) { oweStop(error); });
    connect(&m_switchGate, &OperationGate::busyChanged, this, &service::switchingRouteChanged);
    connect(&m_startGate, &OperationGate::busyChanged, this, &service::isConnectingChanged);
    SessionStamp::follow(this, [this](SessionStamp::Change change) { followSignInChange(change); });
}

// Traffic would leave outside the tunnel: the connection ends as a failed start does.
void service::endAfterCoreExit(const QString &output)
{
    if (!isConnected())
        return;
    Warner() << "sing-box ended while connected: " << output;
    endConnection();
    reportFailure(ConnectionFailure::general(output));
}

// The core object goes with the service: a core run as a child process is stopped then. The
// service itself stops a running core when the application quits.
service::~service()
{
    // The gates outlive the running switch and start by a moment; nobody hears of those ends.
    m_switchGate.disconnect();
    m_startGate.disconnect();
}

bool service::getHasPrivileges() const
{
    return Privilege::usesNativeVpnApi() || hasElevatedPrivileges();
}

bool service::getCanRequestPrivileges() const
{
    return Privilege::canRequestElevation();
}

QString service::getElevationExplanation() const
{
    return Privilege::getElevationExplanation();
}

bool service::getUsesNativeVpnApi() const
{
    return Privilege::usesNativeVpnApi();
}

bool service::getRequiresPasswordInput() const
{
    return Privilege::requiresPasswordInput();
}

bool service::hasElevatedPrivileges() const
{
    return m_hasElevatedPrivileges();
}

void service::setTunEnabled(bool enabled)
{
    if (enabled == m_tunEnabled)
        return;
    if (enabled && !Privilege::usesNativeVpnApi() && !hasElevatedPrivileges()) {
        Debugger() << "TUN mode requested but no privileges";
        return;
    }
    m_tunEnabled = enabled;
    emit tunEnabledChanged();
    if (!m_proxyTags.isEmpty())
        writeCurrentConfig();
}

void service::setAutoRoute(bool automatic)
{
    changeAutoRoute(automatic);
}

void service::setProxyTags(const QStringList &tags)
{
    m_proxyTags = tags;
    emit proxyTagsChanged();
}

void service::setSelectedSubscription(const QString &url)
{
    m_selectedSubscription = url;
    emit selectedSubscriptionChanged();
}

void service::ToggleConnection()
{
    toggleConnectionDesktop();
}

void service::toggleConnectionDesktop()
{
    if (!isConnected()) {
        beginStart();
        return;
    }
    const QString error = stopCore();
    if (error.isEmpty())
        endConnection();
    else
        emit disconnectFailed(error);
}

void service::moveTo(Phase phase)
{
    const bool wasConnected = isConnected();
    m_phase = phase;
    if (isConnected() != wasConnected)
        emit isConnectedChanged();
}

void service::beginStart()
{
    // A document this run could neither write nor remove is another selection's, or another
    // account's: the core never starts on it.
    if (!m_coreFiles.hasDocument()) {
        Warner() << "Failed to start VPN: no config.json written for the selected subscription";
        reportFailure(ConnectionFailure::general(StartFailedMessage));
        return;
    }
    // Connecting again helps only once the core has stopped: the interface says so.
    if (!settleOwedStop()) {
        Warner() << "Failed to start VPN: the core of the last connection is still running";
        reportFailure(ConnectionFailure::lastCoreRunning());
        return;
    }
    const std::optional<OperationGate::Ticket> ticket = m_startGate.tryStart();
    if (!ticket)
        return;
    m_runningStart = ticket;
    moveTo(Phase::Starting);
    CoreFiles::removeCache();
    m_core->start(m_coreFiles.documentPath(),
                  [this, ticket = *ticket](const std::optional<ConnectionFailure> &failure) {
                      endStart(ticket, failure);
                  });
}

void service::endStart(const OperationGate::Ticket &ticket,
                       const std::optional<ConnectionFailure> &failure)
{
    if (failure)
        failStart(ticket, *failure);
    else
        completeStart(ticket);
}

// The connection is up before the connect ends: the screens never see a moment that is neither.
void service::completeStart(const OperationGate::Ticket &ticket)
{
    m_runningStart.reset();
    applyConnectedState();
    ticket.end(OperationGate::Ending::Succeeded);
}

void service::failStart(const OperationGate::Ticket &ticket, const ConnectionFailure &failure)
{
    m_runningStart.reset();
    moveTo(Phase::Idle);
    ticket.end(OperationGate::Ending::Failed);
    Warner() << "Failed to start VPN: " << failure.text();
    reportFailure(failure);
}

void service::reportFailure(const ConnectionFailure &failure)
{
    emit connectionFailed(failure.text(), failure.record());
}

// The core is stopped before it answers; its answer never comes.
void service::dropStart()
{
    const OperationGate::Ticket ticket = *std::exchange(m_runningStart, std::nullopt);
    moveTo(Phase::Idle);
    ticket.end(OperationGate::Ending::Dropped);
    stopOrOwe();
}

// Opens the route-recovery window and stops the core; the core's refusal, logged as a warning
// of the caller, or empty once it has stopped.
QString service::stopCore(std::source_location caller)
{
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    const QString error = m_core->stop();
    if (!error.isEmpty())
        Warner(caller) << "Failed to stop VPN: " << error;
    return error;
}

// For a tunnel let go whatever the core answers: a refusal is owed.
void service::stopOrOwe(std::source_location caller)
{
    if (const QString error = stopCore(caller); !error.isEmpty())
        oweStop(error);
}

void service::oweStop(const QString &error)
{
    if (!std::exchange(m_stopOwed, true))
        emit stopOwed(error);
}

// True when no stop is owed, or the owed one went through now.
bool service::settleOwedStop(std::source_location caller)
{
    if (m_stopOwed && stopCore(caller).isEmpty())
        m_stopOwed = false;
    return !m_stopOwed;
}

void service::forceDisconnect()
{
    switch (m_phase) {
    case Phase::Idle:
        return;
    case Phase::Starting:
        dropStart();
        return;
    case Phase::Connected:
        stopOrOwe();
        endConnection();
        return;
    }
}

// A core loaded into the process would outlive the event loop; one still running after an owed
// stop is asked once more. A request to the core under way ends first: the quit never waits for
// its answer, nor does the core's stop.
void service::endAtQuit()
{
    endControlRequests();
    if (m_phase == Phase::Idle)
        (void)settleOwedStop();
    else
        forceDisconnect();
    // A data folder made writable meanwhile takes the removal a sign-out owes.
    if (SettingsWrites::getInstance()->coreDocumentRemovalOwed())
        (void)CoreFiles::removeEarlierDocument();
}

// The restored sign-in, or one kept for the next start, is the account whose stored subscription
// a connection resumed at start uses; any other change leaves nothing of the old account to start
// or connect.
void service::followSignInChange(SessionStamp::Change change)
{
    if (change == SessionStamp::Change::Restored
        || change == SessionStamp::Change::KeptForNextStart)
        return;
    const bool ended = m_phase != Phase::Idle;
    if (ended)
        Debugger() << "The sign-in changed: the connection ends with it";
    forceDisconnect();
    forgetLoadedNodes(change);
    if (ended)
        emit connectionEndedBySignInChange();
}

// The nodes and the document that lists them, with their credentials and the control secret:
// nothing can write them again or start the core on them. A signed-out account's document that
// stays is owed.
void service::forgetLoadedNodes(SessionStamp::Change change)
{
    m_outbounds = QJsonArray();
    m_outboundsText.clear();
    if (!m_proxyTags.isEmpty()) {
        m_proxyTags.clear();
        emit proxyTagsChanged();
    }
    if (SessionStamp::removesAccount(change))
        m_coreFiles.removeSignedOutDocument();
    else
        (void)m_coreFiles.removeDocument();
}

void service::applyConnectedState()
{
    NetworkHandler::setTunnelActive(true);
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    moveTo(Phase::Connected);
    if (m_proxyTags.isEmpty()) {
        Debugger() << "proxy list is empty.";
        failActiveConnection(NoRoutesMessage);
        return;
    }
    chooseDefaultOutboundAfterConnect();
    if (isConnected())
        Debugger() << "Connected";
}

void service::endConnection()
{
    ++m_selectionGeneration;
    if (m_runningSwitch) {
        m_runningSwitch->end(OperationGate::Ending::Dropped);
        m_runningSwitch.reset();
    }
    NetworkHandler::setTunnelActive(false);
    m_outbounds = QJsonArray();
    m_outboundsText.clear();
    m_selectedProxy.clear();
    moveTo(Phase::Idle);
    m_proxyTags.clear();
    emit proxyTagsChanged();
    changeAutoRoute(false);
    emit selectedProxyChanged();
    CoreFiles::removeCache();
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    Debugger() << "Disconnected";
}

void service::failActiveConnection(const QString &message)
{
    const QString failure = message.isEmpty() ? QStringLiteral("VPN service failed") : message;
    if (isConnected()) {
        stopOrOwe();
        endConnection();
    }
    reportFailure(ConnectionFailure::general(failure));
}

bool service::selectSubscription(const QString &name)
{
    // Said of this selection only: a refusal below is about routes, not the disk.
    setConfigWriteFailed(false);
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    if (!store->hasSubscription(name)) {
        Warner() << "Subscription config not loaded: " << loggable(name);
        return false;
    }
    const Subscription subscription = store->getSubscription(name);
    if (subscription.outbounds.isEmpty() || subscription.tags.isEmpty()) {
        Warner() << "Subscription config has no outbounds: " << loggable(name);
        return false;
    }
    const QStringList eligible =
        SubscribeHandler::getInstance()->eligibleTagsForSubscription(name, subscription.tags);
    if (eligible.isEmpty()) {
        Warner() << "Subscription has no tier-eligible tags: " << loggable(name);
        return false;
    }

    m_outbounds = subscription.outbounds;
    m_outboundsText = subscription.outboundsText;
    setProxyTags(eligible);
    setSelectedSubscription(name);

    const QByteArray document =
        buildConfigText(m_outbounds, m_outboundsText, m_proxyTags, m_clashApiAddress, m_clashSecret,
                        m_selectorTag, m_tunEnabled);
    if (document.isEmpty()) {
        Warner() << "Refusing to write empty config: " << loggable(name);
        // As after a failed write: the earlier document would connect other nodes than these.
        (void)m_coreFiles.removeDocument();
        return false;
    }
    return saveConfig(document);
}

void service::writeCurrentConfig()
{
    (void)saveConfig(compactConfig(buildConfig(m_outbounds, m_proxyTags, m_clashApiAddress,
                                               m_clashSecret, m_selectorTag, m_tunEnabled)));
}

bool service::saveConfig(const QByteArray &document)
{
    const bool written = m_coreFiles.writeDocument(document);
    setConfigWriteFailed(!written);
    return written;
}

void service::setConfigWriteFailed(bool failed)
{
    if (failed == m_configWriteFailed)
        return;
    m_configWriteFailed = failed;
    emit configWriteFailedChanged();
}

void service::LoadSubscription(const QString &subUrl)
{
    QByteArray body;
    try {
        body = NetworkHandler::getDirectInstance()->request().url(QUrl(subUrl)).getRaw();
    } catch (const NetworkError &error) {
        Debugger() << "Failed to load subscription: " << error.message();
        if (error.isTimeoutError())
            Debugger() << "Request timed out";
        else if (error.isConnectionError())
            Debugger() << "Connection error";
        return;
    }

    // Decoded, parsed and bounded as every document the store keeps, without nodes tagged like
    // the selector.
    const NodeDocument document = SubscriptionHandler::buildNodeDocument(body);
    const Subscription &nodes = document.subscription;
    if (document.tooManyNodes || m_outbounds.size() + nodes.outbounds.size() > m_maxLoadedNodes) {
        Debugger() << "More than " << m_maxLoadedNodes << " nodes in " << loggable(subUrl);
        return;
    }
    // What is stored under this URL stays when the document offers no usable node.
    if (document.config.isEmpty()) {
        Debugger() << "No usable node in " << loggable(subUrl);
        return;
    }
    // The document lists node credentials: only its size is logged.
    Debugger() << "Decoded document of " << nodes.outbounds.size() << " nodes";
    for (const QJsonValue &outbound : nodes.outbounds)
        m_outbounds.append(outbound);
    m_outboundsText.clear();
    // One notification for the whole document: each one copies the list into the interface.
    m_proxyTags.append(nodes.tags);
    emit proxyTagsChanged();

    const QJsonObject config = buildConfig(m_outbounds, m_proxyTags, m_clashApiAddress,
                                           m_clashSecret, m_selectorTag, m_tunEnabled);
    SubscriptionHandler::getInstance()->addSubJson(subUrl, config);
    (void)saveConfig(compactConfig(config));
}

bool service::selectProxy(const QString &tag)
{
    return runToEnd(m_switchGate, [&] { startChoice(tag, false); });
}

bool service::selectProxyAuto(const QString &tag)
{
    return runToEnd(m_switchGate, [&] { startChoice(tag, true); });
}

void service::selectProxyAsync(const QString &tag)
{
    startChoice(tag, false);
}

void service::selectProxyAutoAsync(const QString &tag)
{
    startChoice(tag, true);
}

// Remembers the choice for the subscription before anything is sent; none when tag is not loaded.
std::optional<service::Choice> service::beginChoice(const QString &tag, bool automatic)
{
    if (!m_proxyTags.contains(tag))
        return std::nullopt;
    const Choice choice{tag, automatic, m_selectedSubscription, ++m_selectionGeneration};
    SubscribeHandler *subscriptions = SubscribeHandler::getInstance();
    if (automatic)
        subscriptions->rememberAutoSelection(choice.subscription);
    else
        subscriptions->rememberTagSelection(choice.subscription, tag);
    return choice;
}

// No request: the stored tag is what the interface shows until the next connection.
bool service::chooseWhileDisconnected(const Choice &choice)
{
    changeAutoRoute(choice.automatic);
    changeSelectedProxy(choice.tag);
    return true;
}

bool service::endChoice(const Choice &choice, Selection selection)
{
    // Remembered, it would fail the next connection too.
    if (selection == Selection::Refused)
        SubscribeHandler::getInstance()->forgetSelection(choice.subscription);
    // A disconnect while the core was asked: the answer is the old connection's.
    if (choice.generation != m_selectionGeneration || selection != Selection::Applied)
        return false;
    changeSelectedProxy(choice.tag);
    changeAutoRoute(choice.automatic);
    return true;
}

// The refusal is reported to no one: the answer signal belongs to the switch that waits, and
// any listener may take it for its own.
void service::startChoice(const QString &tag, bool automatic)
{
    const std::optional<OperationGate::Ticket> ticket = m_switchGate.tryStart();
    if (!ticket)
        return;
    const std::optional<Choice> choice = beginChoice(tag, automatic);
    if (!choice || !isConnected()) {
        // Nothing to wait for: the choice ends inside the call, so staging one never spins a
        // loop; the screens still hear of it from the event loop.
        const bool accepted = choice && chooseWhileDisconnected(*choice);
        ticket->end(accepted ? OperationGate::Ending::Succeeded : OperationGate::Ending::Failed);
        reportChoiceLater(tag, accepted);
        return;
    }
    m_runningSwitch = ticket;
    pushProxySelection(tag, [this, choice = *choice, ticket = *ticket](Selection selection) {
        endSwitch(ticket, choice.generation,
                  selection == Selection::Applied ? OperationGate::Ending::Succeeded
                                                  : OperationGate::Ending::Failed);
        emit proxySelectionFinished(choice.tag, endChoice(choice, selection));
    });
}

void service::endSwitch(const OperationGate::Ticket &ticket, quint64 generation,
                        OperationGate::Ending ending)
{
    ticket.end(ending);
    // After a disconnect the member holds the next connection's switch, if any.
    if (generation == m_selectionGeneration)
        m_runningSwitch.reset();
}

void service::reportChoiceLater(const QString &tag, bool accepted)
{
    QMetaObject::invokeMethod(
        this, [this, tag, accepted] { emit proxySelectionFinished(tag, accepted); },
        Qt::QueuedConnection);
}

// Sends the selection to the core; answered from the event loop in every case.
void service::pushProxySelection(const QString &tag, std::function<void(Selection)> answered)
{
    if (!m_proxyTags.contains(tag)) {
        QTimer::singleShot(0, this, [answered] { answered(Selection::Failed); });
        return;
    }
    ControlApi::select({m_clashApiAddress, m_selectorTag, m_clashSecret}, tag,
                       m_controlRequests.get(), std::move(answered));
}

void service::endControlRequests()
{
    m_controlRequests = std::make_unique<QObject>();
}

void service::chooseDefaultOutboundAfterConnect()
{
    if (m_proxyTags.isEmpty())
        return;
    bool automatic = false;
    const QString tag = SubscribeHandler::getInstance()->chooseDefaultTagForSubscription(
        m_selectedSubscription, m_proxyTags, &automatic);
    if (tag.isEmpty()) {
        Debugger() << "no route of the subscription to select.";
        failActiveConnection(NoRoutesMessage);
        return;
    }
    // Free: every switch of the previous connection ended with its disconnect.
    const std::optional<OperationGate::Ticket> ticket = m_switchGate.tryStart();
    if (!ticket)
        return;
    m_runningSwitch = ticket;
    offerDefault({tag, automatic, m_selectedSubscription, m_selectionGeneration}, 0, *ticket);
}

void service::offerDefault(const Choice &offer, int attempt, const OperationGate::Ticket &ticket)
{
    // A disconnect since the offer was planned ends it.
    if (offer.generation != m_selectionGeneration || !m_proxyTags.contains(offer.tag)) {
        endSwitch(ticket, offer.generation, OperationGate::Ending::Dropped);
        return;
    }
    pushProxySelection(offer.tag, [this, offer, attempt, ticket](Selection selection) {
        endOfferAttempt(offer, attempt, ticket, selection);
    });
}

void service::endOfferAttempt(const Choice &offer, int attempt, const OperationGate::Ticket &ticket,
                              Selection selection)
{
    const bool superseded = offer.generation != m_selectionGeneration || !isConnected();
    if (selection == Selection::Applied) {
        endSwitch(ticket, offer.generation, OperationGate::Ending::Succeeded);
        if (!superseded) {
            changeSelectedProxy(offer.tag);
            changeAutoRoute(offer.automatic);
        }
        return;
    }
    const bool lastAttempt = attempt >= int(m_retryDelaysMs.size());
    // A disconnect while the last offer was out does not hide that it failed.
    if (superseded && !(lastAttempt && !isConnected())) {
        endSwitch(ticket, offer.generation, OperationGate::Ending::Dropped);
        return;
    }
    if (lastAttempt) {
        endSwitch(ticket, offer.generation, OperationGate::Ending::Failed);
        Warner() << "Failed to apply default outbound after startup: " << offer.tag;
        // A remembered choice the core turns down would fail every later connection too.
        if (!offer.automatic && selection == Selection::Refused)
            SubscribeHandler::getInstance()->forgetSelection(offer.subscription);
        failActiveConnection(RouteRefusedMessage);
        return;
    }
    QTimer::singleShot(
        m_retryDelaysMs[size_t(attempt)], Qt::PreciseTimer, this,
        [this, offer, attempt, ticket] { offerDefault(offer, attempt + 1, ticket); });
}

void service::changeAutoRoute(bool automatic)
{
    if (automatic == m_autoRoute)
        return;
    m_autoRoute = automatic;
    emit autoRouteChanged();
}

void service::changeSelectedProxy(const QString &tag)
{
    if (tag == m_selectedProxy)
        return;
    m_selectedProxy = tag;
    emit selectedProxyChanged();
}

bool service::requestPrivileges()
{
    return requestElevation(
        true, QStringLiteral("Requesting privilege elevation"), [](Privilege::Answer answered) {
            return Privilege::requestElevation(elevationReason(), std::move(answered));
        });
}

bool service::requestPrivilegesWithPassword(const QString &password)
{
    return requestElevation(false, QStringLiteral("Requesting privilege elevation with password"),
                            [&password](Privilege::Answer answered) {
                                return Privilege::requestElevationWithPassword(
                                    elevationReason(), password, std::move(answered));
                            });
}

bool service::requestElevation(bool checkCanRequest, const QString &requestText,
                               const std::function<bool(Privilege::Answer)> &request)
{
    if (Privilege::usesNativeVpnApi()) {
        Debugger() << "Platform uses native VPN API, no elevation needed";
        return true;
    }
    if (hasElevatedPrivileges()) {
        Debugger() << "Already have elevated privileges";
        return true;
    }
    if (m_privilegeRequestPending) {
        Warner() << "A request is already waiting for its answer";
        return false;
    }
    if (checkCanRequest && !Privilege::canRequestElevation()) {
        Warner() << "Cannot request elevation on this platform";
        return false;
    }
    Debugger() << requestText;
    passCoreLocationOn(*m_core);
    setPrivilegeRequestPending(true);
    const QPointer<service> self(this);
    const bool started = request([self](Privilege::Outcome outcome) {
        if (!self)
            return;
        self->setPrivilegeRequestPending(false);
        const bool granted = outcome == Privilege::Outcome::Granted;
        if (granted)
            emit self->hasPrivilegesChanged();
        emit self->privilegeRequestAnswered(granted, outcome != Privilege::Outcome::CannotAsk);
    });
    if (!started)
        setPrivilegeRequestPending(false);
    return started;
}

void service::setPrivilegeRequestPending(bool pending)
{
    if (pending == m_privilegeRequestPending)
        return;
    m_privilegeRequestPending = pending;
    emit privilegeRequestPendingChanged();
}

QString service::capabilityGrantCommand()
{
    return Privilege::capabilityGrantCommand(QCoreApplication::applicationFilePath());
}

void service::preparePendingConnection(const QString &subUrl)
{
    QSettings settings = AppSettings::create();
    settings.setValue(SubscriptionTiers::PendingConnectionSetting, subUrl);
    SettingsWrites::sync(settings);
}

void service::clearPendingConnection()
{
    QSettings settings = AppSettings::create();
    settings.remove(SubscriptionTiers::PendingConnectionSetting);
    SettingsWrites::sync(settings);
}

bool service::resumePendingConnection()
{
    QString url;
    {
        QSettings settings = AppSettings::create();
        url = settings.value(SubscriptionTiers::PendingConnectionSetting).toString();
        settings.remove(SubscriptionTiers::PendingConnectionSetting);
        SettingsWrites::sync(settings);
    }
    if (url.isEmpty())
        return false;
    Debugger() << "Resuming pending connection for: " << loggable(url);
    if (!selectSubscription(url)) {
        Warner() << "Failed to restore subscription";
        return false;
    }
    emit pendingConnectionResumeStarted(url);
    if (isConnected())
        return true;
    beginStart();
    return isConnected();
}

void service::moveApplicationToBackground()
{ }
