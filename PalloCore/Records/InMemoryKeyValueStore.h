#pragma once

#include "PalloCore/Records/KeyValueStore.h"

#include <QHash>
#include <QMutex>

// A KeyValueStore held in memory: values are kept exactly as passed in, with no conversion, and
// are lost with the object. Safe to call from any thread; each operation holds the lock for its
// single lookup, insertion or removal.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    InMemoryKeyValueStore() = default;

    QVariant object(const QString &key) const override;
    void set(const QVariant &value, const QString &key) override;

private:
    mutable QMutex m_lock;
    QHash<QString, QVariant> m_storage;
};
