/*
 * Shortens a string to a limit counted in UTF-16 units.
 */
#include "textCut.h"

QString cutText(const QString &text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    // Past here end is at least 1, so at(end - 1) is in range.
    if (maxLength <= 0)
        return {};
    qsizetype end = maxLength;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}
