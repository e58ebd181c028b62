/*
 * Turns the bytes of a binary rule-set file back into rules, and answers whether a host or an
 * address matches such a rule. decodeFile unwraps the container and hands payload and version to
 * decodePayload, which reads the rules one after another through a single PayloadReader. The
 * reader's position is the state all read functions share, so their calls must follow the byte
 * order of the format exactly. A malformed payload throws DecodeError from deep inside the
 * reading, and decodePayload turns it into a failed Result.
 */
#include "srsDecoder.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <string>
#include <vector>

namespace Srs {
namespace {

// Thrown by PayloadReader::fail and caught in decodePayload, so the read functions need no error
// returns.
struct DecodeError
{
    QString message;
};

// A forward-only cursor over the payload. m_pos stays within the data because each read passes
// require first; the subtractions of m_pos from the size rely on that. The data is held by
// reference and must outlive the reader.
class PayloadReader
{
public:
    explicit PayloadReader(const QByteArray &data) : m_data(data) { }

    [[nodiscard]] bool atEnd() const { return m_pos == m_data.size(); }

    // The offset given is the current read position, which lies behind a value already read: a bad
    // rule type in byte 1 is reported at offset 2.
    [[noreturn]] void fail(const QString &message) const
    {
        throw DecodeError{QStringLiteral("%1 at payload offset %2").arg(message).arg(m_pos)};
    }

    quint8 byte()
    {
        require(1);
        return static_cast<quint8>(m_data.at(m_pos++));
    }

    // Seven bits per byte, lowest group first, with the high bit set while more follow: AC 02
    // gives 44 + (2 << 7) = 300.
    quint64 uvarint()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = byte();
            // The tenth byte has room for a single bit, so a larger value, or a continuation bit,
            // would overflow.
            if (shift == 63 && b > 1)
                fail(QStringLiteral("uvarint overflows 64 bits"));
            value |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                return value;
        }
        fail(QStringLiteral("uvarint overflows 64 bits"));
    }

    // Most significant byte first, unlike uvarint.
    quint64 u64()
    {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | byte();
        return value;
    }

    QByteArray bytes(quint64 count)
    {
        // The check also makes the casts below lossless, since count is then no larger than the
        // data.
        require(count);
        const QByteArray result = m_data.mid(m_pos, static_cast<qsizetype>(count));
        m_pos += static_cast<qsizetype>(count);
        return result;
    }

    // A count of elements that take at least bytesEach bytes each, checked against what is left
    // so that a corrupt count cannot make us allocate without bound.
    quint64 count(quint64 value, quint64 bytesEach)
    {
        // Dividing what is left avoids the overflow that value * bytesEach could have. With 25
        // bytes left and 8 per element, 3 passes and 4 fails.
        if (value > static_cast<quint64>(m_data.size() - m_pos) / bytesEach)
            fail(QStringLiteral("count %1 exceeds the remaining data").arg(value));
        return value;
    }

    QStringList stringList()
    {
        // Even an empty string takes one byte, its length.
        const quint64 n = count(uvarint(), 1);
        QStringList list;
        for (quint64 i = 0; i < n; ++i)
            list.append(QString::fromUtf8(bytes(uvarint())));
        return list;
    }

private:
    void require(quint64 count) const
    {
        if (count > static_cast<quint64>(m_data.size() - m_pos))
            fail(QStringLiteral("truncated payload"));
    }

    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

std::vector<quint64> readWords(PayloadReader &reader)
{
    const quint64 n = reader.count(reader.uvarint(), 8);
    std::vector<quint64> words;
    // Reserving is bounded because count has already compared n with the bytes left.
    words.reserve(n);
    for (quint64 i = 0; i < n; ++i)
        words.push_back(reader.u64());
    return words;
}

// Bits count from the lowest of each word, so index 70 is bit 6 of word 1. An index past the last
// word reads as 0.
bool bitAt(const std::vector<quint64> &words, size_t index)
{
    return index / 64 < words.size() && (words[index / 64] >> (index % 64)) & 1;
}

// Walks the breadth-first trie: the children of node n follow the n-th 1 bit of the bitmap, and
// the k-th 0 bit is node k + 1 with label k.
std::vector<QByteArray> readTrieKeys(PayloadReader &reader)
{
    reader.byte(); // reserved
    const std::vector<quint64> leaves = readWords(reader);
    const std::vector<quint64> bitmap = readWords(reader);
    const QByteArray labels = reader.bytes(reader.uvarint());
    // Each label leads into one node and the root has none, hence the extra one.
    const size_t nodeCount = static_cast<size_t>(labels.size()) + 1;

    // For labels "ab" and bitmap bits 0 1 0 1 1, the first 0 creates node 1 with prefix "a", the 1
    // closes the root, the next 0 creates node 2 with "ab", and the last two bits close nodes 1
    // and 2. A leaf bit at index 2 then yields the key "ab".
    std::vector<QByteArray> prefixes(nodeCount);
    size_t node = 0;
    size_t child = 0;
    for (size_t pos = 0; node < nodeCount; ++pos) {
        if (pos >= bitmap.size() * 64)
            reader.fail(QStringLiteral("domain trie: label bitmap ends before the last node"));
        if (bitAt(bitmap, pos)) {
            ++node;
            continue;
        }
        // A parent must come before its child; this guarantees that prefixes[node] is filled in
        // when it is extended below, and that a label exists for the child.
        if (++child >= nodeCount || node >= child)
            reader.fail(QStringLiteral("domain trie: label bitmap does not match the labels"));
        prefixes[child] = prefixes[node] + labels.at(static_cast<qsizetype>(child - 1));
    }
    // All nodes are closed, yet some labels were not used up.
    if (child != nodeCount - 1)
        reader.fail(QStringLiteral("domain trie: labels without a node"));

    std::vector<QByteArray> keys;
    for (size_t index = 0; index < leaves.size() * 64; ++index) {
        if (!bitAt(leaves, index))
            continue;
        // Index 0 is the root, whose key would be empty.
        if (index == 0 || index >= nodeCount)
            reader.fail(QStringLiteral("domain trie: leaf bit %1 names no key").arg(index));
        keys.push_back(prefixes[index]);
    }
    return keys;
}

// Splits the keys by their leading mark into domains, strict suffixes (subdomains only) and
// suffixes that include the name itself. Results are appended to the rule, so a repeated item adds
// to what is there.
void readDomainItem(PayloadReader &reader, int version, Rule &rule)
{
    QStringList domains;
    QStringList strictSuffixes;
    for (const QByteArray &key : readTrieKeys(reader)) {
        const QString text = textOfReversedKey(key);
        if (text.startsWith(StrictSubdomainMark)) {
            strictSuffixes.append(text.mid(1));
        } else if (text.startsWith(SuffixRootMark)) {
            if (version < SuffixRootVersion)
                reader.fail(QStringLiteral("domain trie: suffix-root key in a version-1 file"));
            rule.domainSuffixes.append(text.mid(1));
        } else {
            domains.append(text);
        }
    }

    // Version 1 writes a domain_suffix "x" as the domain "x" plus the strict suffix ".x".
    QSet<QString> domainSet(domains.cbegin(), domains.cend());
    // In version 1, "example.com" together with ".example.com" becomes the one suffix
    // "example.com". Removing the name from the set keeps the loop below from listing it as a
    // domain as well. A strict suffix without its partner keeps its leading dot.
    for (const QString &strict : std::as_const(strictSuffixes)) {
        const QString name = strict.mid(1);
        if (version == LegacyVersion && domainSet.remove(name))
            rule.domainSuffixes.append(name);
        else
            rule.domainSuffixes.append(strict);
    }
    for (const QString &domain : std::as_const(domains)) {
        if (domainSet.contains(domain))
            rule.domains.append(domain);
    }
    // Sorted because the trie holds reversed keys, whose order is not that of the names.
    rule.domains.sort();
    rule.domainSuffixes.sort();
}

void readIpSet(PayloadReader &reader, Rule &rule)
{
    const quint8 format = reader.byte();
    if (format != IpSetFormat)
        reader.fail(QStringLiteral("unsupported ip_set format %1").arg(format));
    // The shortest range is two length bytes and two 4-byte addresses.
    const quint64 n = reader.count(reader.u64(), 10);
    for (quint64 i = 0; i < n; ++i) {
        const QByteArray from = reader.bytes(reader.uvarint());
        const QByteArray to = reader.bytes(reader.uvarint());
        // Both ends must be of one family, IPv4 or IPv6; containsAddress checks the length of one
        // end only and relies on this.
        if ((from.size() != 4 && from.size() != 16) || to.size() != from.size())
            reader.fail(QStringLiteral("ip_set range of a %1-byte and a %2-byte address")
                            .arg(from.size())
                            .arg(to.size()));
        rule.ipRanges.append({from, to});
    }
}

// Reads items up to the end marker and then the invert byte. The rule type has already been
// consumed by decodePayload.
Rule readDefaultRule(PayloadReader &reader, int version)
{
    Rule rule;
    bool hasItems = false;
    for (quint8 code = reader.byte(); code != EndOfRule; code = reader.byte()) {
        switch (code) {
        case DomainItem:
            readDomainItem(reader, version, rule);
            break;
        case DomainKeywordItem:
            rule.domainKeywords.append(reader.stringList());
            break;
        case DomainRegexItem:
            rule.domainRegexes.append(reader.stringList());
            break;
        case IpCidrItem:
            readIpSet(reader, rule);
            break;
        default:
            reader.fail(QStringLiteral("unsupported item code 0x%1")
                            .arg(uint(code), 2, 16, QLatin1Char('0')));
        }
        hasItems = true;
    }
    // An end marker straight after the rule type is refused.
    if (!hasItems)
        reader.fail(QStringLiteral("default rule without items"));
    const quint8 invert = reader.byte();
    if (invert > 1)
        reader.fail(QStringLiteral("invert flag %1 is not a bool").arg(invert));
    rule.invert = invert == 1;
    return rule;
}

// Network byte order, 4 or 16 bytes, so that comparing the arrays byte by byte gives the numeric
// order of the addresses.
QByteArray addressBytes(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ipv4 = qToBigEndian(address.toIPv4Address());
        return QByteArray(reinterpret_cast<const char *>(&ipv4), sizeof(ipv4));
    }
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(ipv6.c), sizeof(ipv6.c));
}

} // namespace

// One matching entry of any kind is enough. The host is lowercased while the entries are used as
// they stand, and invert is not applied to the result.
bool Rule::matchesHost(const QString &host) const
{
    const QString name = host.toLower();
    if (domains.contains(name))
        return true;
    const bool suffixMatches =
        std::any_of(domainSuffixes.cbegin(), domainSuffixes.cend(), [&name](const QString &suffix) {
            // ".example.com" matches "a.example.com" but not "example.com". Without the dot a
            // suffix matches both, and the dot added below keeps "badexample.com" out.
            if (suffix.startsWith(u'.'))
                return name.endsWith(suffix);
            return name == suffix || name.endsWith(u'.' + suffix);
        });
    if (suffixMatches)
        return true;
    const bool keywordMatches =
        std::any_of(domainKeywords.cbegin(), domainKeywords.cend(),
                    [&name](const QString &keyword) { return name.contains(keyword); });
    if (keywordMatches)
        return true;
    return std::any_of(domainRegexes.cbegin(), domainRegexes.cend(),
                       [&name](const QString &pattern) {
                           // The pattern may match anywhere in the name unless it carries its own
                           // anchors.
                           return QRegularExpression(pattern).match(name).hasMatch();
                       });
}

bool Rule::containsAddress(const QHostAddress &address) const
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol
        && address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const QByteArray bytes = addressBytes(address);
    return std::any_of(ipRanges.cbegin(), ipRanges.cend(), [&bytes](const IpRange &range) {
        // Equal length means equal family; without that test a 4-byte address could fall between
        // two 16-byte ones. Both ends belong to the range.
        return range.from.size() == bytes.size() && range.from <= bytes && bytes <= range.to;
    });
}

Result<QList<Rule>> decodePayload(const QByteArray &payload, int version)
{
    PayloadReader reader(payload);
    try {
        QList<Rule> rules;
        // A rule takes at least its type byte, which bounds the count.
        const quint64 n = reader.count(reader.uvarint(), 1);
        for (quint64 i = 0; i < n; ++i) {
            const quint8 type = reader.byte();
            if (type == LogicalRule)
                reader.fail(QStringLiteral("logical rules are not supported"));
            if (type != DefaultRule)
                reader.fail(QStringLiteral("unknown rule type %1").arg(type));
            rules.append(readDefaultRule(reader, version));
        }
        // Leftover bytes mean that the count and the content disagree, so the whole payload is
        // refused.
        if (!reader.atEnd())
            reader.fail(QStringLiteral("trailing bytes after the last rule"));
        return {rules, {}};
    } catch (const DecodeError &error) {
        return Result<QList<Rule>>::failure(error.message);
    }
}

Result<RuleSet> decodeFile(const QByteArray &file)
{
    const Result<Container> container = unwrapFile(file);
    if (!container.ok())
        return Result<RuleSet>::failure(container.error);
    const Result<QList<Rule>> rules =
        decodePayload(container.value.payload, container.value.version);
    // The container was sound, but its payload was not; no partial rule set is handed out.
    if (!rules.ok())
        return Result<RuleSet>::failure(rules.error);
    return {{container.value.version, rules.value}, {}};
}

} // namespace Srs
