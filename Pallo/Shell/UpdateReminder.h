#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class AppRouter;
class UpdateNotifying;

// Announces a newer version that the update check found and left waiting: the tray's item and
// dot while `pendingVersion` is set, the panel's banner once per waiting version, and one desktop
// notification per version. The reminder ends when the user gave the update attention (chose
// Update) or the check is done with it. Main thread.
class UpdateReminder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pendingVersion READ pendingVersionText NOTIFY pendingVersionChanged)

public:
    static constexpr std::chrono::milliseconds bannerTimeout{8000};

    // `notifier` outlives the reminder; its onPostFailed is taken over.
    explicit UpdateReminder(UpdateNotifying &notifier, QObject *parent = nullptr);
    ~UpdateReminder() override;

    // The display version of the update that waits; none without a reminder.
    std::optional<QString> pendingVersion() const { return m_pendingVersion; }

    // A check found `version` and left it waiting: remembered, and notified once per version.
    void heldBack(const QString &version);
    // The reminder is over: no pending version, the banner may show again, the notification goes.
    void endReminder();
    // The notification for `version` did not reach the desktop: the next held-back report posts again.
    void postFailed(const QString &version);
    // Shows the update banner in `router`, once per pending version; `action` runs on its button.
    void showBanner(AppRouter &router, std::function<void()> action);

Q_SIGNALS:
    void pendingVersionChanged();

private:
    QString pendingVersionText() const { return m_pendingVersion.value_or(QString()); }
    void setPendingVersion(const std::optional<QString> &version);

    UpdateNotifying &m_notifier;
    std::optional<QString> m_pendingVersion;
    std::optional<QString> m_bannerShownFor;
    std::optional<QString> m_notifiedFor;
};
