#include "Pallo/Navigation/OverlayKeyCommand.h"

OverlayKeyCommand overlayKeyCommand(const KeyEvent &event, const Overlay &overlay)
{
    using Kind = OverlayKeyCommand::Kind;
    const bool isCard = overlay.isConfirm();
    if (!event.hasCommand()) {
        if (event.key == Qt::Key_Return) {
            return OverlayKeyCommand::of(event.isAutoRepeat ? Kind::consume : Kind::activate);
        }
        if (event.key == Qt::Key_Escape) {
            return OverlayKeyCommand::of(Kind::dismiss);
        }
        if (isCard) {
            return OverlayKeyCommand::of(Kind::consume);
        }
        if (event.key == Qt::Key_Up) {
            return OverlayKeyCommand::move(-1);
        }
        if (event.key == Qt::Key_Down) {
            return OverlayKeyCommand::move(+1);
        }
        return OverlayKeyCommand::of(Kind::consume);
    }
    // Commands go by the key of the first Latin layout, so they work under any layout.
    switch (event.latinKey) {
    case Qt::Key_Q:
    case Qt::Key_Comma:
        return OverlayKeyCommand::of(Kind::pass);
    case Qt::Key_K:
        return OverlayKeyCommand::of(isCard ? Kind::consume : Kind::dismiss);
    default:
        return OverlayKeyCommand::of(Kind::consume);
    }
}

QDebug operator<<(QDebug debug, const OverlayKeyCommand &command)
{
    QDebugStateSaver saver(debug);
    static const char *const names[] = {"move", "activate", "dismiss", "consume", "pass"};
    debug.nospace() << names[int(command.kind)];
    if (command.kind == OverlayKeyCommand::Kind::move) {
        debug << '(' << command.delta << ')';
    }
    return debug;
}
