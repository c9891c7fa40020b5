#include "PalloCore/Records/StoreLineage.h"

#include <QSet>
#include <QUuid>

namespace {

// `list` less the entries `other` has none of (by id).
template <typename T> QList<T> heldBy(QList<T> list, const QList<T> &other)
{
    QSet<QUuid> ids;
    for (const T &entry : other) {
        ids.insert(entry.id);
    }
    list.removeIf([&ids](const T &entry) { return !ids.contains(entry.id); });
    return list;
}

// `read` less the entries and circles `theirs` lacks: as a base, it takes none of them for
// removed there.
PalloRecord commonEntries(PalloRecord read, const PalloRecord &theirs)
{
    read.interactions = heldBy(std::move(read.interactions), theirs.interactions);
    read.changes = heldBy(std::move(read.changes), theirs.changes);
    read.links = heldBy(std::move(read.links), theirs.links);
    read.tags.removeIf([&theirs](const QString &circle) { return !theirs.tags.contains(circle); });
    return read;
}

} // namespace

QString StoreLineage::newWriteId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QStringList StoreLineage::descendant(const QString &id, const QStringList &parent)
{
    QStringList lineage{id};
    QSet<QString> held{id};
    for (const QString &ancestor : parent) {
        if (lineage.size() == maxIds) {
            break;
        }
        if (!held.contains(ancestor)) {
            held.insert(ancestor);
            lineage.append(ancestor);
        }
    }
    return lineage;
}

void StoreLineage::remember(const QString &id, const RecordCodec::RecordMap &records)
{
    m_states.prepend({id, records});
    if (m_states.size() > rememberedStates) {
        m_states.removeLast();
    }
}

void StoreLineage::read(const RecordCodec::RecordMap &records, const QStringList &lineage)
{
    m_read = records;
    m_lineage = lineage;
    remember(lineage.value(0), records);
}

void StoreLineage::wrote(const QString &id, const RecordCodec::RecordMap &records, const QStringList &lineage)
{
    m_lineage = lineage;
    remember(id, records);
}

RecordCodec::RecordMap StoreLineage::baseFor(const RecordCodec::RecordMap &records,
                                             const QStringList &lineage) const
{
    const QSet<QString> ancestors(lineage.cbegin(), lineage.cend());
    for (const State &state : m_states) {
        if (lineage.isEmpty() ? state.records == records
                              : !state.id.isEmpty() && ancestors.contains(state.id)) {
            return state.records;
        }
    }
    // No common base is known (another computer's history, a restored backup): what that file
    // lacks was not removed there as far as anyone here can tell, so the base holds only what it
    // has, and a record, or an entry of one, missing from it is kept.
    RecordCodec::RecordMap base;
    for (auto it = m_read.cbegin(); it != m_read.cend(); ++it) {
        if (const auto there = records.constFind(it.key()); there != records.cend()) {
            base.insert(it.key(), *it == *there ? *it : SharedRecord(commonEntries(**it, **there)));
        }
    }
    return base;
}
