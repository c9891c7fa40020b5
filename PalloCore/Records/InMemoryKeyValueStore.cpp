/*
 * Keeps values in a hash under one lock; storing an invalid QVariant deletes the key.
 */
#include "PalloCore/Records/InMemoryKeyValueStore.h"

#include <QMutexLocker>

QVariant InMemoryKeyValueStore::object(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    // A missing key gives an invalid QVariant.
    return m_storage.value(key);
}

void InMemoryKeyValueStore::set(const QVariant &value, const QString &key)
{
    QMutexLocker locker(&m_lock);
    if (value.isValid()) {
        m_storage.insert(key, value);
    } else {
        m_storage.remove(key);
    }
}
