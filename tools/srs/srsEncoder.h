#pragma once

#include "srsFormat.h"

#include <QStringList>

#include <optional>

namespace Srs {

// The entries of one default rule, in source order.
struct RuleSource
{
    QStringList domains{};
    QStringList domainSuffixes{}; // a leading dot matches strict sub-domains only
    QStringList domainKeywords{};
    QStringList domainRegexes{};
    QStringList ipCidrs{};
};

// The payload of a file with one default rule, not inverted, items in the order sing-box writes
// them. Refuses entries that would make sing-box refuse the file or that could never match.
[[nodiscard]] Result<QByteArray> encodePayload(const RuleSource &source, int version);
[[nodiscard]] Result<QByteArray> encodeFile(const RuleSource &source, int version);

// "a.b.c.d/p", an IPv6 network or a bare address, with the host bits cleared and set.
[[nodiscard]] std::optional<IpRange> parseCidr(const QString &text);

} // namespace Srs
