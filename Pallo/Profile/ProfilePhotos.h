#pragma once

#include "PalloCore/Records/PhotoStore.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <optional>

class ProfileSyncEngine;
class ProfileViewModel;

// The person page's photo: the photo shown and the app's own choice as last loaded, the picker's
// state, and the photo actions (import a chosen file, remove, bring the address book's back).
// Owned by the page's model, whose person and banners it uses. Main thread; images are decoded
// and encoded on its own worker, one at a time.
//
// It loads again after every photo change of the sync engine (this page, the contact form, a
// sync). An imported photo that arrives after its screen left is dropped with a banner.
class ProfilePhotos : public QObject {
    Q_OBJECT

public:
    static constexpr int maxPhotoDimension = 512;
    static constexpr double photoCompression = 0.85;

    ProfilePhotos(ProfileViewModel &page, ProfileSyncEngine &sync, PhotoStore &store, QObject *parent = nullptr);
    ~ProfilePhotos() override;

    // Each setter announces only a real change.
    // The full-size photo as last loaded; nothing when there is none.
    const std::optional<QByteArray> &photo() const { return m_photo; }
    void setPhoto(const std::optional<QByteArray> &photo);
    // The app's own photo choice as last loaded.
    const PhotoOverride &photoOverride() const { return m_photoOverride; }
    void setPhotoOverride(const PhotoOverride &value);
    bool isPhotoPickerPresented() const { return m_isPhotoPickerPresented; }
    void setPhotoPickerPresented(bool presented);

    // Reads the photo to show and the app's own choice. The page runs it when it is shown.
    [[nodiscard]] QCoro::Task<void> loadPhoto();
    // Imports the chosen image file: decoded off the main thread, at most 512 px, JPEG 0.85.
    [[nodiscard]] QCoro::Task<void> importPhoto(QUrl file);
    [[nodiscard]] QCoro::Task<void> removePhoto();
    [[nodiscard]] QCoro::Task<void> useContactsPhoto();
    void startLoadPhoto();
    void startImportPhoto(const QUrl &file);
    void startRemovePhoto();
    void startUseContactsPhoto();

Q_SIGNALS:
    void photoChanged();
    void photoOverrideChanged();
    void isPhotoPickerPresentedChanged();

private:
    // Awaits one write of the photo store: on failure the warning `failureMessage`, else the
    // photo is loaded again.
    [[nodiscard]] QCoro::Task<void> writePhoto(QCoro::Task<void> write, QString failureMessage);

    ProfileViewModel &m_page;
    ProfileSyncEngine &m_sync;
    PhotoStore &m_store;
    std::optional<QByteArray> m_photo;
    PhotoOverride m_photoOverride;
    bool m_isPhotoPickerPresented = false;
    // Reads and re-encodes chosen images, one at a time.
    QThreadPool m_pool;
};
