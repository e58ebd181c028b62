#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace QKeychain {
class Job;
}

// Where the session keeps its secrets (the session token and the account password): the desktop
// keyring in the program, an in-memory store in tests. No call waits for the store: each starts
// its work and returns; the store handles calls in the order they were made, so a remove that
// follows a write of the same key wins. An answer goes to its callback only while the callback's
// context object lives.
class SecretStore
{
public:
    enum class Status { Found, NotFound, Unavailable };

    struct ReadResult
    {
        Status status = Status::NotFound;
        QString value;
    };

    using ReadDone = std::function<void(const ReadResult &)>;
    // stored is false when no keyring took the secret (for a remove: when none confirmed that the
    // secret is gone; a secret that was not there counts as removed, and so does every secret
    // where the session bus answers that the session has no keyring at all).
    using WriteDone = std::function<void(bool stored)>;

    virtual ~SecretStore() = default;

    virtual void read(const QString &key, const QObject *context, ReadDone done) = 0;
    virtual void write(const QString &key, const QString &value, const QObject *context = nullptr,
                       WriteDone done = {}) = 0;
    // Also fine when there is no such secret; a failure is logged and given to done.
    virtual void remove(const QString &key, const QObject *context = nullptr,
                        WriteDone done = {}) = 0;

    // The process-wide store: the desktop keyring unless one was installed with setShared.
    [[nodiscard]] static SecretStore *shared();
    static void setShared(std::unique_ptr<SecretStore> store);
};

// The desktop keyring (Secret Service or KWallet through QtKeychain). A job the keyring has not
// answered within TimeoutMs counts as failed (a read as Unavailable) and its late answer is
// dropped; the job itself runs on, so the keyring still sees the calls in their order. The first
// failure of the run is logged, once: a machine without a keyring fails every call. A remove that
// failed asks the session bus whether a keyring is there at all: where the bus answers that none
// is, it is done; without a bus it is not.
class KeyringSecretStore : public SecretStore
{
public:
    static constexpr int TimeoutMs = 20000;

    explicit KeyringSecretStore(const QString &service);
    ~KeyringSecretStore() override;

    void read(const QString &key, const QObject *context, ReadDone done) override;
    void write(const QString &key, const QString &value, const QObject *context = nullptr,
               WriteDone done = {}) override;
    void remove(const QString &key, const QObject *context = nullptr, WriteDone done = {}) override;

protected:
    // Hands the job to QtKeychain, which runs it and then emits its finished signal.
    virtual void startJob(QKeychain::Job *job);

private:
    QString m_service;
    // Receives the jobs' answers: a job that outlives the store answers no one.
    QPointer<QObject> m_receiver;
};

// Secrets in memory, each call carried out and answered from the main loop in the order of the
// calls, as the desktop keyring answers; setAvailable(false) makes every call fail, as a keyring
// does that is there but will not open (telling a machine without any keyring is the desktop
// keyring layer's), holdAnswers(true) like a keyring that has not answered yet (until
// releaseAnswers).
class InMemorySecretStore : public SecretStore
{
public:
    void read(const QString &key, const QObject *context, ReadDone done) override;
    void write(const QString &key, const QString &value, const QObject *context = nullptr,
               WriteDone done = {}) override;
    void remove(const QString &key, const QObject *context = nullptr, WriteDone done = {}) override;

    void setAvailable(bool available) { m_available = available; }
    // The entry under key refuses every change, as a locked item does; an empty key ends that.
    void refuseChangesTo(const QString &key) { m_refusedKey = key; }
    void holdAnswers(bool hold) { m_holding = hold; }
    // Carries out the held calls in their order and answers them; then answers from the main loop
    // again.
    void releaseAnswers();
    [[nodiscard]] qsizetype heldCalls() const { return m_held.size(); }

    // Puts a secret in place without a call, as an earlier run would have left it.
    void put(const QString &key, const QString &value) { m_secrets.insert(key, value); }
    [[nodiscard]] bool contains(const QString &key) const { return m_secrets.contains(key); }
    [[nodiscard]] QString value(const QString &key) const { return m_secrets.value(key); }
    [[nodiscard]] qsizetype size() const { return m_secrets.size(); }

private:
    void handle(std::function<void()> call);

    QHash<QString, QString> m_secrets;
    QList<std::function<void()>> m_held;
    // Carries the calls to the main loop; a call still queued when the store goes is dropped.
    QObject m_queue;
    bool m_available = true;
    bool m_holding = false;
    QString m_refusedKey;
};
