#pragma once

#include <QKeyCombination>
#include <QString>

#include <optional>

// A global shortcut is one key with modifiers (Ctrl, Alt, Shift, Super; Qt calls Super "Meta").
// These are its text forms: the preferences' form, the user's, the GlobalShortcuts portal's and
// GNOME's, and the X keysym of its key. Pure functions, any thread.
namespace KeyShortcut {

// Whether `combination` can serve as a global shortcut: a key the desktop can name, held with Ctrl,
// Alt or Super; a function key (F1–F35) may stand alone. A bare letter or Shift+letter would take
// that key away from typing everywhere, so it is refused.
bool isValid(QKeyCombination combination);

// The preferences' form, "Ctrl+Alt+K". Reading accepts only valid shortcuts.
QString portableText(QKeyCombination combination);
std::optional<QKeyCombination> fromPortableText(const QString &text);

// What the user reads: "Ctrl+Alt+K", "Ctrl+Super+Space".
QString displayText(QKeyCombination combination);

// The GlobalShortcuts portal's preferred trigger (XDG shortcuts form): "CTRL+ALT+k".
QString portalTrigger(QKeyCombination combination);

// GNOME's key-binding form, "<Control><Alt>k", and back; reading refuses what is not a valid
// shortcut (an empty binding is GNOME's "disabled").
QString gnomeAccelerator(QKeyCombination combination);
std::optional<QKeyCombination> fromGnomeAccelerator(const QString &accelerator);

// The X keysym of a Qt key (letters give their lower-case keysym), 0 when there is none.
quint32 keysym(Qt::Key key);
// The Qt key of an X keysym, Qt::Key_unknown when there is none.
Qt::Key keyOfKeysym(quint32 keysym);

} // namespace KeyShortcut
