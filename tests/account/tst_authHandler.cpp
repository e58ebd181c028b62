/*
 * Runs a real AuthHandler against a fake backend and an in-memory keyring, and checks the requests
 * it sends, the signals it emits and their order, the state it ends in and what it stores. The
 * tables name an operation by a short word: run() and runAsync() turn the word into a call with
 * fixed arguments, and pathOf() gives the path for which answer() prepares the reply. A test
 * prepares the reply first, then makes the handler, attaches StepEndings and SignalRecorder, and
 * makes the call last, since both observers see only what follows. Before each row init() gives a
 * clean backend, keyring and settings, and afterwards cleanup() checks that no unexpected request
 * arrived.
 */
#include "accountTestSupport.h"
#include "authHandler.h"
#include "eventLoopProbe.h"
#include "failureTexts.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "messageCapture.h"
#include "operationGate.h"
#include "platform.h"
#include "signalRecorder.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace AccountTest;

namespace {

// The request bodies in requestShapes_data() spell these values out, so a change here needs the
// same change there. PhoneAccount is the form in which a telephone sign-in appears as userEmail()
// and in the keyring entry names: the area code with a plus, a space and the number.
const QString Email = QStringLiteral("user@example.com");
const QString Telephone = QStringLiteral("13800138000");
const QString PhoneAccount = QStringLiteral("+86 13800138000");
const QString Password = QStringLiteral("s3cret-pw");
const QString Code = QStringLiteral("482913");
const QString Invite = QStringLiteral("INV42");

// Names as SignalRecorder writes them. A signal without arguments is recorded as its bare name,
// and one with a text as name, colon and text, such as "loginFailed:Login failed."; endingOf()
// relies on that colon.
const QString Loading = QStringLiteral("isLoadingChanged");
const QString RegState = QStringLiteral("registrationStateChanged");
const QString ResetState = QStringLiteral("passwordResetStateChanged");

// Every operation the tables name, called with the fixed arguments above.
void run(AuthHandler &auth, const QString &op)
{
    // The table is built once and shared by all rows. The lambdas drop the return value of calls
    // such as login(), so tests that need it call the handler directly.
    static const QHash<QString, std::function<void(AuthHandler &)>> operations{
        {"login",
         [](AuthHandler &a) {
             a.login(Email, Password);
         }},
        {"phonePassword",
         [](AuthHandler &a) {
             a.loginWithPhonePassword(Telephone, Password);
         }},
        {"phoneCode",
         [](AuthHandler &a) {
             // The empty second argument is the password, which makes this a sign-in by code
             // alone.
             a.loginWithPhoneCode(Telephone, QString(), Code);
         }},
        {"requestPhoneCode",
         [](AuthHandler &a) {
             // This operation can send two requests, the password check and then the SMS request.
             // pathOf() names the path of the first, so the reply to the second is prepared under
             // "sendPhoneLoginCode".
             a.requestPhoneLoginCode(Telephone, Password);
         }},
        {"sendPhoneLoginCode",
         [](AuthHandler &a) {
             a.sendPhoneLoginVerificationCode(Telephone);
         }},
        {"sendCode",
         [](AuthHandler &a) {
             a.sendVerificationCode(Email);
         }},
        {"sendPhoneCode",
         [](AuthHandler &a) {
             a.sendPhoneVerificationCode(Telephone);
         }},
        {"verifyCode",
         [](AuthHandler &a) {
             a.verifyCode(Email, Code);
         }},
        {"verifyPhoneCode",
         [](AuthHandler &a) {
             a.verifyPhoneCode(Telephone, Code);
         }},
        {"register",
         [](AuthHandler &a) {
             a.registerAccount(Email, Password);
         }},
        {"registerInvite",
         [](AuthHandler &a) {
             a.registerAccount(Email, Password, Invite);
         }},
        {"registerPhone",
         [](AuthHandler &a) {
             a.registerPhoneAccount(Telephone, Password);
         }},
        {"sendResetCode",
         [](AuthHandler &a) {
             a.sendPasswordResetCode(Email);
         }},
        {"sendPhoneResetCode",
         [](AuthHandler &a) {
             a.sendPhonePasswordResetCode(Telephone);
         }},
        {"verifyResetCode",
         [](AuthHandler &a) {
             a.verifyPasswordResetCode(Email, Code);
         }},
        {"verifyPhoneResetCode",
         [](AuthHandler &a) {
             a.verifyPhonePasswordResetCode(Telephone, Code);
         }},
        {"reset",
         [](AuthHandler &a) {
             a.resetPassword(Email, Password);
         }},
        {"resetPhone",
         [](AuthHandler &a) {
             a.resetPhonePassword(Telephone, Password);
         }},
    };
    // In a helper QVERIFY2 leaves only the helper: an unknown name marks the test as failed, but
    // the caller goes on with its next line.
    QVERIFY2(operations.contains(op), qPrintable(op));
    operations.value(op)(auth);
}

// The Async form of every step the screens call, by the same names as run().
void runAsync(AuthHandler &auth, const QString &op)
{
    // Three names of run() have no entry here: "phoneCode", "requestPhoneCode" and
    // "sendPhoneLoginCode". Passing one of them fails the check below, so oneStepAtATime() filters
    // them out first.
    static const QHash<QString, std::function<void(AuthHandler &)>> operations{
        {"login",
         [](AuthHandler &a) {
             a.loginAsync(Email, Password);
         }},
        {"phonePassword",
         [](AuthHandler &a) {
             a.loginWithPhonePasswordAsync(Telephone, Password);
         }},
        {"sendCode",
         [](AuthHandler &a) {
             a.sendVerificationCodeAsync(Email);
         }},
        {"sendPhoneCode",
         [](AuthHandler &a) {
             a.sendPhoneVerificationCodeAsync(Telephone);
         }},
        {"verifyCode",
         [](AuthHandler &a) {
             a.verifyCodeAsync(Email, Code);
         }},
        {"verifyPhoneCode",
         [](AuthHandler &a) {
             a.verifyPhoneCodeAsync(Telephone, Code);
         }},
        {"register",
         [](AuthHandler &a) {
             a.registerAccountAsync(Email, Password);
         }},
        {"registerInvite",
         [](AuthHandler &a) {
             a.registerAccountAsync(Email, Password, Invite);
         }},
        {"registerPhone",
         [](AuthHandler &a) {
             a.registerPhoneAccountAsync(Telephone, Password);
         }},
        {"sendResetCode",
         [](AuthHandler &a) {
             a.sendPasswordResetCodeAsync(Email);
         }},
        {"sendPhoneResetCode",
         [](AuthHandler &a) {
             a.sendPhonePasswordResetCodeAsync(Telephone);
         }},
        {"verifyResetCode",
         [](AuthHandler &a) {
             a.verifyPasswordResetCodeAsync(Email, Code);
         }},
        {"verifyPhoneResetCode",
         [](AuthHandler &a) {
             a.verifyPhonePasswordResetCodeAsync(Telephone, Code);
         }},
        {"reset",
         [](AuthHandler &a) {
             a.resetPasswordAsync(Email, Password);
         }},
        {"resetPhone",
         [](AuthHandler &a) {
             a.resetPhonePasswordAsync(Telephone, Password);
         }},
    };
    QVERIFY2(operations.contains(op), qPrintable(op));
    operations.value(op)(auth);
}

QString pathOf(const QString &op)
{
    // Several operations share a path, so a reply prepared for "sendCode" also answers
    // "sendResetCode"; what tells them apart is the request body. A name that is not in the table
    // gives an empty path.
    static const QHash<QString, QString> paths{
        {"login", "/v1/auth/login"},
        {"phonePassword", "/v1/auth/login/telephone"},
        {"phoneCode", "/v1/auth/login/telephone"},
        {"requestPhoneCode", "/v1/auth/login/telephone"},
        {"sendPhoneLoginCode", "/v1/common/send_sms_code"},
        {"sendCode", "/v1/common/send_code"},
        {"sendPhoneCode", "/v1/common/send_sms_code"},
        {"verifyCode", "/v1/common/check_verification_code"},
        {"verifyPhoneCode", "/v1/common/check_verification_code"},
        {"register", "/v1/auth/register"},
        {"registerInvite", "/v1/auth/register"},
        {"registerPhone", "/v1/auth/register/telephone"},
        {"sendResetCode", "/v1/common/send_code"},
        {"sendPhoneResetCode", "/v1/common/send_sms_code"},
        {"verifyResetCode", "/v1/common/check_verification_code"},
        {"verifyPhoneResetCode", "/v1/common/check_verification_code"},
        {"reset", "/v1/auth/reset"},
        {"resetPhone", "/v1/auth/reset/telephone"},
    };
    return paths.value(op);
}

FakeReply codeStatus(bool status)
{
    // The envelope says success in both cases. Whether the code was sent or accepted is told by
    // status alone, so codeStatus(false) is a refusal inside a successful answer.
    return FakeReply::success(QJsonObject{{"status", status}});
}

} // namespace

class TestAuthHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestShapes_data();
    void requestShapes();

    void signIn_data();
    void signIn();
    void requestPhoneLoginCode_data();
    void requestPhoneLoginCode();
    void sendPhoneLoginVerificationCode_data();
    void sendPhoneLoginVerificationCode();

    void flowSteps_data();
    void flowSteps();
    void registrationSignsInWithoutLoginSignal();
    void oneStepAtATime_data();
    void oneStepAtATime();
    void stepEndsFromTheMainLoop_data();
    void stepEndsFromTheMainLoop();
    void answerAfterItsMomentIsDropped_data();
    void answerAfterItsMomentIsDropped();
    void signInRightAfterASignInChangeGoesOut_data();
    void signInRightAfterASignInChangeGoesOut();
    void registrationSendsCheckedCodeUntilReset();
    void passwordResetUpdatesSavedPasswordOfSignedInAccount_data();
    void passwordResetUpdatesSavedPasswordOfSignedInAccount();

    void credentialsStored_data();
    void credentialsStored();
    void switchingAccountsDropsOldSecrets_data();
    void switchingAccountsDropsOldSecrets();
    void logoutClearsEverything();
    void logoutWhileSignedOutStillClears();

    void jwtExpiry_data();
    void jwtExpiry();

    void secretsNeverReachLogs();

private:
    void answer(const QString &op, const FakeReply &reply)
    {
        // A reply set with on() stays for later requests to the path, while one given to enqueue()
        // is used once, in the order queued. Tests that need different answers from one path queue
        // them.
        m_backend.on("POST", pathOf(op), reply);
    }
    // A signed-in e-mail session made through a real sign-in.
    [[nodiscard]] bool signIn(AuthHandler &auth, const QString &email, const QString &password)
    {
        // The token lasts an hour, so it does not expire during a test. This overload is a plain
        // private function, not a slot, and so Qt Test does not run it as a test.
        m_backend.enqueue("POST", "/v1/auth/login",
                          FakeReply::success(tokenData(jwtExpiringIn(3600))));
        return auth.login(email, password);
    }

    FakeBackend m_backend;
    // Points to the keyring installed last. Each new install must be stored here, as init() and
    // the runOnce lambdas do, or the checks would look at the keyring of an earlier run.
    InMemorySecretStore *m_keyring = nullptr;
};

using Ending = OperationGate::Ending;

// How the steps of auth ended, in order.
class StepEndings : public QObject
{
public:
    // The gate is found among the handler's children by its object name. If the name changes, the
    // check below fails and no ending is ever recorded.
    explicit StepEndings(AuthHandler &auth)
        : m_gate(auth.findChild<OperationGate *>(QStringLiteral("signInSteps")))
    {
        QVERIFY(m_gate);
        // Endings before this connection are not seen. signInRightAfterASignInChangeGoesOut() uses
        // that: it creates this object after its first sign-in, so that sign-in does not appear in
        // the list.
        connect(m_gate, &OperationGate::ended, this,
                [this](OperationGate::Ending ending) { m_endings.append(ending); });
    }
    [[nodiscard]] const QList<Ending> &endings() const { return m_endings; }
    [[nodiscard]] bool busy() const { return m_gate && m_gate->isBusy(); }

private:
    // Becomes null when the handler deletes its gate, and busy() then answers false instead of
    // reading a deleted object.
    QPointer<OperationGate> m_gate;
    QList<Ending> m_endings;
};

// A step whose last signal carries a failure text failed; any other ended as it should.
Ending endingOf(const QStringList &signalsSeen)
{
    // "codeVerified" has no colon and counts as Succeeded; "codeVerificationFailed:Invalid code"
    // has one and counts as Failed. The list must not be empty, because last() needs an element.
    return signalsSeen.last().contains(u':') ? Ending::Failed : Ending::Succeeded;
}

void TestAuthHandler::initTestCase()
{
    // Done once, before any test creates a handler, so that requests go to the fake backend and
    // not to a real server.
    m_backend.exportAsApiBaseUrl();
    m_backend.setStrict(true);
}

void TestAuthHandler::init()
{
    // Runs before each row, not just before each test function. The handler is created later,
    // inside the test, so it starts with empty settings and an empty keyring.
    m_backend.reset();
    m_keyring = installFreshKeyring();
    clearSettings();
}

void TestAuthHandler::cleanup()
{
    // Joining the requests into one text makes the failure message list them. The check runs after
    // each row, so a stray request is blamed on the row that sent it.
    QCOMPARE(m_backend.unexpectedRequests().join(u", "), QString());
}

void TestAuthHandler::requestShapes_data()
{
    QTest::addColumn<QString>("op");
    // Bodies are compared byte for byte. QJsonObject keeps its keys sorted, so the expected texts
    // list their keys in alphabetical order, and a new member has to be put at its sorted place.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("loginType"); // empty: no sign-in headers

    QTest::newRow("login") << "login"
                           << QByteArray(R"({"email":"user@example.com","identifier":)"
                                         R"("user@example.com","password":"s3cret-pw"})")
                           << QByteArray("email");
    // Three operations post to the telephone sign-in path with different members. This one sends
    // an empty telephone_code, the sign-in by code leaves password out, and the two-step check
    // leaves telephone_code out.
    QTest::newRow("phone password")
        << "phonePassword"
        << QByteArray(R"({"identifier":"13800138000","password":"s3cret-pw","telephone":)"
                      R"("13800138000","telephone_area_code":"86","telephone_code":""})")
        << QByteArray("mobile");
    QTest::newRow("phone code without password")
        << "phoneCode"
        << QByteArray(R"({"identifier":"13800138000","telephone":"13800138000",)"
                      R"("telephone_area_code":"86","telephone_code":"482913"})")
        << QByteArray("mobile");
    QTest::newRow("two-step password check")
        << "requestPhoneCode"
        << QByteArray(R"({"identifier":"13800138000","password":"s3cret-pw","telephone":)"
                      R"("13800138000","telephone_area_code":"86"})")
        << QByteArray("mobile");
    // The member type is 1 for the registration codes and 2 for the password reset codes. The SMS
    // code for signing in also uses 2, so its body equals that of the SMS reset code.
    QTest::newRow("sms login code")
        << "sendPhoneLoginCode"
        << QByteArray(R"({"telephone":"13800138000","telephone_area_code":"86","type":2})")
        << QByteArray();
    QTest::newRow("email code") << "sendCode"
                                << QByteArray(R"({"email":"user@example.com","type":1})")
                                << QByteArray();
    QTest::newRow("sms code")
        << "sendPhoneCode"
        << QByteArray(R"({"telephone":"13800138000","telephone_area_code":"86","type":1})")
        << QByteArray();
    QTest::newRow("email reset code")
        << "sendResetCode" << QByteArray(R"({"email":"user@example.com","type":2})")
        << QByteArray();
    QTest::newRow("sms reset code")
        << "sendPhoneResetCode"
        << QByteArray(R"({"telephone":"13800138000","telephone_area_code":"86","type":2})")
        << QByteArray();
    QTest::newRow("email check") << "verifyCode"
                                 << QByteArray(R"({"account":"user@example.com","code":)"
                                               R"("482913","method":"email","type":1})")
                                 << QByteArray();
    // Here the account is the area code and the number run together without a plus: 86 and
    // 13800138000 give 8613800138000. That differs from the form with plus and space kept as the
    // account name.
    QTest::newRow("phone check") << "verifyPhoneCode"
                                 << QByteArray(R"({"account":"8613800138000","code":"482913",)"
                                               R"("method":"mobile","type":1})")
                                 << QByteArray();
    QTest::newRow("email reset check") << "verifyResetCode"
                                       << QByteArray(R"({"account":"user@example.com","code":)"
                                                     R"("482913","method":"email","type":2})")
                                       << QByteArray();
    QTest::newRow("phone reset check")
        << "verifyPhoneResetCode"
        << QByteArray(R"({"account":"8613800138000","code":"482913","method":"mobile",)"
                      R"("type":2})")
        << QByteArray();
    // The code is empty because no code was checked before on this handler;
    // registrationSendsCheckedCodeUntilReset() covers the filled case. Without an invitation the
    // member invite is absent rather than empty, as the next row shows by contrast.
    QTest::newRow("register without invite")
        << "register"
        << QByteArray(R"({"code":"","domain":"Brelvix VPN","email":"user@example.com",)"
                      R"("identifier":"user@example.com","password":"s3cret-pw"})")
        << QByteArray("email");
    QTest::newRow("register with invite")
        << "registerInvite"
        << QByteArray(R"({"code":"","domain":"Brelvix VPN","email":"user@example.com",)"
                      R"("identifier":"user@example.com","invite":"INV42","password":)"
                      R"("s3cret-pw"})")
        << QByteArray("email");
    QTest::newRow("register phone")
        << "registerPhone"
        << QByteArray(R"({"code":"","domain":"Brelvix VPN","identifier":"13800138000",)"
                      R"("password":"s3cret-pw","telephone":"13800138000",)"
                      R"("telephone_area_code":"86"})")
        << QByteArray("mobile");
    QTest::newRow("reset") << "reset"
                           << QByteArray(R"({"code":"","email":"user@example.com",)"
                                         R"("identifier":"user@example.com","password":)"
                                         R"("s3cret-pw"})")
                           << QByteArray();
    // The telephone reset carries the sign-in headers, while the e-mail reset above does not,
    // hence the filled last column here and the empty one there.
    QTest::newRow("reset phone")
        << "resetPhone"
        << QByteArray(R"({"code":"","identifier":"13800138000","password":"s3cret-pw",)"
                      R"("telephone":"13800138000","telephone_area_code":"86"})")
        << QByteArray("mobile");
}

void TestAuthHandler::requestShapes()
{
    QFETCH(QString, op);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, loginType);

    // Every call fails after its first request.
    m_backend.on("POST", pathOf(op), FakeReply::failure("not found", 404));
    AuthHandler auth;
    run(auth, op);

    // The 404 also stops the two-step sign-in after its password check, so one request is right
    // for each row.
    QCOMPARE(m_backend.requests().size(), 1);
    const RecordedRequest request = m_backend.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, pathOf(op));
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The handler is new and nobody is signed in, so there is no token to send.
    QVERIFY(!request.hasHeader("Authorization"));
    // An empty column means that the headers must be absent, not merely empty.
    if (loginType.isEmpty()) {
        QVERIFY(!request.hasHeader("Login-Type"));
        QVERIFY(!request.hasHeader("X-Original-Forwarded-For"));
    } else {
        QCOMPARE(request.header("Login-Type"), loginType);
        QCOMPARE(request.header("User-Agent"), QByteArray("Brelvix VPN/1.3.3 (windows)"));
        // Compared with the same platform call the request is expected to use, so the check does
        // not depend on the address of the machine running it.
        QCOMPARE(request.header("X-Original-Forwarded-For"), Platform::publicIpAddress().toUtf8());
    }
}

void TestAuthHandler::signIn_data()
{
    QTest::addColumn<QString>("op"); // "login" (e-mail), "phonePassword" or "phoneCode"
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QStringList>("expected");

    // Loading is reported twice, on and off, before anything else. A listener to loginSucceeded
    // therefore finds isLoading() false and the account already set.
    const QStringList signedIn{Loading, Loading, "isLoggedInChanged", "userEmailChanged",
                               "loginSucceeded"};
    const FakeReply token = FakeReply::success(tokenData(jwtExpiringIn(3600)));
    // A failed sign-in reports no change of session or account, just the two loading changes and
    // one text.
    const auto failedWith = [](const QString &error) {
        return QStringList{Loading, Loading, "loginFailed:" + error};
    };
    // The fallback for answers that give no usable text of their own.
    const QString loginFailed = QStringLiteral("Login failed.");

    QTest::newRow("e-mail") << "login" << token << signedIn;
    QTest::newRow("telephone and password") << "phonePassword" << token << signedIn;
    QTest::newRow("telephone and code") << "phoneCode" << token << signedIn;
    // A success message is not enough: without a token nobody can be signed in, so the step fails
    // with the fallback text.
    QTest::newRow("e-mail, success without token")
        << "login" << FakeReply::success(QJsonObject()) << failedWith(loginFailed);
    QTest::newRow("telephone, success without token")
        << "phonePassword" << FakeReply::success() << failedWith(loginFailed);
    QTest::newRow("code, empty msg")
        << "phoneCode" << FakeReply::json(QJsonDocument(QJsonObject())) << failedWith(loginFailed);
    // The message is compared with its case. "Success" is not "success", so it is taken for the
    // backend's error text and shown as such.
    QTest::newRow("other case") << "login" << FakeReply::failure("Success")
                                << failedWith("Success");
    QTest::newRow("backend text") << "login" << FakeReply::failure("Wrong password")
                                  << failedWith("Wrong password");
    QTest::newRow("not json") << "login" << FakeReply::raw("<html>maintenance</html>")
                              << failedWith(loginFailed);
    // For 401 and 403 the backend's message is replaced by a text that fits the way of signing in:
    // e-mail, code or telephone. A 400 further down keeps the backend's message.
    QTest::newRow("e-mail, 401 with msg") << "login" << FakeReply::failure("token bad", 401)
                                          << failedWith("Invalid email or password");
    QTest::newRow("code, 403 with msg") << "phoneCode" << FakeReply::failure("nope", 403)
                                        << failedWith("Invalid verification code");
    QTest::newRow("telephone and password, 401") << "phonePassword" << FakeReply::failure("no", 401)
                                                 << failedWith("Invalid phone number or password");
    QTest::newRow("400 with msg") << "login" << FakeReply::failure("Email format wrong", 400)
                                  << failedWith("Email format wrong");
    QTest::newRow("503") << "login" << FakeReply::raw("busy", 503)
                         << failedWith(FailureText::ServerError);
    // The sign-in box shows a few hundred characters of the backend's text at most.
    const QString megabytes(7 * 1024 * 1024, u'x');
    // The text has 7 * 1024 * 1024 = 7340032 characters, of which the first 300 and an ellipsis
    // are shown, 301 in all.
    const QString cut = megabytes.left(300) + u'\u2026';
    QTest::newRow("backend text of megabytes")
        << "login" << FakeReply::failure(megabytes) << failedWith(cut);
    QTest::newRow("400 with msg of megabytes")
        << "login" << FakeReply::failure(megabytes, 400) << failedWith(cut);
    // An HTML page is no message, so even with status 400 none of its text is shown, cut or not.
    QTest::newRow("400 error page")
        << "login" << FakeReply::raw(("<html>" + megabytes + "</html>").toUtf8(), 400, "text/html")
        << failedWith(FailureText::UnreadableAnswer);
    QTest::newRow("connection closed")
        << "login" << FakeReply::closeConnection() << failedWith(FailureText::Unreachable);
}

void TestAuthHandler::signIn()
{
    QFETCH(QString, op);
    QFETCH(FakeReply, reply);
    QFETCH(QStringList, expected);

    answer(op, reply);
    AuthHandler auth;
    // Both observers are attached before the call, because the synchronous form has emitted
    // everything by the time it returns.
    const StepEndings steps(auth);
    SignalRecorder recorder(&auth);
    run(auth, op);

    QCOMPARE(recorder.entries(), expected);
    QCOMPARE(steps.endings(), QList<Ending>{endingOf(expected)});
    // The expected list decides which half of the checks applies, so a row needs no extra column
    // for it.
    const bool loggedIn = expected.contains("loginSucceeded");
    QCOMPARE(auth.isLoggedIn(), loggedIn);
    QCOMPARE(auth.isLoading(), false);
    if (!loggedIn) {
        // A failed sign-in stores nothing.
        QCOMPARE(auth.userEmail(), QString());
        QVERIFY(authGroup().isEmpty());
        // The keyring is written from the event loop, so checks on it use the QTRY forms, which
        // keep handling events until the value fits or the time is up.
        QTRY_COMPARE(m_keyring->size(), 0);
        return;
    }
    const bool byPhone = op != "login";
    const QString account = byPhone ? PhoneAccount : Email;
    QCOMPARE(auth.userEmail(), account);
    const QVariantMap stored = authGroup();
    QCOMPARE(stored.value("email").toString(), account);
    QCOMPARE(stored.value("loginType").toString(), QString(byPhone ? "mobile" : "email"));
    // For an e-mail sign-in the telephone is absent, and reading an absent entry also gives an
    // empty text.
    QCOMPARE(stored.value("telephone").toString(), byPhone ? Telephone : QString());
    QTRY_VERIFY(m_keyring->contains("token:" + account));
    // A sign-in by code alone has no password to keep.
    QTRY_COMPARE(m_keyring->contains("password:" + account), op != "phoneCode");
}

void TestAuthHandler::requestPhoneLoginCode_data()
{
    QTest::addColumn<FakeReply>("check");
    QTest::addColumn<FakeReply>("sms");
    QTest::addColumn<QStringList>("expected");

    // The password check is answered with a token just as a full sign-in would be, which lets the
    // test show that this token is not used.
    const FakeReply passed = FakeReply::success(tokenData("ignored"));
    // Stands in the rows where the password check already fails. The SMS request must not be sent
    // there, so this reply should reach nobody.
    const FakeReply unused = FakeReply::failure("unused", 500);
    const QString invalid = "loginFailed:Invalid phone number or password";
    QTest::newRow("code sent") << passed << codeStatus(true)
                               << QStringList{Loading, Loading, "phoneLoginCodeSent"};
    QTest::newRow("status false") << passed << codeStatus(false)
                                  << QStringList{Loading, Loading,
                                                 "phoneLoginCodeFailed:Failed to send code"};
    // A readable refusal of the SMS request goes out as phoneLoginCodeFailed. If that request
    // fails with 401 or gets no answer, as in the next two rows, the signal is loginFailed.
    QTest::newRow("sms refused") << passed << FakeReply::failure("Too many requests")
                                 << QStringList{Loading, Loading,
                                                "phoneLoginCodeFailed:Too many requests"};
    QTest::newRow("sms 401") << passed << FakeReply::failure("x", 401)
                             << QStringList{Loading, Loading, invalid};
    QTest::newRow("sms unreachable")
        << passed << FakeReply::closeConnection()
        << QStringList{Loading, Loading, "loginFailed:" + FailureText::Unreachable};
    // Three kinds of refusal text are passed on unchanged: those with "not enabled", "phone
    // number" or "not exist", where capitals do not matter in the first two rows. Other texts,
    // such as "wrong password", are replaced by the general one.
    QTest::newRow("not enabled, capitals")
        << FakeReply::failure("Phone login NOT ENABLED") << unused
        << QStringList{Loading, Loading, "loginFailed:Phone login NOT ENABLED"};
    QTest::newRow("phone number") << FakeReply::failure("Bad Phone Number") << unused
                                  << QStringList{Loading, Loading, "loginFailed:Bad Phone Number"};
    QTest::newRow("not exist") << FakeReply::failure("user does not exist") << unused
                               << QStringList{Loading, Loading, "loginFailed:user does not exist"};
    QTest::newRow("other text") << FakeReply::failure("wrong password") << unused
                                << QStringList{Loading, Loading, invalid};
    QTest::newRow("not json") << FakeReply::raw("oops") << unused
                              << QStringList{Loading, Loading, invalid};
    QTest::newRow("check 403") << FakeReply::failure("x", 403) << unused
                               << QStringList{Loading, Loading, invalid};
}

void TestAuthHandler::requestPhoneLoginCode()
{
    // The same reply as in the table, built again to recognise the rows where the check passes.
    // There the body is equal, so the comparison at the end expects an SMS request; with any other
    // body it expects none.
    const QByteArray passed = FakeReply::success(tokenData("ignored")).body;
    QFETCH(FakeReply, check);
    QFETCH(FakeReply, sms);
    QFETCH(QStringList, expected);

    answer("requestPhoneCode", check);
    answer("sendPhoneLoginCode", sms);
    AuthHandler auth;
    const StepEndings steps(auth);
    SignalRecorder recorder(&auth);
    auth.requestPhoneLoginCode(Telephone, Password);

    QCOMPARE(recorder.entries(), expected);
    QCOMPARE(steps.endings(), QList<Ending>{endingOf(expected)});
    // The token of the password check is never taken.
    QVERIFY(!auth.isLoggedIn());
    QVERIFY(authGroup().isEmpty());
    QCOMPARE(m_backend.requestsTo("/v1/common/send_sms_code").isEmpty(), check.body != passed);
}

void TestAuthHandler::sendPhoneLoginVerificationCode_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("sent") << codeStatus(true)
                          << QStringList{Loading, Loading, "phoneLoginCodeSent"};
    QTest::newRow("empty msg") << FakeReply::json(QJsonDocument(QJsonObject()))
                               << QStringList{Loading, Loading,
                                              "phoneLoginCodeFailed:Failed to send code"};
    // Transfer failures give the failure's own message, never the class texts.
    QTest::newRow("401 with msg") << FakeReply::failure(
        "sms disabled", 401) << QStringList{Loading, Loading, "phoneLoginCodeFailed:sms disabled"};
    // The result differs from the sign-in, where a 503 gives ServerError: here the failure's own
    // message is used, and an answer without JSON counts as unreadable.
    QTest::newRow("503 plain") << FakeReply::raw("gateway down", 503)
                               << QStringList{Loading, Loading,
                                              "phoneLoginCodeFailed:"
                                                  + FailureText::UnreadableAnswer};
}

void TestAuthHandler::sendPhoneLoginVerificationCode()
{
    QFETCH(FakeReply, reply);
    QFETCH(QStringList, expected);

    answer("sendPhoneLoginCode", reply);
    AuthHandler auth;
    const StepEndings steps(auth);
    SignalRecorder recorder(&auth);
    // The password is not part of this call, so it sends one request and can be repeated to ask
    // for another SMS.
    auth.sendPhoneLoginVerificationCode(Telephone);
    QCOMPARE(recorder.entries(), expected);
    QCOMPARE(steps.endings(), QList<Ending>{endingOf(expected)});
}

void TestAuthHandler::flowSteps_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QStringList>("expected");
    // The value the flow's counter ends on: 0 at the start, 2 with a code sent, 4 with the code
    // checked, 6 when completed. The odd values in between mean that a request is on its way.
    QTest::addColumn<int>("state");

    // A step moves its counter twice, first to the working value and then to the outcome. The
    // second loading change comes before the second counter change, so a view that reacts to the
    // counter finds the handler idle.
    const auto steps = [](const QString &counter, const QString &result) {
        return QStringList{Loading, counter, Loading, counter, result};
    };
    // An empty body has no message to show, so these rows end with the fixed text of their step.
    const FakeReply noJson = FakeReply::raw("");

    // Code requests: success to 2, any failure back to 0.
    QTest::newRow("code sent") << "sendCode" << codeStatus(true)
                               << steps(RegState, "verificationCodeSent") << 2;
    QTest::newRow("code status false")
        << "sendPhoneCode" << codeStatus(false)
        << steps(RegState, "verificationCodeFailed:Failed to send code") << 0;
    QTest::newRow("code refused") << "sendCode" << FakeReply::failure("Slow down")
                                  << steps(RegState, "verificationCodeFailed:Slow down") << 0;
    QTest::newRow("code 503") << "sendCode" << FakeReply::raw("upstream sms error", 503)
                              << steps(RegState,
                                       "verificationCodeFailed:" + FailureText::UnreadableAnswer)
                              << 0;
    QTest::newRow("reset code sent")
        << "sendResetCode" << codeStatus(true) << steps(ResetState, "passwordResetCodeSent") << 2;
    QTest::newRow("reset code empty msg")
        << "sendPhoneResetCode" << noJson
        << steps(ResetState, "passwordResetCodeFailed:Failed to send code") << 0;

    // Code checks: success to 4, failure back to 2.
    QTest::newRow("checked") << "verifyCode" << codeStatus(true) << steps(RegState, "codeVerified")
                             << 4;
    QTest::newRow("check status false")
        << "verifyPhoneCode" << codeStatus(false)
        << steps(RegState, "codeVerificationFailed:Invalid code") << 2;
    // Code checks keep the backend's message even with 401, unlike a sign-in, where the same
    // status replaces it.
    QTest::newRow("check 401 keeps msg")
        << "verifyCode" << FakeReply::failure("Code expired", 401)
        << steps(RegState, "codeVerificationFailed:Code expired") << 2;
    QTest::newRow("reset checked") << "verifyResetCode" << codeStatus(true)
                                   << steps(ResetState, "passwordResetCodeVerified") << 4;
    QTest::newRow("reset check refused")
        << "verifyPhoneResetCode" << FakeReply::failure("Wrong code")
        << steps(ResetState, "passwordResetCodeVerificationFailed:Wrong code") << 2;

    // Final requests: success to 6, failure back to 4.
    QTest::newRow("registered") << "register" << FakeReply::success(tokenData(jwtExpiringIn(60)))
                                << QStringList{Loading,
                                               RegState,
                                               Loading,
                                               RegState,
                                               "isLoggedInChanged",
                                               "userEmailChanged",
                                               "registrationSucceeded"}
                                << 6;
    // The account exists though nobody was signed in: completed, with no session kept.
    QTest::newRow("registered without token")
        << "registerPhone" << FakeReply::success(QJsonObject())
        << steps(RegState, "registrationSucceeded") << 6;
    QTest::newRow("register empty msg")
        << "register" << noJson << steps(RegState, "registrationFailed:Registration failed") << 4;
    QTest::newRow("register refused") << "register" << FakeReply::failure("Email taken")
                                      << steps(RegState, "registrationFailed:Email taken") << 4;
    // The flows pass on the failure's own message, here "Connection closed", while a sign-in shows
    // the Unreachable text for the same event.
    QTest::newRow("register unreachable")
        << "register" << FakeReply::closeConnection()
        << steps(RegState, "registrationFailed:Connection closed") << 4;
    QTest::newRow("reset done") << "reset" << FakeReply::success()
                                << steps(ResetState, "passwordResetSucceeded") << 6;
    QTest::newRow("reset empty msg")
        << "resetPhone" << noJson
        << steps(ResetState, "passwordResetFailed:Failed to reset password") << 4;
    QTest::newRow("reset refused") << "reset" << FakeReply::failure("Code used")
                                   << steps(ResetState, "passwordResetFailed:Code used") << 4;
}

void TestAuthHandler::flowSteps()
{
    QFETCH(QString, op);
    QFETCH(FakeReply, reply);
    QFETCH(QStringList, expected);
    QFETCH(int, state);

    answer(op, reply);
    AuthHandler auth;
    // Collects the counter's value at the moment of each signal. Reading it after the call would
    // show the final value alone and miss the working one.
    QList<int> states;
    connect(&auth, &AuthHandler::registrationStateChanged, this,
            [&] { states.append(int(auth.registrationState())); });
    connect(&auth, &AuthHandler::passwordResetStateChanged, this,
            [&] { states.append(int(auth.passwordResetState())); });
    const StepEndings steps(auth);
    SignalRecorder recorder(&auth);
    run(auth, op);

    QCOMPARE(recorder.entries(), expected);
    QCOMPARE(steps.endings(), QList<Ending>{endingOf(expected)});
    // One entry for the start and one for the end. For "sendCode" with a good answer the list
    // holds 1 and then 2.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.first() % 2, 1); // a working value: 1, 3 or 5
    QCOMPARE(states.last(), state);
    QVERIFY(!auth.isLoading());
    // Only the registration's own counter moved.
    const bool registration = expected.contains(RegState);
    QCOMPARE(registration ? int(auth.passwordResetState()) : int(auth.registrationState()), 0);
    // Registering with a token is the one kind of row that signs in. In all others, a completed
    // registration without token included, the keyring and the settings stay empty.
    const bool signedIn = expected.contains("isLoggedInChanged");
    QCOMPARE(auth.isLoggedIn(), signedIn);
    QTRY_COMPARE(m_keyring->size() > 0, signedIn);
    QCOMPARE(authGroup().isEmpty(), !signedIn);
}

void TestAuthHandler::oneStepAtATime_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("async"); // the waiting step was started by its Async form

    // Both sign-in and registration rows use it, as a registration answered with a token signs in
    // too.
    const FakeReply signedIn = FakeReply::success(tokenData(jwtExpiringIn(3600)));
    QTest::newRow("sign-in") << "login" << signedIn << true;
    QTest::newRow("phone sign-in") << "phonePassword" << signedIn << true;
    QTest::newRow("registration code") << "sendCode" << codeStatus(true) << true;
    QTest::newRow("code check") << "verifyPhoneCode" << codeStatus(true) << true;
    QTest::newRow("registration") << "register" << signedIn << true;
    QTest::newRow("password reset") << "reset" << FakeReply::success() << true;
    // The published synchronous slots go through the same gate.
    QTest::newRow("sign-in, synchronous") << "login" << signedIn << false;
    // The refusal keeps this operation at one request. With a passed password check it would send
    // the SMS request as well, and the count of one in the test would not fit.
    QTest::newRow("two-step phone sign-in, synchronous")
        << "requestPhoneCode" << FakeReply::failure("wrong password") << false;
    QTest::newRow("registration code, synchronous") << "sendCode" << codeStatus(true) << false;
}

// Every step the sign-in screens can ask for, asked again in either form while one waits for the
// server (a second click, Enter, another view), is refused: one request reaches the server, and
// the waiting step ends exactly as it does alone, and frees the gate.
void TestAuthHandler::oneStepAtATime()
{
    QFETCH(QString, op);
    QFETCH(FakeReply, reply);
    QFETCH(bool, async);

    // Fifteen steps, twelve of which also have an entry in runAsync(), so a waiting step is asked
    // again 27 times, its own operation included.
    const QStringList everyStep{"login",
                                "phonePassword",
                                "phoneCode",
                                "requestPhoneCode",
                                "sendPhoneLoginCode",
                                "sendCode",
                                "sendPhoneCode",
                                "verifyCode",
                                "verifyPhoneCode",
                                "register",
                                "registerPhone",
                                "sendResetCode",
                                "verifyResetCode",
                                "reset",
                                "resetPhone"};
    // These names are missing from the table of runAsync().
    const QStringList withoutAsyncForm{"phoneCode", "requestPhoneCode", "sendPhoneLoginCode"};
    struct Outcome
    {
        QStringList signalsSeen;
        qsizetype requests = 0;
        bool askedAgain = false;
        QList<Ending> endings;
        bool busy = true;
    };
    // One row runs the operation twice, so the lambda repeats what init() did. Without that, the
    // second run would start with the first one's session and count its requests.
    const auto runOnce = [&](bool askAgainWhileWaiting) {
        m_backend.reset();
        m_keyring = installFreshKeyring();
        clearSettings();
        // The delay keeps the first step waiting while the other calls are made. An immediate
        // answer could free the gate before they are.
        answer(op, reply.withDelay(200));
        AuthHandler auth;
        const StepEndings steps(auth);
        SignalRecorder recorder(&auth);
        Outcome outcome;
        // The backend's signal marks the time when the request is out and its answer is not yet
        // back. For the synchronous form this is the only way in, since the call itself does not
        // return until the step has ended.
        const auto askAgain = connect(&m_backend, &FakeBackend::requestReceived, &auth, [&] {
            // The flag makes the round happen once. If a step were wrongly let through, its
            // request would raise this signal again and start another round inside the first.
            if (!askAgainWhileWaiting || outcome.askedAgain)
                return;
            outcome.askedAgain = true;
            for (const QString &step : everyStep) {
                // A refused synchronous call has to come back at once here. If it waited for the
                // server, it would do so inside the wait of the first step.
                run(auth, step);
                if (!withoutAsyncForm.contains(step))
                    runAsync(auth, step);
            }
        });
        async ? runAsync(auth, op) : run(auth, op);
        // The result of the wait is not checked here: a step that never ends shows up in the
        // number of endings compared below. After the synchronous form the condition already
        // holds.
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([&] { return !steps.endings().isEmpty(); }, AnswerWaitMs);
        disconnect(askAgain);
        outcome.signalsSeen = recorder.entries();
        outcome.requests = m_backend.requests().size();
        outcome.endings = steps.endings();
        outcome.busy = steps.busy();
        return outcome;
    };

    // The undisturbed run is the reference, so the test needs no list of expected signals and only
    // demands that the disturbed run looks the same.
    const Outcome alone = runOnce(false);
    const Outcome askedAgain = runOnce(true);
    // Without this check the test would pass even if the repeated calls had never been made.
    QVERIFY(askedAgain.askedAgain);
    QCOMPARE(askedAgain.requests, 1);
    QCOMPARE(askedAgain.signalsSeen, alone.signalsSeen);
    QCOMPARE(askedAgain.endings.size(), 1);
    QVERIFY(!askedAgain.busy);
}

void TestAuthHandler::stepEndsFromTheMainLoop_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("synchronousToo"); // the published synchronous slot ends the same way

    // A success with a token, used for the sign-in and registration rows alike.
    const FakeReply signedIn = FakeReply::success(tokenData(jwtExpiringIn(3600)));
    const FakeReply unreachable = FakeReply::closeConnection();
    QTest::newRow("sign-in") << "login" << signedIn << Ending::Succeeded << true;
    QTest::newRow("sign-in refused")
        << "login" << FakeReply::failure("nope", 401) << Ending::Failed << true;
    // The transfer went well but there is no token, so the step counts as Failed: the ending
    // follows the outcome for the user, not the network.
    QTest::newRow("sign-in without token")
        << "login" << FakeReply::success() << Ending::Failed << false;
    QTest::newRow("sign-in unreachable") << "login" << unreachable << Ending::Failed << false;
    QTest::newRow("phone sign-in") << "phonePassword" << signedIn << Ending::Succeeded << true;
    QTest::newRow("phone sign-in refused")
        << "phonePassword" << FakeReply::failure("no") << Ending::Failed << false;
    QTest::newRow("registration code")
        << "sendCode" << codeStatus(true) << Ending::Succeeded << true;
    QTest::newRow("registration code, status false")
        << "sendCode" << codeStatus(false) << Ending::Failed << false;
    QTest::newRow("sms registration code refused")
        << "sendPhoneCode" << FakeReply::failure("Slow down") << Ending::Failed << false;
    QTest::newRow("sms registration code unreachable")
        << "sendPhoneCode" << unreachable << Ending::Failed << false;
    QTest::newRow("code check") << "verifyCode" << codeStatus(true) << Ending::Succeeded << false;
    QTest::newRow("sms code check refused")
        << "verifyPhoneCode" << codeStatus(false) << Ending::Failed << true;
    QTest::newRow("code check unreachable")
        << "verifyCode" << unreachable << Ending::Failed << false;
    QTest::newRow("registration") << "register" << signedIn << Ending::Succeeded << false;
    QTest::newRow("registration with invite")
        << "registerInvite" << signedIn << Ending::Succeeded << false;
    QTest::newRow("registration refused")
        << "register" << FakeReply::failure("Email taken") << Ending::Failed << false;
    QTest::newRow("phone registration unreachable")
        << "registerPhone" << unreachable << Ending::Failed << true;
    QTest::newRow("reset code") << "sendResetCode" << codeStatus(true) << Ending::Succeeded
                                << false;
    QTest::newRow("sms reset code")
        << "sendPhoneResetCode" << codeStatus(true) << Ending::Succeeded << false;
    QTest::newRow("reset code check")
        << "verifyResetCode" << codeStatus(true) << Ending::Succeeded << false;
    // An empty body with status 503 gives the step nothing to read, and it still has to end once.
    QTest::newRow("sms reset code check unreadable")
        << "verifyPhoneResetCode" << FakeReply::raw("", 503) << Ending::Failed << false;
    QTest::newRow("password reset") << "reset" << FakeReply::success() << Ending::Succeeded << true;
    QTest::newRow("password reset unreachable")
        << "reset" << unreachable << Ending::Failed << false;
    QTest::newRow("phone password reset refused")
        << "resetPhone" << FakeReply::failure("Code used") << Ending::Failed << false;
}

// The Async form, which the screens call, returns before any event is handled; the answer,
// handled from the main loop, ends the step once, as it went. The published synchronous slot
// waits for that end and has reported the same before it returns.
void TestAuthHandler::stepEndsFromTheMainLoop()
{
    QFETCH(QString, op);
    QFETCH(FakeReply, reply);
    QFETCH(Ending, ending);
    QFETCH(bool, synchronousToo);

    // Holds plain copies, because the handler and its observers are gone when runOnce returns.
    struct Outcome
    {
        CallTrace call;
        QList<Ending> endings;
        bool loggedIn = false;
        QVariantMap stored;
        int registrationState = 0;
        int passwordResetState = 0;
    };
    // Both forms run through the same lambda from the same clean start, so a difference in the
    // outcome comes from the form of the call.
    const auto runOnce = [&](const std::function<void(AuthHandler &)> &call) {
        m_backend.reset();
        m_keyring = installFreshKeyring();
        clearSettings();
        answer(op, reply);
        AuthHandler auth;
        const StepEndings steps(auth);
        SignalRecorder recorder(&auth);
        Outcome outcome;
        // The last argument tells traceCall() when to stop waiting: at the first ending. The trace
        // then holds the signals seen when the call returned and those seen at the end.
        outcome.call = traceCall(
            recorder, [&] { call(auth); }, [&] { return !steps.endings().isEmpty(); });
        outcome.endings = steps.endings();
        outcome.loggedIn = auth.isLoggedIn();
        outcome.stored = authGroup();
        outcome.registrationState = int(auth.registrationState());
        outcome.passwordResetState = int(auth.passwordResetState());
        return outcome;
    };

    const Outcome async = runOnce([&](AuthHandler &auth) { runAsync(auth, op); });
    QVERIFY(async.call.ended);
    // A nested event loop would let clicks and answers be handled while the caller is still in the
    // middle of its own work, which is what the Async form has to avoid.
    QVERIFY(!async.call.eventLoopRanInside);
    // At return only the step's start is announced; the answer's signals follow later.
    QVERIFY(async.call.atReturn.size() < async.call.atEnd.size());
    // The signals at return must be the beginning of the full list. For "login" that is the first
    // loading change, with the rest following once the answer is handled.
    QCOMPARE(async.call.atReturn, async.call.atEnd.mid(0, async.call.atReturn.size()));
    QCOMPARE(async.endings, QList<Ending>{ending});
    // The replies that sign in are recognised by the word token in their body. Code replies carry
    // a status instead, and a refused sign-in fails the first half of the condition.
    QCOMPARE(async.loggedIn, ending == Ending::Succeeded && reply.body.contains("token"));
    if (!synchronousToo)
        return;

    const Outcome synchronous = runOnce([&](AuthHandler &auth) { run(auth, op); });
    // What the Async form has reported by its end, the synchronous form has reported by its
    // return, in the same order.
    QCOMPARE(synchronous.call.atReturn, async.call.atEnd);
    QCOMPARE(synchronous.endings, async.endings);
    QCOMPARE(synchronous.loggedIn, async.loggedIn);
    // The account alone is compared from the stored group, since the token stays in the file until
    // the keyring has taken it and so may or may not be there yet.
    QCOMPARE(synchronous.stored.value("email"), async.stored.value("email"));
    QCOMPARE(synchronous.registrationState, async.registrationState);
    QCOMPARE(synchronous.passwordResetState, async.passwordResetState);
}

void TestAuthHandler::answerAfterItsMomentIsDropped_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("async");
    QTest::addColumn<bool>("logout"); // else the form is left

    // A usable token on purpose: if the late answer were accepted, the handler would be signed in
    // and the checks at the end would notice.
    const FakeReply signedIn = FakeReply::success(tokenData(jwtExpiringIn(3600)));
    QTest::newRow("registration code, form left")
        << "sendCode" << codeStatus(true) << true << false;
    QTest::newRow("code check, form left")
        << "verifyPhoneCode" << codeStatus(true) << true << false;
    QTest::newRow("registration, form left") << "register" << signedIn << true << false;
    QTest::newRow("reset code, form left") << "sendResetCode" << codeStatus(true) << true << false;
    QTest::newRow("password reset, form left") << "reset" << FakeReply::success() << true << false;
    QTest::newRow("registration, form left, synchronous")
        << "register" << signedIn << false << false;
    // A sign-in answer after a sign-out would sign the session in again and keep its token.
    QTest::newRow("sign-in, logout") << "login" << signedIn << true << true;
    QTest::newRow("phone sign-in, logout") << "phonePassword" << signedIn << true << true;
    QTest::newRow("registration, logout") << "register" << signedIn << true << true;
    QTest::newRow("reset code, logout") << "sendResetCode" << codeStatus(true) << true << true;
    QTest::newRow("sign-in, logout, synchronous") << "login" << signedIn << false << true;
    QTest::newRow("two-step phone sign-in, logout, synchronous")
        << "requestPhoneCode" << FakeReply::success(tokenData("ignored")) << false << true;
}

// An answer that comes after its moment (the form left, or a sign-out) shows nothing: the form
// stays where it was left or where the step found it, no result is reported, nobody is signed in
// and nothing is stored, the step ends Dropped (at once when the sign-in changed), and the next
// step may go.
void TestAuthHandler::answerAfterItsMomentIsDropped()
{
    QFETCH(QString, op);
    QFETCH(FakeReply, reply);
    QFETCH(bool, async);
    QFETCH(bool, logout);

    // Matching "eset" finds both "reset" and "sendResetCode", whichever case the first letter has.
    const bool passwordReset = op.contains("eset");
    // True for the code steps of the registration, whose paths lie under common. The registration
    // itself is added by name in the next line; sign-in steps have no counter, so flowStep is
    // false for them.
    const bool registration = !passwordReset && pathOf(op).contains("common");
    const bool flowStep = passwordReset || registration || op.startsWith("register");
    // The 100 ms leave time for the form to be left or the sign-out to happen before the answer is
    // sent.
    answer(op, reply.withDelay(100));
    AuthHandler auth;
    const StepEndings steps(auth);
    // The starting value matches neither result expected below, so the test also fails when
    // passTheMoment is never called.
    QList<Ending> endedAtTheMoment{Ending::Succeeded}; // overwritten when the moment passes
    const auto passTheMoment = [&] {
        if (logout)
            auth.logout();
        else if (passwordReset)
            auth.resetPasswordResetState();
        else
            auth.resetRegistrationState();
        endedAtTheMoment = steps.endings();
    };
    // Called when the request reaches the backend, which works for both forms: the synchronous one
    // is still waiting inside its call then.
    const auto passOnRequest =
        connect(&m_backend, &FakeBackend::requestReceived, &auth, passTheMoment);
    SignalRecorder recorder(&auth);
    HandledAnswers answers;
    async ? runAsync(auth, op) : run(auth, op);
    QVERIFY(QTest::qWaitFor([&] { return !steps.endings().isEmpty(); }, AnswerWaitMs));
    disconnect(passOnRequest);
    // Waits until the late answer has really been handled. A sign-out ends the step earlier, and
    // without this wait the checks would run before the answer had any chance to do harm.
    QVERIFY(answers.waitFor(1, pathOf(op)));

    // A form left keeps its step waiting for the answer; a sign-out ends it then and there.
    QCOMPARE(endedAtTheMoment, logout ? QList<Ending>{Ending::Dropped} : QList<Ending>());
    const QString counter = passwordReset ? ResetState : RegState;
    // A sign-out emits these six signals in this order whether or not their values changed, as
    // logoutWhileSignedOutStillClears() shows.
    const QStringList signedOut{"isLoggedInChanged",    "userEmailChanged",
                                "userBalanceChanged",   "userGiftAmountChanged",
                                "userReferCodeChanged", RegState};
    // Builds the expected order step by step. For "sendResetCode" with a sign-out it is loading,
    // counter, loading, counter and the six sign-out signals, ten in all; for "sendCode" with the
    // form left it is loading, counter, counter, loading.
    QStringList expected{Loading};
    if (flowStep)
        expected << counter;
    if (logout) {
        expected << Loading;
        // A reset form still open goes back to where the step found it.
        if (passwordReset)
            expected << ResetState;
        expected << signedOut;
    } else {
        // Leaving the form moves the counter back at once, while loading ends later, when the
        // answer arrives. That is the reverse of a normal step.
        expected << counter << Loading;
    }
    QCOMPARE(recorder.entries(), expected);
    QCOMPARE(steps.endings(), QList<Ending>{Ending::Dropped});
    QCOMPARE(int(auth.registrationState()), 0);
    QCOMPARE(int(auth.passwordResetState()), 0);
    QVERIFY(!auth.isLoggedIn());
    QVERIFY(authGroup().isEmpty());
    QCOMPARE(m_keyring->size(), 0);

    // The reply is a refusal, so this second call changes nothing that matters. It serves to show
    // that the gate is free: a refused call would leave the count at one request.
    answer(op, FakeReply::failure("second"));
    run(auth, op);
    QCOMPARE(m_backend.requestsTo(pathOf(op)).size(), 2);
}

void TestAuthHandler::signInRightAfterASignInChangeGoesOut_data()
{
    QTest::addColumn<QString>("waiting"); // the step still waiting for its answer at the change
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("expiry"); // else a sign-out

    // The waiting code requests get a good answer, so that a wrongly accepted one would move a
    // counter from 0.
    const FakeReply code = codeStatus(true);
    QTest::newRow("reset code, sign-out") << "sendResetCode" << code << false;
    QTest::newRow("registration code, sign-out") << "sendPhoneCode" << code << false;
    QTest::newRow("phone sign-in, sign-out")
        << "phonePassword" << FakeReply::success(tokenData(jwtExpiringIn(3600))) << false;
    QTest::newRow("reset code, session ended") << "sendResetCode" << code << true;
}

// A sign-in change ends the step still waiting, as it ends every other operation: the sign-in
// asked for right after it goes out at once, and the dropped step's answer, when it comes,
// changes nothing the new step shows.
void TestAuthHandler::signInRightAfterASignInChangeGoesOut()
{
    QFETCH(QString, waiting);
    QFETCH(FakeReply, reply);
    QFETCH(bool, expiry);
    const QString loginPath = pathOf("login");
    AuthHandler auth;
    QVERIFY(signIn(auth, Email, Password));
    // Made after the sign-in above, whose Succeeded would otherwise stand first in the list of
    // endings.
    const StepEndings steps(auth);
    HandledAnswers answers;
    // Half of the 800 ms given to the new sign-in below, so the old answer arrives while the new
    // step is still waiting.
    answer(waiting, reply.withDelay(400));
    runAsync(auth, waiting);
    // The change has to come while the request is at the server, so the test waits until it has
    // arrived there.
    QTRY_COMPARE(m_backend.requestsTo(pathOf(waiting)).size(), 1);

    if (expiry) {
        // The session is refused and so is the saved password.
        m_backend.enqueue("POST", loginPath, FakeReply::failure("expired", 401));
        // Recovery tries the saved password, gets the queued 401 and ends the session. The
        // callback is empty because the test watches isLoggedIn() instead.
        auth.recoverFromAuthFailureAsync(auth.authToken(), this, [](bool) {});
        QTRY_VERIFY(!auth.isLoggedIn());
    } else {
        auth.logout();
    }
    // The step has ended although none of its answers has been handled yet, as the next check
    // confirms: the change itself ended it.
    QCOMPARE(steps.endings(), QList<Ending>{Ending::Dropped});
    QCOMPARE(answers.to(pathOf(waiting)), 0);
    QVERIFY(!auth.isLoading());

    // Two hours instead of the one hour used by signIn(), so the new token differs from the old
    // and the comparison below tells which one is held.
    const QString next = jwtExpiringIn(7200);
    m_backend.enqueue("POST", loginPath, FakeReply::success(tokenData(next)).withDelay(800));
    SignalRecorder recorder(&auth);
    auth.loginAsync(QStringLiteral("next@example.com"), Password);
    // Loading turns on at once only if the gate let the sign-in through.
    QVERIFY(auth.isLoading());
    QVERIFY(answers.waitFor(1, pathOf(waiting)));
    // The dropped answer has been handled by now. If it still belonged to the current step, it
    // would have ended the loading of the new sign-in.
    QVERIFY(auth.isLoading());
    QCOMPARE(int(auth.registrationState()), 0);
    QCOMPARE(int(auth.passwordResetState()), 0);

    QTRY_VERIFY(auth.isLoggedIn());
    QCOMPARE(auth.authToken(), next);
    QCOMPARE(auth.userEmail(), QStringLiteral("next@example.com"));
    // Keeps just the signals that report a result. A "passwordResetCodeSent" from the dropped step
    // would appear here as an extra entry.
    QCOMPARE(recorder.entries().filter(QRegularExpression("Sent|Succeeded|Failed")),
             QStringList{"loginSucceeded"});
    QCOMPARE(steps.endings(), (QList<Ending>{Ending::Dropped, Ending::Succeeded}));
}

void TestAuthHandler::registrationSignsInWithoutLoginSignal()
{
    const QString token = jwtExpiringIn(3600);
    answer("registerPhone", FakeReply::success(tokenData(token)));
    AuthHandler auth;
    QSignalSpy loginSucceeded(&auth, &AuthHandler::loginSucceeded);
    auth.registerPhoneAccount(Telephone, Password);

    // The session is there all the same; the registration reports its own success, and a listener
    // waiting for loginSucceeded hears nothing.
    QCOMPARE(loginSucceeded.count(), 0);
    QCOMPARE(auth.authToken(), token);
    QCOMPARE(auth.userEmail(), PhoneAccount);
    QCOMPARE(authGroup().value("loginType").toString(), QString("mobile"));
    // Keyring entries are named by kind and account, here "token:+86 13800138000", so the form of
    // the account name is part of what is stored.
    QTRY_COMPARE(m_keyring->value("token:" + PhoneAccount), token);
    QTRY_COMPARE(m_keyring->value("password:" + PhoneAccount), Password);

    // Going back to the start of the form keeps the new session.
    auth.resetRegistrationState();
    QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::Idle);
    QVERIFY(auth.isLoggedIn());
}

void TestAuthHandler::registrationSendsCheckedCodeUntilReset()
{
    // Both checks go to the same path, so the order of these two lines matters: the first reply
    // accepts the registration code, the second refuses the reset code.
    m_backend.enqueue("POST", pathOf("verifyCode"), codeStatus(true));
    m_backend.enqueue("POST", pathOf("verifyResetCode"), codeStatus(false));
    answer("reset", FakeReply::failure("x"));
    m_backend.on("POST", "/v1/auth/register", FakeReply::failure("not found", 404));
    AuthHandler auth;
    auth.verifyCode(Email, Code);
    auth.verifyPasswordResetCode(Email, "111111"); // refused: no reset code is kept
    auth.registerAccount(Email, Password);
    auth.resetPassword(Email, Password);
    // Leaving the form forgets the checked code, so it cannot be sent with a registration for
    // another address.
    auth.resetRegistrationState();
    auth.registerAccount(Email, Password);

    const auto registrations = m_backend.requestsTo("/v1/auth/register");
    // The first registration carries 482913, the code checked before it; the second, after the
    // form was left, carries an empty code.
    QCOMPARE(registrations.size(), 2);
    QCOMPARE(registrations.at(0).json()["code"].toString(), Code);
    QCOMPARE(registrations.at(1).json()["code"].toString(), QString());
    // The reset sends neither the code that was refused nor the one checked for the registration:
    // the two flows keep their codes apart.
    QCOMPARE(m_backend.requestsTo("/v1/auth/reset").first().json()["code"].toString(), QString());
}

void TestAuthHandler::passwordResetUpdatesSavedPasswordOfSignedInAccount_data()
{
    QTest::addColumn<QString>("signedInAs"); // empty: not signed in; a number: telephone
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("replaced");

    // The address given to the reset and the one signed in differ in case alone, and still count
    // as the same account.
    QTest::newRow("same email, other case") << "USER@Example.com"
                                            << "reset" << true;
    QTest::newRow("other email") << "other@example.com"
                                 << "reset" << false;
    QTest::newRow("signed out") << ""
                                << "reset" << false;
    QTest::newRow("same telephone") << Telephone << "resetPhone" << true;
    // A reset by telephone says nothing about the password of an e-mail session, and the last row
    // is the same case the other way round.
    QTest::newRow("phone reset, email session") << Email << "resetPhone" << false;
    QTest::newRow("email reset, phone session") << Telephone << "reset" << false;
}

void TestAuthHandler::passwordResetUpdatesSavedPasswordOfSignedInAccount()
{
    QFETCH(QString, signedInAs);
    QFETCH(QString, op);
    QFETCH(bool, replaced);

    AuthHandler auth;
    const QString oldPassword = "old-pw";
    QString account = signedInAs;
    if (signedInAs == Telephone) {
        account = PhoneAccount;
        m_backend.enqueue("POST", "/v1/auth/login/telephone",
                          FakeReply::success(tokenData(jwtExpiringIn(3600))));
        QVERIFY(auth.loginWithPhonePassword(Telephone, oldPassword));
    } else if (!signedInAs.isEmpty()) {
        QVERIFY(signIn(auth, signedInAs, oldPassword));
    }
    // Empty when nobody is signed in, so the later comparison also shows that a reset does not
    // sign anyone in.
    const QString tokenBefore = auth.authToken();

    answer(op, FakeReply::success());
    run(auth, op); // sets the new password "s3cret-pw"

    QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::Completed);
    // A reset changes the password kept for later renewals and leaves the running session alone.
    QCOMPARE(auth.authToken(), tokenBefore);
    if (!signedInAs.isEmpty())
        QTRY_COMPARE(m_keyring->value("password:" + account), replaced ? Password : oldPassword);
    else
        QTRY_COMPARE(m_keyring->size(), 0);
}

void TestAuthHandler::credentialsStored_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::newRow("keyring") << true;
    // The token falls back to the owner-only settings file; the password stays in memory.
    QTest::newRow("no keyring") << false;
}

void TestAuthHandler::credentialsStored()
{
    QFETCH(bool, keyring);
    m_keyring->setAvailable(keyring);
    // Computed before the token is made, so that the stored expiry can be compared with the exact
    // number instead of a range.
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + 7200;
    const QString token = makeJwt({{"exp", exp}, {"sub", "42"}});
    answer("login", FakeReply::success(tokenData(token)));
    AuthHandler auth;
    QVERIFY(auth.login(Email, Password));

    // The token leaves the file once the keyring has taken it, from the main loop.
    QTRY_COMPARE(m_keyring->size(), keyring ? 2 : 0);
    QTRY_COMPARE(authGroup().value("token").toString(), keyring ? QString() : token);
    const QVariantMap stored = authGroup();
    QCOMPARE(stored.value("email").toString(), Email);
    QCOMPARE(stored.value("loginType").toString(), QString("email"));
    QCOMPARE(stored.value("tokenExpiresAt").toLongLong(), exp);
    QCOMPARE(stored.value("token").toString(), keyring ? QString() : token);
    // The password must not be in the file in either row, also when there is no keyring to take
    // it.
    QVERIFY(!stored.contains("password"));
    QVERIFY(!stored.contains("telephone"));
    QTRY_COMPARE(m_keyring->size(), keyring ? 2 : 0);
    QTRY_COMPARE(m_keyring->value("token:" + Email), keyring ? token : QString());
    QTRY_COMPARE(m_keyring->value("password:" + Email), keyring ? Password : QString());

    // Reads the file as raw bytes, because a password written under another key or in another
    // group would not show up in authGroup().
    QFile file(AppSettings::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    QVERIFY(!contents.contains(Password.toUtf8()));
    // The token may stand in the file just when the keyring could not take it.
    QCOMPARE(contents.contains(token.toUtf8()), !keyring);
    // Neither the group nor others may read the file, since it can hold the token. Masking with
    // both flags must leave nothing.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The password renews the session during this run either way.
    const QString renewed = jwtExpiringIn(7200);
    answer("login", FakeReply::success(tokenData(renewed)));
    // Takes the token that was refused and renews the session by signing in with the remembered
    // password.
    QVERIFY(auth.recoverFromAuthFailure(token));
    // Without a keyring the password is in no store, so this request shows that the handler still
    // had it in memory.
    QCOMPARE(m_backend.requestsTo("/v1/auth/login").last().json()["password"].toString(), Password);
    // The renewed token is looked for where this row keeps it: the keyring or the settings file.
    QTRY_COMPARE(keyring ? m_keyring->value("token:" + Email)
                         : authGroup().value("token").toString(),
                 renewed);
}

void TestAuthHandler::switchingAccountsDropsOldSecrets_data()
{
    QTest::addColumn<QString>("first"); // "email:<address>" or "phone"
    QTest::addColumn<QString>("second"); // "email", "phone" or "phone by code"

    QTest::newRow("email to email") << "email:first@example.com"
                                    << "email";
    QTest::newRow("phone to email") << "phone"
                                    << "email";
    QTest::newRow("email to phone") << "email:first@example.com"
                                    << "phone";
    QTest::newRow("same phone, by code") << "phone"
                                         << "phone by code";
}

void TestAuthHandler::switchingAccountsDropsOldSecrets()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    AuthHandler auth;
    // Signs in on the same handler each time, without signing out in between, because the change
    // of account itself has to remove the old secrets.
    const auto signInAs = [&](const QString &how, const QString &password) {
        if (how.startsWith("email")) {
            QVERIFY(signIn(auth, how.section(':', 1).isEmpty() ? Email : how.section(':', 1),
                           password));
            return;
        }
        m_backend.enqueue("POST", "/v1/auth/login/telephone",
                          FakeReply::success(tokenData(jwtExpiringIn(3600))));
        QVERIFY(how == "phone by code" ? auth.loginWithPhoneCode(Telephone, QString(), Code)
                                       : auth.loginWithPhonePassword(Telephone, password));
    };
    signInAs(first, "pw-1");
    // Read before the second sign-in replaces it; the keyring entries of the first account are
    // looked up by it at the end.
    const QString firstAccount = auth.userEmail();
    signInAs(second, Password);

    const QString account = auth.userEmail();
    const bool phone = second.startsWith("phone");
    const QVariantMap stored = authGroup();
    QCOMPARE(stored.value("email").toString(), account);
    QCOMPARE(stored.value("loginType").toString(), phone ? QString("mobile") : QString("email"));
    QCOMPARE(stored.value("telephone").toString(), phone ? Telephone : QString());
    QTRY_COMPARE(m_keyring->value("token:" + account), auth.authToken());
    // A sign-in without a password leaves none behind, not even the account's earlier one.
    QTRY_COMPARE(m_keyring->contains("password:" + account), second != "phone by code");
    // When the same telephone signs in twice, both sign-ins use the same entry names, so there is
    // no old token entry to look for.
    if (firstAccount != account) {
        QTRY_VERIFY(!m_keyring->contains("token:" + firstAccount));
        QTRY_VERIFY(!m_keyring->contains("password:" + firstAccount));
    }
}

void TestAuthHandler::logoutClearsEverything()
{
    // An older settings file with a password in clear text. Signing out has to remove that entry
    // and leave unrelated ones in place, hence the second value.
    QSettings legacy(QSettings::IniFormat, QSettings::UserScope, "com.brelvix.app", "brelvix");
    legacy.setValue("Auth/password", "legacy-clear-text");
    legacy.setValue("Other/kept", 1);
    // Writes the values to disk now; a QSettings object may otherwise hold them back until later.
    legacy.sync();

    answer("sendResetCode", codeStatus(true));
    answer("register", FakeReply::failure("x"));
    answer("verifyCode", codeStatus(true));
    AuthHandler auth;
    QVERIFY(signIn(auth, Email, Password));
    // These steps leave something in each flow: a checked code in the registration, and a sent
    // code in the password reset.
    auth.verifyCode(Email, Code);
    auth.sendPasswordResetCode(Email);
    m_backend.on("GET", "/v1/public/user/info",
                 FakeReply::success(QJsonObject{{"balance", 250}, {"refer_code", "R1"}}));
    QVERIFY(auth.validateToken());
    // The backend counts in hundredths: 250 becomes 2.5.
    QCOMPARE(auth.userBalance(), 2.5);

    SignalRecorder recorder(&auth);
    const qsizetype requestsBefore = m_backend.requests().size();
    auth.logout();

    // The sign-out is local and tells the server nothing.
    QCOMPARE(m_backend.requests().size(), requestsBefore);
    QCOMPARE(recorder.entries(),
             (QStringList{"isLoggedInChanged", "userEmailChanged", "userBalanceChanged",
                          "userGiftAmountChanged", "userReferCodeChanged", RegState}));
    QVERIFY(!auth.isLoggedIn());
    QCOMPARE(auth.userEmail(), QString());
    QCOMPARE(auth.userBalance(), 0.0);
    QCOMPARE(auth.userReferCode(), QString());
    QCOMPARE(auth.registrationState(), AuthHandler::RegistrationState::Idle);
    // The reset form stays where it was, unlike the registration, which goes back to its start.
    // Its counter therefore has no entry in the signals above.
    QCOMPARE(auth.passwordResetState(), AuthHandler::PasswordResetState::CodeSent);
    QVERIFY(authGroup().isEmpty());
    QTRY_COMPARE(m_keyring->size(), 0);
    // Reads the file again, since this object would otherwise still hold the values it wrote
    // itself.
    legacy.sync();
    QVERIFY(!legacy.contains("Auth/password"));
    QVERIFY(legacy.contains("Other/kept"));

    // The checked registration code went with the session.
    auth.registerAccount(Email, Password);
    QCOMPARE(m_backend.requestsTo("/v1/auth/register").last().json()["code"].toString(), QString());
}

void TestAuthHandler::logoutWhileSignedOutStillClears()
{
    // Entries left from an earlier run. initializeSession() is not called, so the handler is not
    // signed in, and the sign-out must clear the file regardless.
    writeAuthGroup({{"email", Email}, {"loginType", "email"}, {"token", "stale"}});
    AuthHandler auth;
    SignalRecorder recorder(&auth);
    auth.logout();
    // The same six signals as after a real session, although none of the values changed.
    QCOMPARE(recorder.entries().size(), 6);
    QVERIFY(authGroup().isEmpty());
    QVERIFY(m_backend.requests().isEmpty());
}

void TestAuthHandler::jwtExpiry_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<qint64>("expected");

    // The expiry is in seconds since 1970. A zero in the second column means that the token gives
    // no usable expiry.
    QTest::newRow("number") << makeJwt({{"exp", 1900000000}}) << qint64(1900000000);
    QTest::newRow("fraction truncated") << makeJwt({{"exp", 1900000000.9}}) << qint64(1900000000);
    QTest::newRow("decimal text") << makeJwt({{"exp", "1900000001"}}) << qint64(1900000001);
    QTest::newRow("text not a number") << makeJwt({{"exp", "soon"}}) << qint64(0);
    QTest::newRow("no exp") << makeJwt({{"sub", "1"}}) << qint64(0);
    QTest::newRow("exp true") << makeJwt({{"exp", true}}) << qint64(0);
    // 1e300 is far outside the range of a 64-bit integer, which ends near 9.2e18; converting it
    // would be undefined in C++, so zero is expected.
    QTest::newRow("huge") << makeJwt({{"exp", 1e300}}) << qint64(0);
    QTest::newRow("one part") << "abc" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    // The payload decodes to valid JSON, but a list has no member exp to read.
    QTest::newRow("payload array")
        << "h." + QString::fromLatin1(QByteArray("[1]").toBase64(QByteArray::Base64UrlEncoding))
        << qint64(0);
    QTest::newRow("payload garbage") << "h.%%%%.s" << qint64(0);
    // Characters outside the alphabet are skipped, and missing padding is restored.
    QTest::newRow("padding and noise") << "h."
            + QString::fromLatin1(QByteArray(R"({"exp":77})")
                                      .toBase64(QByteArray::Base64UrlEncoding
                                                | QByteArray::OmitTrailingEquals))
            + ".s" << qint64(77);
}

// The last row traces the decoding: its payload is ten bytes, which Base64 writes as 16 characters
// with two equals signs at the end. Those two are left off, as is usual in such tokens, and 77
// must still be read.
void TestAuthHandler::jwtExpiry()
{
    QFETCH(QString, token);
    QFETCH(qint64, expected);
    QCOMPARE(jwtExpiresAt(token), expected);
}

void TestAuthHandler::secretsNeverReachLogs()
{
    // The token is one of the secrets looked for, so the same one is given out by both sign-in and
    // registration.
    const QString token = jwtExpiringIn(-10); // expired, so the restore renews it
    answer("login", FakeReply::success(tokenData(token)));
    answer("verifyCode", codeStatus(true));
    answer("register", FakeReply::success(tokenData(token)));
    answer("verifyResetCode", codeStatus(true));
    answer("reset", FakeReply::success());
    // A refused step is included because failures tend to log more than successes.
    answer("phoneCode", FakeReply::failure("x", 401));

    QStringList messages;
    {
        // Declared before the handlers, so it is destroyed after them; the messages are copied out
        // before the block ends.
        MessageCapture capture;
        AuthHandler auth;
        auth.login(Email, Password);
        auth.verifyCode(Email, Code);
        auth.registerAccount(Email, Password);
        auth.verifyPasswordResetCode(Email, Code);
        auth.resetPassword(Email, Password);
        auth.loginWithPhoneCode(Telephone, Password, Code);
        // A second handler on the same stored data acts like the next start of the program. It
        // finds the expired token and takes the renewal path, which handles the saved password.
        AuthHandler restarted;
        restarted.initializeSession();
        auth.logout();
        messages = capture.all();
    }

    // The log file is searched as well as the captured messages, since a secret in either place
    // would count.
    QFile log(QDir(ensureAppDataDir()).filePath("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString everything = messages.join('\n') + QString::fromUtf8(log.readAll());
    // Shows that something was logged at all; with an empty text the search below would pass
    // without proving anything.
    QVERIFY(everything.contains("AuthHandler::"));
    // The telephone number and the address are not in the list, so this test makes no statement
    // about them.
    for (const QString &secret : {Password, Code, token})
        QVERIFY2(!everything.contains(secret), qPrintable(secret));
}

BRELVIX_TEST_MAIN(TestAuthHandler)
#include "tst_authHandler.moc"
