/*
 * Checks how the app picks its display language and an IPv4 address, and the user agent text it
 * sends. The language and address rules are functions in PlatformRules fed from data tables, so
 * settings, locale and interfaces are plain values and the results don't depend on the machine.
 * The other tests call Platform, which works on real settings and the real network. Qt Test runs
 * each function whose name ends in _data first, then calls its partner once per row.
 */
#include "platform.h"
#include "testMain.h"
#include "utils.h"

using PlatformRules::InterfaceFacts;

namespace {

// Addresses keep the order given, which the "first listed wins" row relies on.
InterfaceFacts interface(bool up, bool running, bool loopback, const QStringList &addresses)
{
    // Filled by position: swapping two of the flags would still compile and quietly test another
    // case.
    InterfaceFacts facts{up, running, loopback, {}};
    for (const QString &address : addresses)
        facts.addresses.append(QHostAddress(address));
    return facts;
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void languageRule_data();
    void languageRule();
    void displayLanguageReadsSettings();
    void firstIPv4Address_data();
    void firstIPv4Address();
    void publicIpAddressIsIPv4();
    void userAgent();
};

void TestPlatform::languageRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // A stored Chinese variant wins over the locale even without the saved flag.
    QTest::newRow("zh-Hant unsaved") << "zh-Hant" << false << "en_US"
                                     << "zh-Hant";
    QTest::newRow("zh unsaved") << "zh" << false << "de_DE"
                                << "zh";
    // An unsaved "en" does not count as a choice, so zh_CN gives "zh". With the flag set, the next
    // row keeps "en".
    QTest::newRow("en unsaved follows system") << "en" << false << "zh_CN"
                                               << "zh";
    QTest::newRow("en saved") << "en" << true << "zh_CN"
                              << "en";
    // Stored text must match exactly. "zh-CN" and "EN" are passed over despite the flag, and the
    // locale decides: en_US gives "en", zh_TW gives "zh-Hant".
    QTest::newRow("zh-CN ignored") << "zh-CN" << true << "en_US"
                                   << "en";
    QTest::newRow("EN ignored") << "EN" << true << "zh_TW"
                                << "zh-Hant";
    QTest::newRow("nothing stored") << "" << false << "ja_JP"
                                    << "en";
    QTest::newRow("zh_TW") << "" << false << "zh_TW"
                           << "zh-Hant";
    QTest::newRow("zh_HK") << "" << false << "zh_HK"
                           << "zh-Hant";
    QTest::newRow("zh_MO") << "" << false << "zh_MO"
                           << "zh-Hant";
    // The script alone is enough to select Traditional Chinese; no region is needed.
    QTest::newRow("zh_Hant") << "" << false << "zh_Hant"
                             << "zh-Hant";
    QTest::newRow("zh_CN") << "" << false << "zh_CN"
                           << "zh";
    QTest::newRow("zh_SG") << "" << false << "zh_SG"
                           << "zh";
    QTest::newRow("en_US") << "" << false << "en_US"
                           << "en";
    QTest::newRow("de_DE") << "" << false << "de_DE"
                           << "en";
}

void TestPlatform::languageRule()
{
    QFETCH(QString, stored);
    QFETCH(bool, saved);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(PlatformRules::displayLanguage(stored, saved, locale), expected);
}

void TestPlatform::displayLanguageReadsSettings()
{
    QSettings settings = AppSettings::create();
    settings.setValue("Language/language", "zh-Hant");
    settings.sync();
    QCOMPARE(Platform::displayLanguage(), QString("zh-Hant"));

    // The flag is needed here: without it "en" would follow the system locale and the result would
    // vary by machine.
    settings.setValue("Language/language", "en");
    settings.setValue("Language/languagePreferenceSaved", true);
    settings.sync();
    QCOMPARE(Platform::displayLanguage(), QString("en"));
}

void TestPlatform::firstIPv4Address_data()
{
    QTest::addColumn<QList<InterfaceFacts>>("interfaces");
    QTest::addColumn<QString>("expected");

    const InterfaceFacts loopback = interface(true, true, true, {"127.0.0.1", "::1"});
    // With no usable interface the answer is the loopback address, not an empty string.
    QTest::newRow("none") << QList<InterfaceFacts>() << "127.0.0.1";
    QTest::newRow("loopback only") << QList<InterfaceFacts>{loopback} << "127.0.0.1";
    QTest::newRow("IPv6 only") << QList<InterfaceFacts>{loopback,
                                                        interface(true, true, false,
                                                                  {"fe80::1", "2001:db8::5"})}
                               << "127.0.0.1";
    QTest::newRow("up, not running")
        << QList<InterfaceFacts>{interface(true, false, false, {"10.0.0.2"}),
                                 interface(true, true, false, {"192.168.1.9"})}
        << "192.168.1.9";
    QTest::newRow("down") << QList<InterfaceFacts>{interface(false, true, false, {"10.0.0.2"})}
                          << "127.0.0.1";
    QTest::newRow("first listed wins")
        << QList<InterfaceFacts>{loopback, interface(true, true, false, {"fe80::2", "10.1.2.3"}),
                                 interface(true, true, false, {"172.16.0.1"})}
        << "10.1.2.3";
}

void TestPlatform::firstIPv4Address()
{
    QFETCH(QList<InterfaceFacts>, interfaces);
    QFETCH(QString, expected);
    QCOMPARE(PlatformRules::firstIPv4Address(interfaces), expected);
}

void TestPlatform::publicIpAddressIsIPv4()
{
    // The address differs per machine, so just its kind is checked. Empty or unreadable text gives
    // a QHostAddress of unknown protocol and fails here.
    QCOMPARE(QHostAddress(Platform::publicIpAddress()).protocol(), QAbstractSocket::IPv4Protocol);
}

void TestPlatform::userAgent()
{
    const QString text = Platform::userAgent();
    // The version is part of this text, so a version change must be made here too.
    QCOMPARE(text, QString("Brelvix VPN/1.3.3 (windows)"));
    // It goes out as a raw header value: printable ASCII only, or the request is refused.
    const bool printableAscii =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u' ' && c < u'\x7f'; });
    QVERIFY(printableAscii);
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
BRELVIX_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
