// The sync engine's photos: a photo chosen in Pallo (or its removal), kept by the photo store,
// stands over the address book's.

#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "PalloCore/Records/PhotoStore.h"

#include <QPointer>

QCoro::Task<void> ProfileSyncEngine::setPhoto(std::optional<QByteArray> bytes, QString id)
{
    QPointer<ProfileSyncEngine> self(this);
    const std::shared_ptr<PhotoStore> photos = m_photos;
    co_await photos->save(std::move(bytes), std::move(id));
    if (self) {
        bumpPhotoVersion();
    }
}

QCoro::Task<void> ProfileSyncEngine::removePhoto(QString id)
{
    QPointer<ProfileSyncEngine> self(this);
    const std::shared_ptr<PhotoStore> photos = m_photos;
    co_await photos->remove(std::move(id));
    if (self) {
        bumpPhotoVersion();
    }
}

QCoro::Task<std::optional<QByteArray>> ProfileSyncEngine::photoData(Person person)
{
    // Only these copies are used after the first suspension: the engine may be gone by then.
    const std::shared_ptr<PhotoStore> photos = m_photos;
    const std::shared_ptr<ContactRepository> contacts = m_contacts;
    const PhotoOverride chosen = co_await photos->read(person.id);
    switch (chosen.kind) {
    case PhotoOverride::Kind::data:
        co_return chosen.bytes;
    case PhotoOverride::Kind::removed:
        co_return std::nullopt;
    case PhotoOverride::Kind::none:
        break;
    }
    if (!person.hasFullImage) {
        co_return person.thumbnail;
    }
    std::optional<QByteArray> image;
    try {
        image = co_await contacts->imageData(person.id);
    } catch (...) {
        // The thumbnail stands in for a full image the address book cannot give.
    }
    if (image) {
        co_return image;
    }
    co_return person.thumbnail;
}

QCoro::Task<std::optional<QByteArray>> ProfileSyncEngine::thumbnailData(Person person)
{
    const std::shared_ptr<PhotoStore> photos = m_photos;
    const PhotoOverride chosen = co_await photos->read(person.id);
    switch (chosen.kind) {
    case PhotoOverride::Kind::data:
        co_return chosen.bytes;
    case PhotoOverride::Kind::removed:
        co_return std::nullopt;
    case PhotoOverride::Kind::none:
        break;
    }
    co_return person.thumbnail;
}
