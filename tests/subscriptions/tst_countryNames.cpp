/*
 * Checks the helpers that turn a cluster key such as "HK::vip" into a lower-case country code, a
 * display name, a region rank and a flag path, and the sorting of clusters for display. Most slots
 * are table tests: a "_data" slot fills rows and its partner runs once for each of them.
 * everyCountryHasNamesAndARegion walks a fixed region table instead and checks the lookups against
 * each other, so a country added to the tables has to be added there too. The functions get their
 * input as arguments and the slots keep no shared state, so their order does not matter.
 */
#include "countryNames.h"
#include "testMain.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTest>
#include <QVariantMap>

using namespace CountryNames;

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
// "_data". Renaming one of a pair without the other leaves the test without its rows.
class TestCountryNames : public QObject
{
    Q_OBJECT

private slots:
    void clusters_data();
    void clusters();
    void flagOnlyWhereTheImageExists_data();
    void flagOnlyWhereTheImageExists();
    void everyCountryHasNamesAndARegion();
    void displayOrder_data();
    void displayOrder();
};

void TestCountryNames::clusters_data()
{
    // Column names and types have to match the QFETCH lines of clusters(), which look the values
    // up by name at run time.
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rank");

    // The rank is the index of the country's region: 0 North America, 1 Asia, 2 Europe, 3
    // everything else. "HK::vip" gives the label "HK", the code "hk" and rank 1.
    QTest::newRow("english") << "HK::vip"
                             << "en"
                             << "hk"
                             << "Hong Kong" << 1;
    QTest::newRow("chinese") << "HK::vip"
                             << "zh"
                             << "hk"
                             << "香港" << 1;
    QTest::newRow("traditional") << "US::standard"
                                 << "zh-Hant"
                                 << "us"
                                 << "美國" << 0;
    // The label is the simplified name and the result the traditional one, so the label is first
    // resolved to a country and then named again in the requested language.
    QTest::newRow("traditional, Taiwan's name") << "意大利::vip"
                                                << "zh-Hant"
                                                << "it"
                                                << "義大利" << 2;
    QTest::newRow("simplified for other chinese") << "US"
                                                  << "zh-CN"
                                                  << "us"
                                                  << "美国" << 0;
    QTest::newRow("chinese label") << "香港::standard"
                                   << "en"
                                   << "hk"
                                   << "Hong Kong" << 1;
    QTest::newRow("lower case, blanks") << " hk ::vip"
                                        << "en"
                                        << "hk"
                                        << "Hong Kong" << 1;
    // A short Chinese form is accepted as a label, but the display name is the full one from the
    // table.
    QTest::newRow("short chinese label") << "沙特"
                                         << "zh"
                                         << "sa"
                                         << "沙特阿拉伯" << 1;
    QTest::newRow("short indonesia") << "印尼::vip"
                                     << "zh"
                                     << "id"
                                     << "印度尼西亚" << 1;
    // "UK" keeps its own code "uk", and so its own flag file, while its name and rank 2 are those
    // of the United Kingdom.
    QTest::newRow("uk is gb") << "UK::vip"
                              << "en"
                              << "uk"
                              << "United Kingdom" << 2;
    QTest::newRow("uk in chinese") << "uk"
                                   << "zh"
                                   << "uk"
                                   << "英国" << 2;
    QTest::newRow("north america") << "US"
                                   << "en"
                                   << "us"
                                   << "United States" << 0;
    QTest::newRow("rest of world") << "AU::vip"
                                   << "en"
                                   << "au"
                                   << "Australia" << 3;
    // Two letters without a table entry still yield a code, "ss". The name falls back to the label
    // and the rank to 3.
    QTest::newRow("unknown pair") << "SS::vip"
                                  << "en"
                                  << "ss"
                                  << "SS" << 3;
    // English names are not resolved as labels: the code is empty and the rank 3, although "JP"
    // has rank 1. The name "Japan" is just the label handed back.
    QTest::newRow("english word") << "Japan"
                                  << "en"
                                  << ""
                                  << "Japan" << 3;
    QTest::newRow("capital ZH is not chinese") << "JP"
                                               << "ZH"
                                               << "jp"
                                               << "Japan" << 1;
    QTest::newRow("other language") << "JP"
                                    << "fr"
                                    << "jp"
                                    << "Japan" << 1;
    QTest::newRow("no language") << "JP"
                                 << ""
                                 << "jp"
                                 << "Japan" << 1;
    // A label that resolves to no country comes back with its blanks, whereas " hk " above is
    // matched despite them.
    QTest::newRow("label kept as is") << " Somewhere ::vip"
                                      << "en"
                                      << ""
                                      << " Somewhere " << 3;
    QTest::newRow("empty") << ""
                           << "en"
                           << ""
                           << "" << 3;
}

void TestCountryNames::clusters()
{
    QFETCH(QString, cluster);
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(int, rank);

    // section() gives the text before the first "::", or the whole string when there is none, so
    // "US" and "US::standard" both give "US".
    const QString label = cluster.section("::", 0, 0);
    QCOMPARE(isoCodeForLabel(label), code);
    QCOMPARE(clusterDisplayName(cluster, language), name);
    QCOMPARE(countryRegionRank(label), rank);
    const QString expectedFlag = code.isEmpty() ? QString() : "qrc:/flags/" + code + ".png";
    // The predicate says yes to any image, so the path depends on the code alone; whether the
    // image exists is the next test's subject.
    QCOMPARE(clusterFlagIconPath(cluster, [](const QString &) { return true; }), expectedFlag);
}

void TestCountryNames::flagOnlyWhereTheImageExists_data()
{
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("path");

    QTest::newRow("carried") << "HK::vip"
                             << "qrc:/flags/hk.png";
    QTest::newRow("uk has its own image") << "UK"
                                          << "qrc:/flags/uk.png";
    QTest::newRow("chinese label") << "日本::standard"
                                   << "qrc:/flags/jp.png";
    QTest::newRow("no image") << "SS::vip"
                              << "";
    QTest::newRow("no code") << "Japan"
                             << "";
}

void TestCountryNames::flagOnlyWhereTheImageExists()
{
    QFETCH(QString, cluster);
    QFETCH(QString, path);

    // The predicate is asked with the resource form ":/flags/hk.png", while the returned path has
    // the "qrc:/" form that QML loads. Mixing up the two would make each lookup miss.
    const QSet<QString> carried{":/flags/hk.png", ":/flags/uk.png", ":/flags/jp.png"};
    QStringList asked;
    const QString result = clusterFlagIconPath(cluster, [&](const QString &resource) {
        asked.append(resource);
        return carried.contains(resource);
    });
    QCOMPARE(result, path);
    // One lookup at most: a label with a code is asked about once, and no second spelling or
    // substitute image is tried.
    QVERIFY(asked.size() <= 1);
    // Without the image in the resources the interface gets the generic icon's empty path.
    QCOMPARE(clusterFlagIconPath(cluster, [](const QString &) { return false; }), QString());
}

void TestCountryNames::everyCountryHasNamesAndARegion()
{
    // The operator's regions as the node picker groups them.
    const QList<QStringList> regions{
        {"US", "CA", "MX"},
        {"CN", "HK", "MO", "TW", "JP", "KR", "KP", "SG", "MY", "TH", "VN", "ID",
         "PH", "KH", "LA", "MM", "IN", "PK", "BD", "IL", "AE", "SA", "TR"},
        {"GB", "DE", "FR", "IT", "ES", "PT", "NL", "BE", "CH", "AT", "SE", "NO",
         "DK", "FI", "IS", "IE", "PL", "CZ", "HU", "GR", "RO", "UA", "RU"},
        {"BR", "AR", "CL", "ZA", "EG", "AU", "NZ"}};
    // English names are Qt's own territory names, with one shorter form.
    const QHash<QString, QString> ownEnglishNames{{"AE", "UAE"}};
    // Sets drop duplicates, so two countries that share a name would leave a set smaller than the
    // number of codes.
    QSet<QString> englishNames;
    QSet<QString> chineseNames;
    QSet<QString> traditionalNames;
    // The index of the list is the rank expected from countryRegionRank, so the order of the lists
    // matters; the order inside a list does not.
    for (qsizetype rank = 0; rank < regions.size(); ++rank) {
        for (const QString &code : regions[rank]) {
            const QString english = englishForIsoCode(code);
            // Codes absent from ownEnglishNames fall back to Qt's territory name, so "AE" must
            // give "UAE" and "DE" whatever Qt calls it.
            QCOMPARE(english,
                     ownEnglishNames.value(
                         code, QLocale::territoryToString(QLocale::codeToTerritory(code))));
            // The lower-case code checks that the lookup ignores case; the way back from the
            // Chinese name must give the upper-case code.
            const QString chinese = chineseForIsoCode(code.toLower());
            QVERIFY2(!chinese.isEmpty(), qPrintable(code));
            QCOMPARE(isoCodeForChineseLabel(chinese), code);
            QCOMPARE(countryRegionRank(chinese), int(rank));
            QCOMPARE(countryRegionRank(code), int(rank));
            QCOMPARE(clusterFlagIconPath(code), "qrc:/flags/" + code.toLower() + ".png");
            englishNames.insert(english);
            chineseNames.insert(chinese);
            traditionalNames.insert(traditionalChineseForIsoCode(code));
        }
    }
    // 3 + 23 + 23 + 7 codes in the four lists make 56. Adding a country changes this number in all
    // three checks.
    QCOMPARE(englishNames.size(), 56);
    QCOMPARE(chineseNames.size(), 56);
    QCOMPARE(traditionalNames.size(), 56);
    QCOMPARE(englishForIsoCode("XX"), QString());
    // This label begins with the known "香港" but is longer, and a known beginning is not enough for
    // a match.
    QCOMPARE(isoCodeForChineseLabel("香港特别行政区"), QString());
}

void TestCountryNames::displayOrder_data()
{
    QTest::addColumn<QStringList>("clusters"); // "name" with a trailing "*" when it has VIP nodes
    QTest::addColumn<QStringList>("sorted");

    // VIP clusters come first by rank: HK 1, JP 1, AU 3. The others follow: US 0, DE 2. So AU
    // stands before US in spite of its higher rank.
    QTest::newRow("vip first, then region")
        << QStringList{"HK::vip*", "US::standard", "JP::vip*", "DE::standard", "AU::vip*"}
        << QStringList{"HK::vip*", "JP::vip*", "AU::vip*", "US::standard", "DE::standard"};
    // SG, 香港 and JP all have rank 1 and keep their input order; UK (2) and Mars (3) follow. An
    // unstable sort could shuffle the first three.
    QTest::newRow("stable within a rank")
        << QStringList{"SG::standard", "香港::standard", "Mars::standard", "JP::standard", "UK"}
        << QStringList{"SG::standard", "香港::standard", "JP::standard", "UK", "Mars::standard"};
    // "US" has no "::", so displayOrder() gives its map no "hasVip" key at all. It sorts among the
    // clusters without VIP nodes, where rank 0 beats DE's 2.
    QTest::newRow("missing flag reads as no vip")
        << QStringList{"DE::standard", "US"} << QStringList{"US", "DE::standard"};
}

void TestCountryNames::displayOrder()
{
    QFETCH(QStringList, clusters);
    QFETCH(QStringList, sorted);

    QVariantList maps;
    for (const QString &entry : clusters) {
        QVariantMap map{{"name", QString(entry).remove('*')}};
        // Three cases: a trailing "*" sets the flag, a key with a tier but no star clears it, and
        // a bare label leaves it out.
        if (entry.endsWith('*'))
            map.insert("hasVip", true);
        else if (entry.contains("::"))
            map.insert("hasVip", false);
        maps.append(map);
    }
    QStringList result;
    for (const QVariant &cluster : sortClustersForDisplay(maps)) {
        const QVariantMap map = cluster.toMap();
        result.append(map.value("name").toString() + (map.value("hasVip").toBool() ? "*" : ""));
    }
    QCOMPARE(result, sorted);
}

// Q_OBJECT stands in a .cpp here, so moc's output has to be included below; without it the class
// has no meta-object and does not link.
BRELVIX_TEST_MAIN(TestCountryNames)
#include "tst_countryNames.moc"
