/*
 * Runs update checks from a timer or at the user's request, both through read(), which numbers
 * each check so that only the latest one counts. An automatic check passes a found release to the
 * reminder; a user's check opens its page or reports the result. The last good answer is kept,
 * which lets a later request open the page without reading the feed again.
 */
#include "Pallo/Shell/Updater.h"

#include "Pallo/Shell/UpdateReminder.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

Updater::Updater(SettingsStore &settings, std::shared_ptr<HTTPTransport> http, UpdateReminder &reminder,
                 Options options, QObject *parent)
    : QObject(parent), m_settings(settings), m_http(std::move(http)), m_reminder(reminder),
      m_options(std::move(options))
{
    m_timer.setInterval(m_options.interval);
    connect(&m_timer, &QTimer::timeout, this, [this] { spawn(checkAutomatically(), this); });
}

Updater::~Updater() = default;

void Updater::start()
{
    connect(&m_settings, &SettingsStore::automaticallyChecksForUpdatesChanged, this, &Updater::applySetting,
            Qt::UniqueConnection);
    applySetting();
}

void Updater::applySetting()
{
    if (m_settings.automaticallyChecksForUpdates()) {
        // A change signal that arrives while the timer already runs neither restarts the interval
        // nor triggers an extra check.
        if (!m_timer.isActive()) {
            m_timer.start();
            spawn(checkAutomatically(), this);
        }
    } else {
        m_timer.stop();
    }
}

QCoro::Task<Updater::Outcome> Updater::read()
{
    QPointer<Updater> self(this);
    Outcome outcome;
    outcome.generation = ++m_generation;
    try {
        outcome.release = co_await UpdateFeed::check(m_http, QUrl(m_settings.updateFeedURL()),
                                                     m_options.currentVersion, m_options.feed);
    } catch (const UpdateFeedError &error) {
        outcome.failed = true;
        outcome.error = error.message();
    }
    // A newer check, or the updater's end, makes this one moot.
    outcome.current = self && outcome.generation == m_generation;
    // A failed check leaves the earlier release in place, whereas a successful one that finds
    // nothing newer clears it.
    if (outcome.current && !outcome.failed) {
        m_waiting = outcome.release;
    }
    co_return outcome;
}

QCoro::Task<void> Updater::checkAutomatically()
{
    QPointer<Updater> self(this);
    const Outcome outcome = co_await read();
    // A check overtaken by a newer one stops here without a signal; the newer one brings its own
    // result.
    if (!self || !outcome.current) {
        co_return;
    }
    if (outcome.failed) {
        qCInfo(lcUpdate, "The automatic update check failed: %s", qUtf8Printable(outcome.error));
    } else if (outcome.release) {
        m_reminder.heldBack(outcome.release->displayVersion);
    }
    Q_EMIT checked();
}

QCoro::Task<void> Updater::checkByUser()
{
    QPointer<Updater> self(this);
    if (m_waiting) {
        open(*m_waiting);
        Q_EMIT checked();
        co_return;
    }
    const Outcome outcome = co_await read();
    if (!self || !outcome.current) {
        co_return;
    }
    if (outcome.failed) {
        if (report) {
            report(outcome.error, BannerStyle::error);
        }
    } else if (outcome.release) {
        open(*outcome.release);
    } else if (report) {
        report(tr("Pallo is up to date."), BannerStyle::success);
    }
    Q_EMIT checked();
}

void Updater::open(const UpdateRelease &release)
{
    // All three steps run in the same call: the announcement comes first, then the reminder ends,
    // and the page opens last. Both callbacks are optional, and the reminder ends even if neither
    // is set.
    if (announce) {
        announce(tr("Pallo %1 is available.").arg(release.displayVersion));
    }
    // The user gave the update their attention: the reminder is over.
    m_reminder.endReminder();
    if (openPage) {
        openPage(release.releasePage);
    }
}
