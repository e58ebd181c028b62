/*
 * Finds the first reason to refuse a regular expression, in two stages. re2SyntaxError lets
 * QRegularExpression reject malformed patterns, then a Re2Scanner walks the valid ones from left
 * to right looking for constructs that Qt accepts and RE2 does not. The scanner's methods share
 * one position: each handler starts on the character that opens its construct and leaves the
 * position behind what it consumed, or returns an error text that ends the scan. An empty string
 * means that nothing was found.
 */
#include "re2Syntax.h"

#include <QRegularExpression>

namespace {

constexpr int MaxRepeatCount = 1000;

bool isAsciiAlnum(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isOctalDigit(QChar c)
{
    return c >= u'0' && c <= u'7';
}

class Re2Scanner
{
public:
    explicit Re2Scanner(const QString &pattern) : m_pattern(pattern) { }

    // A repetition directly after another one is refused, so afterRepetition has to be cleared by
    // whatever else is consumed. In "a{2}{3}" the first operator ends at 4, and the second, found
    // there with the flag still set, gives an error at offset 4.
    QString firstError()
    {
        bool afterRepetition = false;
        while (m_pos < m_pattern.size()) {
            qsizetype end = 0;
            QString error = repetitionAt(m_pos, &end);
            if (!error.isEmpty())
                return error;
            if (end > m_pos) {
                if (afterRepetition)
                    return QStringLiteral("nested repetition operator at offset %1").arg(m_pos);
                m_pos = end;
                // The lazy mark belongs to the operator before it. Left in place, it would be read
                // as a second repetition and "a+?" would be refused like "a++".
                if (at(m_pos) == u'?') // non-greedy
                    ++m_pos;
                afterRepetition = true;
                continue;
            }
            afterRepetition = false;
            // "(?" must be caught at its parenthesis: if that were stepped over alone, the '?'
            // would count as a repetition on the next round.
            if (at(m_pos) == u'\\')
                error = escape(false);
            else if (at(m_pos) == u'[')
                error = characterClass();
            else if (at(m_pos) == u'(' && at(m_pos + 1) == u'?')
                error = groupOpening();
            else
                ++m_pos;
            if (!error.isEmpty())
                return error;
        }
        return {};
    }

private:
    // Yields a null character past the end, so callers can look ahead without checking the length
    // first.
    QChar at(qsizetype pos) const { return pos < m_pattern.size() ? m_pattern.at(pos) : QChar(); }

    // A repetition operator at pos sets *end past it; a brace that is no repetition is a literal.
    QString repetitionAt(qsizetype pos, qsizetype *end) const
    {
        *end = pos;
        const QChar c = at(pos);
        if (c == u'*' || c == u'+' || c == u'?') {
            *end = pos + 1;
            return {};
        }
        if (c != u'{')
            return {};
        // At least one digit must follow the brace, so "{,5}" stays a literal. The match is
        // anchored at pos, otherwise a later "{2}" would be taken for this brace.
        static const QRegularExpression counted(QStringLiteral("\\{(\\d+)(,(\\d*))?\\}"));
        const QRegularExpressionMatch match =
            counted.match(m_pattern, pos, QRegularExpression::NormalMatch,
                          QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch())
            return {};
        // Groups 1 and 3 are the lower and upper count; an absent one reads as 0 and passes.
        // "{2,1001}" is refused, "{1000}" is not. The length test comes first because toInt
        // returns 0 for a number that overflows.
        for (int group : {1, 3}) {
            if (match.captured(group).size() > 4 || match.captured(group).toInt() > MaxRepeatCount)
                return QStringLiteral("repeat count above %1 at offset %2")
                    .arg(MaxRepeatCount)
                    .arg(pos);
        }
        *end = match.capturedEnd();
        return {};
    }

    // Consumes one escape, with m_pos on the backslash at entry. inClass matters because \b, \B,
    // \A, \z and \Q are accepted outside brackets only.
    QString escape(bool inClass)
    {
        const qsizetype start = m_pos;
        const QChar c = at(m_pos + 1);
        m_pos += 2;
        if (c.isNull())
            return QStringLiteral("trailing backslash");
        // Escaped ASCII punctuation stands for itself. An escaped non-ASCII character falls
        // through to the error at the end.
        if (c.unicode() < 0x80 && !isAsciiAlnum(c))
            return {};
        // \1 to \7 are octal only when another octal digit follows: "\12" is a character, "\1"
        // alone a back-reference. At most three digits belong to the escape, so "\1234" leaves the
        // 4 as a literal.
        if (c == u'0' || (c >= u'1' && c <= u'7' && isOctalDigit(at(m_pos)))) {
            for (int digits = 0; digits < 2 && isOctalDigit(at(m_pos)); ++digits)
                ++m_pos;
            return {};
        }
        if (c >= u'1' && c <= u'9')
            return QStringLiteral("back-reference \\%1 at offset %2").arg(c).arg(start);
        if (QStringLiteral("afnrtvdDsSwW").contains(c))
            return {};
        if (QStringLiteral("bBAz").contains(c)) {
            if (inClass)
                return QStringLiteral("\\%1 inside a character class at offset %2")
                    .arg(c)
                    .arg(start);
            return {};
        }
        // Quoted text is skipped whole, since operators in it are literals: "\Qa++\E" holds no
        // nested repetition. Without "\E" the quote runs to the end of the pattern.
        if (c == u'Q' && !inClass) {
            const qsizetype close = m_pattern.indexOf(QStringLiteral("\\E"), m_pos);
            m_pos = close < 0 ? m_pattern.size() : close + 2;
            return {};
        }
        // The braces have to be consumed here, or the "{41}" of "\x{41}" would be scanned as a
        // repeat count. Without braces, \x takes two digits and \p or \P one letter.
        if (c == u'x' || c == u'p' || c == u'P') {
            if (at(m_pos) == u'{') {
                const qsizetype close = m_pattern.indexOf(u'}', m_pos);
                m_pos = close < 0 ? m_pattern.size() : close + 1;
            } else {
                m_pos += c == u'x' ? 2 : 1;
            }
            return {};
        }
        return QStringLiteral("unsupported escape \\%1 at offset %2").arg(c).arg(start);
    }

    QString characterClass()
    {
        ++m_pos;
        if (at(m_pos) == u'^')
            ++m_pos;
        if (at(m_pos) == u']') // a leading ']' is a literal
            ++m_pos;
        while (m_pos < m_pattern.size() && at(m_pos) != u']') {
            if (at(m_pos) == u'\\') {
                if (QString error = escape(true); !error.isEmpty())
                    return error;
            } else if (at(m_pos) == u'[' && at(m_pos + 1) == u':') {
                // The ']' of a named class such as "[:alpha:]" must not end the enclosing class.
                // With no ":]" ahead, the '[' is a plain character.
                const qsizetype close = m_pattern.indexOf(QStringLiteral(":]"), m_pos + 2);
                m_pos = close < 0 ? m_pos + 1 : close + 2;
            } else {
                ++m_pos;
            }
        }
        ++m_pos;
        return {};
    }

    // "(?:", "(?P<name>", "(?<name>" and flag groups of i, m, s, U are all RE2 knows after "(?".
    QString groupOpening()
    {
        const qsizetype start = m_pos;
        qsizetype pos = m_pos + 2;
        const QChar c = at(pos);
        if (c == u':') {
            m_pos = pos + 1;
            return {};
        }
        // "(?<=" and "(?<!" are look-behinds, not names; they match no branch here and reach the
        // error below, as do "(?P=" and "(?>".
        const bool named = (c == u'P' && at(pos + 1) == u'<')
            || (c == u'<' && at(pos + 1) != u'=' && at(pos + 1) != u'!');
        if (named) {
            m_pos = pos + (c == u'P' ? 2 : 1);
            return {};
        }
        while (QStringLiteral("imsU-").contains(at(pos)))
            ++pos;
        // At least one flag is required. For "(?i)" at offset 0, pos moves from 2 to 3, finds ')'
        // and scanning resumes at 4.
        if (pos > start + 2 && (at(pos) == u')' || at(pos) == u':')) {
            m_pos = pos + 1;
            return {};
        }
        return QStringLiteral("unsupported group syntax \"%1\" at offset %2")
            .arg(m_pattern.mid(start, 4))
            .arg(start);
    }

    // Held by reference, so the string must outlive the scanner.
    const QString &m_pattern;
    qsizetype m_pos = 0;
};

} // namespace

QString re2SyntaxError(const QString &pattern)
{
    // This has to run first: the scanner does not notice an unclosed group or a repetition with
    // nothing before it.
    const QRegularExpression expression(pattern);
    if (!expression.isValid())
        return QStringLiteral("%1 at offset %2")
            .arg(expression.errorString())
            .arg(expression.patternErrorOffset());
    return Re2Scanner(pattern).firstError();
}
