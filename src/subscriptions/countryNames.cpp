/*
 * Resolves a cluster label to a row of one fixed country table and reads the display name, region
 * rank or flag image from it. A cluster key first loses its tier suffix through
 * NodeClusters::routeClusterBase, then isoCodeForLabel turns the label into a lower-case code, and
 * countryForCode finds the row. The hash tables are built from the country table on first use and
 * not changed afterwards, so the functions need no order of calls. A miss travels as a null row or
 * an empty text until a caller replaces it with its own fallback.
 */
#include "countryNames.h"

#include "nodeClusters.h"

#include <QFile>
#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace CountryNames {

namespace {

struct Country
{
    // Must be upper case, because countryForCode upper-cases its query before the lookup; a row in
    // lower case would not be found.
    QStringView code; // upper case
    QStringView english;
    QStringView chinese; // Simplified
    QStringView traditional; // as Taiwan writes it
    int regionRank; // 0 North America, 1 Asia, 2 Europe, 3 the rest
};

// Also the rank of labels without a row, so unknown places sort together with Brazil or Australia,
// after the ranked regions.
constexpr int OtherRegionRank = 3;

// The Traditional names were made once from the Simplified ones with OpenCC (s2twp) and checked
// by eye; 北韓, 印尼, 孟加拉 and 阿聯 are the forms Taiwan uses.
// clang-format off
constexpr std::array<Country, 56> Countries{{
    {u"US", u"United States", u"美国", u"美國", 0},
    {u"CA", u"Canada", u"加拿大", u"加拿大", 0},
    {u"MX", u"Mexico", u"墨西哥", u"墨西哥", 0},
    {u"BR", u"Brazil", u"巴西", u"巴西", 3},
    {u"AR", u"Argentina", u"阿根廷", u"阿根廷", 3},
    {u"CL", u"Chile", u"智利", u"智利", 3},
    {u"GB", u"United Kingdom", u"英国", u"英國", 2},
    {u"DE", u"Germany", u"德国", u"德國", 2},
    {u"FR", u"France", u"法国", u"法國", 2},
    {u"IT", u"Italy", u"意大利", u"義大利", 2},
    {u"ES", u"Spain", u"西班牙", u"西班牙", 2},
    {u"PT", u"Portugal", u"葡萄牙", u"葡萄牙", 2},
    {u"NL", u"Netherlands", u"荷兰", u"荷蘭", 2},
    {u"BE", u"Belgium", u"比利时", u"比利時", 2},
    {u"CH", u"Switzerland", u"瑞士", u"瑞士", 2},
    {u"AT", u"Austria", u"奥地利", u"奧地利", 2},
    {u"SE", u"Sweden", u"瑞典", u"瑞典", 2},
    {u"NO", u"Norway", u"挪威", u"挪威", 2},
    {u"DK", u"Denmark", u"丹麦", u"丹麥", 2},
    {u"FI", u"Finland", u"芬兰", u"芬蘭", 2},
    {u"IS", u"Iceland", u"冰岛", u"冰島", 2},
    {u"IE", u"Ireland", u"爱尔兰", u"愛爾蘭", 2},
    {u"PL", u"Poland", u"波兰", u"波蘭", 2},
    {u"CZ", u"Czechia", u"捷克", u"捷克", 2},
    {u"HU", u"Hungary", u"匈牙利", u"匈牙利", 2},
    {u"GR", u"Greece", u"希腊", u"希臘", 2},
    {u"RO", u"Romania", u"罗马尼亚", u"羅馬尼亞", 2},
    {u"UA", u"Ukraine", u"乌克兰", u"烏克蘭", 2},
    {u"RU", u"Russia", u"俄罗斯", u"俄羅斯", 2},
    {u"TR", u"Turkey", u"土耳其", u"土耳其", 1},
    {u"IL", u"Israel", u"以色列", u"以色列", 1},
    {u"AE", u"UAE", u"阿联酋", u"阿聯", 1},
    {u"SA", u"Saudi Arabia", u"沙特阿拉伯", u"沙烏地阿拉伯", 1},
    {u"ZA", u"South Africa", u"南非", u"南非", 3},
    {u"EG", u"Egypt", u"埃及", u"埃及", 3},
    {u"JP", u"Japan", u"日本", u"日本", 1},
    {u"KR", u"South Korea", u"韩国", u"韓國", 1},
    {u"KP", u"North Korea", u"朝鲜", u"北韓", 1},
    {u"CN", u"China", u"中国", u"中國", 1},
    {u"HK", u"Hong Kong", u"香港", u"香港", 1},
    {u"MO", u"Macao", u"澳门", u"澳門", 1},
    {u"TW", u"Taiwan", u"台湾", u"臺灣", 1},
    {u"SG", u"Singapore", u"新加坡", u"新加坡", 1},
    {u"MY", u"Malaysia", u"马来西亚", u"馬來西亞", 1},
    {u"TH", u"Thailand", u"泰国", u"泰國", 1},
    {u"VN", u"Vietnam", u"越南", u"越南", 1},
    {u"ID", u"Indonesia", u"印度尼西亚", u"印尼", 1},
    {u"PH", u"Philippines", u"菲律宾", u"菲律賓", 1},
    {u"KH", u"Cambodia", u"柬埔寨", u"柬埔寨", 1},
    {u"LA", u"Laos", u"老挝", u"寮國", 1},
    {u"MM", u"Myanmar", u"缅甸", u"緬甸", 1},
    {u"IN", u"India", u"印度", u"印度", 1},
    {u"PK", u"Pakistan", u"巴基斯坦", u"巴基斯坦", 1},
    {u"BD", u"Bangladesh", u"孟加拉国", u"孟加拉", 1},
    {u"AU", u"Australia", u"澳大利亚", u"澳大利亞", 3},
    {u"NZ", u"New Zealand", u"新西兰", u"紐西蘭", 3},
}};
// clang-format on

const QHash<QString, const Country *> &countriesByCode()
{
    // Built once, on the first call. The values point into Countries, which lives as long as the
    // program, so the pointers stay valid.
    static const QHash<QString, const Country *> table = [] {
        QHash<QString, const Country *> byCode;
        // The loop variable has to be a reference: with a copy, the stored addresses would point
        // at a variable that is gone after the loop.
        for (const Country &country : Countries)
            byCode.insert(country.code.toString(), &country);
        return byCode;
    }();
    return table;
}

// "UK" names the United Kingdom as often as "GB" does.
const Country *countryForCode(const QString &code)
{
    // Trimmed and upper-cased before the alias test, so " uk " becomes "UK" and then "GB".
    QString key = code.trimmed().toUpper();
    if (key == "UK"_L1)
        key = u"GB"_s;
    return countriesByCode().value(key, nullptr);
}

bool isAsciiLetter(QChar c)
{
    // Limited to ASCII on purpose of the two-letter test: QChar::isLetter() also accepts Chinese
    // characters, and 香港, two characters long, would then pass for a code.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool hasVip(const QVariant &cluster)
{
    return cluster.toMap().value(u"hasVip"_s).toBool();
}

QString countryNameIn(const QString &code, const QString &language)
{
    // Tested before the general "zh-" prefix, which would match "zh-Hant" as well and give the
    // Simplified name.
    if (language.startsWith("zh-Hant"_L1))
        return traditionalChineseForIsoCode(code);
    if (language == "zh"_L1 || language.startsWith("zh-"_L1))
        return chineseForIsoCode(code);
    return englishForIsoCode(code);
}

int displayRegionRank(const QVariant &cluster)
{
    // The name is a cluster key: "香港::vip" loses its suffix, 香港 gives "hk", and that row has rank
    // 1.
    return countryRegionRank(
        NodeClusters::routeClusterBase(cluster.toMap().value(u"name"_s).toString()));
}

} // namespace

QString englishForIsoCode(const QString &code)
{
    const Country *country = countryForCode(code);
    return country ? country->english.toString() : QString();
}

QString chineseForIsoCode(const QString &code)
{
    const Country *country = countryForCode(code);
    return country ? country->chinese.toString() : QString();
}

QString traditionalChineseForIsoCode(const QString &code)
{
    const Country *country = countryForCode(code);
    return country ? country->traditional.toString() : QString();
}

QString isoCodeForChineseLabel(const QString &label)
{
    // Keyed by the Simplified names and a few short forms, so a spelling found only in the
    // Traditional column, such as 美國, is a miss.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> byName;
        for (const Country &country : Countries)
            byName.insert(country.chinese.toString(), country.code.toString());
        // Short forms the operator uses in node names.
        byName.insert(u"沙特"_s, u"SA"_s);
        byName.insert(u"印尼"_s, u"ID"_s);
        return byName;
    }();
    return table.value(label.trimmed());
}

QString isoCodeForLabel(const QString &label)
{
    const QString trimmed = label.trimmed();
    // Two letters pass without a look at the table: "XX" gives "xx", which later finds no name and
    // gets the fallback rank.
    if (trimmed.size() == 2 && isAsciiLetter(trimmed.at(0)) && isAsciiLetter(trimmed.at(1)))
        return trimmed.toLower();
    return isoCodeForChineseLabel(trimmed).toLower();
}

int countryRegionRank(const QString &label)
{
    // The lower-case code is upper-cased again inside countryForCode. An empty code finds no row
    // and so takes the fallback rank.
    const Country *country = countryForCode(isoCodeForLabel(label));
    return country ? country->regionRank : OtherRegionRank;
}

QVariantList sortClustersForDisplay(QVariantList clusters)
{
    // Stable, so clusters that tie keep the order they came in. For example US standard, JP
    // standard, HK VIP becomes HK (VIP), US (rank 0), JP (rank 1).
    std::stable_sort(clusters.begin(), clusters.end(), [](const QVariant &a, const QVariant &b) {
        const bool aVip = hasVip(a);
        const bool bVip = hasVip(b);
        // VIP decides before region; the rank matters only between two clusters that are alike in
        // this.
        if (aVip != bVip)
            return aVip;
        return displayRegionRank(a) < displayRegionRank(b);
    });
    return clusters;
}

QString clusterDisplayName(const QString &cluster, const QString &language)
{
    // "HK::vip" in "en" gives "Hong Kong"; "XX::vip" has the code "xx" but no row, so the bare
    // label "XX" is shown, without its suffix.
    const QString base = NodeClusters::routeClusterBase(cluster);
    const QString code = isoCodeForLabel(base);
    const QString name = code.isEmpty() ? QString() : countryNameIn(code, language);
    return name.isEmpty() ? base : name;
}

QString clusterFlagIconPath(const QString &cluster)
{
    return clusterFlagIconPath(cluster, [](const QString &path) { return QFile::exists(path); });
}

QString clusterFlagIconPath(const QString &cluster, const ResourceCheck &exists)
{
    const QString code = isoCodeForLabel(NodeClusters::routeClusterBase(cluster));
    if (code.isEmpty())
        return {};
    // The check gets the file form ":/flags/hk.png", while the caller gets the URL form
    // "qrc:/flags/hk.png", made by putting "qrc" in front.
    const QString resource = u":/flags/"_s + code + u".png"_s;
    return exists(resource) ? u"qrc"_s + resource : QString();
}

} // namespace CountryNames
