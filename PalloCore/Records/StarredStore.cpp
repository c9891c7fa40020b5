/*
 * Keeps an ordered list of ids in memory and mirrors it to one key of a key-value store. Local
 * changes signal first and save second, while a change arriving from the store is taken over and
 * signalled without being written back.
 */
#include "PalloCore/Records/StarredStore.h"

#include "PalloCore/Common/PalloError.h"

namespace {
const QString kKey = QStringLiteral("pallo.starredContactIDs");
}

StarredStore::StarredStore(std::shared_ptr<KeyValueStore> store, qsizetype limit, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_limit(limit)
{
    Q_ASSERT(m_store);
    m_ids = StoredValue::toStringList(m_store->object(kKey)).value_or(QStringList());
    // The list another writer saved (Pallo on another computer, through a synced folder).
    m_store->reloadOnChanges(this, {kKey}, [this] {
        const QStringList ids = StoredValue::toStringList(m_store->object(kKey)).value_or(QStringList());
        if (ids != m_ids) {
            m_ids = ids;
            Q_EMIT idsChanged();
        }
    });
}

void StarredStore::toggle(const QString &id)
{
    // The limit counts only when adding, so a loaded list longer than it stays whole and can still
    // shrink. With a limit of 5 and 5 ids, a sixth throws before any signal or save.
    const qsizetype index = m_ids.indexOf(id);
    if (index >= 0) {
        m_ids.removeAt(index);
    } else if (m_ids.size() < m_limit) {
        m_ids.append(id);
    } else {
        throw PalloError::starredLimitReached(int(m_limit));
    }
    Q_EMIT idsChanged();
    write();
}

void StarredStore::prune(const QSet<QString> &keeping)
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
    m_ids = kept;
    Q_EMIT idsChanged();
    write();
}

void StarredStore::write() { m_store->set(m_ids, kKey); }
