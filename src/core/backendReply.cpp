/*
 * Recognises a refused sign-in by its wording and bounds how much backend text is shown.
 */
#include "backendReply.h"

#include "textCut.h"

namespace BackendReply {

bool looksLikeAuthFailureMessage(const QString &msg)
{
    if (msg.isEmpty())
        return false;
    const QString lower = msg.toLower();
    // The Chinese phrases have no letter case, so they are looked up in msg as it came.
    return lower.contains(QLatin1StringView("invalid access"))
        || lower.contains(QLatin1StringView("unauthorized"))
        || lower.contains(QLatin1StringView("login")) || msg.contains(QStringLiteral("请先登录"))
        || msg.contains(QStringLiteral("请先登陆"));
}

QString shownMessage(const QString &msg)
{
    if (msg.size() <= MaxShownMessageLength)
        return msg;
    return cutText(msg, MaxShownMessageLength) + QChar(u'\u2026');
}

} // namespace BackendReply
