/*
 * Tests a gate that lets one operation run at a time. tryStart() hands out a ticket, or nothing
 * while another operation runs. The operation ends when a ticket is told so, when its last copy is
 * destroyed, when the gate drops it, or when the session it began in is over. The gate then emits
 * ended with the reason, which the tests count through QSignalSpy. runToEnd() starts an operation,
 * waits for its ending and returns true for a success.
 */
#include "operationGate.h"
using namespace Qt::StringLiterals;
#include "testMain.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Ending = OperationGate::Ending;

class TestOperationGate : public QObject
{
    Q_OBJECT

private slots:
    void oneTicketAtATime();
    void everyPathReleasesTheGate_data();
    void everyPathReleasesTheGate();
    void ticketKnowsItsSession();
    void droppingTheRunningOneFreesTheGateAtOnce();
    void runToEndWaitsForTheEnding_data();
    void runToEndWaitsForTheEnding();
    void runToEndOfARefusedStart();
};

void TestOperationGate::oneTicketAtATime()
{
    OperationGate gate(u"test operation"_s);
    QSignalSpy busy(&gate, &OperationGate::busyChanged);
    std::optional<OperationGate::Ticket> first = gate.tryStart();
    QVERIFY(first);
    QVERIFY(gate.isBusy());

    QVERIFY(!gate.tryStart());
    first->end(Ending::Succeeded);
    QVERIFY(!gate.isBusy());
    // One change to busy and one back to free: the refused start in between must not emit.
    QCOMPARE(busy.count(), 2);
    // Nobody keeps this ticket, so it is destroyed at the end of the check and its operation ends
    // as dropped.
    QVERIFY(gate.tryStart());
}

// How an operation's life can end: each one frees the gate exactly once. A row gives the endings
// its ticket is told, in order; none means the callback that holds the ticket is dropped unrun.
void TestOperationGate::everyPathReleasesTheGate_data()
{
    QTest::addColumn<QList<Ending>>("endings");
    QTest::addColumn<Ending>("expected");
    QTest::newRow("succeeded") << QList<Ending>{Ending::Succeeded} << Ending::Succeeded;
    QTest::newRow("failed") << QList<Ending>{Ending::Failed} << Ending::Failed;
    QTest::newRow("callback dropped unrun") << QList<Ending>{} << Ending::Dropped;
    // Tickets may be told more than one ending. Failed is reported, and the Succeeded after it
    // must change nothing.
    QTest::newRow("ended twice: the first counts")
        << QList<Ending>{Ending::Failed, Ending::Succeeded} << Ending::Failed;
}

void TestOperationGate::everyPathReleasesTheGate()
{
    QFETCH(QList<Ending>, endings);
    QFETCH(Ending, expected);
    OperationGate gate(u"test operation"_s);
    QSignalSpy ended(&gate, &OperationGate::ended);
    {
        // The block bounds the ticket's life: this copy and the one inside the callback are both
        // gone at the closing brace, before the checks. Dereferencing without a test is fine here
        // because a new gate has nothing running.
        const OperationGate::Ticket ticket = *gate.tryStart();
        std::function<void()> callback = [ticket] {
        };
        for (const Ending ending : std::as_const(endings))
            ticket.end(ending);
        // A copy still alive keeps the operation running.
        if (endings.isEmpty())
            QVERIFY(gate.isBusy());
    }
    QVERIFY(!gate.isBusy());
    // Holds for each row: if the ticket was told an ending, destroying its copies must not add a
    // second one.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().value<Ending>(), expected);
}

void TestOperationGate::ticketKnowsItsSession()
{
    OperationGate gate(u"test operation"_s);
    QSignalSpy ended(&gate, &OperationGate::ended);
    const OperationGate::Ticket ticket = *gate.tryStart();
    QVERIFY(ticket.sessionIsCurrent());
    // Asking while the session is still current ends nothing, so the gate stays busy.
    QVERIFY(!ticket.droppedAfterSessionChange());
    QVERIFY(gate.isBusy());
    SessionStamp::advance(SessionStamp::Change::SignedOut);
    QVERIFY(!ticket.sessionIsCurrent());
    // True tells the holder to stop, and by then the operation has ended as Dropped: the gate is
    // free without a call of end().
    QVERIFY(ticket.droppedAfterSessionChange());
    QVERIFY(!gate.isBusy());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().value<Ending>(), Ending::Dropped);
}

void TestOperationGate::droppingTheRunningOneFreesTheGateAtOnce()
{
    OperationGate gate(u"test operation"_s);
    QSignalSpy ended(&gate, &OperationGate::ended);
    gate.dropRunning(); // nothing runs: nothing ends
    QCOMPARE(ended.count(), 0);

    // This ticket stays in scope to the end of the test, so the gate cannot have been freed by its
    // destruction; dropRunning() must do it.
    const OperationGate::Ticket first = *gate.tryStart();
    gate.dropRunning();
    QVERIFY(!gate.isBusy());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().value<Ending>(), Ending::Dropped);

    // The next one runs; the dropped one's late end counts for nothing.
    const OperationGate::Ticket second = *gate.tryStart();
    // Comes while the second operation runs. If the gate did not tell tickets apart, this would
    // end the second one as succeeded.
    first.end(Ending::Succeeded);
    QVERIFY(gate.isBusy());
    QCOMPARE(ended.count(), 1);
    second.end(Ending::Failed);
    QCOMPARE(ended.count(), 2);
    QCOMPARE(ended.last().first().value<Ending>(), Ending::Failed);
}

// The operation answers from the main loop, as a request does.
void TestOperationGate::runToEndWaitsForTheEnding_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("answeredAtOnce");
    QTest::addColumn<bool>("expected");
    QTest::newRow("succeeded later") << Ending::Succeeded << false << true;
    QTest::newRow("failed later") << Ending::Failed << false << false;
    // The bool does not tell a drop from a failure: both give false.
    QTest::newRow("dropped later") << Ending::Dropped << false << false;
    // The ending comes before the start function has returned. If runToEnd() began to listen only
    // afterwards, it would miss it and keep waiting.
    QTest::newRow("succeeded inside the start") << Ending::Succeeded << true << true;
    QTest::newRow("failed inside the start") << Ending::Failed << true << false;
}

void TestOperationGate::runToEndWaitsForTheEnding()
{
    QFETCH(Ending, ending);
    QFETCH(bool, answeredAtOnce);
    QFETCH(bool, expected);
    OperationGate gate(u"test operation"_s);
    bool reported = false;
    const bool result = runToEnd(gate, [&] {
        const OperationGate::Ticket ticket = *gate.tryStart();
        // Holds its own copy of the ticket. With the timer, the start function returns first and
        // its local ticket goes, so this copy is what keeps the operation running until the
        // answer.
        const auto answer = [&reported, ticket, ending] {
            reported = true;
            ticket.end(ending);
        };
        if (answeredAtOnce)
            answer();
        else
            QTimer::singleShot(10, &gate, answer);
    });
    // Proves the wait: in the "later" rows the flag is set by the timer, so a runToEnd() that
    // returned early would leave it false.
    QVERIFY(reported);
    QCOMPARE(result, expected);
    QVERIFY(!gate.isBusy());
}

void TestOperationGate::runToEndOfARefusedStart()
{
    OperationGate gate(u"test operation"_s);
    const std::optional<OperationGate::Ticket> running = gate.tryStart();
    bool asked = false;

    // The waiting operation's ending must not be taken for the refused one's.
    QTimer::singleShot(0, &gate, [&running] { running->end(Ending::Succeeded); });
    // The start gets no ticket, so the answer must be false and come without waiting. The timer
    // above fires as soon as an event loop runs, so after a wait the gate would already be free at
    // the isBusy() check below.
    QVERIFY(!runToEnd(gate, [&] {
        asked = true;
        QVERIFY(!gate.tryStart());
    }));
    QVERIFY(asked);
    QVERIFY(gate.isBusy());
    // Nor a start that took no ticket (its input was refused before any request).
    running->end(Ending::Succeeded);
    // Now the gate is free, but the start function never asks for a ticket. No ending will come,
    // so waiting for one would hang.
    QVERIFY(!runToEnd(gate, [] {}));
}

BRELVIX_TEST_MAIN(TestOperationGate)
#include "tst_operationGate.moc"
