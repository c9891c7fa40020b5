#pragma once

#include <QObject>

class ProfileSyncEngine;
class RecentsStore;
class StarredStore;
class TagCatalog;

// Keeps the starred list, the recent list and the circle catalog in step with the live profile
// list: ids of contacts that are gone leave the two lists, and every circle a record uses has a
// catalog entry. Main thread; lives as long as the shell keeps it.
//
// Passes run only while the sync engine has loaded and is idle: a fetch that failed (or has not
// finished) never prunes, so an address book that is briefly unreachable costs no starred person.
// The stores write only when a list actually changed.
class StoreMaintenance : public QObject {
    Q_OBJECT

public:
    // What a pass reads and keeps in step; their owner (the environment) outlives the maintenance.
    struct Stores {
        ProfileSyncEngine &sync;
        StarredStore &starred;
        RecentsStore &recents;
        TagCatalog &tags;
    };

    explicit StoreMaintenance(Stores stores, QObject *parent = nullptr);

    // Prunes once now, then after every change of the profile list, the loaded flag or the sync
    // state (a burst of changes costs one pass, on the next turn of the event loop). A second call
    // does nothing.
    void start();
    bool isObserving() const { return m_isObserving; }

    // One pass over `stores`.
    static void prune(const Stores &stores);

private:
    void schedule();

    const Stores m_stores;
    bool m_isObserving = false;
    bool m_scheduled = false;
};
