#pragma once

#include "PalloCore/Records/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which writes of the records file a file descends from, and so what it was made from. Each
// write gets an id of its own; the file carries the ids of its write and of the writes it
// grew from ("lineage", newest first). Two computers saving through one synced folder, or a
// copy put back, leave a file made from a state other than the one this store wrote last: the
// states this store remembers tell which of them that file saw, so that a merge takes for
// removed there only what was there when the other writer read it.
class StoreLineage {
public:
    // How many ids a file carries, and how many states (writes and reads) a store remembers.
    static constexpr qsizetype maxIds = 64;
    static constexpr qsizetype rememberedStates = 32;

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

    // What another writer's file (`records`, `lineage`) was made from, for a merge's base: the
    // newest remembered state it descends from (by its lineage), or, for a file without one,
    // the newest remembered state it equals (a copy put back). Else no common base is known: the
    // records as this store last read them, less those the file lacks (no removal is inferred
    // from a file of unknown lineage); never a state this store wrote that the file never saw.
    RecordCodec::RecordMap baseFor(const RecordCodec::RecordMap &records, const QStringList &lineage) const;

private:
    void remember(const QString &id, const RecordCodec::RecordMap &records);

    struct State {
        QString id; // the write's; for a file read, its newest id (none without a lineage)
        RecordCodec::RecordMap records;
    };
    QStringList m_lineage;
    RecordCodec::RecordMap m_read;
    QList<State> m_states; // newest first
};
