#include "PalloCore/Search/StalenessRanker.h"

#include "PalloCore/Common/Text.h"

#include <algorithm>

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
                                          qsizetype limit)
{
    if (limit <= 0)
        return {};
    struct Kept {
        StaleProfile value;
        QString name;
    };
    const QHash<QString, int> &cadences = cadenceDays();
    QList<Kept> kept;
    for (const Profile &profile : profiles) {
        const QStringList &tags = profile.record.tags;
        const std::optional<QDateTime> last = profile.record.lastContacted();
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
        kept.append({stale, profile.displayName()});
    }
    std::sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) {
        if (a.value.ratio != b.value.ratio)
            return a.value.ratio > b.value.ratio;
        if (const int names = Text::compareNames(a.name, b.name))
            return names < 0;
        return a.value.id < b.value.id;
    });
    QList<StaleProfile> result;
    for (qsizetype i = 0; i < std::min(limit, kept.size()); ++i)
        result.append(kept[i].value);
    return result;
}
