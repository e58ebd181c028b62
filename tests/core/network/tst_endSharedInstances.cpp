#include "fakeBackend.h"
#include "handledAnswers.h"
#include "networkError.h"
#include "networkHandler.h"
#include "testMain.h"

#include <optional>

class TestEndSharedInstances : public QObject
{
    Q_OBJECT

private slots:
    void endedRequestsStayQuietAndLaterOnesFail();

private:
    FakeBackend m_backend;
};

// Ending the shared handlers drops the requests they carry without an answer, and a request made
// afterwards fails at once instead of waiting on a manager that is gone.
void TestEndSharedInstances::endedRequestsStayQuietAndLaterOnesFail()
{
    m_backend.on("GET", QStringLiteral("/held"), FakeReply::noAnswer());
    NetworkHandler *direct = NetworkHandler::getDirectInstance();
    NetworkHandler *proxy = NetworkHandler::getProxyInstance();
    // Long enough that the backend has the request before it would fail, on a loaded machine.
    constexpr int SilenceMs = 1000;
    int callbacks = 0;
    direct->request()
        .url(m_backend.url(QStringLiteral("/held")))
        .timeout(SilenceMs)
        .getAsync(
            nullptr, [&](const QJsonDocument &) { ++callbacks; },
            [&](const NetworkError &) { ++callbacks; });
    QVERIFY(m_backend.waitForRequests(1));

    NetworkHandler::endSharedInstances();
    QVERIFY(!direct->networkManager());
    QVERIFY(!proxy->networkManager());
    // Past the time-out the dropped request would have failed with.
    QVERIFY(waitPastDelay(3 * SilenceMs));
    QCOMPARE(callbacks, 0);

    std::optional<NetworkError> failure;
    direct->request()
        .url(m_backend.url(QStringLiteral("/later")))
        .getAsync(nullptr, {}, [&](const NetworkError &error) { failure = error; });
    QVERIFY(failure.has_value());
    QCOMPARE(failure->errorCode(), QNetworkReply::UnknownNetworkError);
    QCOMPARE(failure->message(), QStringLiteral("Network manager unavailable"));
    QCOMPARE(m_backend.requests().size(), 1);
}

BRELVIX_TEST_MAIN(TestEndSharedInstances)
#include "tst_endSharedInstances.moc"
