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
}

int HandledAnswers::inFlight() const
{
    int running = 0;
    // The manager is the parent of the replies it makes until they are deleted.
    for (const QNetworkReply *reply : m_manager->findChildren<QNetworkReply *>())
        running += reply->isFinished() ? 0 : 1;
    return running;
}

bool HandledAnswers::waitFor(int count, const QString &path, int timeoutMs)
{
    return QTest::qWaitFor([&] { return (path.isEmpty() ? m_total : to(path)) >= count; },
                           timeoutMs);
}

void HandledAnswers::record(QNetworkReply *reply)
{
    ++m_total;
    ++m_byPath[reply->url().path()];
}

bool waitPastDelay(int delayMs)
{
    bool passed = false;
    QObject fence;
    QTimer::singleShot(delayMs, Qt::PreciseTimer, &fence, [&passed] { passed = true; });
    return QTest::qWaitFor([&passed] { return passed; }, delayMs + 10000);
}
