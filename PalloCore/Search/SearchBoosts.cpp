// The boosts a search gives the starred, the recently opened and the recently contacted, and the
// index's multipliers made from them.
#include "PalloCore/Search/SearchEngine.h"
#include "PalloCore/Search/SearchIndexData.h"

#include <QSet>

#include <algorithm>
#include <cmath>

bool SearchBoosts::isWithin(const QDateTime &date, qint64 seconds) const
{
    if (!date.isValid() || !now.isValid())
        return false;
    return qAbs(date.toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) <= seconds * 1000;
}

QHash<QString, QDateTime> SearchBoosts::lastContacts(const QList<Profile> &profiles)
{
    QHash<QString, QDateTime> last;
    for (const Profile &profile : profiles) {
        if (const std::optional<QDateTime> date = profile.record->lastContacted())
            last.insert(profile.person->id, *date);
    }
    return last;
}

double SearchBoosts::multiplier(bool isStarred, bool recentlyOpened, bool recentlyContacted)
{
    double result = isStarred ? starredFactor : 1.0;
    if (recentlyOpened)
        result *= recentOpenFactor;
    if (recentlyContacted)
        result *= recentContactFactor;
    return result;
}

double SearchBoosts::multiplier(const QString &id) const
{
    const auto opened = recentOpens.constFind(id);
    const auto contacted = lastContacted.constFind(id);
    return multiplier(starred.contains(id),
                      opened != recentOpens.cend() && isWithin(*opened, recentOpenSeconds),
                      contacted != lastContacted.cend() && isWithin(*contacted, recentContactSeconds));
}

std::shared_ptr<const std::vector<double>> SearchIndexData::multipliers(const SearchBoosts &boosts) const
{
    if (boosts.starred.isEmpty() && boosts.recentOpens.isEmpty() && boosts.lastContacted.isEmpty())
        return nullptr;
    // The few recent opens are checked each time; the search screen dates them all `now`.
    QSet<QString> opened;
    for (auto it = boosts.recentOpens.cbegin(); it != boosts.recentOpens.cend(); ++it) {
        if (boosts.isWithin(it.value(), SearchBoosts::recentOpenSeconds))
            opened.insert(it.key());
    }
    const bool timed = boosts.now.isValid();
    const qint64 at = timed ? boosts.now.toMSecsSinceEpoch() : 0;
    // The same boosts are mostly copies of one value: comparing shared copies costs nothing.
    const std::lock_guard lock(m_boostsMutex);
    if (m_kept && m_kept->timed == timed && (!timed || (at >= m_kept->from && at < m_kept->until)) &&
        m_kept->starred == boosts.starred && m_kept->opened == opened &&
        m_kept->lastContacted == boosts.lastContacted)
        return m_kept->multipliers;

    KeptMultipliers kept{boosts.starred, opened, boosts.lastContacted, timed,
                         std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), nullptr};
    std::vector<quint8> bits(entries.size(), 0);
    const auto mark = [&](const QString &id, quint8 bit) {
        const qsizetype first =
            firstEntryWithID.find(id, [this](qsizetype e) -> const QString & { return idOf(size_t(e)); });
        for (qint32 e = qint32(first); e >= 0; e = nextEntryWithSameID[size_t(e)])
            bits[size_t(e)] |= bit;
    };
    for (const QString &id : boosts.starred)
        mark(id, 1);
    for (const QString &id : std::as_const(opened))
        mark(id, 2);
    // A last contact d counts from d - window to d + window inclusive: from the instant d - window
    // on, until d + window + 1 ms. Between the nearest such instants either side of `now`, no one's
    // boost changes, so the multipliers hold there.
    const qint64 window = SearchBoosts::recentContactSeconds * 1000;
    for (auto it = boosts.lastContacted.cbegin(); it != boosts.lastContacted.cend(); ++it) {
        if (boosts.isWithin(it.value(), SearchBoosts::recentContactSeconds))
            mark(it.key(), 4);
        if (!timed || !it.value().isValid())
            continue;
        const qint64 date = it.value().toMSecsSinceEpoch();
        qint64 enters = 0;
        qint64 leaves = 0;
        if (qSubOverflow(date, window, &enters) || qAddOverflow(date, window + 1, &leaves)) {
            kept.from = at; // at the ends of time: kept for this instant only
            kept.until = at + 1;
            continue;
        }
        for (const qint64 change : {enters, leaves}) {
            if (change <= at)
                kept.from = std::max(kept.from, change);
            else
                kept.until = std::min(kept.until, change);
        }
    }
    auto multipliers = std::make_shared<std::vector<double>>(entries.size(), 1.0);
    for (size_t e = 0; e < bits.size(); ++e) {
        if (const quint8 b = bits[e])
            (*multipliers)[e] = SearchBoosts::multiplier(b & 1, b & 2, b & 4);
    }
    kept.multipliers = std::move(multipliers);
    m_kept = std::move(kept);
    return m_kept->multipliers;
}
