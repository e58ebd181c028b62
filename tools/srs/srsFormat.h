#pragma once

#include <QByteArray>
#include <QString>

// sing-box binary rule-set files (.srs): the magic "SRS", a version byte, then a zlib stream
// holding the rules. Shared by the encoder and the decoder.
namespace Srs {

// Version 1 is read by every sing-box that reads binary rule sets (1.8 and later); version 2
// (1.10 and later) only shortens the domain_suffix keys of the domain trie.
inline constexpr int LegacyVersion = 1;
inline constexpr int SuffixRootVersion = 2;
inline constexpr int NewestVersion = SuffixRootVersion;

inline constexpr char Magic[] = "SRS";

enum RuleType : quint8 { DefaultRule = 0x00, LogicalRule = 0x01 };

enum ItemCode : quint8 {
    DomainItem = 0x02,
    DomainKeywordItem = 0x03,
    DomainRegexItem = 0x04,
    IpCidrItem = 0x06,
    EndOfRule = 0xFF,
};

inline constexpr quint8 IpSetFormat = 0x01;

// Marks, in a domain-trie key, a suffix that matches strict sub-domains only ("\r.example.com").
inline constexpr char StrictSubdomainMark = '\r';
// Marks, in a version-2 key, a suffix that matches the name itself and its sub-domains.
inline constexpr char SuffixRootMark = '\n';

// A value, or the text of what went wrong.
template<typename T>
struct Result
{
    T value{};
    QString error;

    [[nodiscard]] bool ok() const { return error.isEmpty(); }
    [[nodiscard]] static Result failure(const QString &message) { return {T{}, message}; }
};

// An inclusive address range in network byte order: 4 bytes for IPv4, 16 for IPv6.
struct IpRange
{
    QByteArray from;
    QByteArray to;

    friend bool operator==(const IpRange &, const IpRange &) = default;
};

// The decompressed contents of a file.
struct Container
{
    int version = 0;
    QByteArray payload;
};

// "SRS", the version byte and the payload compressed at zlib level 9, as sing-box writes it.
[[nodiscard]] Result<QByteArray> wrapPayload(const QByteArray &payload, int version);

// Checks magic and version and inflates the payload. Refuses anything but one complete zlib stream.
[[nodiscard]] Result<Container> unwrapFile(const QByteArray &file);

// Trie keys are the UTF-8 bytes of a name with its code points in reverse order.
[[nodiscard]] QByteArray reversedKey(const QString &text);
[[nodiscard]] QString textOfReversedKey(const QByteArray &key);

} // namespace Srs
