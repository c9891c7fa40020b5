#include "Pallo/Search/SearchRowItem.h"

#include "Pallo/Views/TextMarkup.h"
#include "PalloCore/Common/Text.h"

#include <QCoreApplication>

#include <algorithm>

QString sectionTitle(SearchSection section)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SearchList", text); };
    switch (section) {
    case SearchSection::starred:
        return tr("Starred");
    case SearchSection::recent:
        return tr("Recent");
    case SearchSection::reachOut:
        return tr("Reach out");
    case SearchSection::tags:
        return tr("Circles");
    case SearchSection::results:
        return tr("Results");
    case SearchSection::alsoMatches:
        return tr("Also matches");
    case SearchSection::ranked:
        return tr("Ranked");
    case SearchSection::justHappened:
        return tr("Just happened");
    }
    return {};
}

QString SearchRowItem::titleMarkup() const
{
    QVariantList ranges;
    for (const NameRange &range : titleEmphasis) {
        ranges.append(QVariant(QVariantList{range.start, range.end - range.start}));
    }
    return TextMarkup::highlighted(title, ranges);
}

size_t qHash(const SearchRowItem &row, size_t seed)
{
    QtPrivate::QHashCombine hash;
    seed = hash(seed, row.id);
    seed = hash(seed, int(row.section));
    seed = hash(seed, row.profileID.value_or(QString()));
    seed = hash(seed, row.profileID.has_value());
    seed = hash(seed, row.tagID.value_or(QString()));
    seed = hash(seed, row.tagID.has_value());
    seed = hash(seed, row.title);
    for (const NameRange &range : row.titleEmphasis) {
        seed = hash(seed, range.start);
        seed = hash(seed, range.end);
    }
    seed = hash(seed, row.subtitle.value_or(QString()));
    seed = hash(seed, row.subtitle.has_value());
    seed = hash(seed, row.badge.value_or(QString()));
    seed = hash(seed, row.badge.has_value());
    seed = hash(seed, row.reason.value_or(QString()));
    return hash(seed, row.reason.has_value());
}

QList<NameRange> drawableRanges(const QString &text, const QList<NameRange> &ranges)
{
    const QList<qsizetype> boundaries = Text::graphemeBoundaries(text);
    const auto isBoundary = [&boundaries](qsizetype position) {
        return std::binary_search(boundaries.begin(), boundaries.end(), position);
    };
    QList<NameRange> drawable;
    qsizetype end = 0;
    for (const NameRange &range : ranges) {
        if (range.start >= range.end || range.start < end || !isBoundary(range.start) || !isBoundary(range.end)) {
            continue;
        }
        drawable.append(range);
        end = range.end;
    }
    return drawable;
}
