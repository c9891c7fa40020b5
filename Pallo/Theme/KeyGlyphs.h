#pragma once

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringView>

// Shortcut texts as Linux names its keys: "Ctrl+", "Alt+", "Shift+", "Enter". Command and
// Control are both the Ctrl key here, so a chord naming both names Ctrl once. A modifier with no
// key after it (end of text or a space follows) drops its "+". Pure functions, any thread.
namespace KeyGlyphs {

// The modifier marks of a stored shortcut description and their labels, exactly four entries:
// "^" Control and "@" Command → "Ctrl+", "~" Option → "Alt+", "$" Shift → "Shift+".
const QHash<QChar, QString> &table();

// `shortcut` with every mark of table() replaced by its label; every other character is kept in
// place ("^@k" → "Ctrl+k", "~$x" → "Alt+Shift+x").
QString render(QStringView shortcut);

// The key symbols of key caps and of texts that name keys, as Linux labels, one name per key:
// "⌘" and "⌃" → "Ctrl+", "⌥" → "Alt+", "⇧" → "Shift+", "↩" and "↵" → "Enter", "⌫" →
// "Backspace", "⌦" → "Delete", "⎋" and the word "ESC" → "Esc", "⇥" → "Tab", "␣" → "Space";
// everything else unchanged ("⌘↩" → "Ctrl+Enter", "Press ⌘M." → "Press Ctrl+M.", "↑↓" stays).
QString keyLabel(QStringView text);

} // namespace KeyGlyphs
