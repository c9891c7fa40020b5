#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class EmbeddingIndexHost;
class ProfileSyncEngine;
class SettingsStore;

// Keeps the semantic index in step with the people and the settings while the application runs.
// Main thread; lives as long as the environment.
//
// start() asks for the embedder (which loads the index file), then watches the data version of the
// profile list, the sync engine's loaded flag and state, the AI and semantic-search switches and
// the index itself (appearing, or replaced for another model). Each change restarts a countdown
// (0.4 s); when it ends, semantic search is on, an index exists and the sync engine has finished a
// successful load and is idle, the current profiles are reindexed, and the search on screen is run
// again unless a newer change arrived meanwhile. A profile list that has not loaded, or whose
// fetch failed, is never handed to the index: it would empty it.
//
// Changes of the model server's address or embedding model, switching semantic search on, and
// checkAvailability() (each show of the panel) ask for the embedder again, unless semantic search
// is off. A pass the embedder could not finish is resumed once the embedder answers again.
class EmbeddingMaintenance : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDelay{400};

    EmbeddingMaintenance(EmbeddingIndexHost &host, ProfileSyncEngine &sync, SettingsStore &settings,
                         std::chrono::milliseconds delay = defaultDelay, QObject *parent = nullptr);
    ~EmbeddingMaintenance() override;

    // Once; does nothing where no index can exist.
    void start();
    bool isObserving() const { return m_isObserving; }
    // Whether a countdown is running.
    bool isScheduled() const { return m_countdown.isActive(); }
    // Asks for the embedder again (the panel is shown).
    void checkAvailability();

    // Filled in by the search screen: runs its current query again, at once.
    std::function<void()> rerunSearch;

Q_SIGNALS:
    // A reindex ended: how many people got new vectors, or -1 when the embedder could not answer.
    void passFinished(int embedded);

private:
    [[nodiscard]] QCoro::Task<void> begin();
    [[nodiscard]] QCoro::Task<void> refreshAvailability();
    [[nodiscard]] QCoro::Task<void> runPass(quint64 generation);
    void observe();
    void schedule();
    void countdownEnded();

    EmbeddingIndexHost &m_host;
    ProfileSyncEngine &m_sync;
    SettingsStore &m_settings;
    QTimer m_countdown;
    bool m_isObserving = false;
    bool m_observing = false;
    bool m_resumeWhenAvailable = false;
    // Advanced by every change: a pass that began before the latest change runs no search.
    quint64 m_generation = 0;
};
