#pragma once

#include "PalloCore/Records/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Which writes of the records file a file descends from, and so what it was made from. Each
// write gets an id of its own; the file carries the ids of its write and of the writes it
// grew from ("lineage", newest first). Two computers saving through one synced folder, or a
// copy put back, leave a file made from a state this store never wrote last: the lineage tells
// which of its own writes that file saw, so that a merge takes for removed there only what
// was there when the other writer read it.
class StoreLineage {
public:
    // How many ids a file carries, and how many of its own writes a store remembers.
    static constexpr qsizetype maxIds = 64;
    static constexpr qsizetype rememberedWrites = 16;

    // A new write's id: a random UUID without braces.
    static QString newWriteId();
    // The lineage of write `id` made from a file of lineage `parent`: `id` first, then
    // `parent`'s ids without `id` or duplicates, at most maxIds.
    static QStringList descendant(const QString &id, const QStringList &parent);

    // Read from a file (at load, or to merge another writer's changes): `records` with `lineage`.
    void read(const RecordCodec::RecordMap &records, const QStringList &lineage);
    // Written as write `id`, with `lineage` (descendant(id, …)), holding `records`.
    void wrote(const QString &id, const RecordCodec::RecordMap &records, const QStringList &lineage);

    // The lineage of the file as this store last read or wrote it.
    const QStringList &lineage() const { return m_lineage; }

    // What another writer's file of lineage `theirs` was made from, for a merge's base: the
    // records of this store's newest write that file descends from; when it descends from none
    // (another writer's state, a file without a lineage), the records as this store last read
    // them, which that file most likely grew from. Never a state it wrote that the file never saw.
    RecordCodec::RecordMap baseFor(const QStringList &theirs) const;

private:
    QStringList m_lineage;
    RecordCodec::RecordMap m_read;
    // Newest first: each write's id and the records it held.
    QList<std::pair<QString, RecordCodec::RecordMap>> m_writes;
};
