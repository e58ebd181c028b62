#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// What a request does with a redirect answer, decided from the addresses, the status and what the
// request carries alone, so that every request follows the same rule.
namespace RedirectRule {

struct Decision
{
    // Why the redirect is not followed; empty when it is.
    QString refusal;
    // 301, 302 and 303 fetch the target with GET and without the body; 307 and 308 repeat the
    // request as it was.
    bool becomesGet = false;
    // The target is another origin: the first server's cookies stay behind.
    bool leavesOrigin = false;

    [[nodiscard]] bool follows() const { return refusal.isEmpty(); }
};

// Scheme, host and port (the scheme's default when none is written) are the same.
[[nodiscard]] bool sameOrigin(const QUrl &a, const QUrl &b);

// A redirect from current to target (already resolved) with one of the statuses 301, 302, 303,
// 307 and 308 is followed only to an http or https address, never from https to http, and to
// another origin only by a request that carries neither credentials nor a body (as it was sent,
// before a 301, 302 or 303 drops the body).
[[nodiscard]] Decision decide(const QUrl &current, const QUrl &target, int status,
                              bool carriesCredentials, bool carriesBody);

// Whether a caller's header goes along to another origin: only those that describe the program
// and what it reads (User-Agent, Accept, Accept-Language). Any other may name the user or mean
// something only to the first server (a token under a name of its own, the user's address).
[[nodiscard]] bool carriedToAnotherOrigin(const QByteArray &headerName);

} // namespace RedirectRule
