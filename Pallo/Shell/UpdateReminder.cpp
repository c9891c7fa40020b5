/*
 * Decides how often a waiting version is announced. heldBack() sets the pending version and posts
 * through the notifier, showBanner() serves the panel, and endReminder() closes both. Two separate
 * memories prevent repeats: the banner's is cleared when the reminder ends, while the
 * notification's outlasts it and is cleared only by a failed post.
 */
#include "Pallo/Shell/UpdateReminder.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Shell/UpdateNotifications.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

UpdateReminder::UpdateReminder(UpdateNotifying &notifier, QObject *parent)
    : QObject(parent), m_notifier(notifier)
{
    QPointer<UpdateReminder> self(this);
    // The notifier outlives this object and keeps the callback, so a guarded pointer is captured
    // instead of `this`.
    m_notifier.onPostFailed = [self](const QString &version) {
        if (self) {
            self->postFailed(version);
        }
    };
}

UpdateReminder::~UpdateReminder() = default;

void UpdateReminder::setPendingVersion(const std::optional<QString> &version)
{
    if (version != m_pendingVersion) {
        m_pendingVersion = version;
        Q_EMIT pendingVersionChanged();
    }
}

void UpdateReminder::heldBack(const QString &version)
{
    setPendingVersion(version);
    if (m_notifiedFor == version) {
        qCInfo(lcUpdate, "Pallo %s is held back again; tray item and dot only", qUtf8Printable(version));
        return;
    }
    m_notifiedFor = version;
    qCInfo(lcUpdate, "Pallo %s is held back; posting the notification", qUtf8Printable(version));
    m_notifier.post(version);
}

void UpdateReminder::endReminder()
{
    setPendingVersion(std::nullopt);
    m_bannerShownFor.reset();
    m_notifier.withdraw();
}

void UpdateReminder::postFailed(const QString &version)
{
    // A late failure for 1.3 must not clear the memory once 1.4 is pending, or 1.4 would be
    // notified twice.
    if (m_notifiedFor == version && m_pendingVersion == version) {
        m_notifiedFor.reset();
        qCInfo(lcUpdate, "Pallo %s never reached the notification server; the next check will try again",
               qUtf8Printable(version));
    }
}

void UpdateReminder::showBanner(AppRouter &router, std::function<void()> action)
{
    if (!m_pendingVersion || m_bannerShownFor == m_pendingVersion) {
        return;
    }
    m_bannerShownFor = m_pendingVersion;
    BannerState banner;
    banner.message = tr("Pallo %1 is available.").arg(*m_pendingVersion);
    banner.style = BannerStyle::info;
    banner.actionTitle = tr("Update");
    banner.action = std::move(action);
    banner.timeout = bannerTimeout;
    router.showBanner(banner);
}
