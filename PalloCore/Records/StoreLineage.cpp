#include "PalloCore/Records/StoreLineage.h"

#include <QSet>
#include <QUuid>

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
    // has, and a record missing from it is kept.
    RecordCodec::RecordMap base;
    for (auto it = m_read.cbegin(); it != m_read.cend(); ++it) {
        if (records.contains(it.key())) {
            base.insert(it.key(), it.value());
        }
    }
    return base;
}
