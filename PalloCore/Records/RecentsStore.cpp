#include "PalloCore/Records/RecentsStore.h"

namespace {
const QString kKey = QStringLiteral("pallo.recentContactIDs");
}

RecentsStore::RecentsStore(std::shared_ptr<KeyValueStore> store, qsizetype keepLimit, qsizetype visibleLimit,
                           QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_keepLimit(keepLimit), m_visibleLimit(visibleLimit)
{
    Q_ASSERT(m_store);
    m_ids = StoredValue::toStringList(m_store->object(kKey)).value_or(QStringList());
    // The list another writer saved (Pallo on another computer, through a synced folder).
    m_store->reloadOnChanges(this, {kKey}, [this] {
        assign(StoredValue::toStringList(m_store->object(kKey)).value_or(QStringList()));
    });
}

QStringList RecentsStore::visibleIDs() const { return m_ids.mid(0, m_visibleLimit); }

void RecentsStore::record(const QString &id)
{
    QStringList next;
    next.reserve(m_ids.size() + 1);
    next.append(id);
    for (const QString &entry : std::as_const(m_ids)) {
        if (entry != id) {
            next.append(entry);
        }
    }
    if (next.size() > m_keepLimit) {
        next.resize(m_keepLimit);
    }
    assign(next);
    write();
}

void RecentsStore::clear()
{
    if (m_ids.isEmpty()) {
        return;
    }
    assign({});
    write();
}

void RecentsStore::prune(const QSet<QString> &keeping)
{
    QStringList kept;
    for (const QString &entry : std::as_const(m_ids)) {
        if (keeping.contains(entry)) {
            kept.append(entry);
        }
    }
    if (kept == m_ids) {
        return;
    }
    assign(kept);
    write();
}

void RecentsStore::assign(const QStringList &ids)
{
    if (ids == m_ids) {
        return;
    }
    m_ids = ids;
    Q_EMIT idsChanged();
}

void RecentsStore::write() { m_store->set(m_ids, kKey); }
