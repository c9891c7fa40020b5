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
        if (!m_timer.isActive()) {
            m_timer.start();
            spawn(checkAutomatically(), this);
        }
    } else {
        m_timer.stop();
    }
}

QCoro::Task<void> Updater::checkAutomatically()
{
    QPointer<Updater> self(this);
    const quint64 generation = ++m_generation;
    std::optional<UpdateRelease> found;
    try {
        found = co_await UpdateFeed::check(m_http, QUrl(m_settings.updateFeedURL()), m_options.currentVersion,
                                           m_options.feed);
    } catch (const UpdateFeedError &error) {
        if (self) {
            qCInfo(lcUpdate, "The automatic update check failed: %s", qUtf8Printable(error.message()));
            Q_EMIT checked();
        }
        co_return;
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    m_waiting = found;
    if (found) {
        m_reminder.heldBack(found->displayVersion);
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
    const quint64 generation = ++m_generation;
    std::optional<UpdateRelease> found;
    try {
        found = co_await UpdateFeed::check(m_http, QUrl(m_settings.updateFeedURL()), m_options.currentVersion,
                                           m_options.feed);
    } catch (const UpdateFeedError &error) {
        if (self && generation == m_generation) {
            if (report) {
                report(error.message(), BannerStyle::error);
            }
            Q_EMIT checked();
        }
        co_return;
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    m_waiting = found;
    if (found) {
        open(*found);
    } else if (report) {
        report(tr("Pallo is up to date."), BannerStyle::success);
    }
    Q_EMIT checked();
}

void Updater::open(const UpdateRelease &release)
{
    // The user gave the update their attention: the reminder is over.
    m_reminder.endReminder();
    if (openPage) {
        openPage(release.releasePage);
    }
}
