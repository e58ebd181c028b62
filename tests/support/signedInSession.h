#pragma once

#include "authHandler.h"
#include "fakeBackend.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTest>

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

} // namespace SignedInSession
