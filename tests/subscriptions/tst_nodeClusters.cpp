/*
 * Checks how node tags such as "HK-VIP-01" are read as clusters: the label before the first dash,
 * the tier behind the key's "::", the tags each subscription tier may use, and the grouping and
 * random picks built on them. The slots are table tests over pure string functions, except
 * randomPicks, which draws repeatedly and compares the sets of results. The same rules decide all
 * of them: FREE beats VIP, blanks around a label are dropped and an empty label has an empty key.
 */
#include "nodeClusters.h"
#include "testMain.h"

#include <QTest>
#include <QVariantMap>

using namespace NodeClusters;

namespace {

// A cluster map as "name count hasVip section", compact enough for table rows.
QStringList describe(const QVariantList &clusters)
{
    QStringList result;
    for (const QVariant &cluster : clusters) {
        const QVariantMap map = cluster.toMap();
        // Missing keys turn into empty text or "-", so a map that lacks a field shows up as a
        // differing string in the comparison.
        result.append(QStringLiteral("%1 %2 %3 %4")
                          .arg(map.value("name").toString(), map.value("count").toString(),
                               map.value("hasVip").toBool() ? "vip" : "-",
                               map.value("section").toString()));
    }
    return result;
}

} // namespace

class TestNodeClusters : public QObject
{
    Q_OBJECT

private slots:
    void tagKeys_data();
    void tagKeys();
    void clusterBase_data();
    void clusterBase();
    void tierFilters_data();
    void tierFilters();
    void tagsInCluster_data();
    void tagsInCluster();
    void grouping_data();
    void grouping();
    void randomPicks();
};

void TestNodeClusters::tagKeys_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");

    QTest::newRow("standard") << "HK-01"
                              << "HK"
                              << "HK::standard";
    QTest::newRow("vip") << "HK-VIP-01"
                         << "HK"
                         << "HK::vip";
    QTest::newRow("vip in any case") << "jp-vip-2"
                                     << "jp"
                                     << "jp::vip";
    // FREE is decisive even when VIP is in the tag too, so such a node lands in the standard
    // cluster.
    QTest::newRow("free beats vip") << "HK-FREE-VIP"
                                    << "HK"
                                    << "HK::standard";
    QTest::newRow("blanks around label") << " JP - 1"
                                         << "JP"
                                         << "JP::standard";
    QTest::newRow("no dash") << "US"
                             << "US"
                             << "US::standard";
    // With nothing before the dash the label is empty, and then the key is empty as well rather
    // than "::standard".
    QTest::newRow("leading dash") << "-x"
                                  << ""
                                  << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestNodeClusters::tagKeys()
{
    QFETCH(QString, tag);
    QFETCH(QString, label);
    QFETCH(QString, key);
    QCOMPARE(clusterFromTag(tag), label);
    QCOMPARE(routeClusterKeyForTag(tag), key);
}

void TestNodeClusters::clusterBase_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("base");

    QTest::newRow("vip") << "HK::vip"
                         << "HK";
    QTest::newRow("standard") << "HK::standard"
                              << "HK";
    QTest::newRow("bare label") << "HK"
                                << "HK";
    QTest::newRow("suffix is case-sensitive") << "HK::VIP"
                                              << "HK::VIP";
    // One suffix is cut from the end: "HK::standard::vip" loses "::vip" and keeps "::standard".
    QTest::newRow("one suffix only") << "HK::standard::vip"
                                     << "HK::standard";
}

void TestNodeClusters::clusterBase()
{
    QFETCH(QString, key);
    QFETCH(QString, base);
    QCOMPARE(routeClusterBase(key), base);
}

void TestNodeClusters::tierFilters_data()
{
    QTest::addColumn<int>("tier");
    QTest::addColumn<QStringList>("eligible");
    QTest::addColumn<QStringList>("automatic");

    // A paid tier may use each node that is not free, but the automatic choice is narrower and
    // takes VIP nodes alone.
    QTest::newRow("vip") << int(SubscriptionTier::Vip) << QStringList{"US-1", "US-VIP-1"}
                         << QStringList{"US-VIP-1"};
    QTest::newRow("vip trial") << int(SubscriptionTier::VipTrial) << QStringList{"US-1", "US-VIP-1"}
                               << QStringList{"US-VIP-1"};
    // For the free tier both lists are the same: nodes marked FREE.
    QTest::newRow("free") << int(SubscriptionTier::Free) << QStringList{"US-FREE-1"}
                          << QStringList{"US-FREE-1"};
    QTest::newRow("none") << int(SubscriptionTier::None) << QStringList{} << QStringList{};
}

void TestNodeClusters::tierFilters()
{
    QFETCH(int, tier);
    QFETCH(QStringList, eligible);
    QFETCH(QStringList, automatic);

    const QStringList tags{"US-FREE-1", "US-1", "US-VIP-1"};
    QCOMPARE(filterTagsForTier(tags, SubscriptionTier(tier)), eligible);
    QCOMPARE(autoTagsForTier(tags, SubscriptionTier(tier)), automatic);
}

void TestNodeClusters::tagsInCluster_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("vip") << "HK::vip" << QStringList{"HK-VIP-1", "HK - VIP-2"};
    // "HK-FREE-VIP" belongs here because FREE beats VIP; the bare label below takes both tiers.
    QTest::newRow("standard") << "HK::standard" << QStringList{"HK-1", "HK-FREE-VIP"};
    QTest::newRow("bare label") << "HK"
                                << QStringList{"HK-1", "HK-VIP-1", "HK - VIP-2", "HK-FREE-VIP"};
    QTest::newRow("unknown") << "SG::vip" << QStringList{};
}

void TestNodeClusters::tagsInCluster()
{
    QFETCH(QString, key);
    QFETCH(QStringList, tags);
    // "HKG-VIP-1" is there to catch a match by prefix: its label is "HKG", not "HK".
    const QStringList all{"HK-1", "HK-VIP-1", "HKG-VIP-1", "HK - VIP-2", "JP-VIP-1", "HK-FREE-VIP"};
    // The namespace has to be spelled out, because inside this class the plain name finds the test
    // slot of the same name.
    QCOMPARE(NodeClusters::tagsInCluster(all, key), tags);
}

void TestNodeClusters::grouping_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("clusters");
    QTest::addColumn<QStringList>("labels"); // "cluster" of each entry

    QTest::newRow("first appearance order")
        << QStringList{"HK-1", "HK-VIP-1", "HK-2", "JP-VIP-1"}
        << QStringList{"HK::standard 2 - standard", "HK::vip 1 vip vip", "JP::vip 1 vip vip"}
        << QStringList{"HK", "HK", "JP"};
    // All three tags have an empty label and so one empty key. "-VIP-b" makes hasVip true, yet the
    // section stays standard since an empty key carries no "::vip". The expected text starts with
    // a blank because the name is empty.
    QTest::newRow("empty labels share one entry")
        << QStringList{"-a", "", "-VIP-b"} << QStringList{" 3 vip standard"} << QStringList{""};
    QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{};
}

void TestNodeClusters::grouping()
{
    QFETCH(QStringList, tags);
    QFETCH(QStringList, clusters);
    QFETCH(QStringList, labels);
    const QVariantList grouped = groupTagsByCluster(tags);
    QCOMPARE(describe(grouped), clusters);
    QStringList seenLabels;
    for (const QVariant &cluster : grouped) {
        const QVariantMap map = cluster.toMap();
        // QVariantMap keeps its keys sorted, so the expected list is alphabetical. A new field in
        // the map must be added here in its sorted place.
        QCOMPARE(
            map.keys(),
            (QStringList{"cluster", "count", "enabled", "hasVip", "name", "routeTier", "section"}));
        QCOMPARE(map.value("section"), map.value("routeTier"));
        QCOMPARE(map.value("enabled"), QVariant(true));
        seenLabels.append(map.value("cluster").toString());
    }
    QCOMPARE(seenLabels, labels);
}

void TestNodeClusters::randomPicks()
{
    // An empty list gives an empty string, not a failure, so callers have to check the result.
    QCOMPARE(pickRandomTag({}), QString());
    QCOMPARE(pickClusterTag({}), QString());
    // Without a VIP tag the cluster pick falls back to the tags there are.
    QCOMPARE(pickClusterTag({"DE-1"}), QString("DE-1"));

    const QStringList tags{"DE-1", "DE-VIP-1", "DE-VIP-2"};
    QSet<QString> clusterPicks;
    QSet<QString> anyPicks;
    // With even draws over three tags, the chance that 200 of them miss one is about 3 ×
    // (2/3)^200, so a failure here means a tag is really left out.
    for (int i = 0; i < 200; ++i) {
        clusterPicks.insert(pickClusterTag(tags));
        anyPicks.insert(pickRandomTag(tags));
    }
    // As soon as the list has VIP tags, pickClusterTag leaves "DE-1" out, while pickRandomTag
    // still draws it.
    QCOMPARE(clusterPicks, (QSet<QString>{"DE-VIP-1", "DE-VIP-2"}));
    QCOMPARE(anyPicks, (QSet<QString>{"DE-1", "DE-VIP-1", "DE-VIP-2"}));
}

BRELVIX_TEST_MAIN(TestNodeClusters)
#include "tst_nodeClusters.moc"
