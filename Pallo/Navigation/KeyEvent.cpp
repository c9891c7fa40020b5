#include "Pallo/Navigation/KeyEvent.h"

#include "Pallo/Navigation/LatinKeymap.h"

#include <QKeyEvent>

namespace {

// Latin-1 characters (Qt names them by their code, letters upper-case).
bool isLatinKey(int key) { return key >= 0x20 && key <= 0xff; }
// Qt's names of keys that type nothing start here.
bool isSpecialKey(int key) { return key >= 0x01000000; }

QString withoutControlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            kept += c;
        }
    }
    return kept;
}

} // namespace

KeyEvent KeyEvent::fromQKeyEvent(const QKeyEvent &event, const LatinKeymap *keymap)
{
    KeyEvent key;
    key.key = normalizedKey(event.key());
    key.latinKey = key.key;
    if (!isLatinKey(key.key) && !isSpecialKey(key.key) && event.nativeScanCode() != 0) {
        const LatinKeymap &map = keymap ? *keymap : LatinKeymap::standard();
        const Qt::Key latin = map.latinKey(event.nativeScanCode());
        if (latin != Qt::Key_unknown) {
            key.latinKey = latin;
        }
    }
    key.text = withoutControlCharacters(event.text());
    key.modifiers = event.modifiers() & relevantModifiers;
    key.isAutoRepeat = event.isAutoRepeat();
    return key;
}

KeyEvent KeyEvent::ofKey(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text, bool isAutoRepeat)
{
    const Qt::Key normalized = normalizedKey(key);
    return KeyEvent{.key = normalized,
                    .latinKey = normalized,
                    .text = withoutControlCharacters(text),
                    .modifiers = modifiers & relevantModifiers,
                    .isAutoRepeat = isAutoRepeat};
}

bool KeyEvent::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

Qt::Key KeyEvent::normalizedKey(int key) { return key == Qt::Key_Enter ? Qt::Key_Return : Qt::Key(key); }

QDebug operator<<(QDebug debug, const KeyEvent &event)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "KeyEvent(" << event.key << ", latin " << event.latinKey << ", " << event.text << ", "
                    << event.modifiers << (event.isAutoRepeat ? ", repeat)" : ")");
    return debug;
}

QDebug operator<<(QDebug debug, KeyResult result)
{
    return debug << (result == KeyResult::handled ? "handled" : "pass");
}
