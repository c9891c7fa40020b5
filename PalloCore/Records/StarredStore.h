#pragma once

#include "PalloCore/Records/KeyValueStore.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

// The starred contacts, in the order they were starred, at most `limit`. Persisted as one string
// list under "pallo.starredContactIDs", written through on every change. Main thread only.
class StarredStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList ids READ ids NOTIFY idsChanged)

public:
    // Loads the list; a stored value that is not a string list loads as empty. Writes nothing.
    explicit StarredStore(std::shared_ptr<KeyValueStore> store, qsizetype limit = 5,
                          QObject *parent = nullptr);

    QStringList ids() const { return m_ids; }
    bool contains(const QString &id) const { return m_ids.contains(id); }

    // Unstars `id` (its first occurrence) or stars it at the end. Starring beyond the limit throws
    // PalloError::starredLimitReached and changes nothing.
    void toggle(const QString &id);
    // Keeps only the entries in `keeping`; writes only when something was removed.
    void prune(const QSet<QString> &keeping);

Q_SIGNALS:
    void idsChanged();

private:
    void write();

    QStringList m_ids;
    const std::shared_ptr<KeyValueStore> m_store;
    const qsizetype m_limit;
};
