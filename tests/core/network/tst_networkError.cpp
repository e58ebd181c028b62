/*
 * Checks how a failed request becomes a NetworkError: the text it carries, the text meant for the
 * user, and the class it falls into. Most tests register an answer on a local fake backend, send a
 * real GET through NetworkHandler and inspect the exception it throws. The others build the error
 * directly, which allows pairs of status and error code that a server could hardly be made to
 * produce.
 */
#include "fakeBackend.h"
#include "networkError.h"
#include "networkHandler.h"
#include "testMain.h"

#include <QTcpServer>

class TestNetworkError : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row as well, so a route registered for one row cannot
    // answer the next.
    void init() { m_backend.reset(); }
    void classifiesFailedReplies_data();
    void classifiesFailedReplies();
    void refusedConnection();
    void emptyBodyMasksToken();
    void timedOutTransfer();
    void statusBoundaries_data();
    void statusBoundaries();
    void managerUnavailable();

private:
    // The default wait is far longer than a local answer takes, so a test that wants a timeout has
    // to pass a short one.
    NetworkError failureOf(const QUrl &url, int timeoutMs = 15000);
    FakeBackend m_backend;
};

// Sends a blocking GET and returns the NetworkError it throws. A request that succeeds leaves
// nothing to return, and qFatal then ends the whole test program, not just the row, so pass only
// addresses that must fail.
NetworkError TestNetworkError::failureOf(const QUrl &url, int timeoutMs)
{
    try {
        NetworkHandler::getDirectInstance()->request().url(url).timeout(timeoutMs).get();
    } catch (const NetworkError &error) {
        return error;
    }
    qFatal("request did not fail");
}

void TestNetworkError::classifiesFailedReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("userMessage");
    QTest::addColumn<bool>("auth");
    QTest::addColumn<bool>("server");

    const QString expired = QStringLiteral("Authentication expired, please log in again");
    const QString serverText = QStringLiteral("Server error, please try again later");
    // A body that is not the backend's JSON with a "msg" text reads as this one text.
    const QString unreadable = QStringLiteral("Unexpected answer from the server");
    // The message keeps the backend's own words while the user reads a fixed text: here "token
    // invalid" against the expired sign-in. Statuses 401, 403 and 5xx replace the user text this
    // way; for the 400 rows both texts are equal.
    QTest::newRow("401 with msg") << 401 << QByteArray(R"({"msg":"token invalid"})")
                                  << "token invalid" << expired << true << false;
    QTest::newRow("403 html") << 403 << QByteArray("<html>no</html>") << unreadable << expired
                              << true << false;
    QTest::newRow("502 text") << 502 << QByteArray("bad gateway") << unreadable << serverText
                              << false << true;
    // msg counts only as a non-empty JSON string. An empty one and the number 7 are treated as if
    // msg were absent, and 7 is not turned into text.
    QTest::newRow("400 empty msg")
        << 400 << QByteArray(R"({"msg":""})") << unreadable << unreadable << false << false;
    QTest::newRow("400 numeric msg")
        << 400 << QByteArray(R"({"msg":7})") << unreadable << unreadable << false << false;
    QTest::newRow("400 msg") << 400 << QByteArray(R"({"msg":"Order not found"})")
                             << "Order not found"
                             << "Order not found" << false << false;
    // Valid JSON, but with an array at the top, so there is no object to look msg up in.
    QTest::newRow("400 array") << 400 << QByteArray(R"(["msg"])") << unreadable << unreadable
                               << false << false;
    QTest::newRow("400 page of megabytes")
        << 400 << "<pre>" + QByteArray(7 * 1024 * 1024, 'x') + "</pre>" << unreadable << unreadable
        << false << false;
    QTest::newRow("500 utf8 msg") << 500 << QByteArray(R"({"msg":"服务器错误"})")
                                  << QStringLiteral("服务器错误") << serverText << false << true;

    // The interface shows a few hundred characters of the backend's text at most.
    const QString cut = QString(300, u'x') + u'\u2026';
    // Seven mebibytes of text shrink to 300 letters and an ellipsis, 301 units in all. The cut
    // applies to message() itself, so what() and the user text are short too.
    QTest::newRow("400 msg of megabytes")
        << 400 << R"({"msg":")" + QByteArray(7 * 1024 * 1024, 'x') + R"("})" << cut << cut << false
        << false;
    // This character takes two UTF-16 units. After 299 letters its first half would be unit 300,
    // so a plain cut at 300 would leave half a character; the expected text stops at 299 and then
    // adds the ellipsis.
    const QString emoji = QStringLiteral("\U0001F600");
    const QString cutBeforeEmoji = QString(299, u'a') + u'\u2026';
    QTest::newRow("400 msg cut before a character of two units")
        << 400 << (R"({"msg":")" + QString(299, u'a') + emoji.repeated(5) + R"("})").toUtf8()
        << cutBeforeEmoji << cutBeforeEmoji << false << false;
    // The limit is inclusive: 300 units pass whole, without an ellipsis.
    const QString exactly = QString(300, u'y');
    QTest::newRow("400 msg of exactly the most")
        << 400 << (R"({"msg":")" + exactly + R"("})").toUtf8() << exactly << exactly << false
        << false;
}

void TestNetworkError::classifiesFailedReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, userMessage);
    QFETCH(bool, auth);
    QFETCH(bool, server);

    m_backend.on("GET", QStringLiteral("/fail"), FakeReply::raw(body, status));
    const NetworkError error = failureOf(m_backend.url(QStringLiteral("/fail")));
    QCOMPARE(error.httpStatusCode(), status);
    QCOMPARE(error.message(), message);
    QCOMPARE(QString::fromUtf8(error.what()), message);
    QCOMPARE(error.userMessage(), userMessage);
    QCOMPARE(error.isAuthError(), auth);
    QCOMPARE(error.isServerError(), server);
    // An HTTP status proves that the server was reached and answered, so neither of these may hold
    // for any row.
    QVERIFY(!error.isConnectionError());
    QVERIFY(!error.isTimeoutError());
}

void TestNetworkError::refusedConnection()
{
    // Listening for a moment makes the system choose a free port. Once closed, nobody accepts
    // there, and the connection is refused at once instead of running into the timeout.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    const NetworkError error = failureOf(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    QCOMPARE(error.errorCode(), QNetworkReply::ConnectionRefusedError);
    // Zero stands for "no HTTP answer was received".
    QCOMPARE(error.httpStatusCode(), 0);
    QVERIFY(!error.message().isEmpty());
    QVERIFY(error.isConnectionError());
    QCOMPARE(error.userMessage(), QStringLiteral("Unable to connect to server"));
}

// Without a body the message is Qt's own text, which quotes the URL.
void TestNetworkError::emptyBodyMasksToken()
{
    m_backend.on("GET", QStringLiteral("/api/subscribe"), FakeReply::raw(QByteArray(), 404));
    QUrl url = m_backend.url(QStringLiteral("/api/subscribe"));
    url.setQuery(QStringLiteral("token=s3cr3t&flag=1"));

    const NetworkError error = failureOf(url);
    QCOMPARE(error.httpStatusCode(), 404);
    // Only the value of token is replaced; the path and the other parameter stay readable.
    QVERIFY2(error.message().contains(QStringLiteral("/api/subscribe?token=***&flag=1")),
             qPrintable(error.message()));
    QVERIFY(!error.message().contains(QStringLiteral("s3cr3t")));
}

void TestNetworkError::timedOutTransfer()
{
    m_backend.on("GET", QStringLiteral("/silent"), FakeReply::noAnswer());
    const NetworkError error = failureOf(m_backend.url(QStringLiteral("/silent")), 100);
    QVERIFY(error.isTimeoutError());
    QCOMPARE(error.httpStatusCode(), 0);
    QCOMPARE(error.userMessage(), QStringLiteral("Connection timed out"));
}

// Server errors run from 500 to 599 inclusive. 499 and 600 lie just outside, so their user text
// falls back to the message "m".
void TestNetworkError::statusBoundaries_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("code");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("userMessage");
    const QString serverText = QStringLiteral("Server error, please try again later");
    const QString expired = QStringLiteral("Authentication expired, please log in again");
    QTest::newRow("499") << 499 << QNetworkReply::NoError << false << "m";
    QTest::newRow("500") << 500 << QNetworkReply::NoError << true << serverText;
    QTest::newRow("599") << 599 << QNetworkReply::NoError << true << serverText;
    QTest::newRow("600") << 600 << QNetworkReply::NoError << false << "m";
    // The status outranks the code here: a cancelled request with 403 still reads as an expired
    // sign-in.
    QTest::newRow("403 cancelled")
        << 403 << QNetworkReply::OperationCanceledError << false << expired;
    // For the user text the timeout outranks the status, yet isServerError() still holds for the
    // 500.
    QTest::newRow("500 timeout") << 500 << QNetworkReply::TimeoutError << true
                                 << "Connection timed out";
}

void TestNetworkError::statusBoundaries()
{
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, code);
    QFETCH(bool, server);
    QFETCH(QString, userMessage);
    const NetworkError error(code, QStringLiteral("m"), status);
    QCOMPARE(error.isServerError(), server);
    QCOMPARE(error.userMessage(), userMessage);
}

void TestNetworkError::managerUnavailable()
{
    // An unknown network error without a status counts as a connection problem. The user gets the
    // general text, and message() keeps the exact cause.
    const NetworkError error(QNetworkReply::UnknownNetworkError,
                             QStringLiteral("Network manager unavailable"), 0);
    QVERIFY(error.isConnectionError());
    QCOMPARE(error.userMessage(), QStringLiteral("Unable to connect to server"));
    QCOMPARE(error.message(), QStringLiteral("Network manager unavailable"));
}

BRELVIX_TEST_MAIN(TestNetworkError)
#include "tst_networkError.moc"
