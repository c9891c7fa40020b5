#pragma once

#include "PalloCore/Records/SecretStore.h"

#include <QHash>
#include <QMutex>

// Secrets in a locked dictionary, for the in-memory environments and tests; forgotten with the
// object. Never fails. Safe to call from any thread.
class InMemorySecretStore final : public SecretStore {
public:
    InMemorySecretStore() = default;

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    [[nodiscard]] QCoro::Task<void> write(QString secret, QString key) override;
    [[nodiscard]] QCoro::Task<void> remove(QString key) override;

private:
    QMutex m_lock;
    QHash<QString, QString> m_storage;
};
