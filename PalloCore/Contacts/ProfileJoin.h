#pragma once

#include "PalloCore/Common/PositionsByID.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/Profile.h"

#include <QList>
#include <QString>

// The listed profiles made from the address book's people and the stored records: joined, sorted,
// indexed by contact id. Plain functions, any thread (the sync engine runs them on its worker).
namespace ProfileJoin {

// By display name (locale-aware, case-insensitive, digit runs by value), then by contact id in
// plain string order. The collator's sort keys are computed once per profile. Any thread.
QList<Profile> sortedProfiles(QList<Profile> profiles);

// Each person of the pages with its stored record (the shared empty record when none), sorted.
// Any thread.
QList<Profile> joinedProfiles(const QList<QList<Person>> &pages, const PalloStore::Records &records);

// The contact id of each profile of `list`, by position.
inline auto contactIDsOf(const QList<Profile> &list)
{
    return [&list](qsizetype i) -> const QString & { return list.at(i).person->id; };
}

// Where the first profile of each contact id stands in `list`. Any thread.
inline PositionsByID positionsOf(const QList<Profile> &list) { return {list.size(), contactIDsOf(list)}; }

// The position of the first profile of contact `id` in `list`, which `positions` were made of;
// -1 when there is none.
inline qsizetype positionOf(const PositionsByID &positions, const QList<Profile> &list, QStringView id)
{
    return positions.find(id, contactIDsOf(list));
}

// Puts the store's current record into every profile whose record differs. Records do not
// decide the order, so the list stays sorted.
void attachRecords(QList<Profile> &list, const PalloStore::Records &records);

} // namespace ProfileJoin
