/*
 * Judges a redirect from its two addresses and status, without touching the request. decide() sets
 * the verb change and origin change first, then the first matching rule fills refusal, which
 * otherwise stays untouched. carriedToAnotherOrigin() picks headers by allow-list.
 */
#include "redirectRule.h"

using namespace Qt::Literals::StringLiterals;

namespace RedirectRule {

namespace {

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == "https"_L1 ? 443 : 80);
}

bool isWebScheme(const QString &scheme)
{
    return scheme == "http"_L1 || scheme == "https"_L1;
}

} // namespace

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
}

Decision decide(const QUrl &current, const QUrl &target, int status, bool carriesCredentials,
                bool carriesBody)
{
    Decision decision;
    decision.becomesGet = status == 301 || status == 302 || status == 303;
    decision.leavesOrigin = !sameOrigin(current, target);
    // A relative target has no scheme and is refused here, so resolve it beforehand.
    if (!isWebScheme(target.scheme()))
        decision.refusal = u"Redirect to an address other than http or https refused"_s;
    else if (current.scheme() == "https"_L1 && target.scheme() != "https"_L1)
        decision.refusal = u"Redirect to an insecure address refused"_s;
    else if (decision.leavesOrigin && (carriesCredentials || carriesBody))
        decision.refusal = u"Redirect to another server refused"_s;
    return decision;
}

bool carriedToAnotherOrigin(const QByteArray &headerName)
{
    for (const char *safe : {"User-Agent", "Accept", "Accept-Language"}) {
        if (headerName.compare(safe, Qt::CaseInsensitive) == 0)
            return true;
    }
    // Unlisted names, Authorization and Cookie included, yield false.
    return false;
}

} // namespace RedirectRule
