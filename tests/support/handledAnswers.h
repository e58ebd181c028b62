#pragma once

#include "answerWait.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Counts the replies an access manager has finished, by path, of those sent since the count
// began. The manager hears of a reply before the client's own handlers, which run in the same
// emission, so once a count is reached the client has handled that answer too: a test waits for
// the late answer this way before it asserts that nothing followed. Requests made on an access
// manager of their own (fresh connections while routes recover) are not seen.
class HandledAnswers : public QObject
{
    Q_OBJECT

public:
    // The shared manager of the direct instance, which the backend clients use.
    HandledAnswers();
    explicit HandledAnswers(QNetworkAccessManager *manager);

    [[nodiscard]] int total() const { return m_total; }
    [[nodiscard]] int to(const QString &path) const { return m_byPath.value(path); }
    // Replies sent since this count began and not finished yet. A client call that starts a
    // request has made its reply by the time it returns, so this tells at once whether one
    // went out.
    [[nodiscard]] int inFlight() const;
    // Runs the event loop until count answers to path (any path when empty) were handled.
    bool waitFor(int count, const QString &path = QString(), int timeoutMs = AnswerWaitMs);

private:
    void record(QNetworkReply *reply);
    [[nodiscard]] QList<QNetworkReply *> runningReplies() const;

    QPointer<QNetworkAccessManager> m_manager;
    QList<QPointer<QNetworkReply>> m_earlier; // still running when the count began
    QHash<QString, int> m_byPath;
    int m_total = 0;
};

// Requests of the backend clients' request handler not answered and handled yet, those on
// managers of their own (fresh connections while a tunnel runs or routes recover) included: none
// means every answer the program waited for has been handled.
int requestsOnTheirWay();

// Runs the event loop until a precise timer of delayMs, started now, has fired. Precise timers
// fire in the order they fall due, so one of the same delay started earlier (a cancelled retry,
// say) has fired or been dropped by then.
bool waitPastDelay(int delayMs);

// Runs the event loop until every call queued on this thread so far (a queued connection, a
// zero-delay single shot) has run: a call queued after them runs after them. A test asserts that
// nothing followed once the turn in which a report would come has passed.
bool waitForQueuedCalls();
