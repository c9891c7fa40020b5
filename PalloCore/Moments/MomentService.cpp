#include "PalloCore/Moments/MomentService.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentDiscovery.h"
#include "PalloCore/Records/Interaction.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

QSet<QString> toSet(const QStringList &list) { return QSet<QString>(list.cbegin(), list.cend()); }

QStringList sortedList(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

QString momentText(const char *text) { return QCoreApplication::translate("MomentService", text); }

} // namespace

// --- MomentError ---------------------------------------------------------------------------------

MomentError::MomentError(Case c)
    : UserFacingError([c] {
          switch (c) {
          case Case::unavailable:
              return momentText("This Moment is no longer available. Check Calendar access and that the "
                                "contact still exists.");
          case Case::empty:
              return momentText("Write a memory first, or choose Just log that we met.");
          case Case::busy:
              return momentText("Another memory is being saved. Try again in a moment.");
          }
          return QString();
      }()),
      m_case(c)
{
}

MomentError MomentError::unavailable() { return MomentError(Case::unavailable); }
MomentError MomentError::empty() { return MomentError(Case::empty); }
MomentError MomentError::busy() { return MomentError(Case::busy); }

// --- MomentService -------------------------------------------------------------------------------

QString MomentService::calendarUnavailableText() { return momentText("Calendar is temporarily unavailable. Try again."); }
QString MomentService::connectFailedText() { return momentText("Calendar could not be connected. Try again."); }
QString MomentService::refreshFailedText()
{
    return momentText("Moments could not be refreshed. Your saved memories are safe. Try again.");
}

MomentService::MomentService(std::shared_ptr<CalendarRepository> repository, std::shared_ptr<MomentStore> local,
                             SettingsStore &settings, ProfileSyncEngine &sync, PalloStore &store, Clock clock,
                             QObject *parent)
    : QObject(parent), m_repository(std::move(repository)), m_local(std::move(local)), m_settings(settings),
      m_sync(sync), m_store(store),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

MomentService::~MomentService() = default;

void MomentService::setDraft(const QString &candidateID, const QString &text)
{
    m_drafts.insert(candidateID, text);
    Q_EMIT draftsChanged();
}

bool MomentService::isOn() const
{
    return m_settings.calendarConnected() && m_settings.momentsEnabled() && m_access == CalendarAccess::fullAccess;
}

// --- Access, calendars and connection --------------------------------------------------------------

QCoro::Task<bool> MomentService::reloadAccessAndCalendars()
{
    QPointer<MomentService> self(this);
    const quint64 generation = m_generation;
    const std::shared_ptr<CalendarRepository> repository = m_repository;
    const CalendarAccess status = co_await repository->authorizationStatus();
    if (!self || generation != m_generation)
        co_return false;
    setAccess(status);
    if (status != CalendarAccess::fullAccess) {
        setPending({});
        setCalendars({});
        setDrafts({});
        co_return false;
    }
    if (!m_settings.calendarConnected()) {
        setCalendars({});
        co_return false;
    }
    QList<ObservedCalendar> listed;
    bool failed = false;
    try {
        listed = co_await repository->calendars();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return false;
    if (failed) {
        setError(calendarUnavailableText());
        co_return false;
    }
    if (generation != m_generation)
        co_return false;
    setCalendars(listed);
    // The number of stopped series is shown while Moments are off too: publish it once the file
    // is readable. The file is read on the store's worker; a failure is the refresh's to report.
    const std::shared_ptr<MomentStore> local = m_local;
    bool loaded = false;
    try {
        co_await local->loadInBackground();
        loaded = true;
    } catch (...) {
    }
    if (!self)
        co_return false;
    if (loaded)
        publishExcludedSeriesCount();
    co_return generation == m_generation;
}

QCoro::Task<void> MomentService::connect()
{
    if (m_isConnecting)
        co_return;
    setConnecting(true);
    QPointer<MomentService> self(this);
    const quint64 generation = m_generation;
    const std::shared_ptr<CalendarRepository> repository = m_repository;
    CalendarAccess status = CalendarAccess::notDetermined;
    bool failed = false;
    try {
        status = co_await repository->requestAccess();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        setError(connectFailedText());
        setConnecting(false);
        co_return;
    }
    if (generation != m_generation) {
        setConnecting(false);
        co_return;
    }
    setAccess(status);
    if (status == CalendarAccess::fullAccess) {
        m_settings.setCalendarConnected(true);
        m_settings.setMomentsEnabled(true);
        (void)co_await reloadAccessAndCalendars();
        if (!self)
            co_return;
        co_await refresh(m_clock());
        if (!self)
            co_return;
    }
    setConnecting(false);
}

void MomentService::disableMoments()
{
    ++m_generation;
    m_settings.setMomentsEnabled(false);
    setPending({});
    setDrafts({});
    m_local->clearPending();
}

void MomentService::disconnect(const QDateTime &now)
{
    ++m_generation;
    m_settings.setCalendarConnected(false);
    m_settings.setMomentsEnabled(false);
    m_settings.setCalendarIDs({});
    setCalendars({});
    m_settings.setCalendarSince(double(now.toMSecsSinceEpoch()) / 1000.0);
    setPending({});
    setDrafts({});
    setError(std::nullopt);
    m_committed.clear();
    m_local->deleteFile();
    setExcludedSeriesCount(0);
}

void MomentService::clearExcludedSeries()
{
    m_local->clearExcludedSeries();
    // A series another writer stopped meanwhile stays stopped.
    publishExcludedSeriesCount();
}

// --- Refresh and expiry ----------------------------------------------------------------------------

QCoro::Task<void> MomentService::refresh(QDateTime now)
{
    if (m_isRefreshing) {
        m_refreshAgain = true;
        co_return;
    }
    setRefreshing(true);
    QPointer<MomentService> self(this);
    const quint64 generation = m_generation;
    const std::shared_ptr<CalendarRepository> repository = m_repository;

    // Every early end below goes to finishRefresh(); a destroyed service ends the task.
    const bool reloaded = co_await reloadAccessAndCalendars();
    if (!self)
        co_return;
    if (!reloaded || generation != m_generation) {
        finishRefresh();
        co_return;
    }
    if (!isOn()) {
        setPending({});
        finishRefresh();
        co_return;
    }
    if (!m_sync.hasLoaded()) {
        finishRefresh();
        co_return;
    }
    const std::shared_ptr<MomentStore> local = m_local;
    bool loadFailed = false;
    try {
        co_await local->loadInBackground();
    } catch (...) {
        loadFailed = true;
    }
    if (!self)
        co_return;
    if (loadFailed) {
        setError(refreshFailedText());
        finishRefresh();
        co_return;
    }
    if (generation != m_generation) {
        finishRefresh();
        co_return;
    }
    try {
        expirePending(now);
    } catch (...) {
        setError(refreshFailedText());
        finishRefresh();
        co_return;
    }
    QSet<QString> listed;
    for (const ObservedCalendar &calendar : std::as_const(m_calendars))
        listed.insert(calendar.id);
    const QSet<QString> chosen = toSet(m_settings.calendarIDs()).intersect(listed);
    if (chosen.isEmpty()) {
        try {
            m_local->clearPending();
            setPending({});
        } catch (...) {
            setError(refreshFailedText());
        }
        finishRefresh();
        co_return;
    }
    const QSet<QString> selection = toSet(m_settings.calendarIDs());
    QList<CalendarEventSnapshot> snapshots;
    bool failed = false;
    try {
        snapshots = co_await repository->events(now.addSecs(-MomentDiscovery::window), now, chosen);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        setError(refreshFailedText());
        finishRefresh();
        co_return;
    }
    if (generation != m_generation || !m_settings.momentsEnabled()) {
        finishRefresh();
        co_return;
    }
    if (toSet(m_settings.calendarIDs()) != selection) {
        m_refreshAgain = true;
        finishRefresh();
        co_return;
    }
    const double sinceSeconds = m_settings.calendarSince();
    const QDateTime since = sinceSeconds != 0.0
                                ? QDateTime::fromMSecsSinceEpoch(qint64(std::llround(sinceSeconds * 1000.0)), Qt::UTC)
                                : QDateTime();
    const QList<MomentCandidate> discovered = MomentDiscovery::discover(
        snapshots, m_sync.profiles(), now, since, {}, double(m_settings.momentDelayMinutes()) * 60.0);
    // The records are read in place: the store's map lives on this thread.
    QSet<QString> savedKeys;
    const PalloStore::Records records = m_store.all();
    for (const PalloRecord &record : records) {
        for (const Interaction &interaction : record.interactions)
            savedKeys.unite(interaction.calendarKeys());
    }
    try {
        m_local->merge(discovered, savedKeys);
    } catch (...) {
        setError(refreshFailedText());
        finishRefresh();
        co_return;
    }
    setPending(m_local->state().pending);
    pruneDrafts();
    setError(std::nullopt);
    finishRefresh();
}

void MomentService::finishRefresh()
{
    setRefreshing(false);
    if (!m_refreshAgain)
        return;
    m_refreshAgain = false;
    QTimer::singleShot(0, this, [this] { spawn(refresh(m_clock()), this); });
}

void MomentService::expirePending(const QDateTime &now)
{
    m_local->load();
    const auto lapsed = [&now](const MomentCandidate &candidate) { return candidate.expiresAt <= now; };
    const QList<MomentCandidate> &stored = m_local->state().pending;
    if (std::any_of(stored.cbegin(), stored.cend(), lapsed)) {
        m_local->update([&](MomentStore::State &state) {
            for (const MomentCandidate &candidate : std::as_const(state.pending)) {
                if (!lapsed(candidate))
                    continue;
                for (const QString &key : candidate.aliases)
                    state.suppressed.insert(key, MomentStatus::expired);
            }
            state.pending.removeIf(lapsed);
        });
    }
    publishExcludedSeriesCount();
    QList<MomentCandidate> offered;
    if (m_settings.momentsEnabled() && m_access == CalendarAccess::fullAccess) {
        const QStringList chosen = m_settings.calendarIDs();
        for (const MomentCandidate &candidate : m_local->state().pending) {
            if (candidate.expiresAt > now && chosen.contains(candidate.calendarID) &&
                m_sync.profile(candidate.profileID))
                offered.append(candidate);
        }
    }
    setPending(offered);
    pruneDrafts();
}

// --- Capture -----------------------------------------------------------------------------------------

QCoro::Task<void> MomentService::saveMemory(MomentCandidate candidate, QString text, QDateTime now)
{
    if (m_isSaving)
        throw MomentError::busy();
    if (!isOn() || !(candidate.expiresAt > now))
        throw MomentError::unavailable();
    if (!m_sync.profile(candidate.profileID))
        throw MomentError::unavailable();
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        throw MomentError::empty();
    m_local->load();
    for (const QString &key : std::as_const(candidate.aliases)) {
        const auto it = m_local->state().suppressed.constFind(key);
        if (it != m_local->state().suppressed.cend() &&
            (*it == MomentStatus::dismissed || *it == MomentStatus::expired))
            throw MomentError::unavailable();
    }
    QPointer<MomentService> self(this);
    const quint64 generation = m_generation;
    setSaving(true);

    const Interaction interaction(QUuid::createUuid(), candidate.endDate, Interaction::Kind::met, trimmed,
                                  Interaction::Source::user(), candidate.id, candidate.sortedAliases());
    const QSet<QString> aliases = candidate.aliases;
    auto edit = [interaction, aliases, trimmed](PalloRecord &record) {
        for (Interaction &existing : record.interactions) {
            QSet<QString> keys = existing.calendarKeys();
            if (!keys.intersects(aliases))
                continue;
            existing.text = trimmed;
            existing.setCalendarEventAliases(sortedList(keys.unite(aliases)));
            return;
        }
        record.insertInteraction(interaction);
    };
    ProfileSyncEngine *sync = &m_sync;
    try {
        co_await sync->mutateRecord(candidate.profileID, edit);
    } catch (...) {
        if (self)
            setSaving(false);
        throw;
    }
    if (!self)
        co_return;
    if (generation != m_generation) {
        setSaving(false);
        co_return;
    }
    m_committed.unite(candidate.aliases);
    m_committed.insert(candidate.id);
    std::exception_ptr statusFailure;
    try {
        setStatus(candidate, MomentStatus::saved);
    } catch (...) {
        statusFailure = std::current_exception();
    }
    setSaving(false);
    if (statusFailure)
        std::rethrow_exception(statusFailure);
}

void MomentService::setStatus(const MomentCandidate &candidate, MomentStatus status)
{
    QSet<QString> keys = candidate.aliases;
    keys.insert(candidate.id);
    const bool committed = keys.intersects(m_committed);
    m_local->update([&](MomentStore::State &state) {
        QList<MomentStatus> statuses;
        for (const QString &key : std::as_const(keys)) {
            if (const auto it = state.suppressed.constFind(key); it != state.suppressed.cend())
                statuses.append(*it);
        }
        if (committed)
            statuses.append(MomentStatus::saved);
        statuses.append(status);
        const MomentStatus strongest = strongestStatus(statuses).value_or(status);
        for (const QString &key : std::as_const(keys))
            state.suppressed.insert(key, strongest);
        state.pending.removeIf([&](const MomentCandidate &entry) { return entry.id == candidate.id; });
    });
    // The write may have taken in another writer's changes.
    setPending(m_local->state().pending);
    publishExcludedSeriesCount();
    if (m_drafts.contains(candidate.id)) {
        QHash<QString, QString> drafts = m_drafts;
        drafts.remove(candidate.id);
        setDrafts(drafts);
    }
}

FileStatus MomentService::fileStatus() const { return m_local->fileStatus(); }

void MomentService::mergeRecovery()
{
    m_local->mergeRecovery();
    setPending(m_local->state().pending);
    publishExcludedSeriesCount();
}

void MomentService::recheckFile() { m_local->recheck(); }

bool MomentService::canStartAfresh() const { return m_local->canStartAfresh(); }

QString MomentService::startAfresh() { return m_local->startAfresh(); }

void MomentService::stopSeries(const MomentCandidate &candidate)
{
    if (candidate.seriesAliases.isEmpty())
        return;
    m_local->update([&](MomentStore::State &state) {
        QSet<QString> merged = candidate.seriesAliases;
        state.excludedSeries.removeIf([&](const QSet<QString> &series) {
            if (!sharesKey(series, candidate.seriesAliases))
                return false;
            merged.unite(series);
            return true;
        });
        state.excludedSeries.append(merged);
        state.pending.removeIf(
            [&](const MomentCandidate &entry) { return sharesKey(entry.seriesAliases, merged); });
    });
    setPending(m_local->state().pending);
    publishExcludedSeriesCount();
}

// --- Published state ---------------------------------------------------------------------------------

void MomentService::publishExcludedSeriesCount()
{
    setExcludedSeriesCount(m_local->state().excludedSeries.size());
}

void MomentService::pruneDrafts()
{
    QHash<QString, QString> kept;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it) {
        const bool offered = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                         [&](const MomentCandidate &candidate) { return candidate.id == it.key(); });
        if (offered)
            kept.insert(it.key(), it.value());
    }
    setDrafts(kept);
}

void MomentService::setPending(const QList<MomentCandidate> &pending)
{
    if (m_pending == pending)
        return;
    m_pending = pending;
    Q_EMIT pendingChanged();
}

void MomentService::setAccess(CalendarAccess access)
{
    if (m_access == access)
        return;
    m_access = access;
    Q_EMIT accessChanged();
}

void MomentService::setCalendars(const QList<ObservedCalendar> &calendars)
{
    if (m_calendars == calendars)
        return;
    m_calendars = calendars;
    Q_EMIT calendarsChanged();
}

void MomentService::setError(const std::optional<QString> &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void MomentService::setRefreshing(bool value)
{
    if (m_isRefreshing == value)
        return;
    m_isRefreshing = value;
    Q_EMIT isRefreshingChanged();
}

void MomentService::setSaving(bool value)
{
    if (m_isSaving == value)
        return;
    m_isSaving = value;
    Q_EMIT isSavingChanged();
}

void MomentService::setConnecting(bool value)
{
    if (m_isConnecting == value)
        return;
    m_isConnecting = value;
    Q_EMIT isConnectingChanged();
}

void MomentService::setDrafts(const QHash<QString, QString> &drafts)
{
    if (m_drafts == drafts)
        return;
    m_drafts = drafts;
    Q_EMIT draftsChanged();
}

void MomentService::setExcludedSeriesCount(qint64 count)
{
    if (m_excludedSeriesCount == count)
        return;
    m_excludedSeriesCount = count;
    Q_EMIT excludedSeriesCountChanged();
}
