#pragma once

#include "authHandler.h"
#include "fakeBackend.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTest>
#include <QThread>

// Puts the process's account session into a known state through the fake backend's sign-in.
namespace SignedInSession {

inline const QString LoginPath = QStringLiteral("/v1/auth/login");
inline const QString Password = QStringLiteral("s3cret-pw");

inline FakeReply loginAnswer(const QString &token)
{
    return FakeReply::success(QJsonObject{{QStringLiteral("token"), token}});
}

// Signs in as account with token, first ending any session; the login request stays recorded.
inline bool signIn(FakeBackend &backend, const QString &account, const QString &token)
{
    AuthHandler *auth = AuthHandler::getInstance();
    if (auth->isLoggedIn())
        auth->logout();
    backend.enqueue("POST", LoginPath, loginAnswer(token));
    return auth->login(account, Password) && auth->authToken() == token;
}

// Answers the session's renewals (its sign-in again with the saved password) with reply, and
// records for each the depth of event loops running as it arrived. The tests wait with QTRY_,
// which runs no loop of its own: a depth above 0 means a handler waited for the renewal in a
// nested loop. When signOutMeanwhile, the user signs out while the renewal waits.
inline void answerRenewals(FakeBackend &backend, const FakeReply &reply, QList<int> &depths,
                           bool signOutMeanwhile = false)
{
    backend.on("POST", LoginPath, [reply, &depths, signOutMeanwhile](const RecordedRequest &) {
        depths.append(QThread::currentThread()->loopLevel());
        if (signOutMeanwhile)
            AuthHandler::getInstance()->logout();
        return reply;
    });
}

} // namespace SignedInSession
