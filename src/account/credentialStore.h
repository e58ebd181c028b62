#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The token's "exp" claim in seconds since the epoch; 0 when the token carries none.
[[nodiscard]] qint64 jwtExpiresAt(const QString &token);

namespace LoginType {
inline constexpr QLatin1StringView Email{"email"};
inline constexpr QLatin1StringView Mobile{"mobile"};
} // namespace LoginType

// Who a sign-in or registration signs in, as the stored credentials keep it.
struct AccountIdentity
{
    QString accountName;
    QString loginType;
    QString telephone;
    QString password;

    bool operator==(const AccountIdentity &) const = default;
};

// Whether two account names name one account: the backend takes an address in any case. The
// keyring keeps secrets under the name as it was spelled, so its keys are compared as written.
[[nodiscard]] bool isSameAccount(const QString &one, const QString &other);

// The session as the settings file and the keyring keep it.
struct StoredCredentials
{
    AccountIdentity identity;
    QString token;
    qint64 tokenExpiresAt = 0;
};

// What the keyring gave for a stored session: each secret that was kept there (empty when the
// keyring had none or did not answer), none for a secret that the settings file held.
struct KeyringSecrets
{
    std::optional<QString> token;
    std::optional<QString> password;
};

// The stored session: the "Auth" group of the settings file, the secrets in the desktop keyring,
// and the cached registration methods. The token stays in the owner-only settings file until the
// keyring holds it; the password lives in the keyring only.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    explicit CredentialStore(QObject *parent = nullptr);

    void save(const StoredCredentials &credentials);
    // Hands the settings file's part to fromFile at once, then the keyring's part to then, unless
    // a sign-in change made this load stale before the keyring answered.
    void load(const std::function<void(const StoredCredentials &)> &fromFile,
              std::function<void(const KeyringSecrets &)> then);
    // Removes the stored session, and the secrets of accountInMemory too when it is another one.
    void clear(const QString &accountInMemory);

    // Whether a sign-out of an earlier run is still owed, to the settings file or as a whole (cut
    // short before its last step): the session the file holds is never used again, and the rest
    // of that account goes as at any sign-out.
    [[nodiscard]] static bool signOutOwed();
    // The account the settings file keeps signed in (one kept for the next start among them);
    // empty when none, or when its sign-out is owed.
    [[nodiscard]] static QString storedAccountName();
    // The account that an owed sign-out signed out: its secrets leave the keyring (the record
    // that they were owed may have been lost with the sign-out), then its session the file (owed
    // again when the file refuses).
    void finishOwedSignOut();
    // The stored session's settings: its group and each key in it, so that a line of a damaged
    // file that holds one is known by its name wherever it stands.
    [[nodiscard]] static QStringList sessionKeys();
    // The account a settings file Qt cannot read names, read line by line.
    [[nodiscard]] static QString accountIn(const QByteArray &unreadable);
    // What such a file hands on to the fresh one that replaces it: the keyring removals it still
    // owed, with that of accountName, which its set-aside signs out.
    [[nodiscard]] static QVariantMap keyringRemovalsHandedOn(const QByteArray &unreadable,
                                                             const QString &accountName);
    // The account's secrets leave the keyring, recorded as owed in the settings file until the
    // keyring confirms (a settings file set aside signs its account out).
    static void forgetAccount(const QString &accountName);

    // Whether telephone registration is allowed, as last cached; none before the first answer.
    [[nodiscard]] static std::optional<bool> cachedPhoneRegistration();
    static void cachePhoneRegistration(bool enabled);

private:
    void removeSignedOutSecrets();
    void removeOwedKeyringSecrets(const QString &storedAccount);
};
