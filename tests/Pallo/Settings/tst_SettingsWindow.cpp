#include "Pallo/Settings/AIPaneModel.h"
#include "Pallo/Settings/AboutPaneModel.h"
#include "Pallo/Settings/CalendarPaneModel.h"
#include "Pallo/Settings/DataPaneModel.h"
#include "Pallo/Settings/GeneralPaneModel.h"
#include "Pallo/Settings/SettingsWindow.h"
#include "Pallo/Theme/Theme.h"
#include "Pallo/Views/FileChooser.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloPlatform/DesktopSettings/DesktopSettings.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "ScreenDrawing.h"
#include "SettingsFixtures.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QScopeGuard>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(SettingsStore::Appearance)
Q_DECLARE_METATYPE(AIProviderID)

namespace {

// The colour at the middle of the top edge's first row of pixels (the window's background).
QColor backgroundOf(const QImage &image) { return image.pixelColor(image.width() / 2, 2); }

// Every element under `iface` that assistive technology sees on screen, depth first.
void collectShown(QAccessibleInterface *iface, QList<QAccessibleInterface *> &out)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (child && !child->state().invisible) {
            out.append(child);
            collectShown(child, out);
        }
    }
}

} // namespace

// The settings window's panes and the diagnostics screen, drawn in both appearances in their main
// states (the panes also in the second face), loading without a QML warning; the window is made
// once and raised again.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Controls give assistive technology their names only while it listens.
        QAccessible::setActive(true);
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        m_fixture = std::make_unique<SettingsFixture>(
            QList<Person>{makePerson(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee")),
                          makePerson(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Stone"))},
            true);
        AppEnvironment &env = *m_fixture->env;
        // The sync alone: the index upkeep would index the people while the screens are drawn.
        syncWait(env.sync().start());
        env.store().upsert(PalloRecord(), QStringLiteral("gone"));
        syncWait(env.store().flush());
        syncWait(env.sync().refresh());
        m_fixture->calendar->setCalendars({{QStringLiteral("a"), QStringLiteral("Work")},
                                           {QStringLiteral("b"), QStringLiteral("Home")}});
        env.setHotkeyGlyphs(QStringLiteral("Ctrl+Alt+K"));
        ScreenDrawing::QmlWarnings warnings;
        m_window = std::make_unique<SettingsWindow>(env, m_engine, nullptr, nullptr);
        QVERIFY(m_window->create());
        QCOMPARE(warnings.messages, QStringList());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_view.reset();
        m_fixture.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void init() { ScreenDrawing::useRowFace(); }

    void openingAgainRaisesTheSameWindow()
    {
        QSignalSpy hides(m_fixture->env.get(), &AppEnvironment::hidePanelRequested);
        QVERIFY(m_window->open());
        QQuickWindow *first = m_window->window();
        QVERIFY(first && first->isVisible());
        QVERIFY(m_window->open());
        QCOMPARE(m_window->window(), first);
        QCOMPARE(hides.size(), 2);
    }

    // Opened on the About pane (the tray's "About Pallo"): that pane shows, and once the window is
    // active the keyboard is on the pane's first control, so a screen reader says the window, the
    // pane and the control.
    void openOnAboutTakesTheFocus()
    {
        m_window->window()->hide();
        m_window->showPane(0);
        QVERIFY(m_window->open(SettingsWindow::aboutPane));
        QCOMPARE(m_window->currentPane(), SettingsWindow::aboutPane);
        QVERIFY(QTest::qWaitForWindowActive(m_window->window()));
        const QString first = m_window->about().canCheckForUpdates() ? QStringLiteral("Check for Updates…")
                                                                     : QStringLiteral("Website");
        QTRY_COMPARE(m_window->window()->activeFocusItem() ? accessibleName(m_window->window()->activeFocusItem())
                                                           : QString(),
                     first);
    }

    // Ctrl+Tab and Ctrl+Shift+Tab step through the panes and wrap around, also from a text field;
    // Tab alone moves the focus, not the pane.
    void ctrlTabSwitchesPanes_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("to");
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("next") << 0 << int(Qt::Key_Tab) << ctrl << QString() << 1;
        QTest::newRow("next wraps") << 5 << int(Qt::Key_Tab) << ctrl << QString() << 0;
        QTest::newRow("previous") << 3 << int(Qt::Key_Backtab) << ctrlShift << QString() << 2;
        QTest::newRow("previous wraps") << 0 << int(Qt::Key_Backtab) << ctrlShift << QString() << 5;
        QTest::newRow("from a text field") << 3 << int(Qt::Key_Tab) << ctrl << QStringLiteral("baseURLField") << 4;
        QTest::newRow("tab alone") << 1 << int(Qt::Key_Tab) << int(Qt::NoModifier) << QString() << 1;
    }

    void ctrlTabSwitchesPanes()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(int, to);
        m_fixture->env->settings().setAiProvider(AIProviderID::onDevice);
        m_window->showPane(from);
        m_window->window()->show();
        m_window->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window->window()));
        if (!focus.isEmpty()) {
            auto *field = m_window->window()->findChild<QQuickItem *>(focus);
            QVERIFY(field);
            field->forceActiveFocus();
            QTRY_VERIFY(field->hasActiveFocus());
        }
        QTest::keyClick(m_window->window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_window->currentPane(), to);
    }

    // Ctrl+W closes the window from any control, as the desktop's other windows close; while a
    // shortcut is being recorded the key is the recorder's.
    void ctrlWCloses_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("from the window") << QString();
        QTest::newRow("from a text field") << QStringLiteral("baseURLField");
    }

    void ctrlWCloses()
    {
        QFETCH(QString, focus);
        m_fixture->env->settings().setAiProvider(AIProviderID::onDevice);
        m_window->showPane(focus.isEmpty() ? 0 : 3);
        QQuickWindow *window = m_window->window();
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        if (!focus.isEmpty()) {
            auto *field = window->findChild<QQuickItem *>(focus);
            QVERIFY(field);
            field->forceActiveFocus();
            QTRY_VERIFY(field->hasActiveFocus());
        }
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!window->isVisible());
    }

    void ctrlWIsLeftToTheRecorder()
    {
        AppEnvironment &env = *m_fixture->env;
        GlobalHotkeyService hotkeys(env.preferences(), GlobalHotkeyService::Session(),
                                    QDBusConnection(QStringLiteral("none")));
        hotkeys.registerShortcut(GeneralPaneModel::shortcutName(), QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        SettingsWindow window(env, m_engine, &hotkeys, nullptr);
        QVERIFY(window.open(0));
        QVERIFY(QTest::qWaitForWindowActive(window.window()));
        window.general().startRecording();
        QVERIFY(window.general().isRecording());
        QTest::keyClick(window.window(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(window.window()->isVisible());
    }

    // Ctrl+Q quits Pallo from any control of the window, as from the panel (the environment's
    // quit request); while a shortcut is being recorded the key is the recorder's.
    void ctrlQQuits_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("recording");
        QTest::newRow("from the window") << QString() << false;
        QTest::newRow("from a text field") << QStringLiteral("baseURLField") << false;
        QTest::newRow("while a shortcut is recorded") << QString() << true;
    }

    void ctrlQQuits()
    {
        QFETCH(QString, focus);
        QFETCH(bool, recording);
        AppEnvironment &env = *m_fixture->env;
        env.settings().setAiProvider(AIProviderID::onDevice);
        const auto offers = env.shellOffers();
        env.setShellOffers(offers | AppEnvironment::ShellOffer::quit);
        const auto restore = qScopeGuard([&env, offers] { env.setShellOffers(offers); });
        GlobalHotkeyService hotkeys(env.preferences(), GlobalHotkeyService::Session(),
                                    QDBusConnection(QStringLiteral("none")));
        hotkeys.registerShortcut(GeneralPaneModel::shortcutName(), QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        SettingsWindow settings(env, m_engine, &hotkeys, nullptr);
        QVERIFY(settings.open(focus.isEmpty() ? 0 : 3));
        QQuickWindow *window = settings.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        if (!focus.isEmpty()) {
            auto *field = window->findChild<QQuickItem *>(focus);
            QVERIFY(field);
            // Reached as a user does: Tab until the field has the keyboard.
            QVERIFY(tabUntilFocused(window, field));
        }
        if (recording) {
            settings.general().startRecording();
            QVERIFY(settings.general().isRecording());
        }
        QSignalSpy quits(&env, &AppEnvironment::quitRequested);
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits.size(), recording ? 0 : 1);
    }

    // What is typed in a settings text field is saved after a pause in typing, when the window
    // closes (Ctrl+W) and when Pallo quits (Ctrl+Q), without the focus leaving the field; the
    // reopened field shows what was saved. The close and quit rows wait far longer than the test
    // runs for the pause: what is saved there was saved by the close or the quit.
    void typedTextIsSaved_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("by"); // "pause", "Ctrl+W" or "Ctrl+Q"
        QTest::addColumn<QString>("saved");
        const QString chat = QStringLiteral("chatModelField");
        const QString server = QStringLiteral("baseURLField");
        QTest::newRow("chat model, pause") << chat << "qwen3" << "pause" << "qwen3";
        QTest::newRow("chat model, Ctrl+W") << chat << "qwen3" << "Ctrl+W" << "qwen3";
        QTest::newRow("chat model, Ctrl+Q") << chat << "qwen3" << "Ctrl+Q" << "qwen3";
        QTest::newRow("chat model, trimmed") << chat << " qwen3 " << "Ctrl+W" << "qwen3";
        QTest::newRow("server, pause") << server << "http://localhost:8080/v1" << "pause" << "http://localhost:8080/v1";
        QTest::newRow("server, Ctrl+Q") << server << "https://192.0.2.2/v1" << "Ctrl+Q" << "https://192.0.2.2/v1";
    }

    void typedTextIsSaved()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, by);
        QFETCH(QString, saved);
        AppEnvironment &env = *m_fixture->env;
        SettingsStore &settings = env.settings();
        settings.setAiProvider(AIProviderID::onDevice);
        settings.setLocalChatModel(QStringLiteral("llama3"));
        settings.setLocalModelBaseURL(QStringLiteral("http://127.0.0.1:11434/v1"));
        const auto offers = env.shellOffers();
        env.setShellOffers(offers | AppEnvironment::ShellOffer::quit);
        const auto restore = qScopeGuard([&env, offers] { env.setShellOffers(offers); });
        // Standing in for the shell, whose quit begins so.
        const QMetaObject::Connection shell =
            connect(&env, &AppEnvironment::quitRequested, &env, &AppEnvironment::prepareToQuit);
        const auto disconnectShell = qScopeGuard([shell] { disconnect(shell); });
        const bool byPause = by == QLatin1String("pause");
        SettingsWindow settingsWindow(env, m_engine, nullptr, nullptr,
                                      byPause ? std::chrono::milliseconds(1) : std::chrono::hours(1));
        QVERIFY(settingsWindow.open(3));
        QQuickWindow *window = settingsWindow.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QQuickItem *input = typingField(window, field);
        QVERIFY(input);
        QVERIFY(tabUntilFocused(window, input));
        const auto stored = [&settings, &field] {
            return field == QLatin1String("baseURLField") ? settings.localModelBaseURL() : settings.localChatModel();
        };
        const QString before = stored();
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(window, typed);
        QCOMPARE(input->property("text").toString(), typed);
        if (byPause) {
            QTRY_COMPARE(stored(), saved);
            QVERIFY(input->hasActiveFocus());
            QCOMPARE(input->property("text").toString(), typed);
            return;
        }
        QCOMPARE(stored(), before);
        QTest::keyClick(window, by == QLatin1String("Ctrl+W") ? Qt::Key_W : Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(stored(), saved);
        if (by == QLatin1String("Ctrl+W")) {
            QVERIFY(!window->isVisible());
            QVERIFY(settingsWindow.open());
            QCOMPARE(input->property("text").toString(), saved);
        }
    }

    // A model the server lists, picked from the menu beside the chat model field by keys (Tab to
    // the button, Space, Down to the name, Enter) or by the pointer, is saved at once and shown;
    // the keyboard is back on the button it opened from.
    void aListedModelIsPicked_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("keys") << true;
        QTest::newRow("pointer") << false;
    }

    void aListedModelIsPicked()
    {
        QFETCH(bool, byKeys);
        AppEnvironment &env = *m_fixture->env;
        SettingsStore &settings = env.settings();
        dynamic_cast<StubTransport &>(env.http())
            .setResponses({{R"({"object":"list","data":[{"id":"llama3.2:latest"},{"id":"qwen3"}]})"}});
        settings.setAiProvider(AIProviderID::onDevice);
        settings.setLocalChatModel(QStringLiteral("llama3.2:latest"));
        syncWait(m_window->ai().refresh());
        QQuickWindow *window = activeOn(3);
        QVERIFY(window);
        auto *field = window->findChild<QQuickItem *>(QStringLiteral("chatModelField"));
        QVERIFY(field);
        auto *listed = field->findChild<QQuickItem *>(QStringLiteral("modelList"));
        QVERIFY(listed && listed->isVisible());
        const QList<QObject *> parts = listed->findChildren<QObject *>();
        const auto found = std::find_if(parts.begin(), parts.end(),
                                        [](const QObject *part) { return part->inherits("QQuickMenu"); });
        QVERIFY(found != parts.end());
        QObject *menu = *found;

        if (byKeys) {
            QVERIFY(tabUntilFocused(window, listed));
            QTest::keyClick(window, Qt::Key_Space);
            QTRY_VERIFY(menu->property("opened").toBool());
            QTest::keyClick(window, Qt::Key_Down);
            QTest::keyClick(window, Qt::Key_Down);
            QTest::keyClick(window, Qt::Key_Enter);
        } else {
            const auto centre = [](const QQuickItem *item) {
                return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            };
            QTest::mouseClick(window, Qt::LeftButton, {}, centre(listed));
            QTRY_VERIFY(menu->property("opened").toBool());
            QQuickItem *entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, 1));
            QVERIFY(entry);
            QTest::mouseClick(window, Qt::LeftButton, {}, centre(entry));
        }
        QTRY_COMPARE(settings.localChatModel(), QStringLiteral("qwen3"));
        QVERIFY(!menu->property("visible").toBool());
        QCOMPARE(field->findChild<QObject *>(QStringLiteral("modelText"))->property("text").toString(),
                 QStringLiteral("qwen3"));
        if (byKeys) {
            QCOMPARE(window->activeFocusItem(), listed);
        }
    }

    // A server address the provider would not use is not saved: the note under the field says
    // why while the typed text stays; closing the window drops it, and the reopened field shows
    // the address saved, with no note.
    void aRefusedAddressIsNotSaved_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("plain http elsewhere")
            << "http://192.0.2.2/v1" << "The local model server's address must use https unless it is on this computer";
        QTest::newRow("no address") << "models" << "Enter the model server's address, such as http://127.0.0.1:11434/v1";
    }

    void aRefusedAddressIsNotSaved()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        AppEnvironment &env = *m_fixture->env;
        SettingsStore &settings = env.settings();
        settings.setAiProvider(AIProviderID::onDevice);
        const QString address = QStringLiteral("http://127.0.0.1:11434/v1");
        settings.setLocalModelBaseURL(address);
        SettingsWindow settingsWindow(env, m_engine, nullptr, nullptr, std::chrono::milliseconds(1));
        QVERIFY(settingsWindow.open(3));
        QQuickWindow *window = settingsWindow.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QQuickItem *input = typingField(window, QStringLiteral("baseURLField"));
        auto *note = window->findChild<QQuickItem *>(QStringLiteral("baseURLRefusal"));
        QVERIFY(input && note);
        QVERIFY(tabUntilFocused(window, input));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(window, typed);
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->property("text").toString(), refusal);
        QCOMPARE(settings.localModelBaseURL(), address);
        QCOMPARE(input->property("text").toString(), typed);

        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!window->isVisible());
        QCOMPARE(settings.localModelBaseURL(), address);
        QVERIFY(settingsWindow.open());
        QCOMPARE(input->property("text").toString(), address);
        QVERIFY(!note->isVisible());
    }

    // At its first size every tab's title shows whole inside the window, and the window can be
    // widened (its maximum width is not its minimum).
    void tabsFitAndTheWindowWidens()
    {
        QQuickWindow *window = m_window->window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->maximumWidth() > window->minimumWidth());
        QCOMPARE(window->width(), window->minimumWidth());
        auto *strip = window->findChild<QQuickItem *>(QStringLiteral("settingsTabs"));
        QVERIFY(strip);
        // The tabs are a repeater's items: found among the visual children.
        QList<QQuickItem *> titles;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("settingsTabTitle")) {
                titles.append(item);
            }
            for (QQuickItem *child : item->childItems()) {
                collect(child);
            }
        };
        collect(window->contentItem());
        QCOMPARE(titles.size(), SettingsWindow::paneCount);
        for (QQuickItem *title : titles) {
            QVERIFY2(title->width() >= title->implicitWidth(), qPrintable(title->property("text").toString()));
            const QRectF box = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
            QVERIFY2(box.left() >= 0 && box.right() <= window->width(), qPrintable(title->property("text").toString()));
        }
    }

    // Every control of every pane has a name for assistive technology (a labelled row's control
    // is named by its label, a row's label that names no control is read itself); the panes are
    // page tabs, the shown one selected; a drop-down reads its choice as its text; a button that
    // cannot be used now is disabled. With the cloud provider and the device's model alike.
    void controlsHaveNames_data()
    {
        QTest::addColumn<AIProviderID>("provider");
        QTest::addColumn<QStringList>("names");
        const QStringList common{QStringLiteral("Launch at login"), QStringLiteral("Appearance"),
                                 QStringLiteral("Panel width"), QStringLiteral("Offer a Moment after"),
                                 QStringLiteral("Primary action"), QStringLiteral("Open Pallo, Ctrl+Alt+K"),
                                 QStringLiteral("Embedding model"), QStringLiteral("Test connection")};
        QTest::newRow("cloud") << AIProviderID::claude << common + QStringList{QStringLiteral("API key")};
        QTest::newRow("on the device") << AIProviderID::onDevice << common + QStringList{QStringLiteral("Chat model")};
    }

    void controlsHaveNames()
    {
        QFETCH(AIProviderID, provider);
        QFETCH(QStringList, names);
        AppEnvironment &env = *m_fixture->env;
        m_fixture->calendar->setAuthorization(CalendarAccess::fullAccess);
        env.settings().setCalendarConnected(true);
        syncWait(env.moments().reloadAccessAndCalendars());
        env.settings().setAiProvider(provider);
        syncWait(m_window->ai().refresh());
        m_window->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window->window()));
        const QList<QAccessible::Role> controls{QAccessible::CheckBox,   QAccessible::ComboBox, QAccessible::EditableText,
                                                QAccessible::Button,     QAccessible::PageTab,  QAccessible::RadioButton,
                                                QAccessible::SpinBox};
        QHash<QString, QAccessibleInterface *> named; // the controls and row labels seen, by name
        for (int pane = 0; pane < SettingsWindow::paneCount; ++pane) {
            m_window->showPane(pane);
            QAccessibleInterface *root = QAccessible::queryAccessibleInterface(m_window->window());
            QVERIFY(root);
            QList<QAccessibleInterface *> shown;
            collectShown(root, shown);
            QStringList selectedTabs;
            for (QAccessibleInterface *element : std::as_const(shown)) {
                const QAccessible::Role role = element->role();
                const QString name = element->text(QAccessible::Name);
                if (role == QAccessible::PageTab && element->state().selected) {
                    selectedTabs << name;
                }
                if (role == QAccessible::ComboBox) {
                    QVERIFY2(element->textInterface() && !element->textInterface()->text(0, -1).isEmpty(),
                             qPrintable(QStringLiteral("pane %1: the drop-down %2 reads no choice").arg(pane).arg(name)));
                }
                if (role == QAccessible::StaticText && element->object()->objectName() == QLatin1String("settingsRowLabel")) {
                    QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("pane %1: a row's label has no name").arg(pane)));
                    named.insert(name, element);
                }
                if (!controls.contains(role)) {
                    continue;
                }
                QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("pane %1: a control of role %2 has no name")
                                                         .arg(pane)
                                                         .arg(int(role))));
                named.insert(name, element);
            }
            QCOMPARE(selectedTabs.size(), 1);
            QCOMPARE(selectedTabs.first(), (QStringList{QStringLiteral("General"), QStringLiteral("Calendar"),
                                                        QStringLiteral("Actions"), QStringLiteral("AI"),
                                                        QStringLiteral("Data"), QStringLiteral("About")}
                                                .at(pane)));
        }
        for (const QString &label : std::as_const(names)) {
            QVERIFY2(named.contains(label), qPrintable(label));
        }
        QAccessibleInterface *appearance = named.value(QStringLiteral("Appearance"));
        QCOMPARE(appearance->textInterface()->text(0, -1), appearance->object()->property("displayText").toString());
        // No connection to test before a model or a key is given.
        QCOMPARE(named.value(QStringLiteral("Test connection"))->state().disabled, !m_window->ai().canTest());
    }

    // Clicking a row's label works the control it names: the switch flips.
    void clickingALabelFlipsItsSwitch()
    {
        QQuickWindow *window = m_window->window();
        m_window->showPane(2); // Actions
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *label = nullptr;
        const std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("settingsRowLabel") && item->isVisible() &&
                item->property("text").toString() == QLatin1String("Log interactions automatically")) {
                label = item;
            }
            for (QQuickItem *child : item->childItems()) {
                find(child);
            }
        };
        find(window->contentItem());
        QVERIFY(label);
        SettingsStore &settings = m_fixture->env->settings();
        const bool before = settings.autoLogInteractions();
        const QPointF centre = label->mapToScene(QPointF(label->width() / 4, label->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(settings.autoLogInteractions(), !before);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(settings.autoLogInteractions(), before);
    }

    // Tab goes through every button, switch and disclosure of a pane, each showing a focus ring
    // while it has the keyboard.
    void tabReachesEveryControl_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("data") << 4
                              << QStringList{QStringLiteral("Export…"), QStringLiteral("Import…"),
                                             QStringLiteral("Show in File Manager"), QStringLiteral("Reset Pallo data…")};
        QTest::newRow("actions") << 2
                                 << QStringList{QStringLiteral("Primary action"),
                                                QStringLiteral("Log interactions automatically")};
        QTest::newRow("about") << 5 << QStringList{QStringLiteral("Website"), QStringLiteral("Acknowledgements")};
    }

    void tabReachesEveryControl()
    {
        QFETCH(int, pane);
        QFETCH(QStringList, names);
        if (pane == SettingsWindow::aboutPane && m_window->about().canCheckForUpdates()) {
            names = QStringList{QStringLiteral("Check for Updates…"), QStringLiteral("Check for updates automatically")} +
                    names;
        }
        m_window->data().cancelPrune();
        QQuickWindow *window = activeOn(pane);
        QVERIFY(window);
        QStringList reached;
        for (int i = 0; i < 3 * names.size() + 6; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focus = window->activeFocusItem();
            QVERIFY(focus);
            const QString name = accessibleName(focus);
            if (!names.contains(name)) {
                continue;
            }
            // A drop-down shows the focus on its own face.
            QVERIFY2(focus->inherits("QQuickComboBox") || hasVisibleRing(focus), qPrintable(name));
            if (!reached.contains(name)) {
                reached.append(name);
            }
        }
        QCOMPARE(reached, names);
    }

    // Space and Enter press the button the keyboard is on: "Reset Pallo data…" asks, with the
    // keyboard on the question's "Cancel" (not on "Reset"), which takes the question back and
    // returns the keyboard to the asking button.
    void spaceAndEnterPressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void spaceAndEnterPressTheFocusedButton()
    {
        QFETCH(int, key);
        DataPaneModel &data = m_window->data();
        data.setConfirmingReset(false);
        QQuickWindow *window = activeOn(4);
        QVERIFY(window);
        QVERIFY(tabTo(window, QStringLiteral("Reset Pallo data…")));
        QTest::keyClick(window, Qt::Key(key));
        QTRY_VERIFY(data.isConfirmingReset());
        QVERIFY(window->activeFocusItem());
        QCOMPARE(accessibleName(window->activeFocusItem()), QStringLiteral("Cancel"));
        QVERIFY(hasVisibleRing(window->activeFocusItem()));
        QTest::keyClick(window, Qt::Key(key));
        QTRY_VERIFY(!data.isConfirmingReset());
        QVERIFY(window->activeFocusItem());
        QCOMPARE(accessibleName(window->activeFocusItem()), QStringLiteral("Reset Pallo data…"));
    }

    // The focus rings drawn: a button and a switch with the keyboard on them.
    void drawFocus_data() { ScreenDrawing::addStateRows({QStringLiteral("data-focused"), QStringLiteral("actions-focused")}); }

    void drawFocus()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::QmlWarnings warnings;
        m_window->data().cancelPrune();
        const bool data = state.startsWith(QLatin1String("data"));
        QQuickWindow *window = activeOn(data ? 4 : 2);
        QVERIFY(window);
        QVERIFY(tabTo(window, data ? QStringLiteral("Import…") : QStringLiteral("Log interactions automatically")));
        QVERIFY(hasVisibleRing(window->activeFocusItem()));
        const QImage image = ScreenDrawing::draw(*window, QStringLiteral("Settings"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

    void drawPanes_data()
    {
        ScreenDrawing::addStateRows({QStringLiteral("general"), QStringLiteral("calendar-off"),
                           QStringLiteral("calendar-connected"), QStringLiteral("calendar-noaddress"),
                           QStringLiteral("actions"),
                           QStringLiteral("ai-local"), QStringLiteral("ai-cloud"), QStringLiteral("ai-elsewhere"),
                           QStringLiteral("data"),
                           QStringLiteral("data-confirm"), QStringLiteral("about"),
                           QStringLiteral("about-acknowledgements")},
                                    ScreenDrawing::Faces::interAndDejaVu);
    }

    void drawPanes()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppEnvironment &env = *m_fixture->env;
        ScreenDrawing::QmlWarnings warnings;
        const QString pane = state.section(QLatin1Char('-'), 0, 0);
        const QStringList panes = {QStringLiteral("general"), QStringLiteral("calendar"), QStringLiteral("actions"),
                                   QStringLiteral("ai"), QStringLiteral("data"), QStringLiteral("about")};
        if (state == QLatin1String("calendar-connected")) {
            m_fixture->calendar->setAuthorization(CalendarAccess::fullAccess);
            env.settings().setCalendarConnected(true);
            env.settings().setMomentsEnabled(true);
            env.settings().setCalendarIDs({QStringLiteral("a")});
            env.settings().setCalendarOwnAddresses({QStringLiteral("me@example.com")});
            syncWait(env.moments().reloadAccessAndCalendars());
        } else if (state == QLatin1String("calendar-noaddress")) {
            // Connected, and no address of the user known: the pane says Moments need one.
            env.settings().setCalendarOwnAddresses({});
            m_window->calendar().appeared();
            QTRY_VERIFY(m_window->calendar().needsOwnAddress());
        } else if (state == QLatin1String("ai-cloud")) {
            env.settings().setAiProvider(AIProviderID::claude);
            env.settings().setAiEnabled(true);
            syncWait(m_window->ai().refresh());
        } else if (state == QLatin1String("ai-elsewhere")) {
            // A model server on another machine: the footers say what is sent there.
            env.settings().setAiProvider(AIProviderID::onDevice);
            env.settings().setAiEnabled(true);
            env.settings().setLocalModelBaseURL(QStringLiteral("https://192.0.2.2/v1"));
            syncWait(m_window->ai().refresh());
        } else if (state == QLatin1String("ai-local")) {
            // The model server lists two models: the fields offer them, the chosen one shown.
            dynamic_cast<StubTransport &>(env.http()).setResponses(
                {{R"({"object":"list","data":[{"id":"llama3.2:latest"},{"id":"nomic-embed-text"}]})"}});
            env.settings().setAiProvider(AIProviderID::onDevice);
            env.settings().setLocalChatModel(QStringLiteral("llama3.2:latest"));
            syncWait(m_window->ai().refresh());
            QCOMPARE(m_window->ai().localModels(),
                     (QStringList{QStringLiteral("llama3.2:latest"), QStringLiteral("nomic-embed-text")}));
        } else if (state == QLatin1String("data-confirm")) {
            m_window->data().askPrune();
        } else if (state == QLatin1String("data")) {
            m_window->data().cancelPrune();
        }
        // The acknowledgements open as a group, and the avatar renderer's entry within it: closed
        // first, opened from the keyboard.
        auto *acknowledgements = m_window->window()->findChild<QQuickItem *>(QStringLiteral("acknowledgements"));
        auto *renderer = m_window->window()->findChild<QQuickItem *>(QStringLiteral("avatarRenderer"));
        QVERIFY(acknowledgements && renderer);
        const bool open = state == QLatin1String("about-acknowledgements");
        acknowledgements->setProperty("expanded", false);
        renderer->setProperty("expanded", false);
        m_window->showPane(int(panes.indexOf(pane)));
        m_window->window()->resize(int(Theme::instance()->settings().paneWidth),
                                   int(Theme::instance()->settings().paneHeight));
        m_window->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window->window()));
        if (open) {
            QVERIFY(activeOn(int(panes.indexOf(pane))));
            QVERIFY(tabTo(m_window->window(), QStringLiteral("Acknowledgements")));
            QTest::keyClick(m_window->window(), Qt::Key_Space);
            QVERIFY(tabTo(m_window->window(), m_window->about().rendererTitle()));
            QTest::keyClick(m_window->window(), Qt::Key_Space);
            QTRY_VERIFY(renderer->property("expanded").toBool());
        }
        if (pane == QLatin1String("about")) {
            auto *sentence = m_window->window()->findChild<QQuickItem *>(QStringLiteral("avatarRendererSentence"));
            auto *licence = m_window->window()->findChild<QQuickItem *>(QStringLiteral("avatarRendererLicence"));
            QVERIFY(sentence && licence);
            QCOMPARE(sentence->isVisible(), open);
            QCOMPARE(licence->isVisible(), open);
            QVERIFY(licence->property("text").toString().contains(QStringLiteral("Permission is hereby granted")));
        }
        if (state == QLatin1String("ai-local")) {
            auto *chat = m_window->window()->findChild<QObject *>(QStringLiteral("chatModelField"));
            auto *embedding = m_window->window()->findChild<QObject *>(QStringLiteral("embeddingModelField"));
            QVERIFY(chat && embedding);
            QCOMPARE(chat->findChild<QObject *>(QStringLiteral("modelText"))->property("text").toString(),
                     QStringLiteral("llama3.2:latest"));
            QCOMPARE(embedding->findChild<QObject *>(QStringLiteral("modelText"))->property("text").toString(), QString());
            QVERIFY(embedding->findChild<QQuickItem *>(QStringLiteral("modelList"))->isVisible());
            // The model fields wear the face of the "Model server" field beside them: rounded, on
            // the key-cap fill, with its border.
            const auto faceOf = [](QObject *field) {
                return field ? field->property("background").value<QQuickItem *>() : nullptr;
            };
            QQuickItem *server = faceOf(m_window->window()->findChild<QObject *>(QStringLiteral("baseURLField")));
            QVERIFY(server);
            for (QObject *model : {chat, embedding}) {
                QQuickItem *face = faceOf(model->findChild<QObject *>(QStringLiteral("modelText")));
                QVERIFY(face);
                for (const char *property : {"radius", "color", "implicitHeight"}) {
                    QCOMPARE(face->property(property), server->property(property));
                }
                QCOMPARE(face->property("border").value<QObject *>()->property("color"),
                         server->property("border").value<QObject *>()->property("color"));
            }
        }
        if (state == QLatin1String("ai-cloud")) {
            // The switches show the stored preferences.
            auto *aiSwitch = m_window->window()->findChild<QObject *>(QStringLiteral("aiEnabled"));
            QVERIFY(aiSwitch);
            QCOMPARE(aiSwitch->property("checked").toBool(), true);
        }
        const QImage image = ScreenDrawing::draw(*m_window->window(), QStringLiteral("Settings"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(backgroundOf(image), Theme::instance()->panelBase());
        QCOMPARE(warnings.messages, QStringList());
    }

    // "Check for Updates…" pressed from the keyboard in the About pane is answered in the pane (up
    // to date, a newer version, or why it failed); the panel is neither asked to hide nor shown.
    void aboutAnswersTheUpdateCheck_data()
    {
        ScreenDrawing::addStateRows({QStringLiteral("about-up-to-date"), QStringLiteral("about-newer"),
                                     QStringLiteral("about-check-failed")},
                                    ScreenDrawing::Faces::interAndDejaVu);
    }

    void aboutAnswersTheUpdateCheck()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        const bool failed = state.endsWith(QLatin1String("failed"));
        const QString answer = state.endsWith(QLatin1String("newer")) ? QStringLiteral("Pallo 2.4.0 is available.")
                               : failed ? QStringLiteral("The update feed answered with HTTP status 503.")
                                        : QStringLiteral("Pallo is up to date.");
        AppEnvironment &env = *m_fixture->env;
        const auto offers = env.shellOffers();
        env.setShellOffers(offers | AppEnvironment::ShellOffer::updateCheck);
        const auto restore = qScopeGuard([&env, offers] { env.setShellOffers(offers); });
        ScreenDrawing::QmlWarnings warnings;
        SettingsWindow settings(env, m_engine, nullptr, nullptr);
        QVERIFY(settings.create());
        settings.window()->resize(int(Theme::instance()->settings().paneWidth),
                                  int(Theme::instance()->settings().paneHeight));
        QVERIFY(settings.open(SettingsWindow::aboutPane));
        QQuickWindow *window = settings.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QSignalSpy hides(&env, &AppEnvironment::hidePanelRequested);
        QSignalSpy panelChecks(&env, &AppEnvironment::updateCheckRequested);
        QSignalSpy checks(&env, &AppEnvironment::settingsUpdateCheckRequested);
        QVERIFY(tabTo(window, QStringLiteral("Check for Updates…")));
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(checks.size(), 1);
        QVERIFY(settings.about().isCheckingForUpdates());
        env.answerSettingsUpdateCheck(answer, failed ? BannerStyle::error : BannerStyle::success);
        QVERIFY(!settings.about().isCheckingForUpdates());
        auto *note = window->findChild<QQuickItem *>(QStringLiteral("updateAnswer"));
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->property("text").toString(), answer);
        QCOMPARE(note->property("isError").toBool(), failed);
        QCOMPARE(hides.size(), 0);
        QCOMPARE(panelChecks.size(), 0);
        const QImage image = ScreenDrawing::draw(*window, QStringLiteral("Settings"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

    // Where no key opens Pallo (no portal, no X11 grab: GNOME or Plasma on Wayland before a desktop
    // shortcut exists), no key cap pretends one does: the row says what to do instead.
    void generalPaneWithoutAKey_data() { ScreenDrawing::addStateRows({QStringLiteral("general-no-key")}); }

    void generalPaneWithoutAKey()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppEnvironment &env = *m_fixture->env;
        GlobalHotkeyService hotkeys(env.preferences(), GlobalHotkeyService::Session(),
                                    QDBusConnection(QStringLiteral("none")));
        hotkeys.registerShortcut(QStringLiteral("togglePallo"), QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        syncWait(hotkeys.start());
        QCOMPARE(hotkeys.backend(), GlobalHotkeyService::Backend::none);
        ScreenDrawing::QmlWarnings warnings;
        SettingsWindow window(env, m_engine, &hotkeys, nullptr);
        QVERIFY(window.create());
        window.showPane(0);
        window.window()->resize(int(Theme::instance()->settings().paneWidth),
                                int(Theme::instance()->settings().paneHeight));
        window.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        auto *recorder = window.window()->findChild<QQuickItem *>(QStringLiteral("shortcutRecorder"));
        auto *advice = window.window()->findChild<QQuickItem *>(QStringLiteral("shortcutAdvice"));
        QVERIFY(recorder && advice);
        QVERIFY(!recorder->isVisible());
        QVERIFY(advice->isVisible());
        QCOMPARE(advice->property("text").toString(), QStringLiteral("Use a desktop shortcut"));
        const QImage image = ScreenDrawing::draw(*window.window(), QStringLiteral("Settings"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

    // Export… and Import… open Pallo's file dialog (the widget dialog where the desktop offers no
    // file chooser of its own) in the documents folder, in the app's colours; the export's button
    // reads "Save", the import's "Open".
    void fileDialogs_data() { ScreenDrawing::addStateRows({QStringLiteral("export-dialog"), QStringLiteral("import-dialog")}); }

    void fileDialogs()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        const bool exporting = state == QLatin1String("export-dialog");
        DocumentsHome home;
        QVERIFY(home.isValid());
        QVERIFY(home.addBackup(QStringLiteral("pallo-backup.json"), "{}"));

        ScreenDrawing::QmlWarnings warnings;
        QFileDialog *dialog = openDialog(exporting);
        QVERIFY(dialog);
        QCOMPARE(m_window->data().statusIsError(), false);
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(home.documents()).canonicalPath());
        const auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QPushButton *accept = buttons->button(exporting ? QDialogButtonBox::Save : QDialogButtonBox::Open);
        QVERIFY(accept);
        QCOMPARE(accept->text().remove(QLatin1Char('&')), exporting ? QStringLiteral("Save") : QStringLiteral("Open"));
        if (exporting) {
            QCOMPARE(dialog->selectedFiles().value(0),
                     QDir(home.documents()).filePath(m_window->data().proposedExportName()));
        }
        QCOMPARE(dialog->palette().color(QPalette::Window), Theme::instance()->panelBase());
        // The documents folder is listed.
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list);
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 1);
        QCoreApplication::processEvents();
        const QImage image = ScreenDrawing::save(dialog->grab().toImage(), QStringLiteral("Settings"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixelColor(image.width() / 2, 2), Theme::instance()->panelBase());
        dialog->reject();
        QVERIFY(!chooser(exporting)->property("visible").toBool());
        QCOMPARE(m_window->data().statusIsError(), false);
        QCOMPARE(m_window->data().statusText(), QString());
        QCOMPARE(warnings.messages, QStringList());
    }

    // The keys a user presses in the dialogs pick the file they name or highlight: a typed name
    // and Enter, or the list reached with Shift+Tab, an arrow to the file and Enter.
    void fileDialogKeys_data()
    {
        QTest::addColumn<bool>("exporting");
        QTest::addColumn<QString>("typed");
        // Down presses once the list has the keyboard.
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::newRow("export: a typed name") << true << QStringLiteral("typed") << -1
                                              << QStringLiteral("typed.json") << QStringLiteral("Exported to typed.json.");
        QTest::newRow("export: the proposed name") << true << QString() << -1 << QString() << QString();
        QTest::newRow("import: a typed name") << false << QStringLiteral("second.json") << -1
                                              << QStringLiteral("second.json") << QStringLiteral("Merged 1 record.");
        // The list starts on its first file, drawn highlighted: Enter takes it (Qt's QML dialog
        // left such a file unchosen, and its Open did nothing). Down highlights the second.
        QTest::newRow("import: the first file highlighted") << false << QString() << 0 << QStringLiteral("first.json")
                                                            << QStringLiteral("Merged 1 record.");
        QTest::newRow("import: an arrowed file") << false << QString() << 1 << QStringLiteral("second.json")
                                                 << QStringLiteral("Merged 1 record.");
        // Enter alone opens the file the dialog proposes once the folder is listed: the first.
        QTest::newRow("import: Enter alone") << false << QString() << -1 << QStringLiteral("first.json")
                                             << QStringLiteral("Merged 1 record.");
    }

    void fileDialogKeys()
    {
        QFETCH(bool, exporting);
        QFETCH(QString, typed);
        QFETCH(int, downs);
        QFETCH(QString, file);
        QFETCH(QString, status);
        if (exporting && file.isEmpty()) {
            file = m_window->data().proposedExportName();
            status = QStringLiteral("Exported to %1.").arg(file);
        }
        DocumentsHome home;
        QVERIFY(home.isValid());
        // Records of this row only, so that each import brings one the store does not have.
        const auto recordID = [](const QString &name) {
            return QStringLiteral("%1 %2").arg(QString::fromLatin1(QTest::currentDataTag()), name);
        };
        if (!exporting) {
            // Two exports, each holding one record the store does not have.
            for (const QString &name : {QStringLiteral("first.json"), QStringLiteral("second.json")}) {
                PalloStore other(QDir(home.path()).filePath(name + QStringLiteral(".store")));
                PalloRecord record(QDateTime::currentDateTimeUtc());
                record.about = name;
                other.upsert(record, recordID(name));
                QVERIFY(home.addBackup(name, syncWait(other.exportData())));
            }
        }

        QFileDialog *dialog = openDialog(exporting);
        QVERIFY(dialog);
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        QWindow *window = dialog->windowHandle();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list);
        if (!exporting) {
            QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
        }
        if (!typed.isEmpty()) {
            if (exporting) {
                // The proposed name is selected in the name field: typing replaces it.
                QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            }
            for (const QChar c : typed) {
                QTest::keyClick(window, c.toLatin1());
            }
        }
        if (!exporting && typed.isEmpty() && downs < 0) {
            // The proposal shows before Enter means it.
            QTRY_COMPARE(dialog->selectedFiles(), QStringList{QDir(home.documents()).filePath(file)});
        }
        if (downs >= 0) {
            // Shift+Tab from the name field reaches the file list (its detail view).
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
            QTRY_VERIFY(qobject_cast<QAbstractItemView *>(QApplication::focusWidget()));
            for (int i = 0; i < downs; ++i) {
                QTest::keyClick(window, Qt::Key_Down);
            }
        }
        QSignalSpy statusChanged(&m_window->data(), &DataPaneModel::statusChanged);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(statusChanged.wait() || !m_window->data().statusText().isEmpty());
        QCOMPARE(m_window->data().statusText(), status);
        QCOMPARE(m_window->data().statusIsError(), false);
        if (exporting) {
            QVERIFY(QFileInfo::exists(QDir(home.documents()).filePath(file)));
        } else {
            QVERIFY(m_fixture->env->store().record(recordID(file)).has_value());
        }
    }

    void drawDiagnostics_data() { ScreenDrawing::addStateRows({QStringLiteral("status")}); }

    void drawDiagnostics()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppEnvironment &env = *m_fixture->env;
        if (!m_view) {
            m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
            m_view->setResizeMode(QQuickView::SizeRootObjectToView);
            m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(&env)}});
            m_view->resize(640, 480);
            m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
            QCOMPARE(m_view->status(), QQuickView::Ready);
            m_view->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        }
        ScreenDrawing::QmlWarnings warnings;
        env.router().reset();
        env.router().push(Route::diagnostics());
        QTRY_VERIFY(m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("diagnosticsScreen")));
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("DiagnosticsScreen"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

private:
    // A throwaway home with a documents folder, the place the file dialogs start in, for as long
    // as it lives.
    class DocumentsHome {
    public:
        DocumentsHome()
            : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
        {
            qputenv("HOME", QFile::encodeName(m_home.path()));
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
            m_valid = m_home.isValid() && QDir().mkpath(documents());
        }
        ~DocumentsHome()
        {
            qputenv("HOME", m_oldHome);
            if (m_oldConfig.isNull()) {
                qunsetenv("XDG_CONFIG_HOME");
            } else {
                qputenv("XDG_CONFIG_HOME", m_oldConfig);
            }
        }
        bool isValid() const { return m_valid; }
        QString path() const { return m_home.path(); }
        QString documents() const { return m_home.filePath(QStringLiteral("Documents")); }
        bool addBackup(const QString &name, const QByteArray &bytes) const
        {
            QFile file(QDir(documents()).filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        }

    private:
        QTemporaryDir m_home;
        QByteArray m_oldHome;
        QByteArray m_oldConfig;
        bool m_valid = false;
    };

    // Shows pane `pane` at its first size, active, with the keyboard at the top of the window.
    QQuickWindow *activeOn(int pane)
    {
        QQuickWindow *window = m_window->window();
        m_window->showPane(pane);
        window->resize(int(Theme::instance()->settings().paneWidth), int(Theme::instance()->settings().paneHeight));
        window->show();
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window)) {
            return nullptr;
        }
        window->contentItem()->forceActiveFocus(Qt::ActiveWindowFocusReason);
        return window;
    }

    // Presses Tab until `item` has the keyboard; false when it never does.
    static bool tabUntilFocused(QQuickWindow *window, QQuickItem *item)
    {
        for (int stop = 0; stop < 60 && !item->hasActiveFocus(); ++stop) {
            QTest::keyClick(window, Qt::Key_Tab);
        }
        return item->hasActiveFocus();
    }

    static void typeText(QWindow *window, const QString &text)
    {
        for (const QChar c : text) {
            QTest::keyClick(window, c.toLatin1());
        }
    }

    // The text input of the settings field `name` (a model name field's own input).
    static QQuickItem *typingField(QQuickWindow *window, const QString &name)
    {
        auto *field = window->findChild<QQuickItem *>(name);
        if (field && !field->inherits("QQuickTextInput")) {
            field = field->findChild<QQuickItem *>(QStringLiteral("modelText"));
        }
        return field;
    }

    // Presses Tab until the control named `name` has the keyboard; false when it never does.
    static bool tabTo(QQuickWindow *window, const QString &name)
    {
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            if (window->activeFocusItem() && accessibleName(window->activeFocusItem()) == name) {
                return true;
            }
        }
        return false;
    }

    static QString accessibleName(QQuickItem *item)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        return iface ? iface->text(QAccessible::Name) : QString();
    }

    // Whether a ring marks `item` as the keyboard's: a shown part of it named "…FocusRing".
    static bool hasVisibleRing(QQuickItem *item)
    {
        const std::function<bool(QQuickItem *)> ringIn = [&](QQuickItem *part) {
            if (part->objectName().endsWith(QLatin1String("FocusRing")) && part->isVisible()) {
                return true;
            }
            for (QQuickItem *child : part->childItems()) {
                if (ringIn(child)) {
                    return true;
                }
            }
            return false;
        };
        return item && ringIn(item);
    }

    QObject *chooser(bool exporting) const
    {
        return m_window->window()->findChild<QObject *>(exporting ? QStringLiteral("exportDialog")
                                                                  : QStringLiteral("importDialog"));
    }

    // Shows the data pane and presses Export… or Import…; the dialog that opened, or null.
    QFileDialog *openDialog(bool exporting)
    {
        m_window->data().cancelPrune();
        m_window->showPane(4);
        QQuickWindow *window = m_window->window();
        window->resize(int(Theme::instance()->settings().paneWidth), int(Theme::instance()->settings().paneHeight));
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            return nullptr;
        }
        auto *button = window->findChild<QObject *>(exporting ? QStringLiteral("exportButton") : QStringLiteral("importButton"));
        auto *fileChooser = qobject_cast<FileChooser *>(chooser(exporting));
        if (!button || !fileChooser || !QMetaObject::invokeMethod(button, "clicked") ||
            !fileChooser->isVisible()) {
            return nullptr;
        }
        return fileChooser->dialog();
    }

    QQmlEngine m_engine;
    std::unique_ptr<SettingsFixture> m_fixture;
    std::unique_ptr<SettingsWindow> m_window;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_SettingsWindow.moc"
