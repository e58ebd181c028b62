#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

// Country labels of node clusters: a two-letter code (HK) or a Chinese country name (香港), turned
// into ISO codes, English, Simplified and Traditional Chinese display names, flag images and the
// region order of the node picker. A miss is always the empty text.
namespace CountryNames {

// Code in any case, blanks allowed around it. "UK" is the same country as "GB".
[[nodiscard]] QString englishForIsoCode(const QString &code);
[[nodiscard]] QString chineseForIsoCode(const QString &code);
[[nodiscard]] QString traditionalChineseForIsoCode(const QString &code);
// Upper-case code of an exact Chinese name (after trimming).
[[nodiscard]] QString isoCodeForChineseLabel(const QString &label);
// Lower-case code: any two ASCII letters as they are, else the code of a Chinese name.
[[nodiscard]] QString isoCodeForLabel(const QString &label);
// 0 North America, 1 Asia, 2 Europe, 3 everything else (labels without a code included).
[[nodiscard]] int countryRegionRank(const QString &label);

// Cluster maps ("hasVip", "name") in display order: clusters with VIP nodes first, each group by
// region rank; stable within a rank.
[[nodiscard]] QVariantList sortClustersForDisplay(QVariantList clusters);

// The name to show for a cluster key or label: Traditional Chinese for "zh-Hant…", Simplified
// for "zh" and the other "zh-…", English otherwise, the label itself when it names no known
// country.
[[nodiscard]] QString clusterDisplayName(const QString &cluster, const QString &language);

using ResourceCheck = std::function<bool(const QString &resourcePath)>;
// "qrc:/flags/<code>.png" when that image is carried as a resource, else the empty text (the
// interface then shows its generic icon).
[[nodiscard]] QString clusterFlagIconPath(const QString &cluster);
[[nodiscard]] QString clusterFlagIconPath(const QString &cluster, const ResourceCheck &exists);

} // namespace CountryNames
