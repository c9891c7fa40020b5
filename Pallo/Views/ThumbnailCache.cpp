#include "Pallo/Views/ThumbnailCache.h"

#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include <QPointer>

ThumbnailCache::ThumbnailCache(QObject *parent) : QObject(parent) {}

QByteArray ThumbnailCache::thumbnail(const QString &id, qint64 version) const
{
    const auto found = m_entries.constFind(Key{id, version});
    if (found == m_entries.cend() || !found->has_value()) {
        return {};
    }
    return **found;
}

QCoro::Task<void> ThumbnailCache::load(Profile profile, qint64 version, ProfileSyncEngine *sync)
{
    QPointer<ProfileSyncEngine> engine(sync);
    co_await load(std::move(profile), version, [engine](Person person) -> QCoro::Task<std::optional<QByteArray>> {
        return [](QPointer<ProfileSyncEngine> engine, Person person) -> QCoro::Task<std::optional<QByteArray>> {
            if (!engine) {
                co_return std::nullopt;
            }
            co_return co_await engine->thumbnailData(std::move(person));
        }(engine, std::move(person));
    });
}

QCoro::Task<void> ThumbnailCache::load(Profile profile, qint64 version, Fetch fetch)
{
    const Key key{profile.id(), version};
    if (m_entries.contains(key)) {
        co_return;
    }
    // A row still drawing an older version than the cache holds gets nothing fetched for it.
    if (const auto newest = newestVersion(); newest && *newest > version) {
        co_return;
    }
    QPointer<ThumbnailCache> self(this);
    std::optional<QByteArray> value;
    try {
        value = co_await fetch(std::move(profile.person));
    } catch (...) {
        // A failed fetch is remembered as no photo for this version: the row draws the figure.
    }
    if (!self) {
        co_return;
    }
    self->store(key, std::move(value));
}

std::optional<qint64> ThumbnailCache::newestVersion() const
{
    std::optional<qint64> newest;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!newest || it.key().version > *newest) {
            newest = it.key().version;
        }
    }
    return newest;
}

void ThumbnailCache::store(const Key &key, Entry value)
{
    // A late result of an older version than what is held is dropped.
    if (const auto newest = newestVersion(); newest && *newest > key.version) {
        return;
    }
    m_entries.removeIf([&key](const auto &entry) { return entry.key().version < key.version; });
    m_entries.insert(key, std::move(value));
    ++m_revision;
    Q_EMIT entriesChanged();
}
