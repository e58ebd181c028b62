#include "credentialStore.h"

#include "log.h"
#include "secretStore.h"
#include "sessionStamp.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString AuthGroup = u"Auth"_s;
const QString RegistrationMethodsGroup = u"RegistrationMethods"_s;
const QString PhoneRegistrationKey = u"phoneRegistrationEnabled"_s;

// Secrets are filed under the account they belong to, so an entry left behind by another
// account is never taken for this one.
QString tokenSecretKey(const QString &accountName)
{
    return "token:"_L1 + accountName;
}

QString passwordSecretKey(const QString &accountName)
{
    return "password:"_L1 + accountName;
}

// Hands done the secret under key ("" when there is none or no keyring answered), or "" at once
// when the secret is not wanted.
void readSecretIf(bool wanted, const QString &key, const QObject *context,
                  std::function<void(const QString &)> done)
{
    if (!wanted) {
        done(QString());
        return;
    }
    SecretStore::shared()->read(
        key, context, [done = std::move(done)](const SecretStore::ReadResult &result) {
            done(result.status == SecretStore::Status::Found ? result.value : QString());
        });
}

// The settings file keeps the token until the keyring holds it; then its copy goes, unless the
// file has moved on to another account or token meanwhile.
void dropFileTokenOnceStored(const QString &accountName, const QString &token)
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(AuthGroup);
    if (settings.value(u"email"_s).toString() != accountName
        || settings.value(u"token"_s).toString() != token)
        return;
    settings.remove(u"token"_s);
    settings.endGroup();
    SettingsWrites::sync(settings);
}

void storeTokenInKeyring(const QString &accountName, const QString &token, const QObject *context)
{
    SecretStore::shared()->write(tokenSecretKey(accountName), token, context,
                                 [accountName, token](bool stored) {
                                     if (stored)
                                         dropFileTokenOnceStored(accountName, token);
                                 });
}

// Accounts whose secrets a sign-out or an account switch removes and the keyring has not yet
// confirmed gone (a keyring silent until the program quit): removed again at the next start.
const QString OwedKeyringRemovalsKey = u"KeyringRemovals/accounts"_s;

QStringList owedKeyringRemovals()
{
    return AppSettings::create().value(OwedKeyringRemovalsKey).toStringList();
}

// False when settings already held it so.
bool markKeyringRemovalOwed(QSettings &settings, const QString &accountName, bool owed)
{
    QStringList accounts = settings.value(OwedKeyringRemovalsKey).toStringList();
    if (accounts.contains(accountName) == owed)
        return false;
    if (owed)
        accounts.append(accountName);
    else
        accounts.removeAll(accountName);
    if (accounts.isEmpty())
        settings.remove(OwedKeyringRemovalsKey.section(u'/', 0, 0));
    else
        settings.setValue(OwedKeyringRemovalsKey, accounts);
    return true;
}

void setKeyringRemovalOwed(const QString &accountName, bool owed)
{
    QSettings settings = AppSettings::create();
    // A failed write is told by SettingsWrites; the sign-out's own record still names the account.
    if (markKeyringRemovalOwed(settings, accountName, owed))
        SettingsWrites::sync(settings);
}

// The account stays owed until the keyring confirms both secrets gone; the caller has recorded it.
void askKeyringToRemoveSecretsOf(const QString &accountName, const QObject *context)
{
    struct Confirmations
    {
        int waiting = 2;
        bool removed = true;
    };
    const auto confirmations = std::make_shared<Confirmations>();
    const auto confirmed = [accountName, confirmations](bool removed) {
        confirmations->removed = confirmations->removed && removed;
        if (--confirmations->waiting == 0 && confirmations->removed)
            setKeyringRemovalOwed(accountName, false);
    };
    SecretStore::shared()->remove(tokenSecretKey(accountName), context, confirmed);
    SecretStore::shared()->remove(passwordSecretKey(accountName), context, confirmed);
}

void removeSecretsOf(const QString &accountName, const QObject *context)
{
    if (accountName.isEmpty())
        return;
    setKeyringRemovalOwed(accountName, true);
    askKeyringToRemoveSecretsOf(accountName, context);
}

QString settingsStatusName(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return u"NoError"_s;
    case QSettings::AccessError:
        return u"AccessError"_s;
    case QSettings::FormatError:
        return u"FormatError"_s;
    }
    return u"Unknown"_s;
}

// Copies of the Auth group that older builds kept under another organisation name.
void clearLegacyAuthCredentialCopies()
{
    const QString application = QCoreApplication::applicationName();
    if (application.isEmpty())
        return;
    const QString current = QCoreApplication::organizationName();
    QStringList candidates;
    for (const QString &candidate :
         {QCoreApplication::organizationDomain(), u"com.brelvix.app"_s}) {
        if (!candidate.isEmpty() && candidate != current && !candidates.contains(candidate))
            candidates.append(candidate);
    }
    for (const QString &organisation : candidates) {
        QSettings legacy(QSettings::IniFormat, QSettings::UserScope, organisation, application);
        if (!QFile::exists(legacy.fileName()))
            continue;
        legacy.remove(AuthGroup);
        // Nothing reads these copies; one that stays is tried again at the next save or clear.
        legacy.sync();
    }
}

} // namespace

bool isSameAccount(const QString &one, const QString &other)
{
    return one.compare(other, Qt::CaseInsensitive) == 0;
}

qint64 jwtExpiresAt(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2)
        return 0;
    QByteArray payload = parts.at(1).toUtf8();
    while (payload.size() % 4 != 0)
        payload.append('=');
    const QJsonDocument claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding));
    if (!claims.isObject())
        return 0;
    const QJsonValue exp = claims.object().value("exp"_L1);
    if (exp.isDouble()) {
        const double seconds = std::trunc(exp.toDouble());
        // Beyond the 64-bit range the claim cannot be a time; treat it as absent.
        if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
            return 0;
        return qint64(seconds);
    }
    if (exp.isString()) {
        bool ok = false;
        const qint64 seconds = exp.toString().toLongLong(&ok, 10);
        return ok ? seconds : 0;
    }
    return 0;
}

CredentialStore::CredentialStore(QObject *parent) : QObject(parent)
{ }

// The token and the password go to the keyring; the token stays in the owner-only settings file
// until the keyring holds it (for good where no keyring answers), the password is then kept for
// this run only.
void CredentialStore::save(const StoredCredentials &credentials)
{
    const AccountIdentity &identity = credentials.identity;
    clearLegacyAuthCredentialCopies();
    QSettings settings = AppSettings::create();
    Debugger() << "Saving credentials to: " << settings.fileName();
    // A sign-in after a sign-out the file did not take: what that account left goes in this
    // write, and nothing of this session goes with it later.
    SettingsWrites::applyOwedRemovalsOnce(settings);
    settings.beginGroup(AuthGroup);
    const QString previousAccount = settings.value(u"email"_s).toString();
    settings.setValue(u"email"_s, identity.accountName);
    settings.setValue(u"loginType"_s, identity.loginType);
    if (identity.telephone.isEmpty())
        settings.remove(u"telephone"_s);
    else
        settings.setValue(u"telephone"_s, identity.telephone);
    settings.setValue(u"tokenExpiresAt"_s, credentials.tokenExpiresAt);
    settings.setValue(u"token"_s, credentials.token);
    settings.remove(u"password"_s);
    settings.endGroup();
    SettingsWrites::sync(settings);
    Debugger() << "Credentials saved, status: " << settingsStatusName(settings.status());

    if (previousAccount != identity.accountName)
        removeSecretsOf(previousAccount, this);
    if (identity.accountName.isEmpty())
        return;
    // Signed in again: the secrets written now are this session's, not a sign-out's leftovers.
    setKeyringRemovalOwed(identity.accountName, false);
    storeTokenInKeyring(identity.accountName, credentials.token, this);
    if (identity.password.isEmpty())
        SecretStore::shared()->remove(passwordSecretKey(identity.accountName));
    else
        SecretStore::shared()->write(passwordSecretKey(identity.accountName), identity.password);
}

bool CredentialStore::signOutOwed()
{
    return SettingsWrites::removalOwed(AuthGroup) || SettingsWrites::getInstance()->signOutOwed();
}

QString CredentialStore::storedAccountName()
{
    if (signOutOwed())
        return {};
    return AppSettings::create().value(AuthGroup + "/email"_L1).toString();
}

QStringList CredentialStore::sessionKeys()
{
    QStringList keys{AuthGroup};
    for (const QLatin1StringView key : {"email"_L1, "loginType"_L1, "telephone"_L1,
                                        "tokenExpiresAt"_L1, "token"_L1, "password"_L1})
        keys.append(AuthGroup + u'/' + key);
    return keys;
}

QString CredentialStore::accountIn(const QByteArray &unreadable)
{
    return SettingsFile::valueInLines(unreadable, AuthGroup + "/email"_L1).toString();
}

QVariantMap CredentialStore::keyringRemovalsHandedOn(const QByteArray &unreadable,
                                                     const QString &accountName)
{
    QStringList accounts =
        SettingsFile::valueInLines(unreadable, OwedKeyringRemovalsKey).toStringList();
    if (!accountName.isEmpty() && !accounts.contains(accountName))
        accounts.append(accountName);
    if (accounts.isEmpty())
        return {};
    return {{OwedKeyringRemovalsKey, accounts}};
}

void CredentialStore::forgetAccount(const QString &accountName)
{
    removeSecretsOf(accountName, QCoreApplication::instance());
}

void CredentialStore::finishOwedSignOut()
{
    removeSignedOutSecrets();
    // A removal that does not land stays owed and told by SettingsWrites.
    SettingsWrites::remove(AuthGroup);
}

// The sign-out's keyring removal may have been lost with it: the file could not record that it
// was owed either.
void CredentialStore::removeSignedOutSecrets()
{
    const QString signedOutAccount = SettingsFile::valueOnDisk(AuthGroup + "/email"_L1).toString();
    if (!owedKeyringRemovals().contains(signedOutAccount))
        removeSecretsOf(signedOutAccount, this);
}

void CredentialStore::load(const std::function<void(const StoredCredentials &)> &fromFile,
                           std::function<void(const KeyringSecrets &)> then)
{
    if (signOutOwed()) {
        Debugger() << "Stored credentials were signed out; not loading them";
        removeOwedKeyringSecrets({});
        removeSignedOutSecrets();
        StoredCredentials signedOut;
        signedOut.identity.loginType = QString(LoginType::Email);
        fromFile(signedOut);
        then({});
        return;
    }
    QSettings settings = AppSettings::create();
    Debugger() << "Loading credentials from: " << settings.fileName();
    removeOwedKeyringSecrets(settings.value(AuthGroup + "/email"_L1).toString());
    settings.beginGroup(AuthGroup);
    StoredCredentials stored;
    AccountIdentity &identity = stored.identity;
    identity.accountName = settings.value(u"email"_s).toString();
    identity.loginType = settings.value(u"loginType"_s, QString(LoginType::Email)).toString();
    identity.telephone = settings.value(u"telephone"_s).toString();
    stored.tokenExpiresAt = settings.value(u"tokenExpiresAt"_s, 0).toLongLong();
    const QString clearToken = settings.value(u"token"_s).toString();
    const bool hasClearPassword = settings.contains(u"password"_s);
    const QString clearPassword = settings.value(u"password"_s).toString();

    const QString account = identity.accountName;
    // A token in the file is the newest one: an older build's, or one the keyring has not taken.
    stored.token = clearToken;
    if (!clearToken.isEmpty() && !account.isEmpty())
        storeTokenInKeyring(account, clearToken, this);
    // Older builds kept the password in the clear: move it to the keyring and never leave it.
    identity.password = clearPassword;
    if (hasClearPassword) {
        if (!clearPassword.isEmpty() && !account.isEmpty())
            SecretStore::shared()->write(passwordSecretKey(account), clearPassword);
        settings.remove(u"password"_s);
    }
    settings.endGroup();
    SettingsWrites::sync(settings);
    fromFile(stored);

    // Both reads start at once, so a keyring that never answers costs one time-out, not two. A
    // sign-in or sign-out before both answered makes this load stale: then is not called.
    struct Reads
    {
        KeyringSecrets secrets;
        int waiting = 2;
    };
    const auto reads = std::make_shared<Reads>();
    const SessionStamp session;
    const bool tokenInKeyring = clearToken.isEmpty() && !account.isEmpty();
    const bool passwordInKeyring = !hasClearPassword && !account.isEmpty();
    const auto finish = [reads, session, then = std::move(then)] {
        if (--reads->waiting > 0 || !session.isCurrent())
            return;
        then(reads->secrets);
    };
    readSecretIf(tokenInKeyring, tokenSecretKey(account), this,
                 [reads, finish, tokenInKeyring](const QString &token) {
                     if (tokenInKeyring)
                         reads->secrets.token = token;
                     finish();
                 });
    readSecretIf(passwordInKeyring, passwordSecretKey(account), this,
                 [reads, finish, passwordInKeyring](const QString &password) {
                     if (passwordInKeyring)
                         reads->secrets.password = password;
                     finish();
                 });
}

void CredentialStore::clear(const QString &accountInMemory)
{
    Debugger() << "Clearing credentials";
    QSettings settings = AppSettings::create();
    const QString storedAccount = settings.value(AuthGroup + "/email"_L1).toString();
    QStringList accounts{storedAccount, accountInMemory};
    accounts.removeAll(QString());
    accounts.removeDuplicates();
    // One write takes the session and records the keyring's removals: no cut between them leaves
    // the keyring's secrets with no record that names their account. When the file cannot be
    // written the removal is owed: the user is told, and what the file still holds is never
    // loaded again.
    for (const QString &account : std::as_const(accounts))
        markKeyringRemovalOwed(settings, account, true);
    // A removal that does not land stays owed and told by SettingsWrites.
    SettingsWrites::remove(AuthGroup, settings);
    for (const QString &account : std::as_const(accounts))
        askKeyringToRemoveSecretsOf(account, this);
    clearLegacyAuthCredentialCopies();
}

// A sign-out of an earlier run whose keyring did not confirm the removal: asked again before the
// stored session is read. The stored account itself owes nothing (its sign-in wrote its secrets).
void CredentialStore::removeOwedKeyringSecrets(const QString &storedAccount)
{
    for (const QString &account : owedKeyringRemovals()) {
        if (account == storedAccount)
            setKeyringRemovalOwed(account, false);
        else
            removeSecretsOf(account, this);
    }
}

std::optional<bool> CredentialStore::cachedPhoneRegistration()
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(RegistrationMethodsGroup);
    if (!settings.contains(PhoneRegistrationKey))
        return std::nullopt;
    return settings.value(PhoneRegistrationKey).toBool();
}

void CredentialStore::cachePhoneRegistration(bool enabled)
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(RegistrationMethodsGroup);
    settings.setValue(PhoneRegistrationKey, enabled);
    settings.endGroup();
    SettingsWrites::sync(settings);
}
