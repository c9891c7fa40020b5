/*
 * Checks how the hotkey service stores, reads back and validates shortcuts when it has no backend
 * to trigger them. Registering a shortcut reads the preferences and, on first use, writes the
 * default; setShortcut then validates, stores and announces a change. Each test builds its own
 * store and service, and most never call start(), since storage works without it. The last test
 * covers how the session type is read from environment variables.
 */
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "SyncWait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QKeyCombination kDefault(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
const QKeyCombination kOther(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J);
const QString kToggle = QStringLiteral("togglePallo");

// No portal, no X server, not GNOME: the service runs without a backend, so only storage and
// validation are at work.
GlobalHotkeyService::Session noDesktop() { return {}; }
// Refers to a connection name that is never opened here, so the result is a disconnected
// QDBusConnection and the test doesn't depend on a running bus.
QDBusConnection noBus() { return QDBusConnection(QStringLiteral("pallo-no-bus")); }
} // namespace

class tst_GlobalHotkeyService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstUseStoresTheDefault()
    {
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, noDesktop(), noBus(), 1s);
        // Registration alone has to write the default; start() is never called here.
        service.registerShortcut(kToggle, QStringLiteral("Toggle"), kDefault);
        // The store holds the portable text form, not key codes.
        QCOMPARE(prefs.object(GlobalHotkeyService::preferencesKey(kToggle)),
                 QVariant(QStringLiteral("Ctrl+Alt+K")));
        QCOMPARE(service.shortcut(kToggle), kDefault);
    }

    // The preferences cannot be read yet (kept where a link leads that isn't there): the default
    // is used, and never written over the user's own choice.
    void theDefaultIsNotStoredWhileThePreferencesAreNotThere()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        // A dangling link: the Synced directory is never created, so the path exists as a link but
        // leads to no file. This differs from a missing preferences file, which would simply mean
        // first use.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("Synced/preferences.json")), path));
        JsonFileKeyValueStore prefs(path);
        GlobalHotkeyService service(prefs, noDesktop(), noBus(), 1s);
        service.registerShortcut(kToggle, QStringLiteral("Toggle"), kDefault);
        QCOMPARE(service.shortcut(kToggle), kDefault);
        // An invalid QVariant means that nothing is stored. A shortcut cleared by the user would
        // be QVariant(QString()) instead.
        QCOMPARE(prefs.object(GlobalHotkeyService::preferencesKey(kToggle)), QVariant());
    }

    // Each row gives a value already in the store, the shortcut the service should report for it,
    // and whether the stored value must survive unchanged, which is so in all rows.
    void storedValues_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<std::optional<QKeyCombination>>("expected");
        QTest::addColumn<bool>("keptAsStored");
        QTest::newRow("a chosen shortcut")
            << QVariant(QStringLiteral("Ctrl+Alt+J")) << std::optional<QKeyCombination>(kOther) << true;
        // An empty string is a choice, namely no shortcut, and must not fall back to the default
        // as an absent key does.
        QTest::newRow("cleared by the user")
            << QVariant(QString()) << std::optional<QKeyCombination>() << true;
        // Text that can't be parsed yields the default for use, yet stays in the store.
        QTest::newRow("unreadable text")
            << QVariant(QStringLiteral("Ctrl+Banana")) << std::optional(kDefault) << true;
        // "K" names a real key but has no modifier, so it is turned down as a global shortcut and
        // the default is used.
        QTest::newRow("a bare letter") << QVariant(QStringLiteral("K")) << std::optional(kDefault) << true;
        QTest::newRow("not a string") << QVariant(qint64(42)) << std::optional(kDefault) << true;
    }

    void storedValues()
    {
        QFETCH(QVariant, stored);
        QFETCH(std::optional<QKeyCombination>, expected);
        QFETCH(bool, keptAsStored);
        InMemoryKeyValueStore prefs;
        // The value comes first and the key second. It has to be in the store before
        // registerShortcut, which is where the service reads it.
        prefs.set(stored, GlobalHotkeyService::preferencesKey(kToggle));
        GlobalHotkeyService service(prefs, noDesktop(), noBus(), 1s);
        service.registerShortcut(kToggle, QStringLiteral("Toggle"), kDefault);
        QCOMPARE(service.shortcut(kToggle), expected);
        // Reading never rewrites what the user stored.
        QCOMPARE(prefs.object(GlobalHotkeyService::preferencesKey(kToggle)) == stored, keptAsStored);
    }

    void withoutBackendNothingTriggers()
    {
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, noDesktop(), noBus(), 1s);
        // A command is given here, so the refusal to create a desktop shortcut below is not due to
        // a missing one.
        service.registerShortcut(kToggle, QStringLiteral("Toggle"), kDefault,
                                 QStringLiteral("pallo --toggle"));
        syncWait(service.start());
        QCOMPARE(service.backend(), GlobalHotkeyService::Backend::none);
        QCOMPARE(service.displayText(kToggle), QString());
        QVERIFY(!service.canCreateDesktopShortcut(kToggle)); // not GNOME
        QVERIFY_THROWS_EXCEPTION(PlatformError, service.createDesktopShortcut(kToggle));
        // Without a backend the user may still change the shortcut, because no desktop has taken
        // over the trigger as it does with the portal.
        QVERIFY(service.canChangeShortcut());
    }

    void setShortcutStoresAndAnnounces()
    {
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, noDesktop(), noBus(), 1s);
        service.registerShortcut(kToggle, QStringLiteral("Toggle"), kDefault);
        // Created after the registration, so only the setShortcut calls are counted.
        QSignalSpy changed(&service, &GlobalHotkeyService::shortcutChanged);

        service.setShortcut(kToggle, kOther);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), kToggle);
        QCOMPARE(prefs.object(GlobalHotkeyService::preferencesKey(kToggle)),
                 QVariant(QStringLiteral("Ctrl+Alt+J")));

        service.setShortcut(kToggle, kOther); // the same again: no announcement
        QCOMPARE(changed.count(), 1);

        // Clearing writes an empty string and does not remove the entry. That is what lets the
        // second service below tell "cleared" from "never set".
        service.setShortcut(kToggle, std::nullopt);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(service.shortcut(kToggle), std::nullopt);
        QCOMPARE(prefs.object(GlobalHotkeyService::preferencesKey(kToggle)), QVariant(QString()));

        // A restart reads the cleared state, not the default.
        GlobalHotkeyService again(prefs, noDesktop(), noBus(), 1s);
        again.registerShortcut(kToggle, QStringLiteral("Toggle"), kDefault);
        QCOMPARE(again.shortcut(kToggle), std::nullopt);
    }

    void refusedShortcutsKeepThePrevious_data()
    {
        QTest::addColumn<QKeyCombination>("shortcut");
        QTest::addColumn<QString>("message");
        // The messages are compared word for word, so a change to the service's wording has to be
        // made here too.
        QTest::newRow("bare letter") << QKeyCombination(Qt::Key_K)
                                     << "K can't be a global shortcut. Hold Ctrl, Alt or Super with the key.";
        // This row relies on the test body registering "capture" with Ctrl+Alt+C. The conflict is
        // with another name in the same service, not with another program.
        QTest::newRow("another name's") << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_C)
                                        << "Ctrl+Alt+C already does something else in Pallo.";
    }

    void refusedShortcutsKeepThePrevious()
    {
        QFETCH(QKeyCombination, shortcut);
        QFETCH(QString, message);
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, noDesktop(), noBus(), 1s);
        service.registerShortcut(kToggle, QStringLiteral("Toggle"), kDefault);
        service.registerShortcut(QStringLiteral("capture"), QStringLiteral("Capture"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_C));
        QSignalSpy changed(&service, &GlobalHotkeyService::shortcutChanged);
        try {
            service.setShortcut(kToggle, shortcut);
            // Reached only if setShortcut did not throw.
            QFAIL("the shortcut was accepted");
        } catch (const PlatformError &error) {
            QCOMPARE(error.message(), message);
        }
        // A refusal must leave all three as they were: the shortcut in use, the number of
        // announcements and the stored text.
        QCOMPARE(service.shortcut(kToggle), kDefault);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(prefs.object(GlobalHotkeyService::preferencesKey(kToggle)),
                 QVariant(QStringLiteral("Ctrl+Alt+K")));
    }

    void sessionFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("gnome");
        QTest::newRow("GNOME on Wayland")
            << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray("GNOME") << true << true;
        // XDG_CURRENT_DESKTOP is a colon-separated list, so "ubuntu:GNOME" counts as GNOME because
        // one of its entries is.
        QTest::newRow("Ubuntu's GNOME on X11")
            << QByteArray("x11") << QByteArray() << QByteArray("ubuntu:GNOME") << false << true;
        // With no session type given, a set WAYLAND_DISPLAY is enough to decide for Wayland.
        QTest::newRow("Plasma on Wayland, type unset")
            << QByteArray() << QByteArray("wayland-0") << QByteArray("KDE") << true << false;
        // An explicit "x11" type wins over WAYLAND_DISPLAY.
        QTest::newRow("X11 with a stray WAYLAND_DISPLAY")
            << QByteArray("x11") << QByteArray("wayland-0") << QByteArray("KDE") << false << false;
    }

    void sessionFromEnvironment()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, desktop);
        QFETCH(bool, wayland);
        QFETCH(bool, gnome);
        // The environment belongs to the whole process, so the values are saved before the row
        // overwrites them.
        const QByteArray saved[] = {qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"),
                                    qgetenv("XDG_CURRENT_DESKTOP")};
        qputenv("XDG_SESSION_TYPE", type);
        qputenv("WAYLAND_DISPLAY", waylandDisplay);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        const auto session = GlobalHotkeyService::Session::fromEnvironment();
        // Written back before the comparisons, because a failing QCOMPARE leaves the function and
        // would skip this.
        qputenv("XDG_SESSION_TYPE", saved[0]);
        qputenv("WAYLAND_DISPLAY", saved[1]);
        qputenv("XDG_CURRENT_DESKTOP", saved[2]);
        QCOMPARE(session.wayland, wayland);
        QCOMPARE(session.gnome, gnome);
    }
};

QTEST_GUILESS_MAIN(tst_GlobalHotkeyService)
#include "tst_GlobalHotkeyService.moc"
