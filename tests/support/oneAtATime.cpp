#include "oneAtATime.h"

#include <QTest>

namespace {

constexpr int TimeoutMs = 5000;

// Starts the operation while another waits: nothing goes out at once and nothing is reported.
void startAgainWhileWaiting(const GatedOperation &operation)
{
    const int requests = operation.requests();
    const int outcomes = operation.outcomes();
    (operation.startAgain ? operation.startAgain : operation.start)();
    QCOMPARE(operation.outcomes(), outcomes);
    QCOMPARE(operation.requests(), requests);
}

// Waits for the outcome; by then a request of a start that was not refused has arrived too.
void waitForTheEnd(const GatedOperation &operation, int requests, int outcomes)
{
    QVERIFY2(QTest::qWaitFor([&] { return operation.outcomes() >= outcomes; }, TimeoutMs),
             "no outcome was reported");
    QCOMPARE(operation.outcomes(), outcomes);
    QCOMPARE(operation.requests(), requests);
}

} // namespace

void expectOneAtATime(const GatedOperation &operation)
{
    const int requests = operation.requests();
    const int outcomes = operation.outcomes();
    operation.start();
    startAgainWhileWaiting(operation);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QTest::qWaitFor([&] { return operation.requests() > requests; }, TimeoutMs),
             "the request never reached the backend");
    QVERIFY2(operation.outcomes() == outcomes, "answered before it could be started again");
    startAgainWhileWaiting(operation);
    if (QTest::currentTestFailed())
        return;
    waitForTheEnd(operation, requests + 1, outcomes + 1);
    if (QTest::currentTestFailed())
        return;

    // Whatever ended it freed the way for the next one.
    operation.start();
    QVERIFY2(QTest::qWaitFor([&] { return operation.requests() > requests + 1; }, TimeoutMs),
             "the next start was refused");
    waitForTheEnd(operation, requests + 2, outcomes + 2);
}
