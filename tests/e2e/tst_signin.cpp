// The sign-in screens in the real program against the demo backend: a new e-mail account is
// registered with the demo code, signed out, signed in, given a new password and signed in with
// it; the telephone account signs in by number; a registration whose answer signs nobody in
// leads to the login with the new address filled in; an account registered on the way from the
// rewards page to its redemption comes back to that page loaded, and a login on that way loads it
// once; in a window at its minimum size a refused sign-in and the next one are reached by
// scrolling the form. Each step checks what the backend received, and no password or code ever
// reaches a log line.

#include "apiEndpoints.h"
#include "authHandler.h"
#include "e2eDriver.h"
#include "messageCapture.h"
#include "testMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace {

const QString NewEmail = QStringLiteral("newcomer@brelvix.test");
const QString SecondEmail = QStringLiteral("second@brelvix.test");
const QString RewardsEmail = QStringLiteral("rewarded@brelvix.test");
const QString FirstPassword = QStringLiteral("Welcome2024");
const QString NewPassword = QStringLiteral("Changed99!");

QString pathOf(const ApiEndpoints::Endpoint &endpoint)
{
    return QString::fromUtf8(endpoint.path());
}

AuthHandler *session()
{
    return AuthHandler::getInstance();
}

} // namespace

class SignInTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registerNewEmailAccount();
    void signOutAndSignInWithIt();
    void resetItsPasswordAndSignInWithTheNewOne();
    void telephoneSignIn();
    void registrationThatSignsNobodyInLeadsToLogin();
    void registrationOnTheRewardsRoadLoadsTheRewards();
    void loginOnTheRewardsRoadLoadsTheRewardsOnce();
    void signInAtTheMinimumSize();
    void logStaysClean();
    void cleanupTestCase();

private:
    // Typing can move the button (a hint box appears or goes); the click waits for the frame
    // that lays the form out anew, or it lands where the button was.
    bool click(const char *objectName)
    {
        return waitForFrame() && m_driver->click(QString::fromLatin1(objectName));
    }
    bool waitForFrame()
    {
        QQuickWindow *window = m_driver->window();
        // The render thread's signal arrives queued and may still run after this returns.
        const auto drawn = std::make_shared<bool>(false);
        const QMetaObject::Connection connection =
            connect(window, &QQuickWindow::frameSwapped, this, [drawn] { *drawn = true; });
        window->update();
        const bool ok = m_driver->waitFor([drawn] { return *drawn; });
        disconnect(connection);
        return ok;
    }
    bool type(const char *objectName, const QString &text)
    {
        return m_driver->typeText(QString::fromLatin1(objectName), text);
    }
    bool shown(const char *objectName) const
    {
        return m_driver->read(QString::fromLatin1(objectName), "visible").toBool();
    }
    bool waitShown(const char *objectName)
    {
        return m_driver->waitFor([this, objectName] { return shown(objectName); });
    }
    [[nodiscard]] QString authPage() const
    {
        return m_driver->read(QStringLiteral("mainContent"), "authPage").toString();
    }
    [[nodiscard]] QJsonObject lastBody(const ApiEndpoints::Endpoint &endpoint) const
    {
        const QList<RecordedRequest> requests = m_driver->requestsTo(pathOf(endpoint));
        return requests.isEmpty() ? QJsonObject() : requests.last().json().object();
    }
    [[nodiscard]] int requestCount(const ApiEndpoints::Endpoint &endpoint) const
    {
        return int(m_driver->requestsTo(pathOf(endpoint)).size());
    }
    void signOut();
    void signInByEmail(const QString &email, const QString &password);
    void registerUpToThePasswordStep(const QString &email);
    [[nodiscard]] int section() const
    {
        return m_driver->read(QStringLiteral("mainContent"), "currentSection").toInt();
    }
    void showRewards();
    void verifyRewardsLoaded();

    std::unique_ptr<MessageCapture> m_log;
    std::unique_ptr<E2eDriver> m_driver;
};

void SignInTest::initTestCase()
{
    m_log = std::make_unique<MessageCapture>();
    m_driver = std::make_unique<E2eDriver>();
    // The start-up announcement would cover the form after each sign-in; this test has none.
    m_driver->backend().on(
        "GET", pathOf(ApiEndpoints::Announcement::List),
        FakeReply::success(QJsonObject{{"total", 0}, {"announcements", QJsonArray()}}));
    QVERIFY2(m_driver->start(), qPrintable(m_log->warnings().join('\n')));
    QVERIFY(m_driver->waitFor([this] { return shown("mainContent"); }));
    QVERIFY(m_driver->waitFor([this] {
        return !m_driver->read(QStringLiteral("startupLoadingOverlay"), "active").toBool();
    }));
    QVERIFY(!session()->isLoggedIn());
    QObject *mainView = m_driver->find(QStringLiteral("mainContent"));
    QVERIFY(QMetaObject::invokeMethod(mainView, "showLoginPage"));
    QVERIFY(waitShown("loginButton"));
}

void SignInTest::registerNewEmailAccount()
{
    QVERIFY(click("registerLinkButton"));
    QCOMPARE(authPage(), QStringLiteral("register"));
    QVERIFY(waitShown("sendCodeButton"));

    QVERIFY(type("emailField", QStringLiteral("  ") + NewEmail));
    QVERIFY(click("sendCodeButton"));
    QVERIFY(waitShown("codeField"));
    QCOMPARE(lastBody(ApiEndpoints::Common::SendCode),
             QJsonObject({{"email", NewEmail}, {"type", 1}}));

    QVERIFY(type("codeField", QStringLiteral("123456")));
    QVERIFY(click("verifyButton"));
    QVERIFY(waitShown("confirmPasswordField"));
    QCOMPARE(
        lastBody(ApiEndpoints::Common::CheckCode),
        QJsonObject({{"method", "email"}, {"account", NewEmail}, {"code", "123456"}, {"type", 1}}));

    QVERIFY(type("passwordField", FirstPassword));
    QVERIFY(type("confirmPasswordField", FirstPassword));

    QVERIFY(click("createButton"));
    QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
    QCOMPARE(session()->userEmail(), NewEmail);
    QVERIFY(m_driver->waitFor([this] { return authPage().isEmpty(); }));

    const QJsonObject registration = lastBody(ApiEndpoints::Auth::Register);
    QCOMPARE(registration.value("email").toString(), NewEmail);
    QCOMPARE(registration.value("password").toString(), FirstPassword);
    QCOMPARE(registration.value("code").toString(), QStringLiteral("123456"));
    QVERIFY(!registration.contains("invite")); // left empty, so left out

    // The page was left and reset: nothing typed waits in it for the next visit.
    QObject *registerView =
        m_driver->read(QStringLiteral("mainContent"), "registerView").value<QObject *>();
    QVERIFY(registerView);
    QCOMPARE(registerView->property("pendingEmail").toString(), QString());
    QCOMPARE(int(session()->registrationState()), 0);
}

void SignInTest::signOut()
{
    session()->logout();
    QVERIFY(m_driver->waitFor([this] { return authPage() == QLatin1String("login"); }));
    QVERIFY(waitShown("loginButton"));
    QCOMPARE(m_driver->read(QStringLiteral("emailField"), "text").toString(), QString());
    QCOMPARE(m_driver->read(QStringLiteral("passwordField"), "text").toString(), QString());
}

void SignInTest::signInByEmail(const QString &email, const QString &password)
{
    QVERIFY(type("emailField", email));
    QVERIFY(type("passwordField", password));
    QVERIFY(click("loginButton"));
}

// From the login page to a filled password step, each step typed into as it comes up.
void SignInTest::registerUpToThePasswordStep(const QString &email)
{
    QVERIFY(click("registerLinkButton"));
    QVERIFY(waitShown("sendCodeButton"));
    QVERIFY(type("emailField", email));
    QVERIFY(click("sendCodeButton"));
    QVERIFY(waitShown("codeField"));
    QVERIFY(m_driver->read(QStringLiteral("codeField"), "activeFocus").toBool());
    QVERIFY(type("codeField", QStringLiteral("123456")));
    QVERIFY(click("verifyButton"));
    QVERIFY(waitShown("confirmPasswordField"));
    QVERIFY(m_driver->read(QStringLiteral("passwordField"), "activeFocus").toBool());
    QVERIFY(type("passwordField", FirstPassword));
    QVERIFY(type("confirmPasswordField", FirstPassword));
}

void SignInTest::signOutAndSignInWithIt()
{
    signOut();
    signInByEmail(NewEmail, FirstPassword);
    QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
    QVERIFY(m_driver->waitFor([this] { return authPage().isEmpty(); }));

    const QList<RecordedRequest> logins = m_driver->requestsTo(pathOf(ApiEndpoints::Auth::Login));
    QVERIFY(!logins.isEmpty());
    QCOMPARE(
        logins.last().json().object(),
        QJsonObject({{"email", NewEmail}, {"identifier", NewEmail}, {"password", FirstPassword}}));
    QCOMPARE(logins.last().header("Login-Type"), QByteArray("email"));
}

void SignInTest::resetItsPasswordAndSignInWithTheNewOne()
{
    signOut();
    QVERIFY(click("forgotPasswordArea"));
    QCOMPARE(authPage(), QStringLiteral("reset"));
    QVERIFY(waitShown("sendCodeButton"));

    QVERIFY(type("emailField", NewEmail));
    QVERIFY(click("sendCodeButton"));
    QVERIFY(waitShown("codeField"));
    QCOMPARE(lastBody(ApiEndpoints::Common::SendCode),
             QJsonObject({{"email", NewEmail}, {"type", 2}}));

    QVERIFY(type("codeField", QStringLiteral("123456")));
    QVERIFY(click("verifyButton"));
    QVERIFY(waitShown("confirmPasswordField"));

    QVERIFY(type("passwordField", NewPassword));
    QVERIFY(type("confirmPasswordField", NewPassword));
    QVERIFY(click("resetButton"));
    QVERIFY(waitShown("successText"));
    QVERIFY(!session()->isLoggedIn()); // a reset signs nobody in
    QCOMPARE(lastBody(ApiEndpoints::Auth::ResetPassword),
             QJsonObject({{"email", NewEmail},
                          {"identifier", NewEmail},
                          {"password", NewPassword},
                          {"code", "123456"}}));
    // The new password does not linger in the finished form.
    QObject *resetView =
        m_driver->read(QStringLiteral("mainContent"), "resetPasswordView").value<QObject *>();
    QVERIFY(resetView);
    QCOMPARE(resetView->findChild<QObject *>(QStringLiteral("passwordField"))
                 ->property("text")
                 .toString(),
             QString());

    QVERIFY(click("loginLinkButton"));
    QVERIFY(m_driver->waitFor([this] { return authPage() == QLatin1String("login"); }));
    QVERIFY(waitShown("loginButton"));

    signInByEmail(NewEmail, FirstPassword);
    QVERIFY(waitShown("errorText")); // the old password is gone
    QVERIFY(!session()->isLoggedIn());
    m_driver->find(QStringLiteral("passwordField"))->setProperty("text", QString());
    QVERIFY(type("passwordField", NewPassword));
    QVERIFY(!shown("errorText"));
    QVERIFY(click("loginButton"));
    QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
    QCOMPARE(session()->userEmail(), NewEmail);
}

void SignInTest::telephoneSignIn()
{
    signOut();
    QVERIFY(click("switchLoginMethodButton"));
    QVERIFY(waitShown("phoneField"));
    QVERIFY(type("phoneField", DemoData::Telephone));
    QVERIFY(type("passwordField", DemoData::Password));
    QVERIFY(click("loginButton"));
    QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
    QCOMPARE(session()->userEmail(), QStringLiteral("+86 ") + DemoData::Telephone);

    // The number goes out without its prefix, through the code sign-in with an empty code.
    const QList<RecordedRequest> logins =
        m_driver->requestsTo(pathOf(ApiEndpoints::Auth::LoginTelephone));
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.last().json().object(),
             QJsonObject({{"telephone", DemoData::Telephone},
                          {"telephone_area_code", "86"},
                          {"identifier", DemoData::Telephone},
                          {"telephone_code", ""},
                          {"password", DemoData::Password}}));
    QCOMPARE(logins.last().header("Login-Type"), QByteArray("mobile"));
}

void SignInTest::registrationThatSignsNobodyInLeadsToLogin()
{
    signOut();
    registerUpToThePasswordStep(SecondEmail);

    // The account exists, but the answer carries no session.
    m_driver->backend().enqueue("POST", pathOf(ApiEndpoints::Auth::Register),
                                FakeReply::success(QJsonObject{}));
    QVERIFY(click("createButton"));
    QVERIFY(m_driver->waitFor([this] { return authPage() == QLatin1String("login"); }));
    QVERIFY(waitShown("loginButton"));
    QVERIFY(!session()->isLoggedIn());
    QCOMPARE(m_driver->read(QStringLiteral("emailField"), "text").toString(), SecondEmail);
    QCOMPARE(m_driver->read(QStringLiteral("passwordField"), "text").toString(), QString());
    QVERIFY(m_driver->read(QStringLiteral("passwordField"), "activeFocus").toBool());
    QVERIFY(!shown("errorText"));
}

void SignInTest::showRewards()
{
    QVERIFY(click("menuButton"));
    QVERIFY(click("rewardButton"));
    QVERIFY(m_driver->waitFor([this] { return section() == 3 && authPage().isEmpty(); }));
}

// The rewards page shows what the backend holds: the plan to redeem and the invite code.
void SignInTest::verifyRewardsLoaded()
{
    QObject *rewardPage =
        m_driver->read(QStringLiteral("mainContent"), "rewardPage").value<QObject *>();
    QVERIFY(rewardPage);
    QVERIFY(rewardPage->property("active").toBool());
    QVERIFY2(m_driver->waitFor(
                 [rewardPage] { return rewardPage->property("rewardStorePlanReady").toBool(); }),
             "the plans never came to the rewards page");
    // The page takes input once all it loads has come, which on a busy machine may be after the
    // plans.
    QVERIFY2(m_driver->waitFor([this] {
        return shown("redeemButton")
            && m_driver->read(QStringLiteral("redeemButton"), "enabled").toBool();
    }),
             "the redeem button never became usable");
    QVERIFY(!session()->userReferCode().isEmpty());
    QVERIFY(m_driver->waitFor([this] {
        return m_driver->read(QStringLiteral("inviteCodeText"), "text").toString()
            == session()->userReferCode();
    }));
    QVERIFY(m_driver->read(QStringLiteral("inviteActionButton"), "enabled").toBool());
}

// Signed out on Rewards, Redeem leads to the login and from there to a new account: the program
// comes back to Rewards and loads it as the page's first showing after the sign-in, once.
void SignInTest::registrationOnTheRewardsRoadLoadsTheRewards()
{
    signOut();
    showRewards();
    QVERIFY(click("redeemButton"));
    QVERIFY(m_driver->waitFor([this] { return authPage() == QLatin1String("login"); }));
    registerUpToThePasswordStep(RewardsEmail);
    const int userInfoBefore = requestCount(ApiEndpoints::User::Info);
    const int plansBefore = requestCount(ApiEndpoints::Subscribe::List);

    QVERIFY(click("createButton"));
    QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
    QVERIFY(m_driver->waitFor([this] { return authPage().isEmpty(); }));
    QCOMPARE(section(), 3);
    verifyRewardsLoaded();
    QCOMPARE(requestCount(ApiEndpoints::User::Info), userInfoBefore + 1);
    QCOMPARE(requestCount(ApiEndpoints::Subscribe::List), plansBefore + 1);
}

// The same road with a login: Rewards is shown and loaded as the sign-in clears the form, then the
// login moves on to the connection page; Rewards opened again asks for nothing more.
void SignInTest::loginOnTheRewardsRoadLoadsTheRewardsOnce()
{
    signOut();
    showRewards();
    QVERIFY(click("redeemButton"));
    QVERIFY(m_driver->waitFor([this] { return authPage() == QLatin1String("login"); }));
    const int userInfoBefore = requestCount(ApiEndpoints::User::Info);
    const int plansBefore = requestCount(ApiEndpoints::Subscribe::List);

    signInByEmail(RewardsEmail, FirstPassword);
    QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
    QVERIFY(m_driver->waitFor([this] { return authPage().isEmpty() && section() == 0; }));
    showRewards();
    verifyRewardsLoaded();
    QCOMPARE(requestCount(ApiEndpoints::User::Info), userInfoBefore + 1);
    QCOMPARE(requestCount(ApiEndpoints::Subscribe::List), plansBefore + 1);
}

void SignInTest::signInAtTheMinimumSize()
{
    signOut();
    QQuickWindow *window = m_driver->window();
    const QSize defaultSize = window->size();
    window->resize(window->minimumSize());
    QVERIFY(m_driver->waitFor([window] { return window->size() == window->minimumSize(); }));
    QCOMPARE(window->minimumSize(), QSize(360, 560));

    signInByEmail(DemoData::Email, QStringLiteral("wrong-password"));
    QVERIFY(waitShown("errorText"));
    QVERIFY(!session()->isLoggedIn());
    // The failure pushed the rest of the form below the fold: it is scrolled to, not cut off.
    QVERIFY(!m_driver->read(QStringLiteral("authScroller"), "atYEnd").toBool());
    QVERIFY(m_driver->scrollTo(QStringLiteral("registerLinkButton")));

    m_driver->find(QStringLiteral("passwordField"))->setProperty("text", QString());
    QVERIFY(type("passwordField", DemoData::Password));
    QVERIFY(m_driver->scrollTo(QStringLiteral("loginButton")));
    QVERIFY(click("loginButton"));
    QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
    QCOMPARE(session()->userEmail(), DemoData::Email);

    window->resize(defaultSize);
    QVERIFY(m_driver->waitFor([window, defaultSize] { return window->size() == defaultSize; }));
}

void SignInTest::logStaysClean()
{
    for (const QString &secret :
         {FirstPassword, NewPassword, DemoData::Password, QStringLiteral("123456")})
        QVERIFY2(m_log->containing(secret).isEmpty(),
                 qPrintable(m_log->containing(secret).join('\n')));
}

void SignInTest::cleanupTestCase()
{
    m_driver.reset();
    m_log.reset();
}

BRELVIX_TEST_GUI_MAIN(SignInTest)

#include "tst_signin.moc"
