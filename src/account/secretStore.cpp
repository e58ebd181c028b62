#include "secretStore.h"

#include "log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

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

// Starts the job (which deletes itself once finished) and waits for it; a job still running at
// the time-out finishes on its own, unobserved. User input waits with it: no click or key can
// start another action inside the one that asked (the window still paints, and the program's own
// events run).
JobOutcome runJob(QKeychain::Job *job, const QString &key)
{
    JobOutcome outcome;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *finished) {
        outcome.answered = true;
        outcome.error = finished->error();
        outcome.errorString = finished->errorString();
        if (const auto *reading = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            outcome.text = reading->textData();
        loop.quit();
    });
    QTimer::singleShot(KeyringSecretStore::TimeoutMs, &loop, &QEventLoop::quit);
    job->setKey(key);
    job->start();
    if (!outcome.answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

// The key names the account, so it stays out of the log like the secret itself.
void logKeyringFailure(const char *operation, const JobOutcome &outcome)
{
    Debugger() << "[SecretStore] keyring " << operation << " failed: "
               << (outcome.answered ? outcome.errorString : QStringLiteral("no answer"));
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

KeyringSecretStore::KeyringSecretStore(const QString &service) : m_service(service)
{ }

SecretStore::ReadResult KeyringSecretStore::read(const QString &key)
{
    const JobOutcome outcome = runJob(new QKeychain::ReadPasswordJob(m_service), key);
    if (outcome.answered && outcome.error == QKeychain::NoError)
        return {Status::Found, outcome.text};
    if (outcome.answered && outcome.error == QKeychain::EntryNotFound)
        return {Status::NotFound, {}};
    logKeyringFailure("read", outcome);
    return {Status::Unavailable, {}};
}

bool KeyringSecretStore::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(value);
    const JobOutcome outcome = runJob(job, key);
    if (outcome.answered && outcome.error == QKeychain::NoError)
        return true;
    logKeyringFailure("write", outcome);
    return false;
}

bool KeyringSecretStore::remove(const QString &key)
{
    const JobOutcome outcome = runJob(new QKeychain::DeletePasswordJob(m_service), key);
    if (outcome.answered
        && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
        return true;
    logKeyringFailure("delete", outcome);
    return false;
}

SecretStore::ReadResult InMemorySecretStore::read(const QString &key)
{
    if (!m_available)
        return {Status::Unavailable, {}};
    const auto it = m_secrets.constFind(key);
    if (it == m_secrets.cend())
        return {Status::NotFound, {}};
    return {Status::Found, *it};
}

bool InMemorySecretStore::write(const QString &key, const QString &value)
{
    if (!m_available)
        return false;
    m_secrets.insert(key, value);
    return true;
}

bool InMemorySecretStore::remove(const QString &key)
{
    if (!m_available)
        return false;
    m_secrets.remove(key);
    return true;
}
