/*
 * Checks how a key table turns key events into a screen's actions and names those keys, and how a
 * list selection moves by a step. SampleScreen supplies one fixed table of seven bindings that
 * both actionFor() and capsAndHints() read, so a changed binding can affect both. The other tests
 * call KeyChord, KeyGlyphs and movedSelection() directly. QTest pairs a slot with the _data slot
 * of the same name, runs it once per row and hands over the columns by name through QFETCH.
 */
#include "Pallo/Navigation/KeyTable.h"

#include <QTest>

Q_DECLARE_METATYPE(KeyEvent)

// A screen's table as screens write theirs: several keys for one action, a command compared by its
// Latin key, an exact chord and a key that counts whatever is held.
class SampleScreen : public QObject {
    Q_OBJECT

public:
    enum class Action { open, up, down, message, save, close };
    Q_ENUM(Action)

    static const KeyTable<Action> &keys()
    {
        // Order counts within an action: Return stands before Right, so the caps of open are
        // expected as "↩" and "Enter". With Right first, capsAndHints() would fail while
        // actionFor() would still find open for both keys.
        static constexpr KeyBinding<Action> bindings[] = {
            {Qt::Key_Return, Action::open},
            {Qt::Key_Right, Action::open},
            {Qt::Key_Up, Action::up},
            {Qt::Key_Down, Action::down},
            {Qt::CTRL | Qt::Key_M, Action::message},
            {Qt::CTRL | Qt::Key_Return, Action::save, KeyMatch::exact},
            {Qt::Key_Escape, Action::close, KeyMatch::anyModifiers},
        };
        static constexpr KeyTable<Action> table(bindings);
        return table;
    }
};

using Action = SampleScreen::Action;
// The optionals are column types, so the meta-type system must know them; an empty one stands for
// no action here and for no selected row below.
Q_DECLARE_METATYPE(std::optional<Action>)
Q_DECLARE_METATYPE(std::optional<qsizetype>)

namespace {

// A press in a Cyrillic layout: the active layout's key and text, the Latin key in its place.
KeyEvent cyrillic(Qt::Key latin, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    KeyEvent event = KeyEvent::ofKey(Qt::Key(0x044C), modifiers, text);
    // Only latinKey holds the M that the Ctrl+M binding names, as event.key is the layout's own
    // key. The Cyrillic row that expects message therefore passes only if matching looks at
    // latinKey.
    event.latinKey = latin;
    return event;
}

} // namespace

class TestKeyTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void actionFor_data()
    {
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<std::optional<Action>>("action");

        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}, const QString &text = {}) {
            return KeyEvent::ofKey(k, m, text);
        };
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const std::optional<Action> none;

        // QTest checks at run time that a value has exactly its column's type, hence the
        // std::optional around the action; a bare Action::open would compile and then abort the
        // test.
        QTest::newRow("Return") << key(Qt::Key_Return) << std::optional(Action::open);
        QTest::newRow("keypad Enter") << key(Qt::Key_Enter) << std::optional(Action::open);
        QTest::newRow("Right, the second key of open") << key(Qt::Key_Right) << std::optional(Action::open);
        QTest::newRow("Shift+Return: Shift is not named") << key(Qt::Key_Return, shift)
                                                          << std::optional(Action::open);
        QTest::newRow("Ctrl+Return: the exact chord") << key(Qt::Key_Return, ctrl) << std::optional(Action::save);
        // Two bindings name Return and both must refuse: the exact Ctrl+Return because Shift is
        // held as well, the plain Return because Ctrl is held without being named. Ctrl+Shift+M
        // below does match, since its binding is not exact and tolerates the extra Shift.
        QTest::newRow("Ctrl+Shift+Return: neither") << key(Qt::Key_Return, ctrl | shift) << none;
        QTest::newRow("Ctrl+Down: Ctrl is not named") << key(Qt::Key_Down, ctrl) << none;
        QTest::newRow("Ctrl+M") << key(Qt::Key_M, ctrl) << std::optional(Action::message);
        QTest::newRow("Ctrl+Shift+M") << key(Qt::Key_M, ctrl | shift) << std::optional(Action::message);
        QTest::newRow("M typed") << key(Qt::Key_M, {}, QStringLiteral("m")) << none;
        QTest::newRow("Ctrl on the Cyrillic key of M") << cyrillic(Qt::Key_M, ctrl) << std::optional(Action::message);
        QTest::newRow("the Cyrillic key of M typed") << cyrillic(Qt::Key_M, {}, QStringLiteral("ь")) << none;
        QTest::newRow("Escape") << key(Qt::Key_Escape) << std::optional(Action::close);
        QTest::newRow("Ctrl+Alt+Escape") << key(Qt::Key_Escape, ctrl | Qt::AltModifier)
                                         << std::optional(Action::close);
        QTest::newRow("Ctrl+K, not in the table") << key(Qt::Key_K, ctrl) << none;
    }
    void actionFor()
    {
        QFETCH(KeyEvent, event);
        QFETCH(std::optional<Action>, action);
        QCOMPARE(SampleScreen::keys().actionFor(event), action);
    }

    // The caps and hints come from the same bindings the keys are matched against: an action's
    // first binding, named as Linux names keys.
    void capsAndHints()
    {
        const KeyTable<Action> &keys = SampleScreen::keys();
        QCOMPARE(keys.symbols(Action::message), QStringLiteral("⌘M"));
        QCOMPARE(keys.symbols(Action::open), QStringLiteral("↩"));
        QCOMPARE(keys.cap(Action::message), QStringLiteral("Ctrl+M"));
        QCOMPARE(keys.cap(Action::save), QStringLiteral("Ctrl+Enter"));
        QCOMPARE(keys.cap(Action::close), QStringLiteral("Esc"));
        QCOMPARE(keys.cap({Action::up, Action::down}), QStringLiteral("↑↓"));
        // The parentheses around the map keep the commas inside its braces from being read as
        // further arguments of the QCOMPARE macro.
        QCOMPARE(keys.hint(QStringLiteral("Open"), Action::open),
                 (QVariantMap{{QStringLiteral("label"), QStringLiteral("Open")},
                              {QStringLiteral("key"), QStringLiteral("Enter")}}));
        // QML asks by the action's name.
        QCOMPARE(keys.capNamed(QStringLiteral("open")), QStringLiteral("Enter"));
        QCOMPARE(keys.capNamed(QStringLiteral("save")), QStringLiteral("Ctrl+Enter"));
        // A name that is no action gives an empty string, not a failure.
        QCOMPARE(keys.capNamed(QStringLiteral("nothing")), QString());
    }

    void symbols_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("symbols");
        QTest::addColumn<QString>("cap");

        // A lone Qt::Key is wrapped to fit the QKeyCombination column; Qt::CTRL | Qt::Key_Comma
        // already has that type.
        QTest::newRow("Space") << QKeyCombination(Qt::Key_Space) << QStringLiteral("␣") << QStringLiteral("Space");
        QTest::newRow("Ctrl+,") << (Qt::CTRL | Qt::Key_Comma) << QStringLiteral("⌘,") << QStringLiteral("Ctrl+,");
        QTest::newRow("Ctrl+1") << (Qt::CTRL | Qt::Key_1) << QStringLiteral("⌘1") << QStringLiteral("Ctrl+1");
        QTest::newRow("Ctrl+Shift+K") << (Qt::CTRL | Qt::SHIFT | Qt::Key_K) << QStringLiteral("⌘⇧K")
                                      << QStringLiteral("Ctrl+Shift+K");
        QTest::newRow("Backspace") << QKeyCombination(Qt::Key_Backspace) << QStringLiteral("⌫")
                                   << QStringLiteral("Backspace");
        QTest::newRow("F2") << QKeyCombination(Qt::Key_F2) << QStringLiteral("F2") << QStringLiteral("F2");
    }
    void symbols()
    {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, symbols);
        QFETCH(QString, cap);
        QCOMPARE(KeyChord::symbols(keys), symbols);
        // The label is made from the symbols, not from the keys: Ctrl+Shift+K first becomes "⌘⇧K",
        // and that string becomes "Ctrl+Shift+K".
        QCOMPARE(KeyGlyphs::keyLabel(KeyChord::symbols(keys)), cap);
    }

    void movedSelection_data()
    {
        QTest::addColumn<std::optional<qsizetype>>("current");
        QTest::addColumn<int>("step");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<std::optional<qsizetype>>("moved");

        const std::optional<qsizetype> none;
        QTest::newRow("empty list") << std::optional<qsizetype>(0) << 1 << qsizetype(0) << none;
        QTest::newRow("down from nothing: the first") << none << 1 << qsizetype(3) << std::optional<qsizetype>(0);
        QTest::newRow("up from nothing: the last") << none << -1 << qsizetype(3) << std::optional<qsizetype>(2);
        // Row 5 does not exist among 3, so the result is the same as for no selection: step -1
        // gives the last row, 2, and not 5 - 1 = 4 cut down to the range.
        QTest::newRow("a row gone: as nothing") << std::optional<qsizetype>(5) << -1 << qsizetype(3)
                                                << std::optional<qsizetype>(2);
        QTest::newRow("down") << std::optional<qsizetype>(0) << 1 << qsizetype(3) << std::optional<qsizetype>(1);
        QTest::newRow("up") << std::optional<qsizetype>(2) << -1 << qsizetype(3) << std::optional<qsizetype>(1);
        // No wrapping round: 2 + 1 = 3 is past the last of 3 rows, so the selection stays at 2.
        QTest::newRow("stays at the end") << std::optional<qsizetype>(2) << 1 << qsizetype(3)
                                          << std::optional<qsizetype>(2);
        QTest::newRow("stays at the top") << std::optional<qsizetype>(0) << -1 << qsizetype(3)
                                          << std::optional<qsizetype>(0);
    }
    void movedSelection()
    {
        QFETCH(std::optional<qsizetype>, current);
        QFETCH(int, step);
        QFETCH(qsizetype, count);
        QFETCH(std::optional<qsizetype>, moved);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::movedSelection(current, step, count), moved);
    }
};

QTEST_GUILESS_MAIN(TestKeyTable)
#include "tst_KeyTable.moc"
