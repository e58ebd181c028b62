#pragma once

#include <QHash>
#include <QString>

#include <memory>

// Where the session keeps its secrets (the session token and the account password): the desktop
// keyring in the program, an in-memory store in tests. Calls block until the store answers.
class SecretStore
{
public:
    enum class Status { Found, NotFound, Unavailable };

    struct ReadResult
    {
        Status status = Status::NotFound;
        QString value;
    };

    virtual ~SecretStore() = default;

    [[nodiscard]] virtual ReadResult read(const QString &key) = 0;
    // False when the secret could not be stored (no keyring answered).
    [[nodiscard]] virtual bool write(const QString &key, const QString &value) = 0;
    // True when the secret is gone, also when there was none.
    virtual bool remove(const QString &key) = 0;

    // The process-wide store: the desktop keyring unless one was installed with setShared.
    [[nodiscard]] static SecretStore *shared();
    static void setShared(std::unique_ptr<SecretStore> store);
};

// The desktop keyring (Secret Service or KWallet through QtKeychain). Each call waits for the
// keyring in a nested event loop that leaves user input for later, at most TimeoutMs; a keyring
// that does not answer counts as absent.
class KeyringSecretStore : public SecretStore
{
public:
    static constexpr int TimeoutMs = 20000;

    explicit KeyringSecretStore(const QString &service);

    [[nodiscard]] ReadResult read(const QString &key) override;
    [[nodiscard]] bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

private:
    QString m_service;
};

// Secrets in memory only; setAvailable(false) makes it behave like a machine without a keyring.
class InMemorySecretStore : public SecretStore
{
public:
    [[nodiscard]] ReadResult read(const QString &key) override;
    [[nodiscard]] bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

    void setAvailable(bool available) { m_available = available; }
    [[nodiscard]] bool contains(const QString &key) const { return m_secrets.contains(key); }
    [[nodiscard]] QString value(const QString &key) const { return m_secrets.value(key); }
    [[nodiscard]] qsizetype size() const { return m_secrets.size(); }

private:
    QHash<QString, QString> m_secrets;
    bool m_available = true;
};
