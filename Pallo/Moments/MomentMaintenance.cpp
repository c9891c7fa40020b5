/*
 * Funnels every trigger into one single-shot delay timer, whose timeout does the actual refresh. A
 * second, repeating timer expires pending moments and feeds the same delay when the last refresh
 * is too old. The time of the last refresh is the state the two share: the delayed run writes it
 * and the tick reads it.
 */
#include "Pallo/Moments/MomentMaintenance.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Records/SettingsStore.h"


MomentMaintenance::MomentMaintenance(MomentService &moments, SettingsStore &settings, ProfileSyncEngine &sync,
                                     std::function<bool()> isActive, Timing timing, MonotonicClock clock,
                                     QObject *parent)
    : QObject(parent), m_moments(moments), m_settings(settings), m_sync(sync), m_isActive(std::move(isActive)),
      m_timing(timing), m_clock(std::move(clock))
{
    // Without a clock from the caller, time counts from this construction; only differences
    // between readings are used, so the starting point does not matter.
    if (!m_clock) {
        m_elapsed.start();
        m_clock = [this] { return m_elapsed.elapsed(); };
    }
    m_delay.setSingleShot(true);
    m_delay.setTimerType(Qt::PreciseTimer);
    m_delay.setInterval(m_timing.refreshDelay);
    connect(&m_delay, &QTimer::timeout, this, &MomentMaintenance::runDelayed);
    m_tick.setInterval(m_timing.tickInterval);
    connect(&m_tick, &QTimer::timeout, this, &MomentMaintenance::tick);
}

void MomentMaintenance::start()
{
    if (m_running)
        return;
    // Set before the refreshNow() below, which does nothing while this is false.
    m_running = true;
    // Each trigger is handled after the event that caused it: the connections are queued.
    const auto queued = Qt::QueuedConnection;
    connect(&m_settings, &SettingsStore::momentsEnabledChanged, this, &MomentMaintenance::refreshNow, queued);
    connect(&m_settings, &SettingsStore::calendarIDsChanged, this, &MomentMaintenance::refreshNow, queued);
    connect(&m_settings, &SettingsStore::momentDelayMinutesChanged, this, &MomentMaintenance::refreshNow, queued);
    connect(&m_sync, &ProfileSyncEngine::dataVersionChanged, this, &MomentMaintenance::refreshNow, queued);
    connect(&m_moments.repository(), &CalendarRepository::calendarsChanged, this, &MomentMaintenance::refreshNow,
            queued);
    m_tick.start();
    refreshNow();
}

void MomentMaintenance::refreshNow()
{
    if (!m_running)
        return;
    // Starting a running timer restarts it: with the default 400 ms, triggers at 0, 300 and 600 ms
    // give one run at about 1000 ms.
    m_delay.start();
}

void MomentMaintenance::runDelayed()
{
    if (m_settings.momentsEnabled()) {
        // Stamped when the refresh begins, so its age does not depend on how long it takes or
        // whether it succeeds. The branch for Moments off leaves the stamp alone.
        m_lastRefresh = m_clock();
        spawn(m_moments.refresh(m_moments.now()), this);
    } else {
        spawn(m_moments.reloadAccessAndCalendars(), this);
    }
}

void MomentMaintenance::tick()
{
    if (!m_settings.momentsEnabled())
        return;
    // A failed expiry must not keep the periodic check below from running.
    try {
        m_moments.expirePending(m_moments.now());
    } catch (...) {
        // The next refresh reports a file that cannot be read or written.
    }
    const bool active = m_isActive && m_isActive();
    // No refresh so far counts as due. With the defaults, a refresh begun 400 ms after a tick is
    // 899,600 ms old fifteen ticks later, just short of 900,000, so the sixteenth tick asks for
    // the next one.
    if (active && (!m_lastRefresh || m_clock() - *m_lastRefresh >= qint64(m_timing.periodicInterval.count())))
        refreshNow();
}
