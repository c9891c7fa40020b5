#include "Pallo/Shell/StoreMaintenance.h"

#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include <QSet>
#include <QTimer>

StoreMaintenance::StoreMaintenance(AppEnvironment &env, QObject *parent) : QObject(parent), m_env(env) {}

void StoreMaintenance::start()
{
    if (m_isObserving) {
        return;
    }
    m_isObserving = true;
    ProfileSyncEngine &sync = m_env.sync();
    connect(&sync, &ProfileSyncEngine::dataVersionChanged, this, &StoreMaintenance::schedule);
    connect(&sync, &ProfileSyncEngine::hasLoadedChanged, this, &StoreMaintenance::schedule);
    connect(&sync, &ProfileSyncEngine::stateChanged, this, &StoreMaintenance::schedule);
    prune(m_env);
}

void StoreMaintenance::schedule()
{
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        prune(m_env);
    });
}

void StoreMaintenance::prune(AppEnvironment &env)
{
    const ProfileSyncEngine &sync = env.sync();
    if (!sync.hasLoaded() || sync.state().kind != SyncState::Kind::idle) {
        return;
    }
    QSet<QString> contactIDs;
    QSet<QString> circleIDs;
    for (const Profile &profile : sync.profiles()) {
        contactIDs.insert(profile.person.id);
        for (const QString &tag : profile.record.tags) {
            circleIDs.insert(tag);
        }
    }
    env.starred().prune(contactIDs);
    env.recents().prune(contactIDs);
    env.tags().ensureTags(circleIDs);
}
