#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class MomentService;
class ProfileSyncEngine;
class SettingsStore;

// The upkeep's delays: the wait between a trigger and the refresh, the tick, and the age of the last
// refresh at which the tick refreshes.
struct MomentMaintenanceTiming {
    std::chrono::milliseconds refreshDelay{400};
    std::chrono::milliseconds tickInterval{60000};
    std::chrono::milliseconds periodicInterval{900000};
};

// Keeps the published Moments current without the user doing anything: a refresh `refreshDelay`
// after any trigger (a calendar change, the panel shown, waking from sleep, unlocking, a change of
// the Moments preferences or of the profile list), expiry every `tickInterval`, and a refresh on
// that tick when the panel is shown and the last one is `periodicInterval` old. Main thread.
//
// A burst of triggers closer together than the delay costs one refresh, after the last one. With
// Moments off a trigger only reloads the access and the calendar list. Nothing runs before
// start(); there is no stop.
class MomentMaintenance : public QObject {
    Q_OBJECT

public:
    using Timing = MomentMaintenanceTiming;
    // Milliseconds on a monotonic clock; the process's own by default.
    using MonotonicClock = std::function<qint64()>;

    // `isActive`: whether the application counts as active (the panel is shown).
    MomentMaintenance(MomentService &moments, SettingsStore &settings, ProfileSyncEngine &sync,
                      std::function<bool()> isActive, Timing timing = {}, MonotonicClock clock = {},
                      QObject *parent = nullptr);

    // Follows the triggers and the settings, starts the tick and asks for a first refresh. Once.
    void start();
    bool isRunning() const { return m_running; }
    // Whether a delayed refresh is waiting.
    bool isScheduled() const { return m_delay.isActive(); }
    // When the last delayed refresh with Moments on began; nothing before the first.
    std::optional<qint64> lastRefresh() const { return m_lastRefresh; }

public Q_SLOTS:
    // (Re)schedules the one delayed refresh. Connect every trigger here.
    void refreshNow();
    // Expiry and the periodic refresh check; the timer's work.
    void tick();

private:
    void runDelayed();

    MomentService &m_moments;
    SettingsStore &m_settings;
    ProfileSyncEngine &m_sync;
    const std::function<bool()> m_isActive;
    const Timing m_timing;
    MonotonicClock m_clock;
    QElapsedTimer m_elapsed;
    QTimer m_delay;
    QTimer m_tick;
    bool m_running = false;
    std::optional<qint64> m_lastRefresh;
};
