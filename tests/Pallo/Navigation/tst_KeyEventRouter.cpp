#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Navigation/KeyHandler.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Navigation/LatinKeymap.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

Q_DECLARE_METATYPE(KeyEvent)

char *toString(const KeyEvent &event)
{
    QString text;
    QDebug(&text) << event;
    return qstrdup(text.toUtf8().constData());
}

namespace {

// A view model's side of a screen: answers with `answer` and keeps what it was offered.
class RecordingTarget : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
public:
    std::function<KeyResult(const KeyEvent &)> answer = [](const KeyEvent &) { return KeyResult::pass; };
    QList<KeyEvent> seen;

    KeyResult handleKey(const KeyEvent &event) override
    {
        seen.append(event);
        return answer(event);
    }
};

// A handler that logs its name into `calls` and answers `result`.
KeyEventRouter::Handler logging(QList<int> *calls, int name, KeyResult result = KeyResult::pass)
{
    return [calls, name, result](const KeyEvent &) {
        calls->append(name);
        return result;
    };
}

const KeyEvent kAnyKey = KeyEvent::ofKey(Qt::Key_J);

// A window like the panel: a focused text field, and a shortcut of the window on Ctrl+M.
const QByteArray kPanelLikeWindow = R"(
import QtQuick
import QtQuick.Controls.Basic

Window {
    id: window
    width: 240
    height: 80
    property alias text: field.text
    property alias selectedText: field.selectedText
    property int shortcutActivations: 0

    TextField {
        id: field
        width: 200
        focus: true
    }
    Shortcut {
        sequence: "Ctrl+M"
        onActivated: window.shortcutActivations += 1
    }
}
)";

std::unique_ptr<QQuickWindow> makeWindow(QQmlEngine &engine)
{
    QQmlComponent component(&engine);
    component.setData(kPanelLikeWindow, QUrl(QStringLiteral("file:///PanelLikeWindow.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window) {
        qWarning() << component.errors();
        return nullptr;
    }
    window->show();
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window.get())) {
        return nullptr;
    }
    return window;
}

QString fieldText(const QQuickWindow &window) { return window.property("text").toString(); }

// A window with the panel's pop-up menu of three entries; `chosen` is the last one chosen.
const QByteArray kMenuWindow = R"(
import QtQuick
import Pallo

Window {
    id: window
    width: 240
    height: 200
    property alias menu: menu
    property string chosen

    ActionMenu {
        id: menu
        items: [{ title: "One", action: "one" }, { title: "Two", action: "two" }, { title: "Three", action: "three" }]
        onTriggered: action => window.chosen = action
    }
}
)";

// A screen as the root view loads it: its key handler inside a Loader.
const QByteArray kScreenHost = R"(
import QtQuick
import Pallo

Item {
    id: host
    required property KeyEventRouter keys
    required property QtObject model
    property alias loader: loader

    Loader {
        id: loader
        sourceComponent: Item {
            KeyHandler {
                router: host.keys
                priority: 20
                target: host.model
            }
        }
    }
}
)";

const QByteArray kBareHandler = R"(
import Pallo

KeyHandler {
    priority: 20
}
)";

std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &qml, const QVariantMap &properties = {})
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("file:///Screen.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object) {
        qWarning() << component.errors();
    }
    return object;
}

} // namespace

class tst_KeyEventRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- Dispatch -----------------------------------------------------------------------------

    void dispatchOrder_data()
    {
        QTest::addColumn<QList<int>>("priorities"); // in registration order; handler i logs i
        QTest::addColumn<int>("handler");           // the one that answers handled, or -1
        QTest::addColumn<QList<int>>("calls");
        QTest::addColumn<bool>("handled");

        QTest::newRow("no handlers") << QList<int>{} << -1 << QList<int>{} << false;
        QTest::newRow("higher priority first") << QList<int>{10, 20} << -1 << QList<int>{1, 0} << false;
        QTest::newRow("newest first among equals")
            << QList<int>{10, 10, 10} << -1 << QList<int>{2, 1, 0} << false;
        QTest::newRow("the panel's levels")
            << QList<int>{-100, 10, 100, 20, 10, 21} << -1 << QList<int>{2, 5, 3, 4, 1, 0} << false;
        QTest::newRow("handled stops dispatch") << QList<int>{10, 20, 30} << 1 << QList<int>{2, 1} << true;
        QTest::newRow("the last handler handles") << QList<int>{10, 20} << 0 << QList<int>{1, 0} << true;
    }

    void dispatchOrder()
    {
        QFETCH(QList<int>, priorities);
        QFETCH(int, handler);
        QFETCH(QList<int>, calls);
        QFETCH(bool, handled);

        KeyEventRouter router;
        QList<int> seen;
        for (int i = 0; i < priorities.size(); ++i) {
            router.registerHandler(priorities[i],
                                   logging(&seen, i, i == handler ? KeyResult::handled : KeyResult::pass));
        }
        QCOMPARE(router.dispatch(kAnyKey), handled ? KeyResult::handled : KeyResult::pass);
        QCOMPARE(seen, calls);
    }

    void unregisterRemovesOneRegistrationByItsId()
    {
        KeyEventRouter router;
        QList<int> calls;
        const auto first = router.registerHandler(10, logging(&calls, 0));
        const auto second = router.registerHandler(10, logging(&calls, 1));
        router.registerHandler(20, logging(&calls, 2));
        QVERIFY(first.id != second.id);

        // The priority is not compared.
        router.unregister({second.id, 99});
        // Gone already, and never registered here: nothing changes.
        router.unregister(second);
        router.unregister({QUuid::createUuid(), 10});
        router.dispatch(kAnyKey);
        QCOMPARE(calls, (QList<int>{2, 0}));

        router.unregister(first);
        calls.clear();
        router.dispatch(kAnyKey);
        QCOMPARE(calls, QList<int>{2});
    }

    void aDispatchKeepsTheHandlersItStartedWith()
    {
        KeyEventRouter router;
        QList<int> calls;
        const auto low = router.registerHandler(10, logging(&calls, 10));
        router.registerHandler(15, logging(&calls, 15));
        router.registerHandler(20, [&](const KeyEvent &) {
            calls.append(20);
            if (calls.size() == 1) { // during the first dispatch only
                router.registerHandler(30, logging(&calls, 30));
                router.unregister(low);
            }
            return KeyResult::pass;
        });

        router.dispatch(kAnyKey);
        QCOMPARE(calls, (QList<int>{20, 15, 10}));
        calls.clear();
        router.dispatch(kAnyKey);
        QCOMPARE(calls, (QList<int>{30, 20, 15}));
    }

    // --- The event of a press ------------------------------------------------------------------

    void keyEventOfAPress_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<Qt::KeyboardModifiers>("qtModifiers");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<QString>("qtText");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<KeyEvent>("expected");

        const auto none = Qt::KeyboardModifiers();
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        // Physical key M (evdev 50) and the character Cyrillic soft sign, which a Russian layout puts there.
        const quint32 keyM = 58;
        const int softSign = 0x42C;

        QTest::newRow("a letter") << int(Qt::Key_A) << none << 38u << "a" << false
                                  << KeyEvent{Qt::Key_A, Qt::Key_A, "a", none, false};
        QTest::newRow("Shift and a letter")
            << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 38u << "A" << false
            << KeyEvent{Qt::Key_A, Qt::Key_A, "A", Qt::ShiftModifier, false};
        QTest::newRow("keypad Enter is Return")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 104u << "\r" << false
            << KeyEvent{Qt::Key_Return, Qt::Key_Return, "", none, false};
        QTest::newRow("a keypad digit") << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 84u
                                        << "5" << false << KeyEvent{Qt::Key_5, Qt::Key_5, "5", none, false};
        QTest::newRow("the layout group is no modifier")
            << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::GroupSwitchModifier | Qt::AltModifier) << 38u
            << "a" << false << KeyEvent{Qt::Key_A, Qt::Key_A, "a", Qt::AltModifier, false};
        QTest::newRow("a Ctrl chord types nothing") << int(Qt::Key_M) << ctrl << keyM << "\r" << false
                                                    << KeyEvent{Qt::Key_M, Qt::Key_M, "", ctrl, false};
        QTest::newRow("Escape types nothing") << int(Qt::Key_Escape) << none << 9u << "\x1b" << false
                                              << KeyEvent{Qt::Key_Escape, Qt::Key_Escape, "", none, false};
        QTest::newRow("a held arrow repeats") << int(Qt::Key_Down) << none << 116u << "" << true
                                              << KeyEvent{Qt::Key_Down, Qt::Key_Down, "", none, true};
        QTest::newRow("Cyrillic with Ctrl: its Latin key")
            << softSign << ctrl << keyM << "" << false
            << KeyEvent{Qt::Key(softSign), Qt::Key_M, "", ctrl, false};
        QTest::newRow("Cyrillic typed: its Latin key, its own text")
            << softSign << none << keyM << QStringLiteral("ь") << false
            << KeyEvent{Qt::Key(softSign), Qt::Key_M, QStringLiteral("ь"), none, false};
        QTest::newRow("Cyrillic without a scan code keeps its key")
            << softSign << ctrl << 0u << "" << false
            << KeyEvent{Qt::Key(softSign), Qt::Key(softSign), "", ctrl, false};
        // Qt names the first Latin layout's key of a Ctrl chord itself; a Latin key is never looked up.
        QTest::newRow("a Latin key is its own Latin key") << int(Qt::Key_Z) << ctrl << keyM << "" << false
                                                          << KeyEvent{Qt::Key_Z, Qt::Key_Z, "", ctrl, false};
    }

    void keyEventOfAPress()
    {
        QFETCH(int, qtKey);
        QFETCH(Qt::KeyboardModifiers, qtModifiers);
        QFETCH(quint32, scanCode);
        QFETCH(QString, qtText);
        QFETCH(bool, autoRepeat);
        QFETCH(KeyEvent, expected);

        const LatinKeymap russian(QStringLiteral("ru"));
        const QKeyEvent press(QEvent::KeyPress, qtKey, qtModifiers, scanCode, 0, 0, qtText, autoRepeat);
        QCOMPARE(KeyEvent::fromQKeyEvent(press, &russian), expected);
    }

    void returnAndEnterAreOneKey_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("alone") << Qt::KeyboardModifiers();
        QTest::newRow("with Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("with Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }

    void returnAndEnterAreOneKey()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        const QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, modifiers, QStringLiteral("\r"));
        const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, modifiers | Qt::KeypadModifier,
                              QStringLiteral("\r"));
        const KeyEvent event = KeyEvent::fromQKeyEvent(enter);
        QCOMPARE(event, KeyEvent::fromQKeyEvent(returnKey));
        QVERIFY(event.matches(Qt::Key_Return, modifiers));
        QCOMPARE(KeyEvent::ofKey(Qt::Key_Enter, modifiers), event);
    }

    void theLatinKeyOfAPhysicalKey_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<QString>("variants");
        QTest::addColumn<quint32>("keycode");
        QTest::addColumn<int>("latinKey");

        // Keycodes are evdev codes + 8: 58 the M key, 29 the Y key, 24 the Q key, 38 the A key,
        // 47 the key right of L, 10 the 1 key, 9 Escape.
        const QString none;
        QTest::newRow("US") << QStringLiteral("us") << none << 58u << int(Qt::Key_M);
        QTest::newRow("Russian alone: US") << QStringLiteral("ru") << none << 58u << int(Qt::Key_M);
        QTest::newRow("Greek alone: US") << QStringLiteral("gr") << none << 58u << int(Qt::Key_M);
        QTest::newRow("Russian, then US") << QStringLiteral("ru,us") << none << 58u << int(Qt::Key_M);
        QTest::newRow("German") << QStringLiteral("de") << none << 29u << int(Qt::Key_Z);
        QTest::newRow("German umlaut") << QStringLiteral("de") << none << 47u << int(Qt::Key_Odiaeresis);
        QTest::newRow("Russian, then German") << QStringLiteral("ru,de") << none << 29u << int(Qt::Key_Z);
        QTest::newRow("French A") << QStringLiteral("fr") << none << 24u << int(Qt::Key_A);
        QTest::newRow("French Q") << QStringLiteral("fr") << none << 38u << int(Qt::Key_Q);
        QTest::newRow("French 1: unshifted") << QStringLiteral("fr") << none << 10u << int(Qt::Key_Ampersand);
        QTest::newRow("Russian, then French") << QStringLiteral("ru,fr") << none << 24u << int(Qt::Key_A);
        QTest::newRow("a variant: Dvorak")
            << QStringLiteral("us") << QStringLiteral("dvorak") << 24u << int(Qt::Key_Apostrophe);
        QTest::newRow("Russian, then Dvorak")
            << QStringLiteral("ru,us") << QStringLiteral(",dvorak") << 24u << int(Qt::Key_Apostrophe);
        QTest::newRow("Escape: no Latin character")
            << QStringLiteral("us") << none << 9u << int(Qt::Key_unknown);
        QTest::newRow("no such keycode") << QStringLiteral("us") << none << 0u << int(Qt::Key_unknown);
        QTest::newRow("beyond the keymap") << QStringLiteral("us") << none << 100000u << int(Qt::Key_unknown);
    }

    void theLatinKeyOfAPhysicalKey()
    {
        QFETCH(QString, layouts);
        QFETCH(QString, variants);
        QFETCH(quint32, keycode);
        QFETCH(int, latinKey);

        const LatinKeymap keymap(layouts, variants);
        QVERIFY(keymap.isValid());
        QCOMPARE(int(keymap.latinKey(keycode)), latinKey);
    }

    // What key events use unless told otherwise; without XKB's data no key would have a Latin key.
    void theStandardKeymapCompiles() { QVERIFY(LatinKeymap::standard().isValid()); }

    void anUnknownLayoutStillGivesTheUSKeys()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot compile")));
        const LatinKeymap keymap(QStringLiteral("no-such-layout"));
        QVERIFY(!keymap.isValid());
        QCOMPARE(keymap.latinKey(58), Qt::Key_M);
    }

    // --- The target window ---------------------------------------------------------------------

    // Every press reaches the handlers once, before the focused text field; what they handle never
    // reaches it.
    void handledPressesNeverReachTheFocusedField()
    {
        QQmlEngine engine;
        const auto window = makeWindow(engine);
        QVERIFY(window);
        KeyEventRouter router;
        router.setTargetWindow(window.get());
        router.install();
        QStringList seen;
        router.registerHandler(10, [&](const KeyEvent &event) {
            seen.append(event.text);
            return event.latinKey == Qt::Key_B || event.key == Qt::Key_Backspace ? KeyResult::handled
                                                                                 : KeyResult::pass;
        });

        QTest::keyClick(window.get(), 'a');
        QTest::keyClick(window.get(), 'b');
        QTest::keyClick(window.get(), 'c');
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        QCOMPARE(fieldText(*window), QStringLiteral("ac"));
        QCOMPARE(seen, (QStringList{"a", "b", "c", ""}));
    }

    // A chord the window's shortcut or the field would take (Ctrl+A selects all) is offered first,
    // at its ShortcutOverride; handled, neither of them sees it.
    void aHandledChordBeatsTheFieldAndTheWindowsShortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("shortcutActivations");
        QTest::addColumn<bool>("allSelected");

        QTest::newRow("Ctrl+M handled") << int(Qt::Key_M) << true << 0 << false;
        QTest::newRow("Ctrl+M passed to the shortcut") << int(Qt::Key_M) << false << 1 << false;
        QTest::newRow("Ctrl+A handled") << int(Qt::Key_A) << true << 0 << false;
        QTest::newRow("Ctrl+A passed to the field") << int(Qt::Key_A) << false << 0 << true;
    }

    void aHandledChordBeatsTheFieldAndTheWindowsShortcuts()
    {
        QFETCH(int, key);
        QFETCH(bool, handled);
        QFETCH(int, shortcutActivations);
        QFETCH(bool, allSelected);

        QQmlEngine engine;
        const auto window = makeWindow(engine);
        QVERIFY(window);
        window->setProperty("text", QStringLiteral("Ada"));
        KeyEventRouter router;
        router.setTargetWindow(window.get());
        router.install();
        QList<KeyEvent> seen;
        router.registerHandler(10, [&](const KeyEvent &event) {
            seen.append(event);
            return handled ? KeyResult::handled : KeyResult::pass;
        });

        QTest::keyClick(window.get(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.constFirst().isCommand(Qt::Key(key)));
        QCOMPARE(window->property("shortcutActivations").toInt(), shortcutActivations);
        QCOMPARE(window->property("selectedText").toString(),
                 allSelected ? QStringLiteral("Ada") : QString());
        QCOMPARE(fieldText(*window), QStringLiteral("Ada"));
    }

    void heldKeysRepeatThroughTheHandlers_data()
    {
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("text");
        QTest::newRow("handled") << true << "Ada";
        QTest::newRow("passed") << false << "";
    }

    // A repeat arrives as a press of its own; its KeyPress may come without a ShortcutOverride.
    void heldKeysRepeatThroughTheHandlers()
    {
        QFETCH(bool, handled);
        QFETCH(QString, text);

        QQmlEngine engine;
        const auto window = makeWindow(engine);
        QVERIFY(window);
        window->setProperty("text", QStringLiteral("Ada"));
        KeyEventRouter router;
        router.setTargetWindow(window.get());
        router.install();
        QList<KeyEvent> seen;
        router.registerHandler(10, [&](const KeyEvent &event) {
            seen.append(event);
            return handled ? KeyResult::handled : KeyResult::pass;
        });

        QTest::keyPress(window.get(), Qt::Key_Backspace);
        for (int i = 0; i < 2; ++i) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(window.get(), &release);
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(window.get(), &repeat);
        }
        QTest::keyRelease(window.get(), Qt::Key_Backspace);

        QCOMPARE(seen.size(), 3);
        QVERIFY(!seen[0].isAutoRepeat);
        QVERIFY(seen[1].isAutoRepeat);
        QVERIFY(seen[2].isAutoRepeat);
        QCOMPARE(fieldText(*window), text);
    }

    void modifierKeysAloneAndReleasesAreNotOffered()
    {
        QQmlEngine engine;
        const auto window = makeWindow(engine);
        QVERIFY(window);
        KeyEventRouter router;
        router.setTargetWindow(window.get());
        router.install();
        QList<KeyEvent> seen;
        router.registerHandler(10, [&](const KeyEvent &event) {
            seen.append(event);
            return KeyResult::handled;
        });

        for (const Qt::Key modifier : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta}) {
            QTest::keyClick(window.get(), modifier);
        }
        // Keys QTest cannot press.
        for (const Qt::Key modifier : {Qt::Key_AltGr, Qt::Key_Super_L, Qt::Key_CapsLock}) {
            QKeyEvent press(QEvent::KeyPress, modifier, Qt::NoModifier);
            QCoreApplication::sendEvent(window.get(), &press);
        }
        QVERIFY(seen.isEmpty());
        QTest::keyPress(window.get(), Qt::Key_K, Qt::ShiftModifier);
        QTest::keyRelease(window.get(), Qt::Key_K, Qt::ShiftModifier);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.constFirst().matches(Qt::Key_K, Qt::ShiftModifier));
    }

    // Only the installed router's target window is routed, and only while it exists.
    void onlyTheTargetWindowIsRouted()
    {
        QQmlEngine engine;
        const auto panel = makeWindow(engine);
        auto other = makeWindow(engine);
        QVERIFY(panel && other);
        KeyEventRouter router;
        int calls = 0;
        router.registerHandler(10, [&](const KeyEvent &) {
            ++calls;
            return KeyResult::handled;
        });
        const auto press = [](QQuickWindow *window) { QTest::keyClick(window, Qt::Key_Escape); };

        router.setTargetWindow(panel.get());
        press(panel.get()); // not installed yet
        QCOMPARE(calls, 0);

        router.install();
        router.install(); // once is enough: one offer per press
        press(panel.get());
        press(other.get());
        QCOMPARE(calls, 1);

        router.setTargetWindow(other.get()); // the routing moves along
        press(panel.get());
        press(other.get());
        QCOMPARE(calls, 2);

        router.uninstall();
        router.uninstall();
        press(other.get());
        QCOMPARE(calls, 2);

        router.install();
        other.reset(); // the window goes: nothing is routed, nothing dangles
        QCOMPARE(router.targetWindow(), nullptr);
        press(panel.get());
        QCOMPARE(calls, 2);
        QCOMPARE(router.dispatch(kAnyKey), KeyResult::handled); // the handlers stay
    }

    // A router that goes before its window leaves the window's keys alone.
    void aRouterGoneBeforeItsWindowLeavesItAlone()
    {
        QQmlEngine engine;
        const auto window = makeWindow(engine);
        QVERIFY(window);
        {
            KeyEventRouter router;
            router.registerHandler(10, [](const KeyEvent &) { return KeyResult::handled; });
            router.setTargetWindow(window.get());
            router.install();
        }
        QTest::keyClick(window.get(), 'x');
        QCOMPARE(fieldText(*window), QStringLiteral("x"));
    }

    // An open menu has the keyboard: the handlers (a screen's Up, Down, Return, Escape among them)
    // are offered none of its keys, which choose its entry or close it; once it has closed, they are
    // offered every key again.
    void anOpenMenuHasTheKeyboard_data()
    {
        QTest::addColumn<QList<int>>("keys"); // pressed while the menu is open
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Down, Return") << QList<int>{Qt::Key_Down, Qt::Key_Return} << "one";
        QTest::newRow("Down, Down, Up, Enter")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Enter} << "one";
        QTest::newRow("Down, Down, Space") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Space} << "two";
        QTest::newRow("Home, End, Escape") << QList<int>{Qt::Key_Home, Qt::Key_End, Qt::Key_Escape} << "";
        QTest::newRow("Escape") << QList<int>{Qt::Key_Escape} << "";
        QTest::newRow("Down, Escape") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << "";
    }

    // Quitting and the settings reach the handlers while a menu is open, as over any screen;
    // any other chord stays the menu's.
    void appCommandsPassAnOpenMenu()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(kMenuWindow, QUrl(QStringLiteral("file:///MenuWindow.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        const std::unique_ptr<QObject> object(component.create());
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *menu = window->property("menu").value<QObject *>();
        KeyEventRouter router;
        router.setTargetWindow(window);
        router.install();
        QList<KeyEvent> seen;
        router.registerHandler(-100, [&](const KeyEvent &event) {
            seen.append(event);
            return KeyResult::handled;
        });
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());

        QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.at(0).isCommand(Qt::Key_Comma));
        QVERIFY(seen.at(1).isCommand(Qt::Key_Q));
    }

    void anOpenMenuHasTheKeyboard()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, chosen);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml")); // the module's QML types
        QQmlComponent component(&engine);
        component.setData(kMenuWindow, QUrl(QStringLiteral("file:///MenuWindow.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        const std::unique_ptr<QObject> object(component.create());
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *menu = window->property("menu").value<QObject *>();
        QVERIFY(menu);
        KeyEventRouter router;
        router.setTargetWindow(window);
        router.install();
        // A screen that takes every key and opens the menu on Shift+F10.
        QList<KeyEvent> seen;
        router.registerHandler(10, [&](const KeyEvent &event) {
            seen.append(event);
            if (event.matches(Qt::Key_F10, Qt::ShiftModifier)) {
                QMetaObject::invokeMethod(menu, "open");
            }
            return KeyResult::handled;
        });

        QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(seen.size(), 1);
        for (const int key : std::as_const(keys)) {
            QTest::keyClick(window, Qt::Key(key));
        }
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTRY_COMPARE(window->property("chosen").toString(), chosen);
        QCOMPARE(seen.size(), 1);

        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(seen.size(), 3);
        QVERIFY(seen.at(1).matches(Qt::Key_Escape));
        QVERIFY(seen.at(2).matches(Qt::Key_Down));
        QCOMPARE(window->property("chosen").toString(), chosen);
    }

    // --- Screens' handlers in QML --------------------------------------------------------------

    // A screen's handler exists while the screen does, and offers its keys to the view model.
    void aScreensHandlerLivesAsLongAsItsScreen()
    {
        QQmlEngine engine;
        KeyEventRouter router;
        RecordingTarget model;
        QList<int> calls;
        router.registerHandler(10, logging(&calls, 10));
        auto host = create(
            engine, kScreenHost,
            {{"keys", QVariant::fromValue(&router)}, {"model", QVariant::fromValue<QObject *>(&model)}});
        QVERIFY(host);
        QObject *loader = host->property("loader").value<QObject *>();

        // Above the handler at 10, and first to answer.
        QCOMPARE(router.dispatch(kAnyKey), KeyResult::pass);
        QCOMPARE(model.seen, QList<KeyEvent>{kAnyKey});
        QCOMPARE(calls, QList<int>{10});
        model.answer = [](const KeyEvent &) { return KeyResult::handled; };
        QCOMPARE(router.dispatch(kAnyKey), KeyResult::handled);
        QCOMPARE(calls.size(), 1);

        // The screen goes: so does its handler. The Loader destroys it later, at the next turn of
        // the event loop; until then, hidden, it takes no key.
        const qsizetype shown = model.seen.size();
        loader->setProperty("active", false);
        QCOMPARE(router.dispatch(kAnyKey), KeyResult::pass);
        QCOMPARE(model.seen.size(), shown);
        QTRY_COMPARE(router.dispatch(kAnyKey), KeyResult::pass);
        const qsizetype offered = model.seen.size();
        router.dispatch(kAnyKey);
        QCOMPARE(model.seen.size(), offered);

        // It comes back: registered once again.
        loader->setProperty("active", true);
        QCOMPARE(router.dispatch(kAnyKey), KeyResult::handled);
        QCOMPARE(model.seen.size(), offered + 1);

        host.reset();
        QTRY_COMPARE(router.dispatch(kAnyKey), KeyResult::pass);
    }

    // The handler forwards to the target it has now; its priority is the one it registered with;
    // a new router takes the registration over.
    void aHandlerFollowsItsTargetAndRouter()
    {
        QQmlEngine engine;
        KeyEventRouter router;
        RecordingTarget first;
        RecordingTarget second;
        QList<int> calls;
        router.registerHandler(15, logging(&calls, 15));
        const auto object = create(engine, kBareHandler);
        auto *handler = qobject_cast<KeyHandler *>(object.get());
        QVERIFY(handler);
        handler->setTarget(&first);
        QCOMPARE(router.dispatch(kAnyKey), KeyResult::pass);
        QVERIFY(first.seen.isEmpty()); // no router yet
        calls.clear();

        handler->setRouter(&router);
        handler->setTarget(&second);
        handler->setPriority(5); // too late to move below 15
        router.dispatch(kAnyKey);
        QVERIFY(first.seen.isEmpty());
        QCOMPARE(second.seen.size(), 1);
        QCOMPARE(calls, QList<int>{15});

        KeyEventRouter other;
        other.registerHandler(10, logging(&calls, 10));
        handler->setRouter(&other);
        calls.clear();
        router.dispatch(kAnyKey);
        other.dispatch(kAnyKey);
        QCOMPARE(calls, (QList<int>{15, 10})); // now at 5, below 10
        QCOMPARE(second.seen.size(), 2);
    }

    void aTargetThatTakesNoKeysPasses()
    {
        QQmlEngine engine;
        KeyEventRouter router;
        QObject plain;
        const auto object = create(engine, kBareHandler);
        auto *handler = qobject_cast<KeyHandler *>(object.get());
        QVERIFY(handler);
        handler->setRouter(&router);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("does not implement KeyTarget")));
        handler->setTarget(&plain);
        QCOMPARE(router.dispatch(kAnyKey), KeyResult::pass);
    }

    // A router that goes before the screens that registered with it leaves them nothing to undo.
    void aHandlerOutlivingItsRouter()
    {
        QQmlEngine engine;
        const auto object = create(engine, kBareHandler);
        auto *handler = qobject_cast<KeyHandler *>(object.get());
        QVERIFY(handler);
        {
            KeyEventRouter router;
            handler->setRouter(&router);
        }
        QCOMPARE(handler->router(), nullptr);
    }
};

QTEST_MAIN(tst_KeyEventRouter)
#include "tst_KeyEventRouter.moc"
