#pragma once

#include <QDebug>
#include <QString>
#include <Qt>

class LatinKeymap;
class QKeyEvent;

// Whether a key handler consumed a key (no later handler and no item of the window sees it) or
// lets the next handler have it.
enum class KeyResult { handled, pass };

// One key press of the panel as the screens see it: a plain value, equal when every field is.
//
// Ctrl stands for Command: a screen's "Command-M" is `isCommand(Qt::Key_M)`. Commands compare the
// Latin key, so Ctrl+M works whatever layout is active; typing compares `text`.
struct KeyEvent {
    // The key as the active layout names it (letters upper-case, as Qt names them). Keypad Enter
    // is Return: the two are one key.
    Qt::Key key = Qt::Key_unknown;
    // The same physical key in the first Latin layout: `key` itself for keys that are Latin
    // already (Latin-1 characters) and for keys that type nothing (Escape, arrows, Return, F1…);
    // for a key of another script, the Latin key in the same place (Cyrillic "ь" gives Key_M).
    Qt::Key latinKey = Qt::Key_unknown;
    // What the key types, without control characters: empty for Escape, Return, Tab, arrows and
    // for the control codes Ctrl chords produce.
    QString text;
    // Shift, Ctrl, Alt and Meta (Super) only; the keypad and layout-group flags are dropped.
    Qt::KeyboardModifiers modifiers;
    // A repeat of a held key; routed like the first press.
    bool isAutoRepeat = false;

    static constexpr Qt::KeyboardModifiers relevantModifiers =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

    // The event of a press, its Latin key looked up in `keymap` by the native scan code (the
    // standard keymap when none is given, built on first need). Main thread.
    static KeyEvent fromQKeyEvent(const QKeyEvent &event, const LatinKeymap *keymap = nullptr);
    // A press of `key` in a Latin layout (its Latin key is itself), for screens' tests.
    static KeyEvent ofKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {},
                          bool isAutoRepeat = false);

    // Keys that only modify others (Shift, Ctrl, Alt, Super, AltGr, the locks): never routed.
    static bool isModifierKey(int key);
    // Return for keypad Enter; any other key unchanged.
    static Qt::Key normalizedKey(int key);

    // Ctrl is held (other modifiers are not looked at).
    bool hasCommand() const { return modifiers.testFlag(Qt::ControlModifier); }
    // Ctrl with exactly `others` besides it, on the Latin key `latin`.
    bool isCommand(Qt::Key latin, Qt::KeyboardModifiers others = {}) const
    {
        return latinKey == latin && modifiers == (others | Qt::ControlModifier);
    }
    // The Latin key `latin` with exactly `exactModifiers` held.
    bool matches(Qt::Key latin, Qt::KeyboardModifiers exactModifiers = {}) const
    {
        return latinKey == latin && modifiers == exactModifiers;
    }

    friend bool operator==(const KeyEvent &, const KeyEvent &) = default;
};

QDebug operator<<(QDebug debug, const KeyEvent &event);
QDebug operator<<(QDebug debug, KeyResult result);
