/*
 * Keeps secrets in a hash behind coroutines that finish without suspending, each holding the lock
 * only inside its inner block.
 */
#include "PalloCore/Records/InMemorySecretStore.h"

#include <QMutexLocker>

QCoro::Task<std::optional<QString>> InMemorySecretStore::read(QString key)
{
    std::optional<QString> secret;
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_storage.constFind(key);
        if (found != m_storage.cend()) {
            // Copied while locked, since a write on another thread could invalidate the iterator.
            secret = *found;
        }
    }
    co_return secret;
}

QCoro::Task<void> InMemorySecretStore::write(QString secret, QString key)
{
    {
        QMutexLocker locker(&m_lock);
        // Replaces an earlier secret under the same key.
        m_storage.insert(key, secret);
    }
    co_return;
}

QCoro::Task<void> InMemorySecretStore::remove(QString key)
{
    {
        QMutexLocker locker(&m_lock);
        m_storage.remove(key);
    }
    co_return;
}
