/*
 * Ranks people by how far the days since their last contact exceed the cadence of their tags.
 * prepare() reads the profiles and keeps what time does not change; rankPrepared() turns that and
 * an instant into ratios, drops those below 1.0 and sorts the rest; rank() runs one after the
 * other. Candidates refer to profiles by index, so a Prepared carries the list and its candidates
 * together.
 */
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

namespace {

constexpr qint64 dayMs = 86400 * qint64(1000);

// Whole days in `elapsed` milliseconds; 0 when it is not positive.
int wholeDays(qint64 elapsed)
{
    // The quotient is capped before the cast, so a huge span gives the largest int instead of
    // wrapping. 47 hours are 169,200,000 ms, which divided by 86,400,000 truncates to 1.
    return elapsed <= 0 ? 0 : int(std::min<qint64>(elapsed / dayMs, std::numeric_limits<int>::max()));
}

} // namespace

int StalenessRanker::wholeDaysBetween(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    return wholeDays(to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch());
}

StalenessRanker::Prepared StalenessRanker::prepare(const QList<Profile> &profiles)
{
    Prepared prepared;
    prepared.m_profiles = profiles;
    const QHash<QString, int> &cadences = cadenceDays();
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const Profile &profile = profiles[i];
        const QStringList &tags = profile.record->tags;
        const std::optional<QDateTime> last = profile.record->lastContacted();
        // Without a tag or a contact there is nothing to be overdue against. A single unknown tag
        // is enough to stay, at the default cadence.
        if (tags.isEmpty() && !last)
            continue;
        Prepared::Candidate candidate;
        candidate.profile = qint32(i);
        candidate.contacted = last.has_value();
        candidate.lastValid = last && last->isValid();
        candidate.lastMs = candidate.lastValid ? last->toMSecsSinceEpoch() : 0;
        bool known = false;
        for (const QString &tag : tags) {
            const auto it = cadences.constFind(tag);
            // `known` lets the first recognised tag replace the default even when it is longer:
            // school alone gives 90, not 60, while work with friends gives 30.
            if (it != cadences.cend() && (!known || *it < candidate.cadence)) {
                candidate.cadence = *it;
                known = true;
            }
        }
        prepared.m_candidates.push_back(candidate);
    }
    prepared.m_candidates.shrink_to_fit(); // kept while the list is shown
    return prepared;
}

QList<StaleProfile> StalenessRanker::rank(const QList<Profile> &profiles, const QDateTime &now,
                                          qsizetype limit, QDateTime *changesAt)
{
    return rankPrepared(prepare(profiles), now, limit, changesAt);
}

QList<StaleProfile> StalenessRanker::rankPrepared(const Prepared &prepared, const QDateTime &now,
                                                  qsizetype limit, QDateTime *changesAt)
{
    if (changesAt)
        *changesAt = QDateTime();
    if (limit <= 0)
        return {};
    const bool nowValid = now.isValid();
    const qint64 nowMs = nowValid ? now.toMSecsSinceEpoch() : 0;
    std::optional<qint64> firstChange;
    struct Kept {
        StaleProfile value;
        qsizetype profile;
    };
    const QList<Profile> &profiles = prepared.m_profiles;
    std::vector<Kept> kept;
    for (const Prepared::Candidate &candidate : prepared.m_candidates) {
        // Done before the ratio test below, since a person not due yet may become due at that
        // instant. 3.5 days after a contact the quotient is 3, so the next change lies at 4 days.
        if (candidate.lastValid && changesAt) {
            // The next whole day since the last contact (the first one when it lies ahead).
            const qint64 next =
                candidate.lastMs + (std::max<qint64>(nowMs - candidate.lastMs, 0) / dayMs + 1) * dayMs;
            firstChange = std::min(next, firstChange.value_or(next));
        }
        std::optional<int> daysSince;
        double ratio = neverContactedRatio;
        if (candidate.contacted) {
            // As wholeDaysBetween(last, now).
            daysSince = candidate.lastValid && nowValid ? wholeDays(nowMs - candidate.lastMs) : 0;
            // 45 days at a cadence of 30 give 1.5 and stay; 29 days give about 0.97 and are left
            // out.
            ratio = double(*daysSince) / double(candidate.cadence);
            if (ratio < 1.0)
                continue;
        }
        kept.push_back(
            {{profiles[candidate.profile].id(), daysSince, candidate.cadence, ratio}, candidate.profile});
    }
    if (changesAt && firstChange)
        *changesAt = QDateTime::fromMSecsSinceEpoch(*firstChange, Qt::UTC);

    // Only the first `limit` are ordered; names are computed for ratios that tie.
    const QCollator collator = Text::nameCollator();
    // Filled on demand by nameOf, by position in the profile list. The optional tells a name not
    // computed yet from an empty one.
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
        // partial_sort is not stable, so the id settles what ratio and name leave equal.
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
