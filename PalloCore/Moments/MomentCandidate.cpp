/*
 * Builds moment candidates, hashes identity parts and compares key sets. The constructor adds a
 * candidate's id to its aliases and its series hash, if any, to its series aliases, so a
 * sharesKey() test on those sets covers the primary keys as well. Hashing and listing do not
 * depend on the order in which a set happens to hold its elements.
 */
#include "PalloCore/Moments/MomentCandidate.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {
struct StatusName {
    MomentStatus status;
    const char *raw;
};
constexpr StatusName statusNames[] = {
    {MomentStatus::pending, "pending"},
    {MomentStatus::saved, "saved"},
    {MomentStatus::dismissed, "dismissed"},
    {MomentStatus::expired, "expired"},
};

size_t unorderedHash(const QSet<QString> &set, size_t seed)
{
    // Sum of element hashes: independent of the order in which the set holds them.
    size_t sum = 0;
    for (const QString &element : set)
        sum += qHash(element, 0);
    // The size is mixed in as well, which helps to tell apart sets of different sizes whose sums
    // agree.
    return qHashMulti(seed, sum, set.size());
}
} // namespace

QString rawValue(MomentStatus status)
{
    for (const StatusName &name : statusNames) {
        if (name.status == status)
            return QString::fromLatin1(name.raw);
    }
    return QStringLiteral("pending");
}

std::optional<MomentStatus> momentStatusFromRawValue(const QString &raw)
{
    for (const StatusName &name : statusNames) {
        if (raw == QLatin1String(name.raw))
            return name.status;
    }
    return std::nullopt;
}

MomentCandidate::MomentCandidate(QString id, QSet<QString> aliases, QString calendarID, QString profileID,
                                 QString eventTitle, QDateTime startDate, QDateTime endDate, QDateTime createdAt,
                                 QDateTime expiresAt, std::optional<QString> seriesHash,
                                 QSet<QString> seriesAliases)
    : id(std::move(id)), aliases(std::move(aliases)), calendarID(std::move(calendarID)),
      profileID(std::move(profileID)), eventTitle(std::move(eventTitle)), startDate(std::move(startDate)),
      endDate(std::move(endDate)), createdAt(std::move(createdAt)), expiresAt(std::move(expiresAt)),
      seriesHash(std::move(seriesHash)), seriesAliases(std::move(seriesAliases))
{
    // `this->` is required: the plain names mean the parameters, which the initialisers above have
    // already moved from.
    this->aliases.insert(this->id);
    if (this->seriesHash)
        this->seriesAliases.insert(*this->seriesHash);
}

QStringList MomentCandidate::sortedAliases() const
{
    // A QSet iterates in no fixed order; sorting makes equal sets give equal lists.
    QStringList list(aliases.cbegin(), aliases.cend());
    std::sort(list.begin(), list.end());
    return list;
}

size_t qHash(const MomentCandidate &c, size_t seed)
{
    seed = qHashMulti(seed, c.id);
    seed = unorderedHash(c.aliases, seed);
    // has_value() is hashed beside the text so that no series hash and an empty one feed in
    // different values.
    seed = qHashMulti(seed, c.calendarID, c.profileID, c.eventTitle, c.startDate, c.endDate, c.createdAt,
                      c.expiresAt, c.seriesHash.has_value(), c.seriesHash.value_or(QString()));
    seed = unorderedHash(c.seriesAliases, seed);
    return qHashMulti(seed, c.status);
}

// Each part is preceded by its UTF-8 byte count and a colon, so the borders between parts affect
// the hash: "ab", "c" is joined as "2:ab1:c" but "a", "bc" as "1:a2:bc". The order of the parts
// matters too. The result is 64 lowercase hex digits.
QString momentIdentityHash(const QStringList &parts)
{
    QByteArray joined;
    for (const QString &part : parts) {
        const QByteArray utf8 = part.toUtf8();
        joined += QByteArray::number(utf8.size());
        joined += ':';
        joined += utf8;
    }
    return QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex());
}

// An empty set shares no key with any set, not even with another empty one.
bool sharesKey(const QSet<QString> &a, const QSet<QString> &b) { return a.intersects(b); }
