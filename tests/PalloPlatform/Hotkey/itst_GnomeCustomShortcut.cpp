/*
 * Checks that GlobalHotkeyService, told it runs in a GNOME Wayland session, can offer, create,
 * find again and follow a custom shortcut in GNOME's settings. The Gnome helper plays the part of
 * the user's settings program: it reads and writes the list of shortcut paths and the name,
 * command and binding under each path. The service and the helper meet only in GSettings, so
 * changes by the helper reach the service as notifications and are awaited with QTRY. Those
 * settings outlast a single test, which is why cleanup() resets them.
 */
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"
#include "PalloPlatform/Hotkey/GnomeCustomShortcut.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QSignalSpy>
#include <QTest>

#include <gio/gio.h>

using namespace std::chrono_literals;

namespace {
const QString kToggle = QStringLiteral("togglePallo");
const QString kCommand = QStringLiteral("pallo --toggle");
// Entries sit below this path as custom0/, custom1/ and so on, and the list setting holds their
// full paths.
const QString kBase = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
const QKeyCombination kDefault(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);

// GNOME's settings as GNOME Settings would edit them (GSETTINGS_BACKEND=memory in the session).
struct Gnome {
    static QStringList list()
    {
        GSettings *settings = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
        gchar **values = g_settings_get_strv(settings, "custom-keybindings");
        QStringList list;
        // The array ends with a null pointer, so an empty list gives no iterations. The strings
        // are copied before the array is freed.
        for (gchar **value = values; *value; ++value) {
            list << QString::fromUtf8(*value);
        }
        g_strfreev(values);
        g_object_unref(settings);
        return list;
    }
    static void setList(const QStringList &list)
    {
        GSettings *settings = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
        // Owns the encoded strings that the pointer array below refers to, so it has to last until
        // the settings call returns.
        QByteArrayList raw;
        for (const QString &item : list) {
            raw << item.toUtf8();
        }
        QList<const char *> pointers;
        for (const QByteArray &item : raw) {
            pointers << item.constData();
        }
        // The closing null ends the array. An empty list thus becomes a single null, which clears
        // the setting.
        pointers << nullptr;
        g_settings_set_strv(settings, "custom-keybindings", pointers.constData());
        g_object_unref(settings);
    }
    static QString get(const QString &path, const char *key)
    {
        GSettings *settings = entry(path);
        gchar *value = g_settings_get_string(settings, key);
        const QString text = QString::fromUtf8(value);
        g_free(value);
        g_object_unref(settings);
        return text;
    }
    static void set(const QString &path, const char *key, const QString &value)
    {
        GSettings *settings = entry(path);
        g_settings_set_string(settings, key, value.toUtf8().constData());
        g_object_unref(settings);
    }
    // Covers custom0/ to custom3/, more than the two entries a test here uses at most. Resetting
    // the list alone would leave old keys behind for the next entry created at the same path.
    static void reset()
    {
        for (int n = 0; n < 4; ++n) {
            const QString path = kBase + QStringLiteral("custom%1/").arg(n);
            GSettings *settings = entry(path);
            for (const char *key : {"name", "command", "binding"}) {
                g_settings_reset(settings, key);
            }
            g_object_unref(settings);
        }
        setList({});
    }

private:
    // This schema has no fixed path, so each entry is opened with its own, which must end in a
    // slash. The caller releases the returned object.
    static GSettings *entry(const QString &path)
    {
        return g_settings_new_with_path("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding",
                                        path.toUtf8().constData());
    }
};

// The session is described by hand instead of being detected, so the result does not depend on the
// desktop running the test.
GlobalHotkeyService::Session gnomeOnWayland()
{
    GlobalHotkeyService::Session session;
    session.wayland = true;
    session.gnome = true;
    return session;
}

// The service is given the store by reference, so the store has to outlive it. The shortcut is
// registered before start(), which is awaited so that the backend can be checked right away.
std::unique_ptr<GlobalHotkeyService> startService(KeyValueStore &prefs)
{
    auto service =
        std::make_unique<GlobalHotkeyService>(prefs, gnomeOnWayland(), QDBusConnection::sessionBus(), 5s);
    service->registerShortcut(kToggle, QStringLiteral("Show or hide Pallo"), kDefault, kCommand);
    syncWait(service->start());
    return service;
}
} // namespace

class itst_GnomeCustomShortcut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        // Without the schemas, g_settings_new would end the whole process, so their absence is
        // reported here as a failure first.
        QVERIFY2(GnomeCustomShortcut::isAvailable(), "GNOME's media-keys schemas are not installed");
    }

    void cleanup() { Gnome::reset(); }

    void offeredThenCreated()
    {
        // The user's own custom shortcut stays where it is.
        Gnome::set(kBase + "custom0/", "name", QStringLiteral("Terminal"));
        Gnome::set(kBase + "custom0/", "command", QStringLiteral("gnome-terminal"));
        Gnome::set(kBase + "custom0/", "binding", QStringLiteral("<Super>t"));
        Gnome::setList({kBase + "custom0/"});

        InMemoryKeyValueStore prefs;
        auto service = startService(prefs);
        // Starting alone must not write a shortcut: there is no backend yet, only the offer to
        // create one.
        QCOMPARE(service->backend(), GlobalHotkeyService::Backend::none);
        QVERIFY(service->canCreateDesktopShortcut(kToggle));
        QCOMPARE(service->displayText(kToggle), QString());

        QSignalSpy changed(service.get(), &GlobalHotkeyService::shortcutChanged);
        service->createDesktopShortcut(kToggle);
        QCOMPARE(service->backend(), GlobalHotkeyService::Backend::gnomeCustomShortcut);
        QCOMPARE(changed.count(), 1);
        // custom0/ is taken, so the new entry gets custom1/ and is added after it.
        QCOMPARE(Gnome::list(), (QStringList{kBase + "custom0/", kBase + "custom1/"}));
        QCOMPARE(Gnome::get(kBase + "custom1/", "command"), kCommand);
        // Qt's Ctrl+Alt+K is stored in GTK's accelerator notation, with the modifiers in angle
        // brackets and the key in lower case.
        QCOMPARE(Gnome::get(kBase + "custom1/", "binding"), QStringLiteral("<Control><Alt>k"));
        QCOMPARE(Gnome::get(kBase + "custom1/", "name"), QStringLiteral("Show or hide Pallo"));
        QCOMPARE(Gnome::get(kBase + "custom0/", "command"), QStringLiteral("gnome-terminal"));
        QCOMPARE(service->displayText(kToggle), QStringLiteral("Ctrl+Alt+K"));
        QVERIFY(!service->canCreateDesktopShortcut(kToggle));

        // The next start finds it: no second entry.
        service.reset();
        // The first service is gone by now and only the store and GNOME's settings remain. The
        // list must still hold 2 entries.
        auto restarted = startService(prefs);
        QCOMPARE(restarted->backend(), GlobalHotkeyService::Backend::gnomeCustomShortcut);
        QVERIFY(!restarted->canCreateDesktopShortcut(kToggle));
        QCOMPARE(Gnome::list().size(), 2);
    }

    void editsGoBothWays()
    {
        InMemoryKeyValueStore prefs;
        auto service = startService(prefs);
        service->createDesktopShortcut(kToggle);
        // The list was empty, so the new entry takes the first number.
        const QString path = kBase + "custom0/";
        QSignalSpy changed(service.get(), &GlobalHotkeyService::shortcutChanged);
        QSignalSpy backend(service.get(), &GlobalHotkeyService::backendChanged);

        // Pallo's settings change GNOME's binding.
        service->setShortcut(kToggle, QKeyCombination(Qt::MetaModifier, Qt::Key_Space));
        // Qt's MetaModifier is the Super key in GNOME's notation.
        QCOMPARE(Gnome::get(path, "binding"), QStringLiteral("<Super>space"));
        QCOMPARE(service->displayText(kToggle), QStringLiteral("Super+Space"));

        // GNOME Settings change it back: Pallo shows what GNOME holds.
        changed.clear();
        Gnome::set(path, "binding", QStringLiteral("<Primary><Shift>p"));
        // The spy was cleared, so a count of 1 or more can only come from GNOME's side. <Primary>
        // is GTK's other name for Control, so <Primary><Shift>p reads as Ctrl+Shift+P.
        QTRY_VERIFY(changed.count() >= 1);
        QCOMPARE(service->displayText(kToggle), QStringLiteral("Ctrl+Shift+P"));
        QCOMPARE(service->shortcut(kToggle),
                 QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_P));

        // Disabled in GNOME Settings: nothing triggers it.
        Gnome::set(path, "binding", QString());
        // An empty binding leaves the entry in the list, so this is a disabled shortcut, not a
        // removed one.
        QTRY_COMPARE(service->displayText(kToggle), QString());

        // Removed in GNOME Settings: offered again.
        Gnome::setList({});
        QTRY_COMPARE(service->backend(), GlobalHotkeyService::Backend::none);
        QVERIFY(service->canCreateDesktopShortcut(kToggle));
        // The spy was attached after creation, so the one change counted is the return to none;
        // editing or disabling the binding must not change the backend.
        QCOMPARE(backend.count(), 1);
    }

    void notOfferedWithoutADesktopCommand()
    {
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, gnomeOnWayland(), QDBusConnection::sessionBus(), 5s);
        // No command is passed here. A GNOME custom shortcut works by running a command, so there
        // is nothing to offer.
        service.registerShortcut(QStringLiteral("capture"), QStringLiteral("Capture"), kDefault);
        syncWait(service.start());
        QVERIFY(!service.canCreateDesktopShortcut(QStringLiteral("capture")));
    }
};

QTEST_GUILESS_MAIN(itst_GnomeCustomShortcut)
#include "itst_GnomeCustomShortcut.moc"
