#pragma once

#include "Pallo/Theme/BannerStyle.h"
#include "PalloCore/Network/UpdateFeed.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HTTPTransport;
class SettingsStore;
class UpdateReminder;

// Checks the release feed for a newer Pallo: at start and then once per interval while the user
// has automatic checks on, and whenever the user asks. A newer version found by an automatic
// check waits as a reminder (UpdateReminder); asking — from the tray, the banner or the
// notification — opens the release page of the newest version and ends the reminder. Nothing is
// ever downloaded or run. Main thread.
class Updater : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString currentVersion = QStringLiteral(PALLO_VERSION);
        std::chrono::milliseconds interval{std::chrono::hours(24)};
        UpdateFeed::Options feed;
    };

    Updater(SettingsStore &settings, std::shared_ptr<HTTPTransport> http, UpdateReminder &reminder,
            Options options, QObject *parent = nullptr);
    ~Updater() override;

    // Opens a release page (https); the shell's link opener.
    std::function<void(const QUrl &page)> openPage;
    // Tells the user how a check they asked for ended when no page opened ("Pallo is up to date.",
    // or why the check failed).
    std::function<void(const QString &message, BannerStyle style)> report;
    // Tells the user which newer version a check they asked for found ("Pallo 1.3 is
    // available."), as its release page opens.
    std::function<void(const QString &message)> announce;

    // Starts the automatic checks when they are on, and follows the setting from now on.
    void start();
    // One automatic check: a newer version becomes the reminder; a failure is only logged.
    [[nodiscard]] QCoro::Task<void> checkAutomatically();
    // The user's check: a version already waiting opens at once; otherwise the feed is read.
    [[nodiscard]] QCoro::Task<void> checkByUser();

    // The newest release found newer than this version; none while this one is current.
    std::optional<UpdateRelease> waiting() const { return m_waiting; }

Q_SIGNALS:
    // A check ended (whatever its outcome); for tests and the tray.
    void checked();

private:
    struct Outcome {
        quint64 generation = 0;
        bool current = false; // no newer check began meanwhile
        std::optional<UpdateRelease> release;
        bool failed = false; // the feed could not be read: `error` says why
        QString error;
    };
    // Reads the feed; a current, readable answer becomes waiting().
    [[nodiscard]] QCoro::Task<Outcome> read();
    void applySetting();
    void open(const UpdateRelease &release);

    SettingsStore &m_settings;
    const std::shared_ptr<HTTPTransport> m_http;
    UpdateReminder &m_reminder;
    const Options m_options;
    QTimer m_timer;
    std::optional<UpdateRelease> m_waiting;
    quint64 m_generation = 0; // a newer check drops the result of an older one
};
