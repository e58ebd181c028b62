#include "secretStore.h"

#include "log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace {

std::unique_ptr<SecretStore> &sharedStore()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}

struct JobOutcome
{
    bool answered = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text;
};

JobOutcome outcomeOf(const QKeychain::Job *job)
{
    JobOutcome outcome{true, job->error(), job->errorString(), {}};
    if (const auto *reading = qobject_cast<const QKeychain::ReadPasswordJob *>(job))
        outcome.text = reading->textData();
    return outcome;
}

// Has the job (which deletes itself once finished) report its outcome once: the keyring's
// answer, or no answer at the time-out. The job is never cut short: QtKeychain runs one job at a
// time in the order they were started, which keeps a write and a later remove in their order.
// Nothing is reported once the receiver is gone.
void watchJob(QObject *receiver, QKeychain::Job *job, const QString &key,
              std::function<void(const JobOutcome &)> report)
{
    auto *watch = new QObject(receiver);
    auto *timer = new QTimer(watch);
    timer->setSingleShot(true);
    auto reported = std::make_shared<bool>(false);
    auto reportOnce = [watch, reported, report = std::move(report)](const JobOutcome &outcome) {
        if (std::exchange(*reported, true))
            return;
        watch->deleteLater();
        report(outcome);
    };
    // Reported from the event loop, not inside the keyring library's signal: what the caller
    // does next (the session restore, say) runs outside QtKeychain's job queue.
    QObject::connect(
        job, &QKeychain::Job::finished, watch, [watch, reportOnce](QKeychain::Job *finished) {
            QMetaObject::invokeMethod(
                watch, [reportOnce, outcome = outcomeOf(finished)] { reportOnce(outcome); },
                Qt::QueuedConnection);
        });
    QObject::connect(timer, &QTimer::timeout, watch, [reportOnce] { reportOnce(JobOutcome()); });
    timer->start(KeyringSecretStore::TimeoutMs);
    job->setKey(key);
}

// A machine without a keyring fails every call: the first failure of the run is logged, the rest
// would only repeat it. The key names the account, so it stays out of the log like the secret.
void reportKeyringFailure(const char *operation, const JobOutcome &outcome)
{
    static std::atomic<bool> reported = false;
    if (reported.exchange(true))
        return;
    Debugger() << "No keyring available (" << operation << ": "
               << (outcome.answered ? outcome.errorString : QStringLiteral("no answer"))
               << "); the session token stays in the settings file and the password is kept for "
                  "this run only. Further keyring failures are not logged.";
}

// The services through which QtKeychain reaches a keyring: the Secret Service and KWallet.
const QStringList KeyringServices{
    QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
    QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};

// Hands then whether the session has a keyring: a session bus on which one of those services runs
// or can be started. Only a bus that answers without one means none. No bus at all (a program
// started through su, sudo or ssh) cannot see the keyring an earlier desktop session filled, and
// a bus that does not answer leaves it open: both count as there.
void askWhetherAKeyringExists(QObject *receiver, std::function<void(bool exists)> then)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        then(true);
        return;
    }
    struct Answers
    {
        int waiting = 2;
        bool exists = false;
    };
    const auto answers = std::make_shared<Answers>();
    for (const QString &method :
         {QStringLiteral("ListNames"), QStringLiteral("ListActivatableNames")}) {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), method);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                         [answers, then](QDBusPendingCallWatcher *finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<QStringList> names = *finished;
                             const bool found = names.isError()
                                 || std::any_of(KeyringServices.cbegin(), KeyringServices.cend(),
                                                [&](const QString &service) {
                                                    return names.value().contains(service);
                                                });
                             answers->exists = answers->exists || found;
                             if (--answers->waiting == 0)
                                 then(answers->exists);
                         });
    }
}

} // namespace

SecretStore *SecretStore::shared()
{
    std::unique_ptr<SecretStore> &store = sharedStore();
    if (!store)
        store = std::make_unique<KeyringSecretStore>(QCoreApplication::applicationName());
    return store.get();
}

void SecretStore::setShared(std::unique_ptr<SecretStore> store)
{
    sharedStore() = std::move(store);
}

// The receiver goes with the application object if that ends first (the program's store lives
// until static destruction), so no answer, time-out or deferred delete outlives the event loop.
KeyringSecretStore::KeyringSecretStore(const QString &service)
    : m_service(service)
    , m_receiver(new QObject(QCoreApplication::instance()))
{ }

KeyringSecretStore::~KeyringSecretStore()
{
    delete m_receiver.data();
}

void KeyringSecretStore::startJob(QKeychain::Job *job)
{
    job->start();
}

void KeyringSecretStore::read(const QString &key, const QObject *context, ReadDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    watchJob(m_receiver.data(), job, key,
             [context = QPointer<const QObject>(context),
              done = std::move(done)](const JobOutcome &outcome) {
                 ReadResult result{Status::Unavailable, {}};
                 if (outcome.answered && outcome.error == QKeychain::NoError)
                     result = {Status::Found, outcome.text};
                 else if (outcome.answered && outcome.error == QKeychain::EntryNotFound)
                     result = {Status::NotFound, {}};
                 else
                     reportKeyringFailure("read", outcome);
                 if (context && done)
                     done(result);
             });
    startJob(job);
}

void KeyringSecretStore::write(const QString &key, const QString &value, const QObject *context,
                               WriteDone done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(value);
    watchJob(m_receiver.data(), job, key,
             [context = QPointer<const QObject>(context),
              done = std::move(done)](const JobOutcome &outcome) {
                 const bool stored = outcome.answered && outcome.error == QKeychain::NoError;
                 if (!stored)
                     reportKeyringFailure("write", outcome);
                 if (context && done)
                     done(stored);
             });
    startJob(job);
}

void KeyringSecretStore::remove(const QString &key, const QObject *context, WriteDone done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    watchJob(m_receiver.data(), job, key,
             [receiver = m_receiver, context = QPointer<const QObject>(context),
              done = std::move(done)](const JobOutcome &outcome) {
                 const bool removed = outcome.answered
                     && (outcome.error == QKeychain::NoError
                         || outcome.error == QKeychain::EntryNotFound);
                 if (removed || !receiver) {
                     if (context && done)
                         done(removed);
                     return;
                 }
                 // Nothing was ever stored in a keyring the session does not have, so nothing
                 // is left to remove; one that is there and refused keeps its secret.
                 askWhetherAKeyringExists(receiver.data(), [context, done, outcome](bool exists) {
                     if (exists)
                         reportKeyringFailure("delete", outcome);
                     if (context && done)
                         done(!exists);
                 });
             });
    startJob(job);
}

void InMemorySecretStore::read(const QString &key, const QObject *context, ReadDone done)
{
    handle([this, key, context = QPointer<const QObject>(context), done = std::move(done)] {
        ReadResult result{Status::Unavailable, {}};
        if (m_available) {
            const auto it = m_secrets.constFind(key);
            result = it == m_secrets.cend() ? ReadResult{Status::NotFound, {}}
                                            : ReadResult{Status::Found, *it};
        }
        if (context && done)
            done(result);
    });
}

void InMemorySecretStore::write(const QString &key, const QString &value, const QObject *context,
                                WriteDone done)
{
    handle([this, key, value, context = QPointer<const QObject>(context), done = std::move(done)] {
        const bool changed = m_available && key != m_refusedKey;
        if (changed)
            m_secrets.insert(key, value);
        if (context && done)
            done(changed);
    });
}

void InMemorySecretStore::remove(const QString &key, const QObject *context, WriteDone done)
{
    handle([this, key, context = QPointer<const QObject>(context), done = std::move(done)] {
        const bool changed = m_available && key != m_refusedKey;
        if (changed)
            m_secrets.remove(key);
        if (context && done)
            done(changed);
    });
}

void InMemorySecretStore::releaseAnswers()
{
    // Calls made by the answers queue up behind the held ones, as they would in a keyring.
    m_holding = true;
    while (!m_held.isEmpty())
        m_held.takeFirst()();
    m_holding = false;
}

void InMemorySecretStore::handle(std::function<void()> call)
{
    if (m_holding)
        m_held.append(std::move(call));
    else
        QMetaObject::invokeMethod(&m_queue, std::move(call), Qt::QueuedConnection);
}
