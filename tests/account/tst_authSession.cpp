/*
 * Drives an AuthHandler through sign-in, restore, renewal, sign-out and user information, and
 * checks the signals it emits, the requests it sends and what it leaves in the settings file and
 * the keyring. Before a test, the backend, keyring and settings are emptied; many tests then store
 * a session as an earlier run would leave it, restore it, script the backend's answers and trigger
 * one operation. The fake backend is shared by the tests, and restoring a session resets it, so
 * answers needed afterwards have to be scripted after that step. Signal lists are compared in
 * exact order, and answers that arrive late are awaited before a test concludes that they had no
 * effect.
 */
#include "accountTestSupport.h"
#include "answerWait.h"
#include "authHandler.h"
#include "eventLoopProbe.h"
#include "failureTexts.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "networkHandler.h"
#include "platform.h"
#include "settingsFaults.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>

#include <optional>

using namespace AccountTest;

namespace {

// Doubles as the suffix of the account's keyring entries, which are named "token:" and "password:"
// followed by this value.
const QString Email = QStringLiteral("user@example.com");
const QString Password = QStringLiteral("s3cret-pw");
const QString LoginPath = QStringLiteral("/v1/auth/login");
const QString InfoPath = QStringLiteral("/v1/public/user/info");
const QString SiteConfigPath = QStringLiteral("/v1/common/site/config");

// Stands twice in a finished restore: once when initializing turns true and once when it turns
// false.
const QString Init = QStringLiteral("isInitializingChanged");
// A session that ends emits all five in this order, even if no balance was loaded before; applying
// fresh user information, in contrast, emits only for values that differ.
const QStringList SignedOutChanges{"isLoggedInChanged", "userEmailChanged", "userBalanceChanged",
                                   "userGiftAmountChanged", "userReferCodeChanged"};
const QStringList EndedSession = SignedOutChanges + QStringList{"sessionExpired"};
// Both initializing changes come before the login change, so a listener to isLoggedInChanged finds
// the restore already over.
const QStringList Restored{Init, Init, "isLoggedInChanged", "userEmailChanged", "sessionRestored"};

FakeReply renewal(const QString &token)
{
    return FakeReply::success(tokenData(token));
}

// Amounts are given in hundredths: a balance of 1234 is read back from the handler as 12.34, and a
// gift amount of 500 as 5.0.
FakeReply userInfo(double balance, double giftAmount, const QString &referCode)
{
    return FakeReply::success(
        QJsonObject{{"balance", balance}, {"gift_amount", giftAmount}, {"refer_code", referCode}});
}

// Moves the session's clock to the second its token runs out.
void letExpire(AuthHandler &auth, const QString &token)
{
    // The token counts in seconds and the clock in milliseconds, so an expiry of 2000 becomes
    // 2000000. The tests that use this expect a token to be expired at exactly that second, not
    // one later. The lambda copies the number because the clock is still asked after this function
    // has returned.
    const qint64 expiresAtMs = jwtExpiresAt(token) * 1000;
    auth.setClock([expiresAtMs] { return expiresAtMs; });
}

} // namespace

// Qt Test runs init() before and cleanup() after each data row, so rows of one table do not see
// each other's session. A slot ending in _data fills the table for the slot of the same name,
// whose QFETCH names and types must match the columns.
class TestAuthSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void renewalAnswersFromTheMainLoop();
    void keyringRemovalOwedUntilConfirmed_data();
    void keyringRemovalOwedUntilConfirmed();
    void removalsOwedByAnEarlierRunComeFirst_data();
    void removalsOwedByAnEarlierRunComeFirst();

    void initializeSession_data();
    void initializeSession();
    void restoreWithSilentBackendKeepsCredentialsForNextStart();
    void restoreWaitsForTheKeyring();
    void signOutThatCannotBeWrittenIsNeverRestored();
    void signInAfterASignOutTheFileDidNotTake_data();
    void signInAfterASignOutTheFileDidNotTake();
    void signInWhileTheKeyringAnswersWins();
    void signInWhileTheRestoreRenewsWins_data();
    void signInWhileTheRestoreRenewsWins();
    void telephoneAccountRenewsWithNumber();
    void clearSecretsOfOlderSettingsMoveToKeyring_data();
    void clearSecretsOfOlderSettingsMoveToKeyring();

    void recoverFromAuthFailure_data();
    void recoverFromAuthFailure();
    void renewalAnswerAfterSessionChangeIsDropped_data();
    void renewalAnswerAfterSessionChangeIsDropped();
    void validateToken_data();
    void validateToken();

    void refreshUserInfo_data();
    void refreshUserInfo();
    void userInfoRefusedAfterRenewalIsNotRetried();
    void userInfoAppliesChangesOnly();
    void oneUserInfoFetchPerToken();
    void staleUserInfoAnswersAreDropped();

    void registrationMethods_data();
    void registrationMethods();
    void cachedRegistrationMethodsNeedNoRequest();
    void registrationMethodsLoadOnce();

private:
    // A session as an earlier run left it: the settings group and the keyring entries.
    void storeSession(const QString &token, const QString &password)
    {
        // An expiry of 0 leaves the decision to the token itself: a valid token stored this way is
        // restored without a request and an expired one is renewed. A nonzero stored expiry can
        // overrule the token, as the telephone test shows with 1.
        writeAuthGroup({{"email", Email}, {"loginType", "email"}, {"tokenExpiresAt", 0}});
        // An empty argument leaves its entry out altogether, which is how tests build a session
        // lacking a token or a password.
        if (!token.isEmpty())
            m_keyring->put("token:" + Email, token);
        if (!password.isEmpty())
            m_keyring->put("password:" + Email, password);
    }
    // Needs a token that is still valid, since no renewal answer is scripted at this point. The
    // result is false when the restore does not end in time or ends signed out, so callers wrap it
    // in QVERIFY.
    [[nodiscard]] bool restoreSignedIn(AuthHandler &auth, const QString &token)
    {
        storeSession(token, Password);
        auth.initializeSession();
        // The keyring answers from the main loop.
        if (!QTest::qWaitFor([&] { return !auth.isInitializing(); }))
            return false;
        // Clears what the restore left in the backend, so that request counts start at zero. It
        // clears scripted answers too; a caller's m_backend.on() has to come after this method.
        m_backend.reset();
        return auth.isLoggedIn();
    }

    FakeBackend m_backend;
    // Replaced in init() for each row and not deleted by this class. Entries are looked up here
    // directly, past the AuthHandler.
    InMemorySecretStore *m_keyring = nullptr;
};

void TestAuthSession::initTestCase()
{
    // Happens once, before the first AuthHandler exists, so that the handlers talk to this backend
    // and not to a real one.
    m_backend.exportAsApiBaseUrl();
    m_backend.setStrict(true);
}

void TestAuthSession::init()
{
    m_backend.reset();
    // A session is split between the keyring and the settings file, so both are emptied; one left
    // behind could be restored by the next test.
    m_keyring = installFreshKeyring();
    clearSettings();
}

void TestAuthSession::cleanup()
{
    // Comparing the joined text instead of a count puts the unexpected requests themselves into
    // the failure message.
    QCOMPARE(m_backend.unexpectedRequests().join(u", "), QString());
}

// A client's answer handler asks for the renewal and returns; the requests refused meanwhile share
// one sign-in, and a client gone before it ends hears nothing.
void TestAuthSession::renewalAnswersFromTheMainLoop()
{
    AuthHandler auth;
    const QString token = jwtExpiringIn(3600);
    QVERIFY(restoreSignedIn(auth, token));
    // A lifetime of 7200 seconds against 3600 gives the new token another expiry, so the two
    // cannot be equal and the inequality check at the end means something.
    m_backend.on("POST", LoginPath, renewal(jwtExpiringIn(7200)));
    QList<bool> repeats;
    auto goneClient = std::make_unique<QObject>();
    bool goneClientHeard = false;
    // Three callers report the same refused token within one probe. The probe must see no event
    // loop run inside, which proves that the calls only start the sign-in and return.
    QVERIFY(!eventLoopRanInside([&] {
        auth.recoverFromAuthFailureAsync(token, this, [&](bool repeat) { repeats.append(repeat); });
        auth.recoverFromAuthFailureAsync(token, goneClient.get(),
                                         [&](bool) { goneClientHeard = true; });
        // This form hands over the new token, or an empty one if there is none. The comparison
        // shows that the handler has already adopted the token when the callback runs.
        auth.renewRefusedToken(token, [&](const QString &renewed) {
            repeats.append(!renewed.isEmpty() && renewed == auth.authToken());
        });
    }));
    // Destroyed after it has asked but before the main loop can deliver the answer, so its
    // callback may only be held back by the context object passed along with it.
    goneClient.reset();
    // Nobody has been answered yet, although the sign-in was already requested; the two answers
    // arrive in the wait that follows.
    QVERIFY(repeats.isEmpty());
    QTRY_COMPARE(repeats, (QList<bool>{true, true}));
    QVERIFY(!goneClientHeard);
    QVERIFY(auth.authToken() != token);
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), 1);
}

// The rows cover both removals confirmed, neither answered, and each one refused while the other
// succeeds.
void TestAuthSession::keyringRemovalOwedUntilConfirmed_data()
{
    // How the keyring answers the sign-out's two removals, before the program quits.
    QTest::addColumn<bool>("keyringAnswers");
    QTest::addColumn<QString>("refused"); // the one secret whose removal it refuses
    QTest::newRow("keyring confirms") << true << "";
    QTest::newRow("keyring silent until quit") << false << "";
    QTest::newRow("token refused, password removed") << true << "token";
    QTest::newRow("password refused, token removed") << true << "password";
}

// A sign-out whose keyring does not confirm both removals before the program quits keeps the
// account owed; the next start removes its secrets before it reads any session.
void TestAuthSession::keyringRemovalOwedUntilConfirmed()
{
    QFETCH(bool, keyringAnswers);
    QFETCH(QString, refused);
    // Either fault is enough: a silent keyring gives true, and so does one refused secret, even
    // though the other was removed. Only an answering keyring that refuses nothing gives false.
    const bool owed = !keyringAnswers || !refused.isEmpty();
    {
        // The inner scope is the first run. The handler is destroyed at its end, as when the
        // program quits, so the restarted one has only the settings and the keyring to go by.
        AuthHandler auth;
        QVERIFY(restoreSignedIn(auth, jwtExpiringIn(3600)));
        // Set only now, because the restore above had to read the token from the keyring.
        m_keyring->setAvailable(keyringAnswers);
        if (!refused.isEmpty())
            m_keyring->refuseChangesTo(refused + ':' + Email);
        // Holding the answers keeps both removals open during logout(), so the next check shows
        // that the settings group is cleared without waiting for the keyring.
        m_keyring->holdAnswers(true);
        auth.logout();
        QVERIFY(authGroup().isEmpty());
        // Both answers, in their order.
        m_keyring->releaseAnswers();
        // The account is listed once however many of its secrets remain, and the list is empty
        // when both removals were confirmed.
        QCOMPARE(AppSettings::create().value("KeyringRemovals/accounts").toStringList(),
                 owed ? QStringList{Email} : QStringList());
    }
    // The faults are lifted so that the restarted handler is able to finish the removals.
    m_keyring->setAvailable(true);
    m_keyring->refuseChangesTo(QString());
    // Silence leaves both entries in place. With only the token refused, the token entry stays and
    // the password entry is gone, and the other way round.
    QCOMPARE(m_keyring->contains("token:" + Email), !keyringAnswers || refused == "token");
    QCOMPARE(m_keyring->contains("password:" + Email), !keyringAnswers || refused == "password");

    AuthHandler restarted;
    QSignalSpy expired(&restarted, &AuthHandler::sessionExpired);
    restarted.initializeSession();
    // The settings group is gone, so the restart has no session and ends with sessionExpired. The
    // removals are confirmed from the main loop, hence the waiting checks that follow.
    QTRY_COMPARE(expired.count(), 1);
    QTRY_VERIFY(!m_keyring->contains("token:" + Email));
    QTRY_VERIFY(!m_keyring->contains("password:" + Email));
    // The key itself has to disappear once nothing is owed, not merely hold an empty list.
    QTRY_VERIFY(!AppSettings::create().contains("KeyringRemovals/accounts"));
}

void TestAuthSession::removalsOwedByAnEarlierRunComeFirst_data()
{
    QTest::addColumn<QString>("owed"); // "keyring": another account's secrets; "settings": Auth
    QTest::addColumn<bool>("keyring"); // the stored account's secrets are in the keyring
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("failedWrites"); // the settings folder is read-only when Auth is owed

    // Only here does the owed removal belong to someone other than the stored account, so only
    // this row may restore its session.
    QTest::newRow("another account's keyring removal") << "keyring" << true << true << 0;
    QTest::newRow("sign-out not written, token in the file") << "settings" << false << false << 3;
    QTest::newRow("sign-out not written, secrets in the keyring")
        << "settings" << true << false << 4;
}

// The next start finds what an earlier run could not finish, as that run left it on disk and in
// the keyring: a keyring that never confirmed a sign-out's removals, or a sign-out the settings
// file could not take (the folder still read-only). Before any session is restored the owed
// secrets are removed, and a session under an owed sign-out is not restored.
void TestAuthSession::removalsOwedByAnEarlierRunComeFirst()
{
    QFETCH(QString, owed);
    QFETCH(bool, keyring);
    QFETCH(bool, restored);
    QFETCH(int, failedWrites);
    const QString token = jwtExpiringIn(3600);
    // Decides whose sign-out is owed: another account's, which leaves the stored session usable,
    // or the stored account's own, which must block its restore.
    const QString signedOut = owed == "keyring" ? QStringLiteral("other@example.com") : Email;
    if (keyring) {
        storeSession(token, Password);
    } else {
        // With no keyring, the token sits in the settings group itself, and the sign-out then owes
        // nothing but that group.
        m_keyring->setAvailable(false);
        writeAuthGroup({{"email", Email}, {"loginType", "email"}, {"token", token}});
    }
    // Recreates the state left by a sign-out whose keyring stayed silent: both secrets still
    // present and the account listed under KeyringRemovals/accounts.
    if (owed == "keyring") {
        m_keyring->put("token:" + signedOut, jwtExpiringIn(60));
        m_keyring->put("password:" + signedOut, Password);
        QSettings settings = AppSettings::create();
        settings.setValue("KeyringRemovals/accounts", QStringList{signedOut});
        QVERIFY(SettingsWrites::sync(settings));
    }
    // Declared before readOnly on purpose. Locals are destroyed in reverse order, so the folder
    // becomes writable first and this last write can succeed. Otherwise the owed removal, which
    // SettingsWrites keeps for the whole process, would carry over into later tests. Being a
    // guard, it also runs when a check returns early.
    const auto writeAtLast = qScopeGuard([] { (void)SettingsWrites::writeRecalledRemovals(); });
    expectWarning(QStringLiteral("Failed to write the settings file"), failedWrites);
    std::optional<ReadOnlyFolder> readOnly;
    if (owed == "settings") {
        // The earlier run's sign-out, which the folder did not take: the program's record of it.
        readOnly.emplace(QFileInfo(AppSettings::filePath()).absolutePath());
        QVERIFY(!SettingsWrites::remove(QStringLiteral("Auth")));
    }

    // The start, as the program makes it.
    AuthHandler auth;
    bool secretsLeftAtRestore = false;
    // Checked at the very moment of the restore, since a look afterwards could not tell the order.
    // In the row that restores, the keyring starts with four entries, two for each account;
    // removing the two owed ones must leave exactly 2.
    connect(&auth, &AuthHandler::sessionRestored, this,
            [&] { secretsLeftAtRestore = m_keyring->size() != 2; });
    (void)SettingsWrites::writeRecalledRemovals();
    // Comes after the recalled removals have been tried, so that the restore already knows of a
    // sign-out that is still owed.
    auth.initializeSession();
    QTRY_VERIFY(!auth.isInitializing());

    QCOMPARE(auth.isLoggedIn(), restored);
    QVERIFY(!secretsLeftAtRestore);
    QTRY_VERIFY(!m_keyring->contains("token:" + signedOut));
    QVERIFY(!m_keyring->contains("password:" + signedOut));
    // The stored account keeps its token only if its session was restored; under an owed sign-out
    // the token goes as well.
    QCOMPARE(m_keyring->contains("token:" + Email), restored);
}

// Each row pairs a stored token and password with the backend's answer, and lists the exact
// signals, whether the credentials survive, and the number of sign-ins. A refusal discards the
// credentials, while an unreachable backend keeps them.
void TestAuthSession::initializeSession_data()
{
    QTest::addColumn<QString>("token"); // "valid", "expired" or empty
    QTest::addColumn<QString>("password");
    QTest::addColumn<FakeReply>("login");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("credentialsKept");
    QTest::addColumn<int>("loginRequests");

    const FakeReply renewed = renewal(jwtExpiringIn(3600));
    // Given to rows that should send no sign-in. Were one sent after all, this failure would also
    // upset the expected signals.
    const FakeReply unused = FakeReply::failure("unused", 500);
    const QStringList expiredEnd =
        QStringList{Init, Init} + SignedOutChanges + QStringList{"sessionExpired"};

    // With no stored account there is nothing to reset, so only sessionExpired follows the
    // initializing pair.
    QTest::newRow("nothing stored")
        << ""
        << "" << unused << QStringList{Init, Init, "sessionExpired"} << false << 0;
    QTest::newRow("valid token") << "valid" << Password << unused << Restored << true << 0;
    QTest::newRow("expired, renewed") << "expired" << Password << renewed << Restored << true << 1;
    QTest::newRow("expired, refused")
        << "expired" << Password << FakeReply::failure("expired", 401) << expiredEnd << false << 1;
    QTest::newRow("expired, wrong password")
        << "expired" << Password << FakeReply::failure("Wrong password") << expiredEnd << false
        << 1;
    // An answer that reports success but carries no token is handled like a refusal, and the
    // stored session goes.
    QTest::newRow("expired, success without token")
        << "expired" << Password << FakeReply::success() << expiredEnd << false << 1;
    // The failure is reported between the two initializing changes, that is, while the restore
    // still runs. The session then ends for this run only: sessionKeptForNextStart comes ahead of
    // sessionExpired and the credentials stay.
    QTest::newRow("expired, unreachable")
        << "expired" << Password << FakeReply::raw("down", 502)
        << (QStringList{Init, "tokenValidationFailed:" + FailureText::UnreadableAnswer, Init}
            + SignedOutChanges + QStringList{"sessionKeptForNextStart", "sessionExpired"})
        << true << 1;
    // An expired token without a password cannot be renewed, so the session ends without asking
    // the backend.
    QTest::newRow("expired, no password") << "expired"
                                          << "" << unused << expiredEnd << false << 0;
    QTest::newRow("no token, renewed") << "" << Password << renewed << Restored << true << 1;
    // Refused, token or none, the stored session is signed out: its account's data goes with it.
    QTest::newRow("no token, refused")
        << "" << Password << FakeReply::failure("x", 403) << expiredEnd << false << 1;
    // With no token stored, the five sign-out changes are absent here, unlike in the unreachable
    // row with an expired token.
    QTest::newRow("no token, unreachable")
        << "" << Password << FakeReply::raw("down", 502)
        << QStringList{Init, "tokenValidationFailed:" + FailureText::UnreadableAnswer, Init,
                       "sessionKeptForNextStart", "sessionExpired"}
        << true << 1;
}

void TestAuthSession::initializeSession()
{
    QFETCH(QString, token);
    QFETCH(QString, password);
    QFETCH(FakeReply, login);
    QFETCH(QStringList, expected);
    QFETCH(bool, credentialsKept);
    QFETCH(int, loginRequests);

    // A lifetime of -1 second makes the token already expired when it is stored, so no clock has
    // to be moved.
    const QString storedToken = token == "valid" ? jwtExpiringIn(3600)
        : token == "expired"                     ? jwtExpiringIn(-1)
                                                 : QString();
    // Skipped for the row with nothing stored, because storeSession() would write the account's
    // settings group even with both arguments empty.
    if (!storedToken.isEmpty() || !password.isEmpty())
        storeSession(storedToken, password);
    m_backend.on("POST", LoginPath, login);

    AuthHandler auth;
    // Stores the value read at each emission, not just a count, so the lists below show true first
    // and false second.
    QList<bool> initializing;
    connect(&auth, &AuthHandler::isInitializingChanged, this,
            [&] { initializing.append(auth.isInitializing()); });
    // Has to exist before initializeSession(), which emits the first change inside the call.
    SignalRecorder recorder(&auth);
    auth.initializeSession();
    // A renewal answers from the main loop: the restore holds nothing inside the call.
    if (loginRequests > 0)
        QCOMPARE(initializing, QList<bool>{true});
    QTRY_COMPARE(initializing, (QList<bool>{true, false}));

    // No waiting needed: the signals after the second initializing change belong to the same pass
    // of the event loop.
    QCOMPARE(recorder.entries(), expected);
    const bool restored = expected.contains("sessionRestored");
    QCOMPARE(auth.isLoggedIn(), restored);
    // On failure the address must be cleared when an expired token was stored; the remaining
    // failing rows leave it unchecked.
    if (restored)
        QCOMPARE(auth.userEmail(), Email);
    else if (token == "expired")
        QCOMPARE(auth.userEmail(), QString());
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), loginRequests);
    if (loginRequests > 0) {
        // The silent sign-in carries the sign-in headers and no session token.
        const RecordedRequest silentSignIn = m_backend.requestsTo(LoginPath).first();
        // Compared byte by byte. QJsonObject writes its keys in sorted order, so the text is
        // stable, and the address goes out twice, as email and as identifier.
        QCOMPARE(silentSignIn.body,
                 QByteArray(R"({"email":"user@example.com","identifier":"user@example.com",)"
                            R"("password":"s3cret-pw"})"));
        QCOMPARE(silentSignIn.header("Login-Type"), QByteArray("email"));
        QCOMPARE(silentSignIn.header("User-Agent"), QByteArray("Brelvix VPN/1.3.3 (windows)"));
        QCOMPARE(silentSignIn.header("X-Original-Forwarded-For"),
                 Platform::publicIpAddress().toUtf8());
        QVERIFY(!silentSignIn.hasHeader("Authorization"));
    }
    // A restore does not fetch user information by itself, so the balance is still at its starting
    // value.
    QCOMPARE(m_backend.requestsTo(InfoPath).size(), 0);
    QCOMPARE(auth.userBalance(), 0.0);
    QCOMPARE(authGroup().isEmpty(), !credentialsKept);
    // The keyring may answer after the restore has ended, so this waits. The password entry must
    // exist only if the credentials are kept and there was a password to begin with.
    QTRY_COMPARE(m_keyring->contains("password:" + Email), credentialsKept && !password.isEmpty());
    if (restored && loginRequests > 0) {
        // The renewed token is saved at once.
        QTRY_COMPARE(m_keyring->value("token:" + Email), auth.authToken());
        QVERIFY(auth.authToken() != storedToken);
    }
}

// A backend that accepts the request and stays silent must count as unreachable, not as a refusal;
// otherwise a poor connection at start would cost the user the stored sign-in.
void TestAuthSession::restoreWithSilentBackendKeepsCredentialsForNextStart()
{
    storeSession(jwtExpiringIn(-60), Password);
    m_backend.on("POST", LoginPath, FakeReply::noAnswer());
    {
        // Shortened for the silent backend only: the next start's renewal gets the usual time.
        NetworkRequest::setDefaultTimeout(200);
        // The default applies to the whole process, so the guard puts it back even if a check in
        // this block returns early.
        const auto restoreTimeout = qScopeGuard(
            [] { NetworkRequest::setDefaultTimeout(NetworkRequest::DefaultTimeoutMs); });
        AuthHandler auth;
        QSignalSpy expired(&auth, &AuthHandler::sessionExpired);
        QSignalSpy failed(&auth, &AuthHandler::tokenValidationFailed);
        auth.initializeSession();
        QTRY_COMPARE(expired.count(), 1); // after the (shortened) request time-out
        QCOMPARE(failed.count(), 1);
        QVERIFY(!auth.isLoggedIn());
    }
    // The next start needs both parts: the account from the settings and the password from the
    // keyring.
    QCOMPARE(authGroup().value("email").toString(), Email);
    QCOMPARE(m_keyring->value("password:" + Email), Password);

    // The next start, with the backend back, renews the session.
    m_backend.on("POST", LoginPath, renewal(jwtExpiringIn(3600)));
    // A new handler shares no memory with the first, so its restore shows that the stored data was
    // enough.
    AuthHandler restarted;
    QSignalSpy restored(&restarted, &AuthHandler::sessionRestored);
    restarted.initializeSession();
    QTRY_COMPARE(restored.count(), 1);
}

// A sign-out in a settings folder that takes no write: the user is told, and the token the file
// still holds is not used at the next start; once the folder takes writes, it is removed.
void TestAuthSession::signOutThatCannotBeWrittenIsNeverRestored()
{
    // No keyring: the token lives in the settings file alone.
    m_keyring->setAvailable(false);
    writeAuthGroup({{"email", Email},
                    {"loginType", "email"},
                    {"tokenExpiresAt", 0},
                    {"token", jwtExpiringIn(3600)}});
    AuthHandler auth;
    auth.initializeSession();
    // Checked right after the call: with a valid token in the file and no keyring to wait for, the
    // restore is over before initializeSession() returns.
    QVERIFY(auth.isLoggedIn());
    m_backend.reset();

    QSignalSpy notWritten(SettingsWrites::getInstance(), &SettingsWrites::removalNotWritten);
    // One warning for the write attempted by logout() and one for the retry at the simulated
    // restart.
    expectWarning(QStringLiteral("Failed to write the settings file"), 2);
    {
        // The next start finds the folder as read-only as before.
        const ReadOnlyFolder readOnly(QFileInfo(AppSettings::filePath()).absolutePath());
        auth.logout();
        // The sign-out takes effect in the running program even though the file could not be
        // changed.
        QVERIFY(!auth.isLoggedIn());
        QCOMPARE(notWritten.size(), 1);
        QCOMPARE(notWritten.first().first().toString(), QStringLiteral("Auth"));

        AuthHandler restarted;
        QSignalSpy restored(&restarted, &AuthHandler::sessionRestored);
        // Fails because the folder still takes no write. As in the program's own start, it runs
        // before the restore.
        QVERIFY(!SettingsWrites::writeRecalledRemovals());
        restarted.initializeSession();
        QCOMPARE(restored.count(), 0);
        QVERIFY(!restarted.isLoggedIn());
        // The raw file is read because QSettings can show values that have not reached the disk.
        // Finding the token there proves that the restore was held back by the owed sign-out and
        // not by a missing token.
        QFile file(AppSettings::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("token="));
    }
    m_keyring->setAvailable(true);

    // The read-only guard ended with the block above, so this retry can write and the token leaves
    // the file.
    QVERIFY(SettingsWrites::writeRecalledRemovals());
    QVERIFY(!authGroup().contains("token"));
}

void TestAuthSession::signInAfterASignOutTheFileDidNotTake_data()
{
    QTest::addColumn<bool>("writableAgain"); // the settings folder, by the next sign-in
    QTest::newRow("folder writable again") << true;
    QTest::newRow("folder still read-only") << false;
}

// The next sign-in is kept, whatever the sign-out still owed: the signed-out session goes in the
// write that keeps the new one, and until a write lands the next start still owes the sign-out.
void TestAuthSession::signInAfterASignOutTheFileDidNotTake()
{
    QFETCH(bool, writableAgain);
    AuthHandler auth;
    QVERIFY(restoreSignedIn(auth, jwtExpiringIn(3600)));
    const QString folder = QFileInfo(AppSettings::filePath()).absolutePath();
    // Held in an optional so that the folder can be made writable in the middle of the test, at a
    // different point for each row.
    std::optional<ReadOnlyFolder> readOnly(folder);
    // The sign-out fails to write in both rows. If the folder is still read-only at the next
    // sign-in, two more failed writes are expected, which makes 3.
    expectWarning(QStringLiteral("Failed to write the settings file"), writableAgain ? 1 : 3);
    auth.logout();
    if (writableAgain)
        readOnly.reset();

    const QString other = QStringLiteral("other@example.com");
    m_backend.on("POST", LoginPath, renewal(jwtExpiringIn(7200)));
    // The sign-in succeeds even where it cannot be saved to the file.
    QVERIFY(auth.login(other, QStringLiteral("other-pw")));
    QCOMPARE(authGroup().value("email").toString(), other);
    // A separate instance plays the next program start: it learns what is owed from what was
    // recorded, not from the memory of this run.
    SettingsWrites nextStart;
    nextStart.recallOwedRemovals();
    QCOMPARE(nextStart.owedRemovals().contains("Auth"), !writableAgain);
    // valueOnDisk() looks at the file, while authGroup() above already shows the new account in
    // both rows. With the folder read-only, the file still names the signed-out account.
    QCOMPARE(SettingsFile::valueOnDisk("Auth/email").toString(), writableAgain ? other : Email);

    // A later write, once the folder takes it.
    readOnly.reset();
    // Writes an unrelated key. The new session still waiting to be written must go to disk along
    // with it, and the owed sign-out must be settled by that same write.
    QSettings later = AppSettings::create();
    later.setValue("Window/width", 500);
    QVERIFY(SettingsWrites::sync(later));
    QCOMPARE(SettingsFile::valueOnDisk("Auth/email").toString(), other);
    SettingsWrites startAfterThat;
    startAfterThat.recallOwedRemovals();
    QVERIFY(startAfterThat.owedRemovals().isEmpty());
    // The record kept in this process has to be cleared as well; otherwise a later retry could
    // remove the new session.
    QVERIFY(!SettingsWrites::removalOwed("Auth"));
}

// The keyring answers late (a wallet asking for its password): the restore waits for it without
// holding the caller, and ends as it would have.
void TestAuthSession::restoreWaitsForTheKeyring()
{
    // The token is valid, so the keyring is the only thing this restore has to wait for.
    storeSession(jwtExpiringIn(3600), Password);
    m_keyring->holdAnswers(true);
    AuthHandler auth;
    SignalRecorder recorder(&auth);

    auth.initializeSession();
    QCOMPARE(recorder.entries(), QStringList{Init});
    QVERIFY(auth.isInitializing());
    QVERIFY(!auth.isLoggedIn());

    m_keyring->releaseAnswers();
    // Releasing delivers the answers within the call, so the complete sequence can be compared
    // without waiting.
    QCOMPARE(recorder.entries(), Restored);
    QVERIFY(auth.isLoggedIn());
    QCOMPARE(auth.userEmail(), Email);
}

// A sign-in while the restore waits for the keyring is the session: the restore's late secrets
// neither replace it nor end it.
void TestAuthSession::signInWhileTheKeyringAnswersWins()
{
    storeSession(jwtExpiringIn(3600), Password);
    m_keyring->holdAnswers(true);
    AuthHandler auth;
    QSignalSpy restored(&auth, &AuthHandler::sessionRestored);
    QSignalSpy expired(&auth, &AuthHandler::sessionExpired);
    auth.initializeSession();

    // Has a longer lifetime than the stored token, so the check on authToken() can tell which of
    // the two was adopted.
    const QString fresh = jwtExpiringIn(7200);
    const QString other = QStringLiteral("other@example.com");
    m_backend.on("POST", LoginPath, renewal(fresh));
    QVERIFY(auth.login(other, QStringLiteral("other-pw")));
    // The sign-in ends the pending restore at once; it does not stay initializing until the
    // keyring answers.
    QVERIFY(!auth.isInitializing());

    // Lets through the secrets the restore asked for, now out of date, together with whatever the
    // sign-in asked of the keyring.
    m_keyring->releaseAnswers();
    QCOMPARE(auth.authToken(), fresh);
    QCOMPARE(auth.userEmail(), other);
    QCOMPARE(restored.count(), 0);
    QCOMPARE(expired.count(), 0);
    QCOMPARE(m_keyring->value("token:" + other), fresh);
    // The earlier account's token must go once another account has signed in, or it would stay
    // behind in the keyring with no session using it.
    QVERIFY(!m_keyring->contains("token:" + Email));
}

void TestAuthSession::signInWhileTheRestoreRenewsWins_data()
{
    QTest::addColumn<bool>("storedToken"); // an expired one, else none
    QTest::addColumn<FakeReply>("login"); // the answer to the restore's renewal

    // The answers cover success, refusal and an unreachable backend, because each of them would
    // otherwise act on the session in its own way.
    QTest::newRow("expired token, renewed") << true << renewal(jwtExpiringIn(3600));
    QTest::newRow("expired token, refused") << true << FakeReply::failure("expired", 401);
    QTest::newRow("expired token, unreachable") << true << FakeReply::raw("down", 502);
    QTest::newRow("no token, renewed") << false << renewal(jwtExpiringIn(3600));
}

// A sign-in by hand while the start's restore waits for its renewal is the session: the renewal's
// answer, whatever it says, neither replaces that session nor ends it, and tells nobody anything.
void TestAuthSession::signInWhileTheRestoreRenewsWins()
{
    QFETCH(bool, storedToken);
    QFETCH(FakeReply, login);
    storeSession(storedToken ? jwtExpiringIn(-60) : QString(), Password);
    // The renewal is answered once the sign-in by hand has ended.
    const auto signedInByHand = std::make_shared<FakeGate>();
    m_backend.on("POST", LoginPath, login.heldBy(signedInByHand));
    const QString phoneToken = makeJwt({{"sub", "phone"}});
    // The handler names a telephone account by area code and number. The sign-in below passes no
    // area code, and the name then carries +86.
    const QString phoneAccount = QStringLiteral("+86 13800138000");
    m_backend.on("POST", "/v1/auth/login/telephone", renewal(phoneToken));

    AuthHandler auth;
    // Created before the restore starts, so that the renewal's answer is among those it counts.
    HandledAnswers answers;
    auth.initializeSession();
    // Makes sure the renewal is really on its way; a sign-in before that point would not test a
    // late answer.
    QTRY_COMPARE(m_backend.requestsTo(LoginPath).size(), 1);
    QVERIFY(auth.loginWithPhoneCode("13800138000", QString(), "123456"));
    QVERIFY(!auth.isInitializing());
    // Attached after the sign-in, so that its own signals are left out and anything recorded comes
    // from the late answer.
    SignalRecorder recorder(&auth);
    signedInByHand->open();
    // Without waiting until the answer was handled, the empty signal list below would prove
    // nothing.
    QVERIFY(answers.waitFor(1, LoginPath));

    QCOMPARE(recorder.entries(), QStringList());
    QVERIFY(auth.isLoggedIn());
    QCOMPARE(auth.authToken(), phoneToken);
    QCOMPARE(auth.userEmail(), phoneAccount);
    QCOMPARE(authGroup().value("email").toString(), phoneAccount);
    QCOMPARE(m_keyring->value("token:" + phoneAccount), phoneToken);
    QVERIFY(!m_keyring->contains("token:" + Email));
}

void TestAuthSession::telephoneAccountRenewsWithNumber()
{
    // For a telephone account the email key holds the displayed name with its area code, and
    // telephone holds the bare number. The keyring entries are named after the former.
    writeAuthGroup({{"email", "+86 13800138000"},
                    {"loginType", "mobile"},
                    {"telephone", "13800138000"},
                    {"tokenExpiresAt", 1}});
    m_keyring->put("token:+86 13800138000", jwtExpiringIn(3600));
    m_keyring->put("password:+86 13800138000", Password);
    m_backend.on("POST", "/v1/auth/login/telephone", renewal(jwtExpiringIn(3600)));

    AuthHandler auth;
    QSignalSpy restored(&auth, &AuthHandler::sessionRestored);
    auth.initializeSession(); // the stored expiry (1) says expired, whatever the token says
    QTRY_COMPARE(restored.count(), 1);
    QVERIFY(auth.isLoggedIn());
    QCOMPARE(auth.userEmail(), QString("+86 13800138000"));
    const auto requests = m_backend.requestsTo("/v1/auth/login/telephone");
    QCOMPARE(requests.size(), 1);
    // The sign-in sends the bare number as identifier and the area code as a field of its own, and
    // has no email key. The 86 agrees with the prefix of the stored name.
    QCOMPARE(requests.first().body,
             QByteArray(R"({"identifier":"13800138000","password":"s3cret-pw",)"
                        R"("telephone":"13800138000","telephone_area_code":"86"})"));
    QCOMPARE(requests.first().header("Login-Type"), QByteArray("mobile"));
    QVERIFY(!requests.first().hasHeader("Authorization"));
}

void TestAuthSession::clearSecretsOfOlderSettingsMoveToKeyring_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::newRow("keyring") << true;
    QTest::newRow("no keyring") << false;
}

void TestAuthSession::clearSecretsOfOlderSettingsMoveToKeyring()
{
    QFETCH(bool, keyring);
    m_keyring->setAvailable(keyring);
    const QString token = jwtExpiringIn(3600);
    // The older layout: both secrets in plain text in the settings group and nothing in the
    // keyring.
    writeAuthGroup({{"email", Email},
                    {"loginType", "email"},
                    {"token", token},
                    {"password", Password},
                    {"tokenExpiresAt", jwtExpiresAt(token)}});

    AuthHandler auth;
    auth.initializeSession();
    QTRY_VERIFY(!auth.isInitializing());
    QVERIFY(auth.isLoggedIn());
    QCOMPARE(auth.authToken(), token);

    // Without a keyring the token keeps its place in the owner-only file.
    QTRY_COMPARE(authGroup().contains("token"), !keyring);
    // Unlike the token, the password leaves the file even when there is no keyring to take it.
    QVERIFY(!authGroup().contains("password"));
    // Switched on just to look inside; the setting of the row is put back before the renewal
    // below. Without a keyring, neither secret may have arrived there.
    m_keyring->setAvailable(true);
    QCOMPARE(m_keyring->value("token:" + Email), keyring ? token : QString());
    QCOMPARE(m_keyring->value("password:" + Email), keyring ? Password : QString());

    // The password is still at hand for this run.
    m_keyring->setAvailable(keyring);
    m_backend.on("POST", LoginPath, renewal(jwtExpiringIn(7200)));
    QVERIFY(auth.recoverFromAuthFailure(token));
    // In the row without a keyring the password is stored nowhere by now, so the renewal can only
    // have taken it from the handler's memory.
    QCOMPARE(m_backend.requestsTo(LoginPath).first().json()["password"].toString(), Password);
}

void TestAuthSession::recoverFromAuthFailure_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("failedToken"); // "current" stands for the session token
    QTest::addColumn<FakeReply>("login");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("loginRequests");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ends");

    const FakeReply unused = FakeReply::failure("unused", 500);
    // A refused token that is not the current one means that the session has moved on. The result
    // is true, so the caller can repeat its request, and no sign-in is sent.
    QTest::newRow("older token") << true << "older" << unused << true << 0 << QStringList()
                                 << false;
    QTest::newRow("older token, signed out")
        << false << "older" << unused << true << 0 << QStringList() << false;
    // With neither a token nor a session there is nothing to renew, and the result is false.
    QTest::newRow("nothing to recover")
        << false << "" << unused << false << 0 << QStringList() << false;
    QTest::newRow("current, renewed")
        << true << "current" << renewal(jwtExpiringIn(7200)) << true << 1 << QStringList() << false;
    // An empty token is taken to mean the current one, so this renews just like the row above.
    QTest::newRow("no token given, renewed")
        << true << "" << renewal(jwtExpiringIn(7200)) << true << 1 << QStringList() << false;
    QTest::newRow("current, refused") << true << "current" << FakeReply::failure("bad", 401)
                                      << false << 1 << EndedSession << true;
    QTest::newRow("current, renewal without token")
        << true << "current" << FakeReply::success() << false << 1 << EndedSession << true;
    // An unreachable backend gives false too, but it only reports the failure; the session and its
    // stored data stay.
    QTest::newRow("current, unreachable")
        << true << "current" << FakeReply::raw("gone", 502) << false << 1
        << QStringList{"tokenValidationFailed:" + FailureText::UnreadableAnswer} << false;
}

void TestAuthSession::recoverFromAuthFailure()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, failedToken);
    QFETCH(FakeReply, login);
    QFETCH(bool, result);
    QFETCH(int, loginRequests);
    QFETCH(QStringList, expected);
    QFETCH(bool, ends);

    AuthHandler auth;
    const QString token = jwtExpiringIn(3600);
    if (signedIn)
        QVERIFY(restoreSignedIn(auth, token));
    m_backend.on("POST", LoginPath, login);
    SignalRecorder recorder(&auth);

    // This form returns only when the renewal is decided, so the request count and the signals can
    // be compared straight away.
    QCOMPARE(auth.recoverFromAuthFailure(failedToken == "current" ? token : failedToken), result);
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), loginRequests);
    QCOMPARE(recorder.entries(), expected);
    // The saved password refused too: the session ends and what is stored goes; an unreachable
    // backend keeps both for a later try.
    QCOMPARE(auth.isLoggedIn(), signedIn && !ends);
    // The group is also empty in the rows that never signed in, since nothing was stored for them.
    QCOMPARE(authGroup().isEmpty(), !signedIn || ends);
    if (result && loginRequests > 0) {
        QVERIFY(auth.authToken() != token);
        QTRY_COMPARE(m_keyring->value("token:" + Email), auth.authToken());
    }
}

void TestAuthSession::renewalAnswerAfterSessionChangeIsDropped_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("otherSignIn"); // else a logout

    // Three ways to start a renewal, each combined with a logout and with another sign-in, give
    // six rows.
    for (const char *trigger : {"recover", "expired refresh", "refused user info"}) {
        QTest::addRow("%s, logout", trigger) << trigger << false;
        QTest::addRow("%s, other sign-in", trigger) << trigger << true;
    }
}

void TestAuthSession::renewalAnswerAfterSessionChangeIsDropped()
{
    QFETCH(QString, trigger);
    QFETCH(bool, otherSignIn);

    AuthHandler auth;
    // The 60 seconds keep the token valid during the restore; letExpire() then moves the clock to
    // its end. The other triggers need a token that stays valid.
    const QString token = jwtExpiringIn(trigger == "expired refresh" ? 60 : 3600);
    QVERIFY(restoreSignedIn(auth, token));
    if (trigger == "expired refresh")
        letExpire(auth, token);
    // A queued answer is used once, before the standing one set below, so the first fetch is
    // refused and this starts the renewal.
    if (trigger == "refused user info")
        m_backend.enqueue("GET", InfoPath, FakeReply::failure("x", 401));
    m_backend.on("GET", InfoPath, userInfo(100, 0, "R"));
    // The 300 ms delay keeps the renewal open while the queued handler below changes the session.
    m_backend.on("POST", LoginPath, renewal(jwtExpiringIn(7200)).withDelay(300));
    const QString phoneToken = makeJwt({{"sub", "phone"}});
    m_backend.on("POST", "/v1/auth/login/telephone", renewal(phoneToken));

    // While the renewal waits for its answer, the user logs out or signs in by SMS code.
    bool changed = false;
    // Queued, so that the session changes from the event loop and not from inside the backend's
    // own handling of the request.
    connect(
        &m_backend, &FakeBackend::requestReceived, &auth,
        [&](const RecordedRequest &request) {
            // Reacts to the first renewal only. The SMS sign-in goes to another path, so it does
            // not trigger the change again.
            if (request.path != LoginPath || changed)
                return;
            changed = true;
            if (otherSignIn)
                QVERIFY(auth.loginWithPhoneCode("13800138000", QString(), "123456"));
            else
                auth.logout();
        },
        Qt::QueuedConnection);

    HandledAnswers answers;
    // The result is false although the backend grants a new token, because the session it was
    // asked for no longer exists.
    if (trigger == "recover")
        QVERIFY(!auth.recoverFromAuthFailure(token));
    else
        auth.refreshUserInfo();
    QTRY_VERIFY(changed);
    QVERIFY(answers.waitFor(1, LoginPath)); // the renewal's answer arrived and was handled

    if (otherSignIn) {
        QTRY_COMPARE(auth.authToken(), phoneToken);
        QCOMPARE(auth.userEmail(), QString("+86 13800138000"));
        QCOMPARE(m_keyring->value("token:+86 13800138000"), phoneToken);
        QCOMPARE(authGroup().value("email").toString(), QString("+86 13800138000"));
    } else {
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(authGroup().isEmpty());
    }
    // In both variants the dropped answer must not bring the earlier account's secrets back into
    // the keyring.
    QVERIFY(!m_keyring->contains("token:" + Email));
    QVERIFY(!m_keyring->contains("password:" + Email));
}

void TestAuthSession::validateToken_data()
{
    QTest::addColumn<bool>("expired");
    QTest::addColumn<FakeReply>("info");
    QTest::addColumn<FakeReply>("login");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("infoRequests");
    QTest::addColumn<int>("loginRequests");
    QTest::addColumn<double>("balance");

    const FakeReply unused = FakeReply::failure("unused", 500);
    const FakeReply renewed = renewal(jwtExpiringIn(3600));
    // Here the balance is taken over from the check itself: 300 hundredths become 3.0.
    QTest::newRow("valid") << false << userInfo(300, 0, "R") << unused << true << 1 << 0 << 3.0;
    // A refusal may come as a message in the answer instead of status 401; both lead to a renewal.
    // The information is not fetched again afterwards, so there is one info request and the
    // balance stays 0.0.
    QTest::newRow("refused, renewed")
        << false << FakeReply::failure("token invalid") << renewed << true << 1 << 1 << 0.0;
    QTest::newRow("401, renewal refused") << false << FakeReply::failure("x", 401)
                                          << FakeReply::failure("x", 401) << false << 1 << 1 << 0.0;
    // A server error says nothing about the token, so the result is false and no renewal is tried,
    // although one would have succeeded.
    QTest::newRow("server error") << false << FakeReply::raw("", 500) << renewed << false << 1 << 0
                                  << 0.0;
    // A token known to have expired is renewed without first being sent to the backend.
    QTest::newRow("expired") << true << unused << renewed << true << 0 << 1 << 0.0;
}

void TestAuthSession::validateToken()
{
    QFETCH(bool, expired);
    QFETCH(FakeReply, info);
    QFETCH(FakeReply, login);
    QFETCH(bool, result);
    QFETCH(int, infoRequests);
    QFETCH(int, loginRequests);
    QFETCH(double, balance);

    AuthHandler auth;
    const QString token = jwtExpiringIn(expired ? 60 : 3600);
    QVERIFY(restoreSignedIn(auth, token));
    if (expired)
        letExpire(auth, token);
    m_backend.on("GET", InfoPath, info);
    m_backend.on("POST", LoginPath, login);

    QCOMPARE(auth.validateToken(), result);
    QCOMPARE(m_backend.requestsTo(InfoPath).size(), infoRequests);
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), loginRequests);
    // The header holds the bare token with no scheme word in front of it.
    if (infoRequests > 0)
        QCOMPARE(m_backend.requestsTo(InfoPath).first().header("Authorization"), token.toUtf8());
    QCOMPARE(auth.userBalance(), balance);
    // The check never ends the session.
    QVERIFY(auth.isLoggedIn());
    QVERIFY(!authGroup().isEmpty());
}

void TestAuthSession::refreshUserInfo_data()
{
    QTest::addColumn<bool>("expired");
    QTest::addColumn<FakeReply>("info");
    QTest::addColumn<FakeReply>("login");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("infoRequests");

    const FakeReply unused = FakeReply::failure("unused", 500);
    const FakeReply renewed = renewal(jwtExpiringIn(3600));
    const QStringList applied{"userBalanceChanged", "userGiftAmountChanged",
                              "userReferCodeChanged"};
    const QStringList ended = SignedOutChanges + QStringList{"sessionExpired"};

    // The list names three changes because all three values differ from those of a session without
    // loaded information.
    QTest::newRow("applied") << false << userInfo(1234, 500, "ABC") << unused << applied << true
                             << 1;
    // Two info requests: the refused one, then a repeat with the renewed token that brings the
    // values.
    QTest::newRow("401, renewed and fetched again")
        << false << FakeReply::failure("x", 401) << renewed << applied << true << 2;
    QTest::newRow("refused msg, renewal refused")
        << false << FakeReply::failure("token invalid") << FakeReply::failure("no", 401) << ended
        << false << 1;
    QTest::newRow("401, backend gone for renewal")
        << false << FakeReply::failure("x", 401) << FakeReply::raw("gateway", 502)
        << QStringList{"tokenValidationFailed:" + FailureText::UnreadableAnswer} << true << 1;
    QTest::newRow("server error") << false << FakeReply::raw("oops", 500) << unused
                                  << QStringList{"tokenValidationFailed:"
                                                 + FailureText::UnreadableAnswer}
                                  << true << 1;
    // The renewal comes before the fetch here, so a single info request is enough.
    QTest::newRow("expired, renewed")
        << true << userInfo(1234, 500, "ABC") << renewed << applied << true << 1;
    // The fetch depends on the renewal, so its refusal means that no info request is sent at all.
    QTest::newRow("expired, renewal refused")
        << true << unused << FakeReply::failure("x", 403) << ended << false << 0;
    QTest::newRow("expired, backend gone")
        << true << unused << FakeReply::closeConnection()
        << QStringList{"tokenValidationFailed:Connection closed"} << true << 0;
}

void TestAuthSession::refreshUserInfo()
{
    QFETCH(bool, expired);
    QFETCH(FakeReply, info);
    QFETCH(FakeReply, login);
    QFETCH(QStringList, expected);
    QFETCH(bool, loggedIn);
    QFETCH(int, infoRequests);

    AuthHandler auth;
    const QString token = jwtExpiringIn(expired ? 60 : 3600);
    QVERIFY(restoreSignedIn(auth, token));
    if (expired)
        letExpire(auth, token);
    // The first answer is the scripted one; a fetch after a renewal gets the user information.
    m_backend.enqueue("GET", InfoPath, info);
    m_backend.on("GET", InfoPath, userInfo(1234, 500, "ABC"));
    m_backend.on("POST", LoginPath, login);
    SignalRecorder recorder(&auth);

    HandledAnswers answers;
    auth.refreshUserInfo();
    // Counts only the answers to info requests. The outcome of a renewal shows in the signals,
    // which is why the next comparison waits.
    QVERIFY(answers.waitFor(infoRequests, InfoPath));

    QTRY_COMPARE(recorder.entries(), expected);
    QCOMPARE(auth.isLoggedIn(), loggedIn);
    QCOMPARE(authGroup().isEmpty(), !loggedIn);
    // Values are checked only in rows that applied them. From 1234 and 500 the handler must show
    // 12.34 and 5.0.
    if (loggedIn
        && expected
            == QStringList{"userBalanceChanged", "userGiftAmountChanged", "userReferCodeChanged"}) {
        QCOMPARE(auth.userBalance(), 12.34);
        QCOMPARE(auth.userGiftAmount(), 5.0);
        QCOMPARE(auth.userReferCode(), QString("ABC"));
        // Each fetch carried the token of its time, alone.
        QCOMPARE(m_backend.requestsTo(InfoPath).last().header("Authorization"),
                 auth.authToken().toUtf8());
    }
}

void TestAuthSession::userInfoRefusedAfterRenewalIsNotRetried()
{
    AuthHandler auth;
    QVERIFY(restoreSignedIn(auth, jwtExpiringIn(3600)));
    // A standing answer, so the repeat with the renewed token is refused as well.
    m_backend.on("GET", InfoPath, FakeReply::failure("x", 401));
    m_backend.on("POST", LoginPath, renewal(jwtExpiringIn(7200)));

    HandledAnswers answers;
    auth.refreshUserInfo();
    QVERIFY(answers.waitFor(2, InfoPath));
    // One fetch, one renewal and one repeat, then it stops. Without that limit, a backend that
    // refuses every token would be asked in an endless loop.
    QCOMPARE(m_backend.requestsTo(InfoPath).size(), 2);
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), 1);
    QVERIFY(auth.isLoggedIn());
}

void TestAuthSession::userInfoAppliesChangesOnly()
{
    AuthHandler auth;
    QVERIFY(restoreSignedIn(auth, jwtExpiringIn(3600)));
    // The gift amount of 0 and the empty refer code equal what the handler already holds, so only
    // the balance, 800 or 8.0, is announced.
    m_backend.on("GET", InfoPath, userInfo(800, 0, ""));
    SignalRecorder recorder(&auth);
    HandledAnswers answers;
    auth.refreshUserInfo();
    QTRY_COMPARE(recorder.entries(), QStringList{"userBalanceChanged"});
    auth.refreshUserInfo();
    // The second answer has to be handled before the unchanged signal list can show that equal
    // values stay silent.
    QVERIFY(answers.waitFor(2, InfoPath));
    QCOMPARE(recorder.entries(), QStringList{"userBalanceChanged"});
    QCOMPARE(auth.userBalance(), 8.0);
}

void TestAuthSession::oneUserInfoFetchPerToken()
{
    AuthHandler auth;
    QVERIFY(restoreSignedIn(auth, jwtExpiringIn(3600)));
    // The 200 ms delay makes sure the first fetch is still running when the second call is made.
    m_backend.on("GET", InfoPath, userInfo(100, 0, "").withDelay(200));
    HandledAnswers answers;
    auth.refreshUserInfo();
    auth.refreshUserInfo();
    QTRY_COMPARE(auth.userBalance(), 1.0);
    // Another fetch would have been sent together with the first.
    QCOMPARE(answers.total(), 1);
    QCOMPARE(m_backend.requestsTo(InfoPath).size(), 1);
}

void TestAuthSession::staleUserInfoAnswersAreDropped()
{
    AuthHandler auth;
    const QString first = jwtExpiringIn(3600);
    QVERIFY(restoreSignedIn(auth, first));
    m_backend.on("GET", InfoPath, userInfo(100, 0, "OLD").withDelay(300));
    m_backend.on("POST", LoginPath, renewal(jwtExpiringIn(7200)));

    // Renewed while the first fetch runs: its answer belongs to the old token.
    HandledAnswers answers;
    auth.refreshUserInfo();
    // The fetch must have left with the first token before the renewal below replaces it.
    QVERIFY(m_backend.waitForRequests(1));
    QVERIFY(auth.recoverFromAuthFailure());
    QVERIFY(auth.authToken() != first);
    // Once the late answer has been handled, its refer code must not show up in the renewed
    // session.
    QVERIFY(answers.waitFor(1, InfoPath));
    QCOMPARE(auth.userReferCode(), QString());

    // Signed out while a fetch runs: nothing comes back.
    auth.refreshUserInfo();
    // The backend was not reset since the first half, so this fetch is the second one counted.
    QTRY_COMPARE(m_backend.requestsTo(InfoPath).size(), 2);
    auth.logout();
    // Attached after logout(), so that the sign-out's own changes are not mistaken for effects of
    // the late answer.
    SignalRecorder recorder(&auth);
    QVERIFY(answers.waitFor(2, InfoPath));
    QCOMPARE(recorder.entries(), QStringList());
    QCOMPARE(auth.userBalance(), 0.0);
}

void TestAuthSession::registrationMethods_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("enabled");
    // Holds the text of the saved setting. An answer that could be evaluated is cached, even as
    // false; a failed one is not, so the next start can ask again.
    QTest::addColumn<QString>("cached"); // empty: nothing cached

    // Builds the site configuration around the one switch these rows vary, auth.mobile.enable,
    // with an email section next to it.
    const auto siteConfig = [](const QJsonValue &mobileEnable) {
        return FakeReply::success(QJsonObject{
            {"auth",
             QJsonObject{{"mobile", QJsonObject{{"enable", mobileEnable}}},
                         {"email", QJsonObject{{"domain_suffix_list", QJsonArray{"a.com"}}}}}}});
    };
    QTest::newRow("enabled") << siteConfig(true) << true << "true";
    QTest::newRow("disabled") << siteConfig(false) << false << "false";
    // A successful answer that lacks the switch counts as disabled and is cached like an explicit
    // false.
    QTest::newRow("no data") << FakeReply::success() << false << "false";
    QTest::newRow("no auth") << FakeReply::success(QJsonObject{{"site", 1}}) << false << "false";
    QTest::newRow("refused") << FakeReply::failure("maintenance") << false << "";
    QTest::newRow("not json") << FakeReply::raw("<html>") << false << "";
    QTest::newRow("unreachable") << FakeReply::closeConnection() << false << "";
}

void TestAuthSession::registrationMethods()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, enabled);
    QFETCH(QString, cached);

    m_backend.on("GET", SiteConfigPath, reply);
    AuthHandler auth;
    QVERIFY(!auth.registrationMethodsLoaded());
    QSignalSpy changed(&auth, &AuthHandler::registrationMethodsChanged);
    auth.ensureRegistrationMethodsLoaded();
    // The signal must come in the failing rows too; whoever waits for the methods would otherwise
    // wait forever.
    QVERIFY(changed.wait(AnswerWaitMs));

    QCOMPARE(changed.count(), 1);
    QVERIFY(auth.registrationMethodsLoaded());
    QCOMPARE(auth.phoneRegistrationEnabled(), enabled);
    // Nobody is signed in at this point, and the request must go out without an authorization
    // header.
    QVERIFY(!m_backend.requests().first().hasHeader("Authorization"));
    QSettings settings = AppSettings::create();
    QCOMPARE(settings.value("RegistrationMethods/phoneRegistrationEnabled").toString(), cached);

    // Loaded for this run whatever the outcome: no second request.
    HandledAnswers answers;
    auth.ensureRegistrationMethodsLoaded();
    // Checked directly after the call. The load-once test finds its request in flight at that same
    // moment, so a request started here would show.
    QCOMPARE(answers.inFlight(), 0);
}

void TestAuthSession::cachedRegistrationMethodsNeedNoRequest()
{
    {
        // The inner scope destroys the QSettings object, which writes the value out before the
        // handler is created.
        QSettings settings = AppSettings::create();
        settings.setValue("RegistrationMethods/phoneRegistrationEnabled", true);
    }
    AuthHandler auth;
    // The cached value is available before anything has been asked to load.
    QVERIFY(auth.phoneRegistrationEnabled());
    QVERIFY(auth.registrationMethodsLoaded());
    QSignalSpy changed(&auth, &AuthHandler::registrationMethodsChanged);
    HandledAnswers answers;
    auth.ensureRegistrationMethodsLoaded();
    QCOMPARE(answers.inFlight(), 0);
    QCOMPARE(changed.count(), 0);
}

void TestAuthSession::registrationMethodsLoadOnce()
{
    // The 200 ms delay keeps the first load open, so that the second call meets it still
    // unanswered.
    m_backend.on("GET", SiteConfigPath, FakeReply::success().withDelay(200));
    AuthHandler auth;
    QSignalSpy changed(&auth, &AuthHandler::registrationMethodsChanged);
    HandledAnswers answers;
    auth.ensureRegistrationMethodsLoaded();
    auth.ensureRegistrationMethodsLoaded();
    QCOMPARE(answers.inFlight(), 1);
    QVERIFY(changed.wait(AnswerWaitMs));
    // The two calls share one request and one notification.
    QCOMPARE(m_backend.requests().size(), 1);
    QCOMPARE(changed.count(), 1);
}

// The class with Q_OBJECT lives in this source file, so the moc output has to be included after
// its definition; without it the signal and slot tables would be missing when linking.
BRELVIX_TEST_MAIN(TestAuthSession)
#include "tst_authSession.moc"
