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

void StoreLineage::read(const RecordCodec::RecordMap &records, const QStringList &lineage)
{
    m_read = records;
    m_lineage = lineage;
}

void StoreLineage::wrote(const QString &id, const RecordCodec::RecordMap &records, const QStringList &lineage)
{
    m_writes.prepend({id, records});
    if (m_writes.size() > rememberedWrites) {
        m_writes.removeLast();
    }
    m_lineage = lineage;
}

RecordCodec::RecordMap StoreLineage::baseFor(const QStringList &theirs) const
{
    if (!theirs.isEmpty()) {
        const QSet<QString> ancestors(theirs.cbegin(), theirs.cend());
        for (const auto &[id, records] : m_writes) {
            if (ancestors.contains(id)) {
                return records;
            }
        }
    }
    return m_read;
}
