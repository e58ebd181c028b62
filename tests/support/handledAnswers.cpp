/*
 * Tallies network replies as the manager's finished signal delivers them, and spins the event loop
 * until a tally or a marker event is reached. Replies already running at construction are
 * remembered, so that record() and inFlight() both pass over them. The free functions keep no
 * state between calls.
 */
#include "handledAnswers.h"

#include "network/networkHandler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

HandledAnswers::HandledAnswers()
    : HandledAnswers(NetworkHandler::getDirectInstance()->networkManager())
{ }

HandledAnswers::HandledAnswers(QNetworkAccessManager *manager) : m_manager(manager)
{
    connect(manager, &QNetworkAccessManager::finished, this, &HandledAnswers::record);
    // Guarded pointers turn null when their reply is deleted, so a later reply at the same address
    // is not taken for an earlier one.
    for (QNetworkReply *reply : runningReplies())
        m_earlier.append(reply);
}

QList<QNetworkReply *> HandledAnswers::runningReplies() const
{
    QList<QNetworkReply *> running;
    // The manager is the parent of the replies it makes until they are deleted.
    for (QNetworkReply *reply : m_manager->findChildren<QNetworkReply *>()) {
        if (!reply->isFinished())
            running.append(reply);
    }
    return running;
}

int HandledAnswers::inFlight() const
{
    int count = 0;
    for (QNetworkReply *reply : runningReplies())
        count += m_earlier.contains(reply) ? 0 : 1;
    return count;
}

bool HandledAnswers::waitFor(int count, const QString &path, int timeoutMs)
{
    // Tallies run from construction, not from this call, so a count already reached returns true
    // at once.
    return QTest::qWaitFor([&] { return (path.isEmpty() ? m_total : to(path)) >= count; },
                           timeoutMs);
}

void HandledAnswers::record(QNetworkReply *reply)
{
    if (m_earlier.contains(reply))
        return;
    ++m_total;
    ++m_byPath[reply->url().path()];
}

int requestsOnTheirWay()
{
    int count = 0;
    // Every manager, shared or of its own, is a child of the handler, and the parent of its
    // replies until they are deleted.
    for (const QNetworkReply *reply :
         NetworkHandler::getDirectInstance()->findChildren<QNetworkReply *>())
        count += reply->isFinished() ? 0 : 1;
    return count;
}

bool waitPastDelay(int delayMs)
{
    bool passed = false;
    QObject fence;
    // Should the wait time out, destroying fence drops the timer, so the lambda cannot write to
    // passed after it is gone.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, &fence, [&passed] { passed = true; });
    return QTest::qWaitFor([&passed] { return passed; }, delayMs + 10000);
}

bool waitForQueuedCalls()
{
    bool ran = false;
    QObject fence;
    QMetaObject::invokeMethod(
        &fence, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; }, 5000);
}
