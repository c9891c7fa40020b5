#pragma once

#include <QDBusConnection>
#include <QObject>

// The session coming back: the computer waking from sleep (logind's PrepareForSleep(false) on the
// system bus) and the screen being unlocked (ActiveChanged(false) of the freedesktop or GNOME
// screen saver on the session bus). Either may be missing; then its signal never comes. Main
// thread.
class SessionEvents : public QObject {
    Q_OBJECT

public:
    explicit SessionEvents(QDBusConnection system = QDBusConnection::systemBus(),
                           QDBusConnection session = QDBusConnection::sessionBus(), QObject *parent = nullptr);

Q_SIGNALS:
    void resumed();
    void unlocked();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);
    void onScreenSaverActive(bool active);
};
