/*
 * Checks the rule-set encoder, the decoder, the source-list parser, the RE2 syntax check and the
 * command-line compiler against each other and against fixed bytes. The central path encodes a
 * Srs::RuleSource to a payload or a complete file, decodes it again and compares the resulting
 * Srs::Rule with the entries it came from. Other tests feed bad input and look for a given piece
 * of the error text. The tests share only the rules directory and the resources built into the
 * program, and change neither, so none depends on another having run first.
 */
#include "re2Syntax.h"
#include "sourceList.h"
#include "srsDecoder.h"
#include "srsEncoder.h"
#include "testMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

// Lets a RuleSource be a column of a test table, where values travel as QVariant. The macro
// specialises a Qt template, so it has to stand outside the namespace below.
Q_DECLARE_METATYPE(Srs::RuleSource)

namespace {

// The macro has to expand to a plain string literal, because QStringLiteral builds its UTF-16 data
// at compile time and cannot take a run-time value.
const QString RulesDir = QStringLiteral(BRELVIX_RULES_DIR);

// Serves disk paths and resource paths such as ":/rules/..." alike, since QFile opens both. A file
// that cannot be opened ends the whole test program through qFatal, so callers get no error to
// check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QString sha256(const QByteArray &data)
{
    // toHex() writes lower-case digits, so the expected hashes in the tables must be lower case
    // too.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Takes an address in network byte order, 4 bytes for IPv4 and 16 for IPv6. The last constructor
// reads 16 bytes whatever the array holds, so a shorter array would be read past its end; the
// "5-byte address" row further down checks that the decoder refuses such lengths.
QHostAddress addressOf(const QByteArray &bytes)
{
    if (bytes.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
    return QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
}

// Writes each range as "first-last" with both ends included and keeps the decoder's order, so
// comparing the texts checks sorting and merging as well as the addresses.
QStringList rangeTexts(const QList<Srs::IpRange> &ranges)
{
    QStringList texts;
    for (const Srs::IpRange &range : ranges)
        texts.append(addressOf(range.from).toString() + u'-' + addressOf(range.to).toString());
    return texts;
}

// The list is taken by value, so sorting it leaves the caller's source entries in their written
// order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Fails through qFatal rather than QCOMPARE, whose bare return would not compile in a function
// that returns a value. The rule is handed back as a copy because callers pass a temporary result
// that dies with their statement.
Srs::Rule onlyRule(const Srs::Result<QList<Srs::Rule>> &rules)
{
    if (!rules.ok() || rules.value.size() != 1)
        qFatal("expected one rule: %s", qPrintable(rules.error));
    return rules.value.first();
}

// The decoded rule gives back the entries it was built from.
void compareWithSource(const Srs::Rule &rule, const Srs::RuleSource &source)
{
    // Domains and suffixes come back in sorted order, so the source is sorted first, while
    // keywords and regexes must keep their written order. The source must hold no duplicates, no
    // upper case and no domain equal to one of its suffixes, because the encoder folds or drops
    // those and the lists would differ. Address ranges are left to the callers, as merging changes
    // them. A failed QCOMPARE returns from this helper only, so the calling test runs on, though
    // it is marked as failed.
    QCOMPARE(rule.domains, sorted(source.domains));
    QCOMPARE(rule.domainSuffixes, sorted(source.domainSuffixes));
    QCOMPARE(rule.domainKeywords, source.domainKeywords);
    QCOMPARE(rule.domainRegexes, source.domainRegexes);
    QVERIFY(!rule.invert);
}

} // namespace

// QtTest finds the tests through the meta object: a slot ending in _data fills the table for the
// slot of the same name without that ending, which then runs once per row. A renamed test
// therefore needs its _data slot renamed with it, or it runs without its rows.
class TestSrsFormat : public QObject
{
    Q_OBJECT

private slots:
    void encodesWorkedExamples_data();
    void encodesWorkedExamples();
    void mergesAddressRanges_data();
    void mergesAddressRanges();
    void domainKeyRules();
    void refusesEntriesSingBoxWouldRefuse_data();
    void refusesEntriesSingBoxWouldRefuse();
    void checksRe2Syntax_data();
    void checksRe2Syntax();
    void readsSourceLists();
    void committedFilesMatchTheirSources_data();
    void committedFilesMatchTheirSources();
    void committedFilesHoldKnownMembers();
    void resourcesHoldExactlyTheRuleSets();
    void decoderRefusesDamagedFiles_data();
    void decoderRefusesDamagedFiles();
    void compilerWritesFileAndReportsErrors();
};

void TestSrsFormat::encodesWorkedExamples_data()
{
    QTest::addColumn<Srs::RuleSource>("source");
    QTest::addColumn<int>("version");
    // The payload is the uncompressed rule data; a file adds "SRS", a version byte and a zlib
    // stream around it.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("file"); // empty where only the payload is known
    QTest::addColumn<QStringList>("ranges");

    // The same suffix encodes differently per version: the version 2 payload is one byte shorter.
    // The payload itself does not name its version, which is why decodePayload() has to be told.
    const Srs::RuleSource suffixCn{.domainSuffixes = {"cn"}};
    QTest::newRow("suffix v1")
        << suffixCn << 1
        << QByteArray::fromHex("01 00 02 00 01 0000000000000014 01 00000000000001AA 04 6E632E0D "
                               "FF 00")
        << QByteArray::fromHex("53 52 53 01 78 DA 63 64 60 62 60 64 80 00 11 28 83 71 15 4B 5E "
                               "B2 1E EF 7F 06 00 0E C2 02 D4")
        << QStringList();
    QTest::newRow("suffix v2")
        << suffixCn << 2
        << QByteArray::fromHex("01 00 02 00 01 0000000000000008 01 000000000000006A 03 6E630A "
                               "FF 00")
        << QByteArray::fromHex("53 52 53 02 78 DA 63 64 60 62 60 64 80 00 0E 18 23 8B 39 2F 99 "
                               "EB 3F 03 00 09 D9 02 55")
        << QStringList();

    const Srs::RuleSource domainAndSuffix{.domains = {"a.cn"}, .domainSuffixes = {"cn"}};
    QTest::newRow("domain+suffix v1")
        << domainAndSuffix << 1
        << QByteArray::fromHex("01 00 02 00 01 0000000000000034 01 000000000000072A 05 "
                               "6E632E0D61 FF 00")
        << QByteArray::fromHex("53 52 53 01 78 DA 63 64 60 62 60 64 80 00 13 28 83 5D 8B 35 2F "
                               "59 8F 37 F1 3F 03 00 0F BE 02 DC")
        << QStringList();
    QTest::newRow("domain+suffix v2")
        << domainAndSuffix << 2
        << QByteArray::fromHex("01 00 02 00 01 0000000000000028 01 00000000000006CA 05 "
                               "6E630A2E61 FF 00")
        << QByteArray::fromHex("53 52 53 02 78 DA 63 64 60 62 60 64 80 00 0D 28 83 ED 14 6B 5E "
                               "32 97 5E E2 7F 06 00 14 4C 03 6C")
        << QStringList();

    QTest::newRow("ipv4") << Srs::RuleSource{.ipCidrs = {"10.0.0.0/8", "192.168.0.0/16"}} << 1
                          << QByteArray::fromHex(
                                 "01 00 06 01 0000000000000002 04 0A000000 04 0AFFFFFF "
                                 "04 C0A80000 04 C0A8FFFF FF 00")
                          << QByteArray::fromHex(
                                 "53 52 53 01 78 DA 63 64 60 63 64 80 00 26 16 2E 20 C9 C2 F5 FF "
                                 "FF 7F 96 03 2B 80 AC 03 2B 80 4C 06 00 4D 10 08 F9")
                          << QStringList{"10.0.0.0-10.255.255.255", "192.168.0.0-192.168.255.255"};
    QTest::newRow("touching+ipv6")
        << Srs::RuleSource{.ipCidrs = {"1.0.1.0/24", "1.0.2.0/23", "2001:db8::/32"}} << 1
        << QByteArray::fromHex("01 00 06 01 0000000000000002 04 01000100 04 010003FF "
                               "10 20010DB8000000000000000000000000 "
                               "10 20010DB8FFFFFFFFFFFFFFFFFFFFFFFF FF 00")
        << QByteArray::fromHex("53 52 53 01 78 DA 63 64 60 63 64 80 00 26 16 46 06 46 06 20 C1 "
                               "FC 5F 40 81 91 77 07 03 12 00 0B FC 47 06 0C 00 BF A2 0F F7")
        << QStringList{"1.0.1.0-1.0.3.255", "2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"};

    // With no reference file, this row ends after the payload checks.
    QTest::newRow("keyword+regex")
        << Srs::RuleSource{.domainKeywords = {"baidu"}, .domainRegexes = {"^a\\.b$"}} << 1
        << QByteArray::fromHex("01 00 03 01 05 6261696475 04 01 06 5E615C2E6224 FF 00")
        << QByteArray() << QStringList();

    // The label bitmap spans two 64-bit words.
    const Srs::RuleSource twoWords{
        .domains = {"www.example.org"},
        .domainSuffixes = {"google.com", "youtube.com", "github.com", "qq.com", "baidu.com"}};
    QTest::newRow("two words v1")
        << twoWords << 1
        << QByteArray::fromHex(
               "01 00 02 00 01 0055515040040000 02 5555555552A15554 00001B6DAAAAAAAB 36 "
               "676D726F6F632E2E6562657175 6C75626C71647068756 72E696D74746F0D61 "
               "6169756F6278676F672E652E792E0D2E0D2E0D770D7777 FF 00")
        << QByteArray() << QStringList();
    QTest::newRow("two words v2")
        << twoWords << 2
        << QByteArray::fromHex(
               "01 00 02 00 01 0002550001000000 02 AAB5555552A15554 00000006B6DAAAAA 31 "
               "676D726F6F632E2E6562657175 6C75626C7164706875670A696D74746F6161 "
               "69756F6278676F670A650A790A2E0A777777 FF 00")
        << QByteArray() << QStringList();
}

void TestSrsFormat::encodesWorkedExamples()
{
    QFETCH(Srs::RuleSource, source);
    QFETCH(int, version);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, ranges);

    const Srs::Result<QByteArray> encodedPayload = Srs::encodePayload(source, version);
    QVERIFY2(encodedPayload.ok(), qPrintable(encodedPayload.error));
    // Spaced hex on both sides makes a mismatch readable in the failure message; the raw bytes
    // would not be.
    QCOMPARE(encodedPayload.value.toHex(' '), payload.toHex(' '));

    const Srs::Rule rule = onlyRule(Srs::decodePayload(payload, version));
    compareWithSource(rule, source);
    // Rows without networks expect an empty list, so this also catches a decoder that makes up
    // ranges.
    QCOMPARE(rangeTexts(rule.ipRanges), ranges);

    if (file.isEmpty())
        return;
    const Srs::Result<QByteArray> encodedFile = Srs::encodeFile(source, version);
    QVERIFY2(encodedFile.ok(), qPrintable(encodedFile.error));
    QCOMPARE(encodedFile.value.toHex(' '), file.toHex(' '));
    // Unlike decodePayload(), decodeFile() is given no version and must take it from the header,
    // which the next comparison checks.
    const Srs::Result<Srs::RuleSet> decoded = Srs::decodeFile(file);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error));
    QCOMPARE(decoded.value.version, version);
    QCOMPARE(decoded.value.rules.size(), 1);
    compareWithSource(decoded.value.rules.first(), source);
}

void TestSrsFormat::mergesAddressRanges_data()
{
    QTest::addColumn<QStringList>("cidrs");
    // Expected ranges are in stored order: IPv4 before IPv6, each family ascending, whatever order
    // the networks were given in.
    QTest::addColumn<QStringList>("ranges");

    QTest::newRow("overlap, unsorted") << QStringList{"10.1.0.0/16", "9.0.0.0/8", "10.0.0.0/8"}
                                       << QStringList{"9.0.0.0-10.255.255.255"};
    QTest::newRow("gap of one") << QStringList{"1.0.0.0/24", "1.0.1.1/32"}
                                << QStringList{"1.0.0.0-1.0.0.255", "1.0.1.1-1.0.1.1"};
    QTest::newRow("host bits set") << QStringList{"1.0.1.5/24"} << QStringList{"1.0.1.0-1.0.1.255"};
    // An address without a prefix length counts as a range of one, with both ends equal.
    QTest::newRow("bare addresses") << QStringList{"2001:db8::1", "8.8.8.8"}
                                    << QStringList{"8.8.8.8-8.8.8.8", "2001:db8::1-2001:db8::1"};
    QTest::newRow("top of space") << QStringList{"255.255.255.128/25", "255.0.0.0/8",
                                                 "255.255.255.255"}
                                  << QStringList{"255.0.0.0-255.255.255.255"};
    QTest::newRow("ipv6 only") << QStringList{
        "2400:da00::/32", "2400:da01::/32",
        "::/128"} << QStringList{"::-::", "2400:da00::-2400:da01:ffff:ffff:ffff:ffff:ffff:ffff"};
    // Both families are covered completely, yet the IPv4 range must not vanish into the IPv6 one.
    QTest::newRow("whole spaces") << QStringList{"::/0", "0.0.0.0/0"}
                                  << QStringList{"0.0.0.0-255.255.255.255",
                                                 "::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"};
}

void TestSrsFormat::mergesAddressRanges()
{
    QFETCH(QStringList, cidrs);
    QFETCH(QStringList, ranges);

    // One version is enough here: the "geoip v1" and "geoip v2" rows further down expect the same
    // payload hash, so networks encode alike in both.
    const Srs::Result<QByteArray> payload = Srs::encodePayload({.ipCidrs = cidrs}, 1);
    QVERIFY2(payload.ok(), qPrintable(payload.error));
    QCOMPARE(rangeTexts(onlyRule(Srs::decodePayload(payload.value, 1)).ipRanges), ranges);
}

void TestSrsFormat::domainKeyRules()
{
    // A domain equal to a suffix adds no key; upper case is folded.
    const Srs::RuleSource plain{.domainSuffixes = {"cn"}};
    for (int version : {1, 2}) {
        const Srs::RuleSource redundant{.domains = {"CN"}, .domainSuffixes = {"Cn", "cn"}};
        QCOMPARE(Srs::encodePayload(redundant, version).value,
                 Srs::encodePayload(plain, version).value);
    }

    // A leading dot matches strict sub-domains only, in both versions; in version 1 a domain
    // plus the same name with a leading dot is the very encoding of a plain suffix.
    const Srs::RuleSource strict{.domainSuffixes = {".example.com"}};
    for (int version : {1, 2}) {
        const Srs::Rule rule =
            onlyRule(Srs::decodePayload(Srs::encodePayload(strict, version).value, version));
        QCOMPARE(rule.domainSuffixes, QStringList{".example.com"});
        QVERIFY(rule.matchesHost("www.Example.com"));
        QVERIFY(!rule.matchesHost("example.com"));
        // This name ends in "example.com" but not in ".example.com"; a plain text comparison of
        // endings without the dot would wrongly accept it.
        QVERIFY(!rule.matchesHost("badexample.com"));
    }
    const Srs::RuleSource pair{.domains = {"example.com"}, .domainSuffixes = {".example.com"}};
    QCOMPARE(Srs::encodePayload(pair, 1).value,
             Srs::encodePayload({.domainSuffixes = {"example.com"}}, 1).value);
    // Version 2 keeps the domain and the dotted suffix apart, so the domain comes back from the
    // pair. In version 1 the bytes are those of the plain suffix, and a decoder cannot tell the
    // two sources apart.
    QCOMPARE(onlyRule(Srs::decodePayload(Srs::encodePayload(pair, 2).value, 2)).domains,
             QStringList{"example.com"});
}

void TestSrsFormat::refusesEntriesSingBoxWouldRefuse_data()
{
    QTest::addColumn<Srs::RuleSource>("source");
    // A fragment the error must contain, not the whole message.
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << Srs::RuleSource{} << "no entries";
    // The valid a.cn comes first, so one bad entry is enough to refuse the whole source.
    QTest::newRow("empty domain") << Srs::RuleSource{.domains = {"a.cn", ""}} << "empty domain";
    QTest::newRow("empty suffix") << Srs::RuleSource{.domainSuffixes = {""}}
                                  << "empty domain_suffix";
    QTest::newRow("empty keyword")
        << Srs::RuleSource{.domainKeywords = {""}} << "empty domain_keyword";
    QTest::newRow("empty regex") << Srs::RuleSource{.domainRegexes = {""}} << "empty domain_regex";
    QTest::newRow("space") << Srs::RuleSource{.domains = {"a cn"}} << "\"a cn\" contains a space";
    QTest::newRow("mark char") << Srs::RuleSource{.domainSuffixes = {"cn\r"}}
                               << "control character";
    QTest::newRow("lookahead") << Srs::RuleSource{.domainRegexes = {"a(?=b)"}} << "\"a(?=b)\"";
    // Each bad network follows a valid one, so the message has to name the right entry. The cases
    // are a prefix length beyond the family's 32 or 128 bits, a missing octet, a leading zero in
    // the address or the length, an empty or negative length, a zone index and a host name.
    for (const char *cidr : {"1.2.3.4/33", "1.2.3/24", "01.2.3.4/8", "1.2.3.4/", "1.2.3.4/08",
                             "::1/129", "fe80::1%eth0/64", "example.com", "1.2.3.4/-1"}) {
        QTest::newRow(cidr) << Srs::RuleSource{.ipCidrs = {"1.0.0.0/8", cidr}}
                            << QStringLiteral("invalid IP network \"%1\"").arg(cidr);
    }
}

void TestSrsFormat::refusesEntriesSingBoxWouldRefuse()
{
    QFETCH(Srs::RuleSource, source);
    QFETCH(QString, error);

    for (int version : {1, 2}) {
        const Srs::Result<QByteArray> file = Srs::encodeFile(source, version);
        QVERIFY(!file.ok());
        // A refused source must leave no partial bytes that a caller could write out by mistake.
        QVERIFY(file.value.isEmpty());
        QVERIFY2(file.error.contains(error), qPrintable(file.error));
    }
}

void TestSrsFormat::checksRe2Syntax_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("accepted");

    // These are the near misses of the refused list: a ] directly after [ or [^ is a literal, a{x}
    // is no repeat and so plain text, 1000 is the highest repeat count, \Q...\E turns even (?=*
    // into text, and \12 is an octal escape where \1 alone would be a back-reference.
    const QStringList accepted{"(^|\\.)91porn\\.(best|com)$",
                               "(?i)^a",
                               "(?P<name>a)(?<other>b)",
                               "(?i-s:a.)",
                               "[\\d\\-_.]+",
                               "[]a]",
                               "[^]a]",
                               "[[:alpha:]]+",
                               "\\pL+\\p{Han}*\\PN",
                               "\\x41\\x{263a}",
                               "a{2}b{1,1000}c{3,}",
                               "a{x}",
                               "a*?b+?c??",
                               "\\Q(?=*\\E",
                               "\\0\\12\\101",
                               "\\.\\-\\ \\_",
                               "\\bA\\B\\Az"};
    for (const QString &pattern : accepted)
        QTest::newRow(qPrintable(pattern)) << pattern << true;

    // Much of this is valid in Perl-style engines such as the one behind QRegularExpression, which
    // therefore cannot stand in for this check. It covers look-around, back-references, atomic
    // groups, possessive and stacked repeats, counts above 1000, comments, recursion,
    // conditionals, and Perl escapes RE2 lacks. The last entries are an unclosed group, a lone
    // backslash and an escaped non-ASCII letter.
    const QStringList refused{"a(?=b)",  "a(?!b)",     "(?<=a)b", "(?<!a)b", "(a)\\1",  "(?P=n)",
                              "(?>a)",   "a++",        "a*+",     "a?+",     "a{2}{3}", "a**",
                              "a{1001}", "a{1,99999}", "(?#c)a",  "(?x)a",   "(?R)",    "(?(1)a)",
                              "\\Z",     "\\h",        "\\K",     "\\8",     "[\\b]",   "(",
                              "a\\",     "\\é"};
    for (const QString &pattern : refused)
        QTest::newRow(qPrintable(pattern)) << pattern << false;
}

void TestSrsFormat::checksRe2Syntax()
{
    QFETCH(QString, pattern);
    QFETCH(bool, accepted);

    // An empty error means the pattern was accepted.
    const QString error = re2SyntaxError(pattern);
    QVERIFY2(error.isEmpty() == accepted, qPrintable(error));
}

void TestSrsFormat::readsSourceLists()
{
    // The comment holds "domain:not.this" to show that # wins over a prefix. One line ends in
    // \r\n, and the \r must not become part of "cn". The regex contains a second colon that has to
    // survive, and 2001:db8::/32 has colons but no known prefix, so it must be read as a network.
    const QByteArray text = "# comment: domain:not.this\n"
                            "\n"
                            "domain_suffix:cn\r\n"
                            "domain:a.cn\n"
                            "domain_keyword:baidu\n"
                            "domain_regex:(^|\\.)x:y$\n"
                            "1.0.1.0/24\n"
                            "2001:db8::/32\n"
                            "   \n";
    const Srs::RuleSource source = Srs::parseSourceList(text);
    QCOMPARE(source.domainSuffixes, QStringList{"cn"});
    QCOMPARE(source.domains, QStringList{"a.cn"});
    QCOMPARE(source.domainKeywords, QStringList{"baidu"});
    QCOMPARE(source.domainRegexes, QStringList{"(^|\\.)x:y$"});
    QCOMPARE(source.ipCidrs, (QStringList{"1.0.1.0/24", "2001:db8::/32"}));
}

void TestSrsFormat::committedFilesMatchTheirSources_data()
{
    QTest::addColumn<QString>("sourceName");
    // Empty where no compiled file is kept for that version; the test then skips the comparison
    // with the files.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<QString>("payloadSha256");
    // Size and hash of the file depend on the exact output of zlib. Another deflate implementation
    // may compress the same payload to different, equally valid bytes, in which case these two
    // columns fail while the payload columns still hold.
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QString>("fileSha256");

    // Reference encodings made independently of this encoder (zlib 1.2.13, level 9).
    QTest::newRow("cn v1") << "geolocation-cn.txt"
                           << "geosite-geolocation-cn.srs" << 1 << 78589
                           << "648ffc8491aa309d82b8cb3b7d394af436a016b9e8924cc92194581b9305b535"
                           << 50085
                           << "81f748c15db55fb80b74a5fd4239a6cc0abcaf0949d08ac4df309b9904187099";
    QTest::newRow("!cn v1") << "geolocation-!cn.txt"
                            << "geosite-geolocation-!cn.srs" << 1 << 289618
                            << "251b5e396ace1499e6d2628b2c671c8aecf8d95770a5c41c8893480cc3fafc01"
                            << 175520
                            << "076bba788e5163387129ffff7caf2c40d7ff0e3fbd5831b1a60d06092d89596c";
    QTest::newRow("geoip v1") << "geoip-cn.txt"
                              << "geoip-cn.srs" << 1 << 116416
                              << "66e5873ae6d57639c4d66bbcee7d4f8d2fdcbe1a38ff5cc8e1a3636b4e93e8ad"
                              << 34438
                              << "905833a237dc1eaabbabb2b822536e3cabe14f3629d3745873d1410dabdc90a7";
    QTest::newRow("cn v2") << "geolocation-cn.txt"
                           << "" << 2 << 67676
                           << "f21088288e78b3a60a391826401923b0b99564680a8d25336c877854463e2e0d"
                           << 43787
                           << "2b896ade2c41e6e5523dddac3a3635d9434227128e20300f8f223555954592ab";
    QTest::newRow("!cn v2") << "geolocation-!cn.txt"
                            << "" << 2 << 257430
                            << "8694b19beb84af18b29c6764607c1d6f54d3260cc742fbfbc4fe598ed7ab8d05"
                            << 154136
                            << "0b9a91d63d5e2f026c782fa10defaa45c5cf38f00127907f9357744ddbc462d5";
    // Networks encode alike in both versions, so payload hash and file size repeat those of "geoip
    // v1". Only the version byte differs, which is enough to change the file hash.
    QTest::newRow("geoip v2") << "geoip-cn.txt"
                              << "" << 2 << 116416
                              << "66e5873ae6d57639c4d66bbcee7d4f8d2fdcbe1a38ff5cc8e1a3636b4e93e8ad"
                              << 34438
                              << "e64d9ee84a70500b3cf5a856930878703f192c3e2453cd6584707d70527e2954";
}

void TestSrsFormat::committedFilesMatchTheirSources()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, fileName);
    QFETCH(int, version);
    QFETCH(int, payloadSize);
    QFETCH(QString, payloadSha256);
    QFETCH(int, fileSize);
    QFETCH(QString, fileSha256);

    const Srs::RuleSource source =
        Srs::parseSourceList(readFile(QDir(RulesDir).filePath("sources/" + sourceName)));
    // The payload is checked before the file, so a failure shows whether the encoding or the
    // compression around it has changed.
    const Srs::Result<QByteArray> payload = Srs::encodePayload(source, version);
    QVERIFY2(payload.ok(), qPrintable(payload.error));
    QCOMPARE(payload.value.size(), payloadSize);
    QCOMPARE(sha256(payload.value), payloadSha256);

    const Srs::Result<QByteArray> file = Srs::encodeFile(source, version);
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(file.value.size(), fileSize);
    QCOMPARE(sha256(file.value), fileSha256);

    const Srs::Result<Srs::RuleSet> decoded = Srs::decodeFile(file.value);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error));
    QCOMPARE(decoded.value.rules.size(), 1);
    compareWithSource(decoded.value.rules.first(), source);

    // The file on disk and the copy built into the program must both equal a fresh encoding. After
    // a change to a source list the file has to be compiled again and the sizes and hashes in the
    // table renewed for both versions.
    if (!fileName.isEmpty()) {
        QVERIFY(readFile(QDir(RulesDir).filePath(fileName)) == file.value);
        QVERIFY(readFile(":/rules/" + fileName) == file.value);
    }
}

void TestSrsFormat::committedFilesHoldKnownMembers()
{
    // Reads the built-in copy, so this test covers the bytes the program carries. It returns the
    // rule by value, since the decoded set lives only inside the lambda.
    const auto ruleOf = [](const QString &name) {
        const Srs::Result<Srs::RuleSet> decoded = Srs::decodeFile(readFile(":/rules/" + name));
        if (!decoded.ok() || decoded.value.version != 1 || decoded.value.rules.size() != 1)
            qFatal("%s: %s", qPrintable(name), qPrintable(decoded.error));
        return decoded.value.rules.first();
    };

    const Srs::Rule cn = ruleOf("geosite-geolocation-cn.srs");
    for (const char *host : {"baidu.com", "www.baidu.com", "qq.com", "WWW.QQ.COM"})
        QVERIFY2(cn.matchesHost(host), host);
    // The name merely ends in the letters of baidu.com; a suffix has to match at a dot.
    QVERIFY(!cn.matchesHost("notbaidu.com"));
    QVERIFY(!cn.matchesHost("google.com"));

    const Srs::Rule foreign = ruleOf("geosite-geolocation-!cn.srs");
    for (const char *host : {"google.com", "www.github.com", "youtube.com"})
        QVERIFY2(foreign.matchesHost(host), host);
    QVERIFY(!foreign.matchesHost("baidu.com"));

    const Srs::Rule geoip = ruleOf("geoip-cn.srs");
    // The counts are those of the merged ranges, not of the lines in the source list: 6305 in all,
    // 4082 of them IPv4, which leaves 2223 for IPv6. They change with the list.
    QCOMPARE(geoip.ipRanges.size(), 6305);
    QCOMPARE(std::count_if(geoip.ipRanges.cbegin(), geoip.ipRanges.cend(),
                           [](const Srs::IpRange &r) { return r.from.size() == 4; }),
             4082);
    // IPv4 first, each family ascending without overlaps, as the core's binary search needs.
    const auto outOfOrder = [](const Srs::IpRange &a, const Srs::IpRange &b) {
        return a.from.size() > b.from.size()
            || (a.from.size() == b.from.size() && !(a.to < b.from));
    };
    QVERIFY(std::adjacent_find(geoip.ipRanges.cbegin(), geoip.ipRanges.cend(), outOfOrder)
            == geoip.ipRanges.cend());
    for (const char *address :
         {"114.114.114.114", "223.5.5.5", "1.0.1.0", "1.0.3.255", "2400:da00::1"})
        QVERIFY2(geoip.containsAddress(QHostAddress(address)), address);
    for (const char *address : {"8.8.8.8", "1.0.0.255", "2001:4860:4860::8888"})
        QVERIFY2(!geoip.containsAddress(QHostAddress(address)), address);
}

// The names are listed in sorted order, in which "!" comes before "c"; a new entry in the expected
// list has to follow that order.
void TestSrsFormat::resourcesHoldExactlyTheRuleSets()
{
    // Every file under :/rules is copied out for the core, so nothing else may be there.
    QCOMPARE(
        QDir(":/rules").entryList(QDir::Files, QDir::Name),
        (QStringList{"geoip-cn.srs", "geosite-geolocation-!cn.srs", "geosite-geolocation-cn.srs"}));
}

void TestSrsFormat::decoderRefusesDamagedFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    const QByteArray payload = Srs::encodePayload({.domainSuffixes = {"cn"}}, 1).value;
    const QByteArray file = Srs::encodeFile({.domainSuffixes = {"cn"}}, 1).value;
    // The file without its four header bytes, ready to be put behind a wrong header.
    const QByteArray stream = file.mid(4);
    // Gives a damaged payload a correct version 1 header and an intact zlib stream, so the error
    // has to come from the payload decoder and not from the layers before it.
    const auto wrapped = [](const QByteArray &bytes) {
        return Srs::wrapPayload(bytes, 1).value;
    };

    QTest::newRow("empty") << QByteArray() << "does not start with \"SRS\"";
    QTest::newRow("bad magic") << "SRT\x01" + stream << "does not start with \"SRS\"";
    QTest::newRow("no version") << QByteArray("SRS") << "no version byte";
    // The zero byte is built separately because a string literal would end at it when converted to
    // a QByteArray.
    QTest::newRow("version 0") << "SRS" + QByteArray(1, '\0') + stream
                               << "unsupported rule-set version 0";
    QTest::newRow("version 3") << "SRS\x03" + stream << "unsupported rule-set version 3";
    QTest::newRow("no stream") << file.left(4) << "truncated zlib stream";
    // A zlib stream ends in a four-byte checksum, so cutting five bytes also takes one byte of the
    // compressed data.
    QTest::newRow("cut stream") << file.left(file.size() - 5) << "truncated zlib stream";
    // qCompress() puts a four-byte length in front of its zlib stream, and the decoder must not
    // take that for the start of the stream.
    QTest::newRow("qCompress framing")
        << "SRS\x01" + qCompress(payload, 9) << "corrupt zlib stream";
    // Flipping the lowest bit of the last byte damages only the checksum: the data still unpacks,
    // and the comparison at the end has to notice.
    QTest::newRow("bad checksum") << file.left(file.size() - 1) + char(file.back() ^ 1)
                                  << "corrupt zlib stream: incorrect data check";
    QTest::newRow("trailing data") << file + "x"
                                   << "1 bytes of trailing data after the zlib stream";
    QTest::newRow("cut payload") << wrapped(payload.chopped(3)) << "truncated payload";
    QTest::newRow("extra payload")
        << wrapped(payload + '\0') << "trailing bytes after the last rule";
    QTest::newRow("logical rule") << wrapped(QByteArray::fromHex("01 01 00 01 00 02 ff 00 00"))
                                  << "logical rules are not supported";
    QTest::newRow("unknown item") << wrapped(QByteArray::fromHex("01 00 07 01 00 35 ff 00"))
                                  << "unsupported item code 0x07";
    QTest::newRow("no items") << wrapped(QByteArray::fromHex("01 00 ff 00")) << "without items";
    // The count claims far more entries than the few bytes after it can hold, so the decoder has
    // to measure it against what is left.
    QTest::newRow("huge count") << wrapped(
        QByteArray::fromHex("01 00 03 ff ff ff ff ff ff ff ff 7f 01 61 ff 00"))
                                << "exceeds the remaining data";
    // The payload of "suffix v1" with one extra bit in the label bitmap, 01AB in place of 01AA.
    QTest::newRow("bad bitmap") << wrapped(QByteArray::fromHex(
        "01 00 02 00 01 0000000000000014 01 00000000000001AB 04 "
        "6E632E0D FF 00")) << "label bitmap does not match the labels";
    // The leaf word of "suffix v1" is 14 in hex, with bits 2 and 4 set. Here it is 34, which adds
    // bit 5, a position without a key.
    QTest::newRow("stray leaf") << wrapped(QByteArray::fromHex(
        "01 00 02 00 01 0000000000000034 01 00000000000001AA 04 "
        "6E632E0D FF 00")) << "leaf bit 5 names no key";
    // These are the bytes of the "suffix v2" row, valid in a version 2 file but wrapped here as
    // version 1.
    QTest::newRow("suffix-root key in v1")
        << wrapped(QByteArray::fromHex("01 00 02 00 01 0000000000000008 01 000000000000006A 03 "
                                       "6E630A FF 00"))
        << "suffix-root key in a version-1 file";
    QTest::newRow("ip_set format 2")
        << wrapped(QByteArray::fromHex("01 00 06 02 0000000000000000 ff 00"))
        << "unsupported ip_set format 2";
    QTest::newRow("5-byte address")
        << wrapped(QByteArray::fromHex("01 00 06 01 0000000000000001 05 0102030405 05 0102030405 "
                                       "ff 00"))
        << "5-byte";
}

void TestSrsFormat::decoderRefusesDamagedFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);

    const Srs::Result<Srs::RuleSet> decoded = Srs::decodeFile(file);
    QVERIFY(!decoded.ok());
    QVERIFY2(decoded.error.contains(error), qPrintable(decoded.error));
}

void TestSrsFormat::compilerWritesFileAndReportsErrors()
{
    QTemporaryDir dir;
    const QString output = dir.filePath("out.srs");
    QProcess compiler;
    // No format version is given, and the output must equal the committed version 1 file, so this
    // also pins the compiler's default.
    compiler.start(BRELVIX_SRS_COMPILE, {QDir(RulesDir).filePath("sources/geoip-cn.txt"), output});
    QVERIFY(compiler.waitForFinished());
    QCOMPARE(compiler.exitCode(), 0);
    QVERIFY(readFile(output) == readFile(QDir(RulesDir).filePath("geoip-cn.srs")));

    QFile bad(dir.filePath("bad.txt"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The first line is valid and the second has a prefix length above 32, so the compiler has
    // read a good entry before it fails.
    bad.write("domain:a.cn\n1.2.3.4/40\n");
    // Closing flushes the text to disk; the compiler is a separate process and would otherwise see
    // an empty file.
    bad.close();
    compiler.start(BRELVIX_SRS_COMPILE, {bad.fileName(), output, "--format-version", "2"});
    QVERIFY(compiler.waitForFinished());
    QCOMPARE(compiler.exitCode(), 1);
    QVERIFY(compiler.readAllStandardError().contains("invalid IP network \"1.2.3.4/40\""));
    // A failed run leaves the earlier output alone.
    QVERIFY(readFile(output) == readFile(QDir(RulesDir).filePath("geoip-cn.srs")));
}

BRELVIX_TEST_MAIN(TestSrsFormat)
#include "tst_srsFormat.moc"
