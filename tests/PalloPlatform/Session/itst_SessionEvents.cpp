/*
 * Checks that SessionEvents turns the desktop's sleep and screen saver signals into resumed and
 * unlocked. Signals are sent from a second bus connection, as another process would, and spies
 * count what comes out.
 */
#include "PalloPlatform/Session/SessionEvents.h"

#include "TestSession.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

// Waking and unlocking as the desktop announces them, on the private session bus.
class TestSessionEvents : public QObject {
    Q_OBJECT

    static void announce(const QString &path, const QString &interface, const QString &name, bool value)
    {
        // A later call with the same name gets the same connection back, so the announcements
        // share one sender and keep their order.
        QDBusConnection sender = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("announcer"));
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal << value;
        // Inside a helper QVERIFY marks the test failed but returns from the helper alone.
        QVERIFY(sender.send(signal));
    }

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void wakingAndUnlocking()
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        // Both connections are the private session bus, so the login1 signals, normally on the
        // system bus, can be sent there too.
        SessionEvents events(bus, bus);
        QSignalSpy resumed(&events, &SessionEvents::resumed);
        QSignalSpy unlocked(&events, &SessionEvents::unlocked);

        announce("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true);
        announce("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", true);
        announce("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false);
        QTRY_COMPARE(resumed.count(), 1);
        announce("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", false);
        QTRY_COMPARE(unlocked.count(), 1);
        announce("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false);
        // The second screen saver interface counts as well, which raises the total to 2.
        QTRY_COMPARE(unlocked.count(), 2);
        // Going to sleep and locking announce nothing (both arrived before the wake above).
        QCOMPARE(resumed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionEvents)
#include "itst_SessionEvents.moc"
