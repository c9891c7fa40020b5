#pragma once

#include <QList>
#include <QString>

// The app's symbols: the screens name a symbol ("chevron.left", "person.2") and it is drawn from the
// desktop's symbolic icon theme by its freedesktop icon name, recoloured to the text beside it.
// Adwaita is the fallback theme (and the one tests pin). One table for the whole app. Pure, any
// thread.
namespace Symbols {

// The symbolic icon name ("go-previous-symbolic") of the symbol `name`; empty for an unknown name
// (nothing is drawn).
QString iconName(const QString &name);

// Every symbol name of the table.
QList<QString> names();

// Makes Adwaita the icon theme to fall back on when the desktop's theme lacks an icon. Main thread;
// idempotent.
void ensureFallbackTheme();

} // namespace Symbols
