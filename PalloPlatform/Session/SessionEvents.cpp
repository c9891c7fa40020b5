/*
 * Subscribes to D-Bus signals in the constructor and passes on only their false value, the end of
 * a sleep or lock, as a Qt signal; true is ignored.
 */
#include "PalloPlatform/Session/SessionEvents.h"

SessionEvents::SessionEvents(QDBusConnection system, QDBusConnection session, QObject *parent) : QObject(parent)
{
    // Any sender: the name owner may change when the service restarts.
    system.connect(QString(), QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                    QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActive(bool)));
    // Both screen savers share one slot, so a desktop that signals on both paths makes unlocked()
    // come twice for one unlock.
    session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                    QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActive(bool)));
}

void SessionEvents::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT resumed();
}

void SessionEvents::onScreenSaverActive(bool active)
{
    if (!active)
        Q_EMIT unlocked();
}
