/*
 * Checks which command a key event gives while an overlay is open. Each row holds one event and
 * two expected commands, one for the actions palette and one for the confirm card, and command()
 * judges the event against both. The two differ only for the arrows up and down, Home, End and
 * Ctrl+K, which act on the palette and are consumed on the card.
 */
#include "Pallo/Navigation/OverlayKeyCommand.h"

#include <QTest>

Q_DECLARE_METATYPE(KeyEvent)
Q_DECLARE_METATYPE(OverlayKeyCommand)

namespace {

using Kind = OverlayKeyCommand::Kind;

Overlay palette() { return Overlay::actions(ActionContext::search(std::nullopt)); }
Overlay card() { return Overlay::confirm(ConfirmRequest{}); }

// A press in a Cyrillic layout: the active layout's key and text, the Latin key in its place.
KeyEvent cyrillic(Qt::Key latin, Qt::KeyboardModifiers modifiers)
{
    // The layout's key is the same whatever Latin key is asked for, so the Cyrillic rows can tell
    // Ctrl+Q (pass) from Ctrl+K (dismiss on the palette) only by latinKey.
    KeyEvent event = KeyEvent::ofKey(Qt::Key(0x043B), modifiers);
    event.latinKey = latin;
    return event;
}

} // namespace

class TestOverlayKeyCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void command_data()
    {
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<OverlayKeyCommand>("onPalette");
        QTest::addColumn<OverlayKeyCommand>("onCard");

        // Shorthand for the static function, for commands that carry a kind and no direction;
        // move() and moveToEnd() build the others.
        const auto of = &OverlayKeyCommand::of;
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}, const QString &text = {}) {
            return KeyEvent::ofKey(k, m, text);
        };
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

        QTest::newRow("Return") << key(Qt::Key_Return) << of(Kind::activate) << of(Kind::activate);
        QTest::newRow("Shift+Return") << key(Qt::Key_Return, Qt::ShiftModifier) << of(Kind::activate)
                                      << of(Kind::activate);
        QTest::newRow("Alt+Return") << key(Qt::Key_Return, Qt::AltModifier) << of(Kind::activate)
                                    << of(Kind::activate);
        // The last argument marks a repeat from a key kept down. A held Return is consumed, so one
        // long press cannot activate again and again, whereas a held Down goes on moving.
        QTest::newRow("Return held") << KeyEvent::ofKey(Qt::Key_Return, {}, {}, true) << of(Kind::consume)
                                     << of(Kind::consume);
        // Shift and Alt leave Return an activation, but Ctrl does not. Up and Escape lose their
        // command under Ctrl in the same way further down.
        QTest::newRow("Ctrl+Return") << key(Qt::Key_Return, ctrl) << of(Kind::consume) << of(Kind::consume);
        QTest::newRow("Escape") << key(Qt::Key_Escape) << of(Kind::dismiss) << of(Kind::dismiss);
        QTest::newRow("Shift+Escape") << key(Qt::Key_Escape, Qt::ShiftModifier) << of(Kind::dismiss)
                                      << of(Kind::dismiss);
        QTest::newRow("Up") << key(Qt::Key_Up) << OverlayKeyCommand::move(-1) << of(Kind::consume);
        QTest::newRow("Down") << key(Qt::Key_Down) << OverlayKeyCommand::move(+1) << of(Kind::consume);
        QTest::newRow("Down held") << KeyEvent::ofKey(Qt::Key_Down, {}, {}, true) << OverlayKeyCommand::move(+1)
                                   << of(Kind::consume);
        QTest::newRow("Shift+Down") << key(Qt::Key_Down, Qt::ShiftModifier) << OverlayKeyCommand::move(+1)
                                    << of(Kind::consume);
        // The sign gives the direction as in move(): -1 for Home, +1 for End.
        QTest::newRow("Home") << key(Qt::Key_Home) << OverlayKeyCommand::moveToEnd(-1) << of(Kind::consume);
        QTest::newRow("End") << key(Qt::Key_End) << OverlayKeyCommand::moveToEnd(+1) << of(Kind::consume);
        QTest::newRow("Left") << key(Qt::Key_Left) << of(Kind::consume) << of(Kind::consume);
        QTest::newRow("letter") << key(Qt::Key_A, {}, QStringLiteral("a")) << of(Kind::consume)
                                << of(Kind::consume);
        QTest::newRow("Tab") << key(Qt::Key_Tab) << of(Kind::consume) << of(Kind::consume);
        // Ctrl+Q and Ctrl+comma are the only keys here expected to pass on both overlays, with
        // Shift held as well in one row; another command such as Ctrl+M is consumed.
        QTest::newRow("Ctrl+Q") << key(Qt::Key_Q, ctrl) << of(Kind::pass) << of(Kind::pass);
        QTest::newRow("Ctrl+Shift+Q") << key(Qt::Key_Q, ctrl | Qt::ShiftModifier) << of(Kind::pass)
                                      << of(Kind::pass);
        QTest::newRow("Ctrl+comma") << key(Qt::Key_Comma, ctrl) << of(Kind::pass) << of(Kind::pass);
        QTest::newRow("Ctrl+Q Cyrillic") << cyrillic(Qt::Key_Q, ctrl) << of(Kind::pass) << of(Kind::pass);
        QTest::newRow("Ctrl+K") << key(Qt::Key_K, ctrl) << of(Kind::dismiss) << of(Kind::consume);
        QTest::newRow("Ctrl+K Cyrillic") << cyrillic(Qt::Key_K, ctrl) << of(Kind::dismiss) << of(Kind::consume);
        QTest::newRow("Ctrl+M") << key(Qt::Key_M, ctrl) << of(Kind::consume) << of(Kind::consume);
        QTest::newRow("Ctrl+Up") << key(Qt::Key_Up, ctrl) << of(Kind::consume) << of(Kind::consume);
        QTest::newRow("Ctrl+Escape") << key(Qt::Key_Escape, ctrl) << of(Kind::consume) << of(Kind::consume);
    }

    void command()
    {
        QFETCH(KeyEvent, event);
        QFETCH(OverlayKeyCommand, onPalette);
        QFETCH(OverlayKeyCommand, onCard);
        // Both checks use the same event, but a failed QCOMPARE returns at once, so a wrong
        // palette result hides the card's result for that row.
        QCOMPARE(overlayKeyCommand(event, palette()), onPalette);
        QCOMPARE(overlayKeyCommand(event, card()), onCard);
    }
};

QTEST_GUILESS_MAIN(TestOverlayKeyCommand)
#include "tst_OverlayKeyCommand.moc"
