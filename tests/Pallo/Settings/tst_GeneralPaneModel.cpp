/*
 * Checks that the general and actions panes write the user's choices through to the settings, the
 * login entry and the stored shortcut, and read them back. GeneralPaneModel is built with just the
 * service a test needs, and the others are passed as null. Login entries go to a temporary folder,
 * and the hotkey service runs without a desktop, so nothing outside the test is bound. The
 * recorder test is one long sequence in which each recording starts from the shortcut the previous
 * one left.
 */
#include "Pallo/Settings/ActionsPaneModel.h"
#include "Pallo/Settings/GeneralPaneModel.h"
#include "PalloPlatform/Autostart/LoginItem.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "SettingsFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestGeneralPaneModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void launchAtLoginWritesAndReportsFailures()
    {
        QTemporaryDir dir;
        SettingsFixture f;
        // The "autostart" folder does not exist yet in the fresh temporary folder, so switching on
        // has to create it too.
        const QString entry = dir.filePath(QStringLiteral("autostart/com.corvane.Pallo.desktop"));
        GeneralPaneModel model(f.env->settings(), nullptr, std::make_shared<LoginItem>(entry, QStringLiteral("pallo")));
        QVERIFY(!model.launchAtLogin());
        model.setLaunchAtLogin(true);
        QVERIFY(model.launchAtLogin());
        QVERIFY(QFile::exists(entry));
        QCOMPARE(model.launchError(), QString());
        model.setLaunchAtLogin(false);
        QVERIFY(!model.launchAtLogin());
        QVERIFY(!QFile::exists(entry));

        // A place no entry can be written: the switch shows what the system holds, and why.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        GeneralPaneModel failing(f.env->settings(), nullptr,
                                 std::make_shared<LoginItem>(dir.filePath(QStringLiteral("file/entry.desktop")),
                                                             QStringLiteral("pallo")));
        failing.setLaunchAtLogin(true);
        QVERIFY(!failing.launchAtLogin());
        QVERIFY(failing.launchError().startsWith(QStringLiteral("Could not add Pallo to your login items. ")));
        // The fixed sentence with its closing space is 41 characters long, so a size above 42
        // means that a reason of at least two characters follows it.
        QVERIFY(failing.launchError().size() > 42);
        // Reading the state again drops the message of the earlier attempt.
        failing.refreshLoginStatus();
        QCOMPARE(failing.launchError(), QString());
    }

    void recorderStoresTheShortcut()
    {
        SettingsFixture f;
        GlobalHotkeyService::Session session; // no desktop: no backend binds, the shortcut is stored
        // Naming a connection does not open one, so the service gets a bus that is not connected.
        GlobalHotkeyService hotkeys(f.env->preferences(), session, QDBusConnection(QStringLiteral("none")));
        // Registered under the name the model looks up, with Ctrl+Alt+K as the default shown until
        // something is recorded.
        hotkeys.registerShortcut(GeneralPaneModel::shortcutName(), QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        GeneralPaneModel model(f.env->settings(), &hotkeys, nullptr);
        QCOMPARE(model.shortcutText(), QStringLiteral("Ctrl+Alt+K"));
        QVERIFY(model.backendNote().contains(QStringLiteral("pallo --toggle")));
        // Stored, but no key opens Pallo here: the pane shows what to do, not a key cap.
        QVERIFY(!model.holdsKey());

        // The result tells whether the recorder took the key, not whether a shortcut was stored:
        // here it is false, while the refused key further down still gives true.
        QVERIFY(!model.recordKey(Qt::Key_J, Qt::ControlModifier)); // not recording
        model.startRecording();
        QVERIFY(model.isRecording());
        QVERIFY(model.recordKey(Qt::Key_Control, Qt::ControlModifier)); // waits for the key
        QVERIFY(model.isRecording());
        QVERIFY(model.recordKey(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier));
        QVERIFY(!model.isRecording());
        QCOMPARE(model.shortcutText(), QStringLiteral("Ctrl+Alt+J"));
        QCOMPARE(model.shortcutError(), QString());

        model.startRecording();
        // A letter without a modifier is refused with a message, and the shortcut stays
        // Ctrl+Alt+J. Recording goes on, so the Escape that follows is still taken and ends it.
        QVERIFY(model.recordKey(Qt::Key_J, Qt::NoModifier));
        QVERIFY(!model.shortcutError().isEmpty());
        QCOMPARE(model.shortcutText(), QStringLiteral("Ctrl+Alt+J"));
        QVERIFY(model.recordKey(Qt::Key_Escape, Qt::NoModifier));
        QVERIFY(!model.isRecording());

        model.startRecording();
        // Backspace alone clears the shortcut instead of being refused like the bare J.
        QVERIFY(model.recordKey(Qt::Key_Backspace, Qt::NoModifier));
        QCOMPARE(model.shortcutText(), QStringLiteral("Not set"));
    }

    void choicesWriteTheirPreferences()
    {
        SettingsFixture f;
        GeneralPaneModel general(f.env->settings(), nullptr, nullptr);
        // The untouched settings give the first appearance and the second panel width, so the
        // indexes set below are real changes.
        QCOMPARE(general.appearanceIndex(), 0);
        QCOMPARE(general.panelWidthIndex(), 1);
        general.setPanelWidthIndex(2);
        QCOMPARE(f.env->settings().panelWidth(), SettingsStore::PanelWidth::wide);
        general.setAppearanceIndex(1);
        QCOMPARE(f.env->settings().appearance(), SettingsStore::Appearance::dark);
        // An index outside the choices is ignored: 7 names no appearance, and dark, set by index
        // 1, stays.
        general.setAppearanceIndex(7);
        QCOMPARE(f.env->settings().appearance(), SettingsStore::Appearance::dark);

        ActionsPaneModel actions(f.env->settings());
        QCOMPARE(actions.primaryActionIndex(), 0);
        QVERIFY(actions.autoLogInteractions());
        actions.setPrimaryActionIndex(1);
        QCOMPARE(f.env->settings().primaryAction(), SettingsStore::PrimaryAction::call);
        actions.setAutoLogInteractions(false);
        QVERIFY(!f.env->settings().autoLogInteractions());
    }
};

QTEST_GUILESS_MAIN(TestGeneralPaneModel)
#include "tst_GeneralPaneModel.moc"
