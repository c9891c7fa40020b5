#include "Pallo/Search/EmbeddingMaintenance.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"

#include <QPointer>

EmbeddingMaintenance::EmbeddingMaintenance(EmbeddingIndexHost &host, ProfileSyncEngine &sync,
                                           SettingsStore &settings, std::chrono::milliseconds delay,
                                           QObject *parent)
    : QObject(parent), m_host(host), m_sync(sync), m_settings(settings)
{
    m_countdown.setSingleShot(true);
    m_countdown.setTimerType(Qt::PreciseTimer);
    m_countdown.setInterval(delay);
    connect(&m_countdown, &QTimer::timeout, this, &EmbeddingMaintenance::countdownEnded);
}

EmbeddingMaintenance::~EmbeddingMaintenance() = default;

void EmbeddingMaintenance::start()
{
    if (!m_host.hasSource() || m_isObserving) {
        return;
    }
    m_isObserving = true;
    spawn(begin(), this);
}

QCoro::Task<void> EmbeddingMaintenance::begin()
{
    QPointer<EmbeddingMaintenance> self(this);
    co_await m_host.refresh();
    if (self) {
        observe();
    }
}

void EmbeddingMaintenance::observe()
{
    if (m_observing) {
        return;
    }
    m_observing = true;
    connect(&m_sync, &ProfileSyncEngine::dataVersionChanged, this, &EmbeddingMaintenance::schedule);
    connect(&m_sync, &ProfileSyncEngine::hasLoadedChanged, this, &EmbeddingMaintenance::schedule);
    connect(&m_sync, &ProfileSyncEngine::stateChanged, this, &EmbeddingMaintenance::schedule);
    connect(&m_settings, &SettingsStore::aiEnabledChanged, this, &EmbeddingMaintenance::schedule);
    connect(&m_settings, &SettingsStore::semanticSearchEnabledChanged, this, &EmbeddingMaintenance::schedule);
    connect(&m_settings, &SettingsStore::semanticSearchEnabledChanged, this,
            &EmbeddingMaintenance::checkAvailability);
    connect(&m_host, &EmbeddingIndexHost::indexChanged, this, &EmbeddingMaintenance::schedule);
    connect(&m_settings, &SettingsStore::localModelBaseURLChanged, this, &EmbeddingMaintenance::checkAvailability);
    connect(&m_settings, &SettingsStore::localEmbeddingModelChanged, this,
            &EmbeddingMaintenance::checkAvailability);
    schedule();
}

void EmbeddingMaintenance::checkAvailability()
{
    // With semantic search off the model server is left alone.
    if (m_observing && m_settings.semanticSearchEnabled()) {
        spawn(refreshAvailability(), this);
    }
}

QCoro::Task<void> EmbeddingMaintenance::refreshAvailability()
{
    QPointer<EmbeddingMaintenance> self(this);
    co_await m_host.refresh();
    if (self && m_resumeWhenAvailable && m_host.isAvailable()) {
        m_resumeWhenAvailable = false;
        schedule();
    }
}

void EmbeddingMaintenance::schedule()
{
    ++m_generation;
    m_countdown.start();
}

void EmbeddingMaintenance::countdownEnded()
{
    if (!m_settings.semanticSearchEnabled() || !m_host.isAvailable()) {
        return;
    }
    if (!m_sync.hasLoaded() || m_sync.state().kind != SyncState::Kind::idle) {
        return; // the list is not the address book's (yet): a later change brings it
    }
    spawn(runPass(m_generation), this);
}

QCoro::Task<void> EmbeddingMaintenance::runPass(quint64 generation)
{
    QPointer<EmbeddingMaintenance> self(this);
    const std::shared_ptr<EmbeddingIndex> index = m_host.index();
    if (!index) {
        co_return;
    }
    int embedded = -1;
    try {
        embedded = co_await index->reindex(m_sync.profiles());
    } catch (const EmbedderUnavailableError &error) {
        qCInfo(lcEmbeddings, "semantic index not brought up to date: %s", qUtf8Printable(error.message()));
    }
    if (!self) {
        co_return;
    }
    if (embedded < 0) {
        // Without an answering embedder there is no index until one appears: ask now. The pass is
        // resumed by the next check that finds it answering (not this one, so that a server that
        // answers the check but fails the work is not asked again and again).
        m_resumeWhenAvailable = true;
        spawn(m_host.refresh(), this);
    }
    Q_EMIT passFinished(embedded);
    if (generation == m_generation && rerunSearch) {
        rerunSearch();
    }
}
