#include "Pallo/Shell/StoreMaintenance.h"

#include "PalloCore/Contacts/ProfileJoin.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QSet>
#include <QTimer>

StoreMaintenance::StoreMaintenance(Stores stores, QObject *parent) : QObject(parent), m_stores(stores) {}

void StoreMaintenance::start()
{
    if (m_isObserving) {
        return;
    }
    m_isObserving = true;
    ProfileSyncEngine &sync = m_stores.sync;
    connect(&sync, &ProfileSyncEngine::dataVersionChanged, this, &StoreMaintenance::schedule);
    connect(&sync, &ProfileSyncEngine::hasLoadedChanged, this, &StoreMaintenance::schedule);
    connect(&sync, &ProfileSyncEngine::stateChanged, this, &StoreMaintenance::schedule);
    prune(m_stores);
}

void StoreMaintenance::schedule()
{
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        prune(m_stores);
    });
}

void StoreMaintenance::prune(const Stores &stores)
{
    const ProfileSyncEngine &sync = stores.sync;
    if (!sync.hasLoaded() || sync.state().kind != SyncState::Kind::idle) {
        return;
    }
    // Only the few starred and recent people are looked up, in the engine's own index of its
    // profiles: a set of every contact's id would take tens of milliseconds on this thread after
    // a big address book loads.
    const PositionsByID positions = sync.profilePositions();
    // A named const list: iterating the returned one would detach it from the engine's, copying
    // every profile.
    const QList<Profile> profiles = sync.profiles();
    QSet<QString> contactIDs;
    for (const QStringList &ids : {stores.starred.ids(), stores.recents.ids()}) {
        for (const QString &id : ids) {
            if (ProfileJoin::positionOf(positions, profiles, id) >= 0) {
                contactIDs.insert(id);
            }
        }
    }
    QSet<QString> circleIDs;
    for (const Profile &profile : profiles) {
        for (const QString &tag : profile.record->tags) {
            circleIDs.insert(tag);
        }
    }
    stores.starred.prune(contactIDs);
    stores.recents.prune(contactIDs);
    stores.tags.ensureTags(circleIDs);
}
