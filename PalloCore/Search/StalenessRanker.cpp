#include "PalloCore/Search/StalenessRanker.h"

#include "PalloCore/Common/Text.h"

#include <QCollator>

#include <algorithm>
#include <limits>
#include <vector>

const QHash<QString, int> &StalenessRanker::cadenceDays()
{
    static const QHash<QString, int> days{
        {QStringLiteral("family"), 14},
        {QStringLiteral("friends"), 30},
        {QStringLiteral("work"), 45},
        {QStringLiteral("school"), 90},
    };
    return days;
}

int StalenessRanker::wholeDaysBetween(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    const qint64 elapsed = to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch();
    if (elapsed <= 0)
        return 0;
    return int(std::min<qint64>(elapsed / (86400 * qint64(1000)), std::numeric_limits<int>::max()));
}

QList<StaleProfile> StalenessRanker::rank(const QList<Profile> &profiles, const QDateTime &now,
                                          qsizetype limit, QDateTime *changesAt)
{
    if (changesAt)
        *changesAt = QDateTime();
    if (limit <= 0)
        return {};
    constexpr qint64 day = 86400 * qint64(1000);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    std::optional<qint64> firstChange;
    struct Kept {
        StaleProfile value;
        qsizetype profile;
    };
    const QHash<QString, int> &cadences = cadenceDays();
    std::vector<Kept> kept;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const Profile &profile = profiles[i];
        const QStringList &tags = profile.record->tags;
        const std::optional<QDateTime> last = profile.record->lastContacted();
        if (last && changesAt && last->isValid()) {
            // The next whole day since the last contact (the first one when it lies ahead).
            const qint64 lastMs = last->toMSecsSinceEpoch();
            const qint64 next = lastMs + (std::max<qint64>(nowMs - lastMs, 0) / day + 1) * day;
            firstChange = std::min(next, firstChange.value_or(next));
        }
        if (tags.isEmpty() && !last)
            continue;
        int cadence = defaultCadenceDays;
        bool known = false;
        for (const QString &tag : tags) {
            const auto it = cadences.constFind(tag);
            if (it != cadences.cend() && (!known || *it < cadence)) {
                cadence = *it;
                known = true;
            }
        }
        StaleProfile stale{profile.id(), std::nullopt, cadence, neverContactedRatio};
        if (last) {
            stale.daysSince = wholeDaysBetween(*last, now);
            stale.ratio = double(*stale.daysSince) / double(cadence);
            if (stale.ratio < 1.0)
                continue;
        }
        kept.push_back({stale, i});
    }
    if (changesAt && firstChange)
        *changesAt = QDateTime::fromMSecsSinceEpoch(*firstChange, Qt::UTC);

    // Only the first `limit` are ordered; names are computed for ratios that tie.
    const QCollator collator = Text::nameCollator();
    std::vector<std::optional<QString>> names(size_t(profiles.size()));
    const auto nameOf = [&](qsizetype i) -> const QString & {
        std::optional<QString> &name = names[size_t(i)];
        if (!name)
            name = profiles[i].displayName();
        return *name;
    };
    const auto before = [&](const Kept &a, const Kept &b) {
        if (a.value.ratio != b.value.ratio)
            return a.value.ratio > b.value.ratio;
        if (const int order = collator.compare(nameOf(a.profile), nameOf(b.profile)))
            return order < 0;
        return a.value.id < b.value.id;
    };
    const size_t count = std::min(kept.size(), size_t(limit));
    std::partial_sort(kept.begin(), kept.begin() + qsizetype(count), kept.end(), before);
    QList<StaleProfile> result;
    result.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        result.append(kept[i].value);
    return result;
}
