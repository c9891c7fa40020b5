/*
 * Converts a key combination between Qt's form and the texts used by the preferences, the user,
 * the portal and GNOME. The portal and GNOME forms name the key through its X keysym, so keysym()
 * and keyOfKeysym() sit beneath them and must stay inverses of each other. Both readers finish
 * with isValid(), so text that parses but could not serve as a global shortcut gives std::nullopt.
 * The writers do not check, and expect a combination that already passed.
 */
#include "PalloPlatform/Hotkey/KeyShortcut.h"

#include <QKeySequence>
#include <QRegularExpression>
#include <QStringList>

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace KeyShortcut {
namespace {

// A combination with any modifier outside this mask, such as the keypad modifier, is refused by
// isValid(), since the text forms below have no word for it.
constexpr Qt::KeyboardModifiers kShortcutModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

// Keys outside the ASCII and function-key ranges, with their keysyms.
constexpr std::array<std::pair<Qt::Key, quint32>, 18> kSpecialKeys{{
    {Qt::Key_Escape, XKB_KEY_Escape},
    {Qt::Key_Tab, XKB_KEY_Tab},
    {Qt::Key_Backspace, XKB_KEY_BackSpace},
    {Qt::Key_Return, XKB_KEY_Return},
    {Qt::Key_Enter, XKB_KEY_KP_Enter},
    {Qt::Key_Insert, XKB_KEY_Insert},
    {Qt::Key_Delete, XKB_KEY_Delete},
    {Qt::Key_Pause, XKB_KEY_Pause},
    {Qt::Key_Print, XKB_KEY_Print},
    {Qt::Key_Home, XKB_KEY_Home},
    {Qt::Key_End, XKB_KEY_End},
    {Qt::Key_Left, XKB_KEY_Left},
    {Qt::Key_Up, XKB_KEY_Up},
    {Qt::Key_Right, XKB_KEY_Right},
    {Qt::Key_Down, XKB_KEY_Down},
    {Qt::Key_PageUp, XKB_KEY_Page_Up},
    {Qt::Key_PageDown, XKB_KEY_Page_Down},
    {Qt::Key_Menu, XKB_KEY_Menu},
}};

bool isFunctionKey(Qt::Key key) { return key >= Qt::Key_F1 && key <= Qt::Key_F35; }

// Gives xkbcommon's name of a keysym, for example "k" for 0x6b and "space" for 0x20. A negative
// length means failure and becomes an empty string.
QString keysymName(quint32 sym)
{
    char name[64];
    const int length = xkb_keysym_get_name(sym, name, sizeof name);
    return length > 0 ? QString::fromLatin1(name, length) : QString();
}

// The user's name of the key alone ("K", "Space", "F5").
QString keyText(Qt::Key key) { return QKeySequence(key).toString(QKeySequence::NativeText); }

} // namespace

// Ctrl+Alt+K passes and so does F5 alone, while Shift+K fails because Shift does not count as a
// holding modifier.
bool isValid(QKeyCombination combination)
{
    const Qt::Key key = combination.key();
    if (keysym(key) == 0 || (combination.keyboardModifiers() & ~kShortcutModifiers)) {
        return false;
    }
    const auto mods = combination.keyboardModifiers();
    return isFunctionKey(key) || (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

QString portableText(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::PortableText);
}

std::optional<QKeyCombination> fromPortableText(const QString &text)
{
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Empty text gives a count of 0 and a chord such as "Ctrl+K, Ctrl+C" gives 2; both are
    // refused, which also makes sequence[0] below valid.
    if (sequence.count() != 1) {
        return std::nullopt;
    }
    const QKeyCombination combination = sequence[0];
    // Round-trips only what QKeySequence itself wrote: "Ctrl+Alt+K" but not "ctrl+alt+k+".
    if (!isValid(combination) || portableText(combination).compare(text, Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    return combination;
}

// Modifiers are spelled out here in a fixed order, because Qt's own text would call the Super key
// "Meta". Only the key name comes from Qt.
QString displayText(QKeyCombination combination)
{
    const auto mods = combination.keyboardModifiers();
    QString text;
    if (mods & Qt::ControlModifier) {
        text += QStringLiteral("Ctrl+");
    }
    if (mods & Qt::AltModifier) {
        text += QStringLiteral("Alt+");
    }
    if (mods & Qt::ShiftModifier) {
        text += QStringLiteral("Shift+");
    }
    if (mods & Qt::MetaModifier) {
        text += QStringLiteral("Super+");
    }
    return text + keyText(combination.key());
}

// Ctrl+Super+Space becomes "CTRL+LOGO+space": upper-case modifiers, then the keysym name in its
// own case.
QString portalTrigger(QKeyCombination combination)
{
    const auto mods = combination.keyboardModifiers();
    QStringList parts;
    if (mods & Qt::ControlModifier) {
        parts << QStringLiteral("CTRL");
    }
    if (mods & Qt::AltModifier) {
        parts << QStringLiteral("ALT");
    }
    if (mods & Qt::ShiftModifier) {
        parts << QStringLiteral("SHIFT");
    }
    if (mods & Qt::MetaModifier) {
        parts << QStringLiteral("LOGO");
    }
    parts << keysymName(keysym(combination.key()));
    return parts.join(QLatin1Char('+'));
}

QString gnomeAccelerator(QKeyCombination combination)
{
    const auto mods = combination.keyboardModifiers();
    QString text;
    if (mods & Qt::ControlModifier) {
        text += QStringLiteral("<Control>");
    }
    if (mods & Qt::AltModifier) {
        text += QStringLiteral("<Alt>");
    }
    if (mods & Qt::ShiftModifier) {
        text += QStringLiteral("<Shift>");
    }
    if (mods & Qt::MetaModifier) {
        text += QStringLiteral("<Super>");
    }
    return text + keysymName(keysym(combination.key()));
}

// Splits the text into leading <modifier> groups and one key name. "<Primary><Alt>K" gives Control
// and Alt, then "K" is looked up without regard to case and ends as Key_K. An empty binding fails
// the pattern, and "<Shift>k" parses but fails isValid().
std::optional<QKeyCombination> fromGnomeAccelerator(const QString &accelerator)
{
    static const QRegularExpression pattern(QStringLiteral("^((?:<[A-Za-z0-9_]+>)*)([^<>]+)$"));
    const auto match = pattern.match(accelerator.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    Qt::KeyboardModifiers mods;
    static const QRegularExpression modifier(QStringLiteral("<([A-Za-z0-9_]+)>"));
    for (auto it = modifier.globalMatch(match.captured(1)); it.hasNext();) {
        const QString name = it.next().captured(1).toLower();
        if (name == QLatin1String("control") || name == QLatin1String("ctrl") ||
            name == QLatin1String("primary") || name == QLatin1String("ctl")) {
            mods |= Qt::ControlModifier;
        } else if (name == QLatin1String("alt") || name == QLatin1String("mod1")) {
            mods |= Qt::AltModifier;
        } else if (name == QLatin1String("shift") || name == QLatin1String("shft")) {
            mods |= Qt::ShiftModifier;
        } else if (name == QLatin1String("super") || name == QLatin1String("meta") ||
                   name == QLatin1String("mod4") || name == QLatin1String("hyper")) {
            // Several names fold into one Qt modifier, so "<Mod4>k" read here is written back by
            // gnomeAccelerator() as "<Super>k".
            mods |= Qt::MetaModifier;
        } else {
            // An unknown modifier rejects the whole binding; skipping it would report a different
            // shortcut from the one GNOME holds.
            return std::nullopt;
        }
    }
    const QByteArray keyName = match.captured(2).toLatin1();
    // An unknown name yields keysym 0, which keyOfKeysym() turns into Key_unknown, caught below.
    const quint32 sym = xkb_keysym_from_name(keyName.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    const Qt::Key key = keyOfKeysym(sym);
    const QKeyCombination combination(mods, key);
    if (key == Qt::Key_unknown || !isValid(combination)) {
        return std::nullopt;
    }
    return combination;
}

quint32 keysym(Qt::Key key)
{
    // Letters must come before the ASCII range that contains them, or they would give upper-case
    // keysyms. Key_K is 0x4b, ten after Key_A, so the result is 0x61 + 10 = 0x6b, "k".
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return XKB_KEY_a + (key - Qt::Key_A);
    }
    // Qt's codes of the printable ASCII keys are their code points, which are also their keysyms.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        return static_cast<quint32>(key);
    }
    if (isFunctionKey(key)) {
        // Both numberings run without gaps from F1 to F35, so the offset carries over: F5 is
        // XKB_KEY_F1 + 4.
        return XKB_KEY_F1 + (key - Qt::Key_F1);
    }
    for (const auto &[qtKey, sym] : kSpecialKeys) {
        if (qtKey == key) {
            return sym;
        }
    }
    // Zero is X's "no symbol", and isValid() relies on it to refuse keys that cannot be named.
    return 0;
}

Qt::Key keyOfKeysym(quint32 sym)
{
    // Lower-case letters are shifted to Qt's upper-case codes first, since Qt has no key codes at
    // 0x61 to 0x7a. An upper-case keysym such as 0x4b passes through the next range and also gives
    // Key_K.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) {
        return static_cast<Qt::Key>(Qt::Key_A + (sym - XKB_KEY_a));
    }
    if (sym >= XKB_KEY_space && sym <= XKB_KEY_asciitilde) {
        return static_cast<Qt::Key>(sym);
    }
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35) {
        return static_cast<Qt::Key>(Qt::Key_F1 + (sym - XKB_KEY_F1));
    }
    for (const auto &[qtKey, keySym] : kSpecialKeys) {
        if (keySym == sym) {
            return qtKey;
        }
    }
    return Qt::Key_unknown;
}

} // namespace KeyShortcut
