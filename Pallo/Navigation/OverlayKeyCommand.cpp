/*
 * Turns a key event into one command for the shown overlay and changes nothing itself. The event
 * is looked up in a static key table, then the action found is narrowed by whether a card or the
 * palette is up. A card has no list to move through, so it swallows the movement keys.
 */
#include "Pallo/Navigation/OverlayKeyCommand.h"

const KeyTable<OverlayKeyCommand::Key> &OverlayKeyCommand::keys()
{
    static constexpr KeyBinding<Key> bindings[] = {
        {Qt::Key_Return, Key::activate},
        {Qt::Key_Escape, Key::dismiss},
        {Qt::Key_Up, Key::up},
        {Qt::Key_Down, Key::down},
        {Qt::Key_Home, Key::first},
        {Qt::Key_End, Key::last},
        {Qt::CTRL | Qt::Key_K, Key::palette},
    };
    static constexpr KeyTable<Key> table(bindings);
    return table;
}

OverlayKeyCommand overlayKeyCommand(const KeyEvent &event, const Overlay &overlay)
{
    using Kind = OverlayKeyCommand::Kind;
    using Key = OverlayKeyCommand::Key;
    const bool isCard = overlay.isConfirm();
    const std::optional<Key> key = OverlayKeyCommand::keys().actionFor(event);
    if (!key) {
        // Quitting and the settings work over an overlay; nothing else gets past it.
        return OverlayKeyCommand::of(KeyChord::isAppCommand(event) ? Kind::pass : Kind::consume);
    }
    switch (*key) {
    case Key::activate:
        // Only Return looks at auto-repeat; a held Up or Down goes on giving move commands.
        return OverlayKeyCommand::of(event.isAutoRepeat ? Kind::consume : Kind::activate);
    case Key::dismiss:
        return OverlayKeyCommand::of(Kind::dismiss);
    case Key::up:
        return isCard ? OverlayKeyCommand::of(Kind::consume) : OverlayKeyCommand::move(-1);
    case Key::down:
        return isCard ? OverlayKeyCommand::of(Kind::consume) : OverlayKeyCommand::move(+1);
    case Key::first:
        return isCard ? OverlayKeyCommand::of(Kind::consume) : OverlayKeyCommand::moveToEnd(-1);
    case Key::last:
        return isCard ? OverlayKeyCommand::of(Kind::consume) : OverlayKeyCommand::moveToEnd(+1);
    case Key::palette:
        return OverlayKeyCommand::of(isCard ? Kind::consume : Kind::dismiss);
    }
    // The cases above cover the whole enum, so only a value outside it gets here.
    return OverlayKeyCommand::of(Kind::consume);
}

QDebug operator<<(QDebug debug, const OverlayKeyCommand &command)
{
    // Restores the caller's spacing, which nospace() switches off.
    QDebugStateSaver saver(debug);
    // Indexed by Kind, so the order must match the enum: a kind added there needs its name at the
    // same place, or the wrong text is printed or the read runs past the end. A move by -1 prints
    // "move(-1)".
    static const char *const names[] = {"move", "moveToEnd", "activate", "dismiss", "consume", "pass"};
    debug.nospace() << names[int(command.kind)];
    if (command.kind == OverlayKeyCommand::Kind::move || command.kind == OverlayKeyCommand::Kind::moveToEnd) {
        debug << '(' << command.delta << ')';
    }
    return debug;
}
