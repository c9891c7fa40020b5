#include "Pallo/Navigation/KeyTable.h"

#include <QKeySequence>

#include <algorithm>

namespace KeyChord {

bool matches(QKeyCombination keys, KeyMatch match, const KeyEvent &event)
{
    // Commands go by the Latin key, typing by the key of the active layout.
    const Qt::Key pressed = event.hasCommand() ? event.latinKey : event.key;
    if (pressed != keys.key()) {
        return false;
    }
    const Qt::KeyboardModifiers wanted = keys.keyboardModifiers() & KeyEvent::relevantModifiers;
    switch (match) {
    case KeyMatch::named:
        return event.hasCommand() == wanted.testFlag(Qt::ControlModifier) && (event.modifiers & wanted) == wanted;
    case KeyMatch::exact:
        return event.modifiers == wanted;
    case KeyMatch::anyModifiers:
        return true;
    }
    return false;
}

QString symbols(QKeyCombination keys)
{
    QString text;
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        text += QChar(0x2318); // ⌘
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        text += QChar(0x2325); // ⌥
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        text += QChar(0x21E7); // ⇧
    }
    if (modifiers.testFlag(Qt::MetaModifier)) {
        text += QStringLiteral("Super+");
    }
    switch (keys.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return text + QChar(0x21A9); // ↩
    case Qt::Key_Escape:
        return text + QChar(0x238B); // ⎋
    case Qt::Key_Up:
        return text + QChar(0x2191); // ↑
    case Qt::Key_Down:
        return text + QChar(0x2193); // ↓
    case Qt::Key_Left:
        return text + QChar(0x2190); // ←
    case Qt::Key_Right:
        return text + QChar(0x2192); // →
    case Qt::Key_Space:
        return text + QChar(0x2423); // ␣
    case Qt::Key_Backspace:
        return text + QChar(0x232B); // ⌫
    case Qt::Key_Delete:
        return text + QChar(0x2326); // ⌦
    case Qt::Key_Tab:
        return text + QChar(0x21E5); // ⇥
    default:
        break;
    }
    const int key = keys.key();
    if (key > 0x20 && key <= 0x7e) {
        return text + QChar(key);
    }
    return text + QKeySequence(keys.key()).toString(QKeySequence::PortableText);
}

bool isAppCommand(const KeyEvent &event)
{
    return event.hasCommand() && (event.latinKey == Qt::Key_Q || event.latinKey == Qt::Key_Comma);
}

KeyResult unboundKey(const KeyEvent &event)
{
    return event.hasCommand() && !isAppCommand(event) ? KeyResult::handled : KeyResult::pass;
}

} // namespace KeyChord

std::optional<qsizetype> movedSelection(std::optional<qsizetype> current, int step, qsizetype count)
{
    if (count <= 0) {
        return std::nullopt;
    }
    if (!current || *current < 0 || *current >= count) {
        return step < 0 ? count - 1 : 0;
    }
    return std::clamp<qsizetype>(*current + step, 0, count - 1);
}
