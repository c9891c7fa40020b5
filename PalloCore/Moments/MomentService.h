#pragma once

#include "PalloCore/Common/UserFacingError.h"
#include "PalloCore/Moments/CalendarRepository.h"
#include "PalloCore/Moments/MomentCandidate.h"
#include "PalloCore/Moments/MomentStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PalloStore;
class ProfileSyncEngine;
class SettingsStore;

// A failure of a Moments action the user asked for, with its text.
class MomentError : public UserFacingError {
public:
    enum class Case { unavailable, empty, busy };

    static MomentError unavailable();
    static MomentError empty();
    static MomentError busy();

    Case kind() const { return m_case; }
    friend bool operator==(const MomentError &a, const MomentError &b) { return a.m_case == b.m_case; }

private:
    explicit MomentError(Case c);
    Case m_case;
};

// Calendar Moments as the rest of the app sees them: the moments on offer, the calendar access and
// calendars, the last background failure, the busy flags, the unsaved memory drafts and the number
// of stopped series; the connection life cycle (connect, turn off, disconnect), the refresh and
// expiry, and saving, dismissing and stopping a series. Main-thread QObject.
//
// Every awaited result is dropped when `generation` moved meanwhile (turning Moments off or
// disconnecting raises it). Refreshes never overlap: requests during one cost one more afterwards.
// The moment file is written before anything derived from it is published.
//
// The service may be destroyed while an operation awaits; what resumes afterwards touches nothing.
class MomentService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY isConnectingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(qint64 excludedSeriesCount READ excludedSeriesCount NOTIFY excludedSeriesCountChanged)

public:
    using Clock = std::function<QDateTime()>;

    static QString calendarUnavailableText();
    static QString connectFailedText();
    static QString refreshFailedText();

    // Performs no input or output. `clock` gives the time of follow-up refreshes (the system
    // clock by default).
    MomentService(std::shared_ptr<CalendarRepository> repository, std::shared_ptr<MomentStore> local,
                  SettingsStore &settings, ProfileSyncEngine &sync, PalloStore &store, Clock clock = {},
                  QObject *parent = nullptr);
    ~MomentService() override;

    const QList<MomentCandidate> &pending() const { return m_pending; }
    CalendarAccess access() const { return m_access; }
    const QList<ObservedCalendar> &calendars() const { return m_calendars; }
    const std::optional<QString> &error() const { return m_error; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isSaving() const { return m_isSaving; }
    bool isConnecting() const { return m_isConnecting; }
    const QHash<QString, QString> &drafts() const { return m_drafts; }
    qint64 excludedSeriesCount() const { return m_excludedSeriesCount; }
    CalendarRepository &repository() const { return *m_repository; }
    // The service's clock: the time of background refreshes and expiry.
    QDateTime now() const { return m_clock(); }
    MomentStore &local() const { return *m_local; }

    // The draft of one moment ("" when none); setting it always announces draftsChanged.
    QString draft(const QString &candidateID) const { return m_drafts.value(candidateID); }
    void setDraft(const QString &candidateID, const QString &text);

    // --- Access, calendars and connection ------------------------------------------------------

    // True when access is full, the feature is connected and the calendar list was refreshed now.
    [[nodiscard]] QCoro::Task<bool> reloadAccessAndCalendars();
    // Asks for access; with full access connects, turns Moments on and refreshes. Failures land in
    // error(). A second call while one runs returns at once.
    [[nodiscard]] QCoro::Task<void> connect();
    // Turns Moments off but stays connected. Throws the moment file's failure.
    void disableMoments();
    // Forgets the connection and everything learnt from it. Throws the moment file's failure.
    void disconnect(const QDateTime &now);
    // Lets stopped series be offered again. Throws the moment file's failure.
    void clearExcludedSeries();

    // --- Refresh and expiry --------------------------------------------------------------------

    // Never throws: failures land in error().
    [[nodiscard]] QCoro::Task<void> refresh(QDateTime now);
    // Marks lapsed moments expired and publishes what may be offered now. Throws the file's failure.
    void expirePending(const QDateTime &now);

    // --- Capture -------------------------------------------------------------------------------

    // Writes the memory into the contact's timeline (editing the one saved before for the same
    // moment), then marks the moment saved. Throws MomentError, the record mutation's failure or
    // the moment file's.
    [[nodiscard]] QCoro::Task<void> saveMemory(MomentCandidate candidate, QString text, QDateTime now);
    void setStatus(const MomentCandidate &candidate, MomentStatus status);
    void dismiss(const MomentCandidate &candidate) { setStatus(candidate, MomentStatus::dismissed); }
    void stopSeries(const MomentCandidate &candidate);
    // Whether the moments handled here are in the moment file (else why not, for the user: it is
    // away, in a synced folder), MomentStore::fileStatus(). recheckFile() writes them once it is back.
    FileStatus fileStatus() const;
    void recheckFile();
    // Merges what an earlier run kept in the recovery file (MomentStore::mergeRecovery()). Throws
    // the moment file's failure.
    void mergeRecovery();
    // Whether the moment file is there but can't be read; giving up on it (MomentStore::startAfresh()).
    bool canStartAfresh() const;
    QString startAfresh();

Q_SIGNALS:
    void pendingChanged();
    void accessChanged();
    void calendarsChanged();
    void errorChanged();
    void isRefreshingChanged();
    void isSavingChanged();
    void isConnectingChanged();
    void draftsChanged();
    void excludedSeriesCountChanged();

private:
    QString errorText() const { return m_error.value_or(QString()); }
    void finishRefresh();
    void setPending(const QList<MomentCandidate> &pending);
    void setAccess(CalendarAccess access);
    void setCalendars(const QList<ObservedCalendar> &calendars);
    void setError(const std::optional<QString> &error);
    void setRefreshing(bool value);
    void setSaving(bool value);
    void setConnecting(bool value);
    void setDrafts(const QHash<QString, QString> &drafts);
    void setExcludedSeriesCount(qint64 count);
    void publishExcludedSeriesCount();
    // Keeps only the drafts of moments in pending().
    void pruneDrafts();
    bool isOn() const;

    const std::shared_ptr<CalendarRepository> m_repository;
    const std::shared_ptr<MomentStore> m_local;
    SettingsStore &m_settings;
    ProfileSyncEngine &m_sync;
    PalloStore &m_store;
    const Clock m_clock;

    QList<MomentCandidate> m_pending;
    CalendarAccess m_access = CalendarAccess::notDetermined;
    QList<ObservedCalendar> m_calendars;
    std::optional<QString> m_error;
    bool m_isRefreshing = false;
    bool m_isSaving = false;
    bool m_isConnecting = false;
    QHash<QString, QString> m_drafts;
    qint64 m_excludedSeriesCount = 0;
    quint64 m_generation = 0;
    bool m_refreshAgain = false;
    QSet<QString> m_committed;
};
