#pragma once

#include "srsFormat.h"

#include <QList>
#include <QStringList>

class QHostAddress;

namespace Srs {

// A default rule read back from a file. A version-1 key pair (a name and its strict sub-domains)
// reads back as one domain_suffix; leading-dot suffixes keep their dot. Lists are sorted, except
// keywords and regexes, which keep file order.
struct Rule
{
    QStringList domains;
    QStringList domainSuffixes;
    QStringList domainKeywords;
    QStringList domainRegexes;
    QList<IpRange> ipRanges;
    bool invert = false;

    // Whether the rule's domain items match the host, as sing-box matches them.
    [[nodiscard]] bool matchesHost(const QString &host) const;
    // Whether one of the rule's address ranges holds the address.
    [[nodiscard]] bool containsAddress(const QHostAddress &address) const;
};

struct RuleSet
{
    int version = 0;
    QList<Rule> rules;
};

// Reads default rules with the domain, keyword, regex and ip_cidr items; anything else (logical
// rules, other items), truncated or trailing data is refused with the offset where it was found.
[[nodiscard]] Result<QList<Rule>> decodePayload(const QByteArray &payload, int version);
[[nodiscard]] Result<RuleSet> decodeFile(const QByteArray &file);

} // namespace Srs
