/*
 * Builds a ProfileSyncEngine ready for a test: the constructor fills the store options, makes the
 * records and photo stores under one temporary folder, then hands both to the engine with the
 * caller's address book. Tests reach the parts through the public fields.
 */
#pragma once

// An engine over a given address book, a records store and a photo store in a fresh folder.

#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"

#include "ContactTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

struct EngineFixture {
    // Declared first, so destroyed last: the folder goes only after the fixture has dropped the
    // engine and both stores.
    QTemporaryDir dir;
    ControlledWriter writer;
    std::shared_ptr<ContactRepository> contacts;
    std::shared_ptr<PalloStore> store;
    std::shared_ptr<PhotoStore> photos;
    std::unique_ptr<ProfileSyncEngine> engine;

    explicit EngineFixture(std::shared_ptr<ContactRepository> repository,
                           std::chrono::milliseconds pollInterval = std::chrono::hours(1),
                           std::chrono::milliseconds fetchTimeout = std::chrono::seconds(10))
        : contacts(std::move(repository))
    {
        PalloStoreOptions options;
        // Debounced writes stay out of the way; immediate writes go through `writer`.
        options.writeDelay = std::chrono::hours(1);
        // The function shares the flags and permits of `writer`, so a test can still block or fail
        // writes after the store is built.
        options.writeFile = writer.writer();
        store = std::make_shared<PalloStore>(recordsFolder(), options);
        photos = std::make_shared<PhotoStore>(photosFolder());
        engine = std::make_unique<ProfileSyncEngine>(contacts, store, photos, pollInterval, fetchTimeout);
    }

    QString recordsFolder() const { return QDir(dir.path()).filePath(QStringLiteral("Pallo")); }
    QString photosFolder() const { return QDir(dir.path()).filePath(QStringLiteral("Pallo/Photos")); }

    QStringList listedIds() const
    {
        QStringList ids;
        for (const Profile &profile : engine->profiles()) {
            ids.append(profile.person->id);
        }
        return ids;
    }
};
