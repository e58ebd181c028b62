#pragma once

#include "authHandler.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "signedInSession.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

// A backend client's request whose session the backend refuses, renewed from the main loop.
namespace RefusedSession {

// One row of a client's table.
struct Case
{
    QByteArray method;
    QString path;
    // The backend's answer to the token the session held, and to the renewed one.
    FakeReply refusal;
    FakeReply accepted;
    // The user signs out while the renewal waits.
    bool signOutMeanwhile = false;
    // Requests to path in all: 2 when the client asks again with the renewed token.
    int sent = 1;
    // What the client reports, as its outcomes() lists it.
    QStringList reported;
};

// The client as the test drives it.
struct Client
{
    // Starts the operation as the screens do; never waits.
    std::function<void()> start;
    // What it has reported so far, in order.
    std::function<QStringList()> outcomes;
    // It has ended what it started (its busy flag is down); always, when not given.
    std::function<bool()> idle;
};

// Serves path with the case's refusal unless the request carries renewedToken, answers the
// session's renewal with renewedToken, starts the operation and checks: the renewal was asked
// once and answered while no handler waited in a loop of its own (the test's wait runs none), the
// requests to path (the last one carrying the renewed token when it was asked again), what was
// reported, and that the session ended only by the sign-out.
inline void expectRenewalFromTheMainLoop(FakeBackend &backend, const Case &row,
                                         const Client &client,
                                         const QString &renewedToken = QStringLiteral("tok-2"))
{
    const QByteArray firstToken = AuthHandler::getInstance()->authToken().toUtf8();
    backend.on(row.method, row.path,
               [row, renewed = renewedToken.toUtf8()](const RecordedRequest &r) {
                   return r.header("Authorization") == renewed ? row.accepted : row.refusal;
               });
    // The depth of event loops running as each renewal arrived. The test waits with QTRY_, which
    // runs no loop of its own: a depth above 0 means a handler waited in a nested loop.
    const auto renewalDepths = std::make_shared<QList<int>>();
    backend.on("POST", SignedInSession::LoginPath,
               [renewalDepths, renewal = SignedInSession::loginAnswer(renewedToken),
                signOut = row.signOutMeanwhile](const RecordedRequest &) {
                   renewalDepths->append(QThread::currentThread()->loopLevel());
                   if (signOut)
                       AuthHandler::getInstance()->logout();
                   return renewal;
               });
    HandledAnswers answers;

    client.start();
    QTRY_COMPARE(answers.to(SignedInSession::LoginPath), 1);
    QTRY_VERIFY(answers.inFlight() == 0 && (!client.idle || client.idle())
                && client.outcomes().size() >= row.reported.size());

    QCOMPARE(*renewalDepths, QList<int>{0});
    QCOMPARE(client.outcomes(), row.reported);
    const QList<RecordedRequest> sent = backend.requestsTo(row.path);
    QCOMPARE(sent.size(), row.sent);
    QCOMPARE(sent.constLast().header("Authorization"),
             row.sent == 2 ? renewedToken.toUtf8() : firstToken);
    QCOMPARE(AuthHandler::getInstance()->isLoggedIn(), !row.signOutMeanwhile);
}

} // namespace RefusedSession

Q_DECLARE_METATYPE(RefusedSession::Case)
