/*
 * Sorts the lines of a list into the string lists of a RuleSource, using a table that pairs each
 * prefix with a member pointer.
 */
#include "sourceList.h"

#include <algorithm>
#include <iterator>

namespace Srs {

RuleSource parseSourceList(const QByteArray &text)
{
    RuleSource source;
    // Each prefix ends in ':', so none is the beginning of another and the order of rows is free.
    const struct
    {
        QLatin1String prefix;
        QStringList RuleSource::*list;
    } kinds[] = {
        {QLatin1String("domain:"), &RuleSource::domains},
        {QLatin1String("domain_suffix:"), &RuleSource::domainSuffixes},
        {QLatin1String("domain_keyword:"), &RuleSource::domainKeywords},
        {QLatin1String("domain_regex:"), &RuleSource::domainRegexes},
    };

    for (QString line : QString::fromUtf8(text).split(u'\n')) {
        if (line.endsWith(u'\r')) // a list saved with CRLF line ends
            line.chop(1);
        // Trimming serves this test alone; spaces around a value are kept.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&line](const auto &k) {
            return line.startsWith(k.prefix);
        });
        // A misspelled prefix ends up here too.
        if (kind == std::end(kinds))
            source.ipCidrs.append(line);
        else
            (source.*(kind->list)).append(line.mid(kind->prefix.size()));
    }
    return source;
}

} // namespace Srs
