#pragma once

#include "PalloCore/Records/Profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class ProfileSyncEngine;

// The small photos of a list's rows, held in memory for as long as the list's state lives: a map
// from (person id, photo version) to the loaded thumbnail, or to the remembered fact that the
// person has none. Rows read it synchronously on every draw and ask it to load what is missing.
// Nothing is written to disk and nothing is evicted except by a newer photo version.
//
// Photo versions only rise (ProfileSyncEngine::photoVersion). A load that finishes after a newer
// version was stored is dropped, and storing a version removes the entries of older versions
// only, so a late result can never sweep newer photos away. Main thread.
class ThumbnailCache : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the list that shows the photos")
    // Rises on every change of the entries: a binding that reads thumbnail() names it to follow.
    Q_PROPERTY(int revision READ revision NOTIFY entriesChanged)

public:
    struct Key {
        QString id;
        qint64 version = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    // A stored value: the thumbnail's bytes, or nothing for a cached absence.
    using Entry = std::optional<QByteArray>;
    using Entries = QHash<Key, Entry>;
    // Fetches a person's thumbnail (nothing when the person has none); must not throw.
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(Person)>;

    explicit ThumbnailCache(QObject *parent = nullptr);

    // The bytes stored for (id, version); empty when nothing is stored there or an absence is.
    // A single lookup, no waiting: rows call it on every draw.
    Q_INVOKABLE QByteArray thumbnail(const QString &id, qint64 version) const;

    // Loads the thumbnail of `profile` under `version` through the engine's thumbnailData()
    // unless the key is stored already. Never fails; the engine may go away meanwhile (nothing
    // is stored then).
    [[nodiscard]] QCoro::Task<void> load(Profile profile, qint64 version, ProfileSyncEngine *sync);
    // The same with any fetch.
    [[nodiscard]] QCoro::Task<void> load(Profile profile, qint64 version, Fetch fetch);

    const Entries &entries() const { return m_entries; }
    int revision() const { return m_revision; }

Q_SIGNALS:
    void entriesChanged();

private:
    // The newest version stored, or nothing when the cache is empty.
    std::optional<qint64> newestVersion() const;
    void store(const Key &key, Entry value);

    Entries m_entries;
    int m_revision = 0;
};

inline size_t qHash(const ThumbnailCache::Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.id, key.version);
}
