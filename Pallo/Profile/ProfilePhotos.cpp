/*
 * Loads a person's photo and photo override for the page, and carries out importing, removing and
 * restoring that photo. Each start method spawns the matching coroutine. The three changes all end
 * in writePhoto, which reloads through loadPhoto once the write succeeds, so the shown state comes
 * from what is stored and not from the bytes just sent. A photo version change from the sync
 * engine starts the same load.
 */
#include "Pallo/Profile/ProfilePhotos.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Navigation/RouteToken.h"
#include "Pallo/Profile/PhotoEncoding.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include <QPointer>

ProfilePhotos::ProfilePhotos(ProfileViewModel &page, ProfileSyncEngine &sync, PhotoStore &store, QObject *parent)
    : QObject(parent), m_page(page), m_sync(sync), m_store(store)
{
    // With one thread, imports started in quick succession are decoded one after another, not side
    // by side.
    m_pool.setMaxThreadCount(1);
    // A photo changed anywhere (this page, the contact form, a sync): show what is stored now.
    connect(&sync, &ProfileSyncEngine::photoVersionChanged, this, &ProfilePhotos::startLoadPhoto);
}

ProfilePhotos::~ProfilePhotos() = default;

void ProfilePhotos::setPhoto(const std::optional<QByteArray> &photo)
{
    // Optionals compare by content, so a reload that brings the same bytes emits nothing.
    if (m_photo == photo)
        return;
    m_photo = photo;
    Q_EMIT photoChanged();
}

void ProfilePhotos::setPhotoOverride(const PhotoOverride &value)
{
    if (m_photoOverride == value)
        return;
    m_photoOverride = value;
    Q_EMIT photoOverrideChanged();
}

void ProfilePhotos::setPhotoPickerPresented(bool presented)
{
    if (m_isPhotoPickerPresented == presented)
        return;
    m_isPhotoPickerPresented = presented;
    Q_EMIT isPhotoPickerPresentedChanged();
}

void ProfilePhotos::startLoadPhoto() { spawn(loadPhoto(), this, m_page.router(), BannerStyle::warning); }

void ProfilePhotos::startImportPhoto(const QUrl &file)
{
    spawn(importPhoto(file), this, m_page.router(), BannerStyle::warning);
}

void ProfilePhotos::startRemovePhoto() { spawn(removePhoto(), this, m_page.router(), BannerStyle::warning); }

void ProfilePhotos::startUseContactsPhoto()
{
    spawn(useContactsPhoto(), this, m_page.router(), BannerStyle::warning);
}

QCoro::Task<void> ProfilePhotos::loadPhoto()
{
    const std::optional<Profile> current = m_page.profile();
    if (!current) {
        setPhoto(std::nullopt);
        setPhotoOverride(PhotoOverride::none());
        co_return;
    }
    const QString profileID = m_page.profileID();
    // This object can be destroyed during either wait, so self is tested after each one before a
    // member is touched.
    QPointer<ProfilePhotos> self(this);
    const std::optional<QByteArray> bytes = co_await m_sync.photoData(current->person);
    if (!self)
        co_return;
    setPhoto(bytes);
    const PhotoOverride stored = co_await m_store.read(profileID);
    if (!self)
        co_return;
    setPhotoOverride(stored);
}

// The URL is taken by value because the coroutine can outlive the caller's reference.
QCoro::Task<void> ProfilePhotos::importPhoto(QUrl file)
{
    // Taken before the wait, so that answerStillWanted can judge the result against the route that
    // asked for it.
    const RouteToken asker(m_page.router());
    QPointer<ProfilePhotos> self(this);
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // The worker gets its own copy of the path and never touches this object.
    const PhotoImport imported = co_await runOn(&m_pool, [path] {
        return PhotoEncoding::importFile(path, maxPhotoDimension, photoCompression);
    });
    // The order matters: m_page may be read only once self is known to be alive. An unwanted
    // result is dropped with no write and no banner.
    if (!self || !m_page.answerStillWanted(asker))
        co_return;
    if (!imported.jpeg) {
        m_page.router().showBanner(BannerState::warning(imported.failure == PhotoImport::Failure::tooLarge
                                                            ? tr("That image is too large to import.")
                                                            : tr("That image could not be read.")));
        co_return;
    }
    co_await writePhoto(m_sync.setPhoto(imported.jpeg, m_page.profileID()), tr("That photo could not be saved."));
}

QCoro::Task<void> ProfilePhotos::removePhoto()
{
    // Removing stores an empty photo through setPhoto, while useContactsPhoto calls the engine's
    // removePhoto.
    co_await writePhoto(m_sync.setPhoto(std::nullopt, m_page.profileID()), tr("That photo could not be removed."));
}

QCoro::Task<void> ProfilePhotos::useContactsPhoto()
{
    co_await writePhoto(m_sync.removePhoto(m_page.profileID()), tr("That photo could not be restored."));
}

QCoro::Task<void> ProfilePhotos::writePhoto(QCoro::Task<void> write, QString failureMessage)
{
    QPointer<ProfilePhotos> self(this);
    const bool written = co_await reported(std::move(write), bannerSink(m_page.router(), failureMessage));
    // After a failed write the shown photo and override stay as they were.
    if (self && written)
        co_await loadPhoto();
}
