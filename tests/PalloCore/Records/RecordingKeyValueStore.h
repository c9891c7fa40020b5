/*
 * Wraps an in-memory store and logs what is assigned through set, so a test can check which keys
 * were written and in what order. Seeded values skip the log, yet reads see them like the others.
 */
#pragma once

#include "PalloCore/Records/InMemoryKeyValueStore.h"

#include <QList>
#include <QPair>
#include <QStringList>

// An in-memory store that remembers every write, in order.
class RecordingKeyValueStore final : public KeyValueStore {
public:
    QVariant object(const QString &key) const override { return m_values.object(key); }
    void set(const QVariant &value, const QString &key) override
    {
        writes.append({key, value});
        m_values.set(value, key);
    }

    // Seeds a value without recording it.
    void seed(const QString &key, const QVariant &value) { m_values.set(value, key); }
    QStringList writtenKeys() const
    {
        // A key assigned twice appears twice, in the order of the writes.
        QStringList keys;
        for (const auto &write : writes) {
            keys.append(write.first);
        }
        return keys;
    }

    QList<QPair<QString, QVariant>> writes;

private:
    InMemoryKeyValueStore m_values;
};
