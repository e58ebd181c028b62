/*
 * Turns one rule's names, patterns and networks into the bytes of a rule-set payload, or a whole
 * file. encodePayload() checks the version, builds one item from each kind of entry present, and
 * puts the items between a rule header and an end mark. Domains and suffixes share an item:
 * trieKeys() makes sorted, distinct byte strings of them and domainTrieItem() lays these out as a
 * trie. Networks become address ranges, merged within their address family. The first bad entry
 * ends the work, and its error text is returned through Result instead of bytes.
 */
#include "srsEncoder.h"

#include "re2Syntax.h"

#include <QHostAddress>
#include <QSet>

#include <algorithm>
#include <string>
#include <vector>

namespace Srs {
namespace {

constexpr int Ipv4Bits = 32;
constexpr int Ipv6Bits = 128;

// Writes seven bits a byte, lowest first, with the top bit set on each byte but the last. 300
// becomes 0xAC 0x02: its low seven bits are 0x2C, marked to 0xAC, and 300 >> 7 leaves 2. Zero
// skips the loop and still takes one byte.
void appendUvarint(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

void appendU64(QByteArray &out, quint64 value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// The length prefix counts bytes, not characters, so the text must already be UTF-8 or raw address
// bytes.
void appendString(QByteArray &out, const QByteArray &text)
{
    appendUvarint(out, static_cast<quint64>(text.size()));
    out.append(text);
}

// Grows as bits are set; bit i lives in word i / 64 at position i % 64 from the least significant.
struct BitArray
{
    std::vector<quint64> words;

    void set(size_t index)
    {
        if (index / 64 >= words.size())
            words.resize(index / 64 + 1);
        words[index / 64] |= quint64(1) << (index % 64);
    }
};

void appendWords(QByteArray &out, const BitArray &bits)
{
    appendUvarint(out, bits.words.size());
    for (quint64 word : bits.words)
        appendU64(out, word);
}

// Spaces and control characters never occur in a host name, and '\n' or '\r' in a value would
// collide with the key marks of the trie.
QString domainValueError(const char *kind, const QString &value)
{
    // An empty name would give an empty key, which would make the trie's root the end of a key.
    if (value.isEmpty())
        return QStringLiteral("empty %1 value").arg(QLatin1String(kind));
    const bool hasBlank = std::any_of(value.cbegin(), value.cend(), [](QChar c) {
        return c.unicode() <= 0x20 || c.unicode() == 0x7F;
    });
    if (hasBlank)
        return QStringLiteral("%1 \"%2\" contains a space or a control character")
            .arg(QLatin1String(kind), value);
    return {};
}

// The byte-string keys of the domain trie, sorted. A value already handled is skipped, so a
// domain equal to a suffix adds nothing.
Result<std::vector<std::string>> trieKeys(const RuleSource &source, int version)
{
    std::vector<std::string> keys;
    QSet<QString> seen;
    const auto addKey = [&keys](const QString &text) {
        // Reversal puts a leading mark last: "\r.example.com" is stored as "moc.elpmaxe.\r", so
        // names under one parent share a prefix in the trie.
        keys.push_back(reversedKey(text).toStdString());
    };

    // Suffixes go first so that seen already holds them when the domains are read.
    for (const QString &raw : source.domainSuffixes) {
        if (QString error = domainValueError("domain_suffix", raw); !error.isEmpty())
            return Result<std::vector<std::string>>::failure(error);
        const QString suffix = raw.toLower();
        if (seen.contains(suffix))
            continue;
        seen.insert(suffix);
        if (suffix.startsWith(u'.')) {
            addKey(StrictSubdomainMark + suffix);
        } else if (version == LegacyVersion) {
            // Version 1 has no root mark: the name itself plus its strict sub-domains.
            addKey(suffix);
            const QString dotted = u'.' + suffix;
            // Marking the dotted form as seen keeps a later ".example.com" entry from adding the
            // key "example.com" has already produced here.
            if (!seen.contains(dotted)) {
                seen.insert(dotted);
                addKey(StrictSubdomainMark + dotted);
            }
        } else {
            addKey(SuffixRootMark + suffix);
        }
    }
    for (const QString &raw : source.domains) {
        if (QString error = domainValueError("domain", raw); !error.isEmpty())
            return Result<std::vector<std::string>>::failure(error);
        const QString domain = raw.toLower();
        if (seen.contains(domain))
            continue;
        seen.insert(domain);
        addKey(domain);
    }
    // std::string compares bytes as unsigned char, the order the reader expects.
    std::sort(keys.begin(), keys.end());
    return {keys, {}};
}

// The keys as a breadth-first (LOUDS) trie: per node one 0 bit per child, then a 1 bit.
QByteArray domainTrieItem(const std::vector<std::string> &keys)
{
    struct Node
    {
        size_t begin; // the node's keys, [begin, end) of the sorted keys
        size_t end;
        size_t depth;
    };
    // The root covers the whole key list with an empty prefix. The list must not be empty, since
    // the first pass reads keys[0]; encodePayload() calls this only when there are domains or
    // suffixes.
    std::vector<Node> nodes{{0, keys.size(), 0}};
    BitArray leaves;
    BitArray labelBitmap;
    QByteArray labels;
    size_t bit = 0;
    // Children are appended behind the nodes still waiting, so the vector is its own queue and ids
    // come out level by level. The keys "ba" and "bc" give the labels b, a, c, the bits 0 1 0 0 1
    // 1 1 and the leaves 2 and 3.
    for (size_t id = 0; id < nodes.size(); ++id) {
        // A copy, because push_back() below may move the vector's storage.
        const Node node = nodes[id];
        size_t first = node.begin;
        // A key that ends here sorts before the longer ones that begin with it, and keys are
        // distinct, so testing the first is enough. Stepping past it keeps the label lookup below
        // inside each key.
        if (keys[first].size() == node.depth) {
            leaves.set(id);
            ++first;
        }
        while (first < node.end) {
            const char label = keys[first][node.depth];
            size_t last = first + 1;
            while (last < node.end && keys[last][node.depth] == label)
                ++last;
            labels.append(label);
            nodes.push_back({first, last, node.depth + 1});
            ++bit;
            first = last;
        }
        // The 0 bits were only stepped over; this closing 1 makes the bitmap grow far enough to
        // hold them.
        labelBitmap.set(bit++);
    }

    QByteArray item;
    item.append(static_cast<char>(DomainItem));
    item.append('\0'); // reserved
    appendWords(item, leaves);
    appendWords(item, labelBitmap);
    appendString(item, labels);
    return item;
}

Result<QByteArray> stringListItem(ItemCode code, const char *kind, const QStringList &values,
                                  bool lowerCase)
{
    QByteArray item;
    item.append(static_cast<char>(code));
    appendUvarint(item, static_cast<quint64>(values.size()));
    for (const QString &value : values) {
        if (value.isEmpty())
            return Result<QByteArray>::failure(
                QStringLiteral("empty %1 value").arg(QLatin1String(kind)));
        appendString(item, (lowerCase ? value.toLower() : value).toUtf8());
    }
    return {item, {}};
}

std::optional<QByteArray> parseIpv4(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    QByteArray bytes;
    for (QStringView part : parts) {
        const bool digitsOnly =
            std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (part.isEmpty() || part.size() > 3 || !digitsOnly
            || (part.size() > 1 && part[0] == u'0'))
            return std::nullopt;
        const int value = part.toInt();
        if (value > 255)
            return std::nullopt;
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

// QHostAddress does the parsing. A scope, as in "fe80::1%eth0", is refused because the 16 bytes
// returned have no room for it.
std::optional<QByteArray> parseIpv6(const QString &text)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol
        || !address.scopeId().isEmpty())
        return std::nullopt;
    const Q_IPV6ADDR raw = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(raw.c), sizeof(raw.c));
}

std::optional<int> parsePrefixLength(QStringView text, int maximum)
{
    const bool digitsOnly =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (text.isEmpty() || text.size() > 3 || !digitsOnly || (text.size() > 1 && text[0] == u'0'))
        return std::nullopt;
    const int length = text.toInt();
    if (length > maximum)
        return std::nullopt;
    return length;
}

// Whether b starts inside a or right after its end, so that the two form one range.
bool continues(const IpRange &a, const IpRange &b)
{
    // Needs a to start no later than b, which the sort in mergedRanges() ensures; otherwise this
    // test would join ranges that lie apart.
    if (b.from <= a.to)
        return true;
    QByteArray next = a.to;
    for (qsizetype i = next.size() - 1; i >= 0; --i) {
        next[i] = static_cast<char>(static_cast<quint8>(next[i]) + 1);
        if (next[i] != '\0')
            break;
    }
    return b.from == next;
}

QList<IpRange> mergedRanges(QList<IpRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](const IpRange &a, const IpRange &b) {
        return a.from < b.from || (a.from == b.from && a.to < b.to);
    });
    QList<IpRange> merged;
    for (const IpRange &range : ranges) {
        if (!merged.isEmpty() && continues(merged.last(), range))
            merged.last().to = std::max(merged.last().to, range.to);
        else
            merged.append(range);
    }
    return merged;
}

Result<QByteArray> ipCidrItem(const QStringList &cidrs)
{
    QList<IpRange> ipv4;
    QList<IpRange> ipv6;
    for (const QString &cidr : cidrs) {
        const std::optional<IpRange> range = parseCidr(cidr);
        if (!range)
            return Result<QByteArray>::failure(
                QStringLiteral("invalid IP network \"%1\"").arg(cidr));
        (range->from.size() == 4 ? ipv4 : ipv6).append(*range);
    }
    const QList<IpRange> ranges = mergedRanges(ipv4) + mergedRanges(ipv6);

    QByteArray item;
    item.append(static_cast<char>(IpCidrItem));
    item.append(static_cast<char>(IpSetFormat));
    // Counted after merging, so it may be lower than the number of entries, and written as eight
    // fixed bytes rather than a varint.
    appendU64(item, static_cast<quint64>(ranges.size()));
    for (const IpRange &range : ranges) {
        appendString(item, range.from);
        appendString(item, range.to);
    }
    return {item, {}};
}

} // namespace

std::optional<IpRange> parseCidr(const QString &text)
{
    const qsizetype slash = text.indexOf(u'/');
    const QString addressText = slash < 0 ? text : text.left(slash);
    const std::optional<QByteArray> address =
        addressText.contains(u':') ? parseIpv6(addressText) : parseIpv4(addressText);
    if (!address)
        return std::nullopt;

    const int bits = address->size() == 4 ? Ipv4Bits : Ipv6Bits;
    const std::optional<int> prefix =
        slash < 0 ? bits : parsePrefixLength(QStringView(text).mid(slash + 1), bits);
    if (!prefix)
        return std::nullopt;

    IpRange range{*address, *address};
    for (qsizetype i = 0; i < address->size(); ++i) {
        const int networkBits = std::clamp(*prefix - 8 * static_cast<int>(i), 0, 8);
        const quint8 mask = static_cast<quint8>(0xFF00 >> networkBits);
        const quint8 byte = static_cast<quint8>(address->at(i));
        range.from[i] = static_cast<char>(byte & mask);
        range.to[i] = static_cast<char>(byte | static_cast<quint8>(~mask));
    }
    return range;
}

Result<QByteArray> encodePayload(const RuleSource &source, int version)
{
    // Checked before wrapPayload() does the same, because trieKeys() would write root marks for
    // any version other than LegacyVersion.
    if (version < LegacyVersion || version > NewestVersion)
        return Result<QByteArray>::failure(QStringLiteral("unsupported version %1").arg(version));

    QByteArray items;
    if (!source.domains.isEmpty() || !source.domainSuffixes.isEmpty()) {
        const Result<std::vector<std::string>> keys = trieKeys(source, version);
        if (!keys.ok())
            return Result<QByteArray>::failure(keys.error);
        items.append(domainTrieItem(keys.value));
    }
    if (!source.domainKeywords.isEmpty()) {
        const Result<QByteArray> item =
            stringListItem(DomainKeywordItem, "domain_keyword", source.domainKeywords, true);
        if (!item.ok())
            return item;
        items.append(item.value);
    }
    if (!source.domainRegexes.isEmpty()) {
        for (const QString &pattern : source.domainRegexes) {
            if (QString error = re2SyntaxError(pattern); !error.isEmpty())
                return Result<QByteArray>::failure(
                    QStringLiteral("domain_regex \"%1\": %2").arg(pattern, error));
        }
        // Regexes are case-sensitive (\S is not \s): never lower-cased.
        const Result<QByteArray> item =
            stringListItem(DomainRegexItem, "domain_regex", source.domainRegexes, false);
        if (!item.ok())
            return item;
        items.append(item.value);
    }
    if (!source.ipCidrs.isEmpty()) {
        const Result<QByteArray> item = ipCidrItem(source.ipCidrs);
        if (!item.ok())
            return item;
        items.append(item.value);
    }
    if (items.isEmpty())
        return Result<QByteArray>::failure(QStringLiteral("no entries to encode"));

    QByteArray payload;
    appendUvarint(payload, 1);
    payload.append(static_cast<char>(DefaultRule));
    payload.append(items);
    payload.append(static_cast<char>(EndOfRule));
    payload.append('\0'); // not inverted
    return {payload, {}};
}

Result<QByteArray> encodeFile(const RuleSource &source, int version)
{
    const Result<QByteArray> payload = encodePayload(source, version);
    if (!payload.ok())
        return payload;
    // Both steps must get the same version: it decides the form of the suffix keys and is stored
    // in the file's header.
    return wrapPayload(payload.value, version);
}

} // namespace Srs
