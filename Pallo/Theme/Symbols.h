#pragma once

#include <QString>

// The app's symbols: monochrome line drawings in a 24-unit square, stroked in the colour of the
// text beside them. One name table for the whole app, keyed by the symbol names the screens use
// ("chevron.left", "gift"). Pure, any thread.
namespace Symbols {

// The SVG path data of `name`, drawn with round caps and joins at a stroke of 2 units; empty for
// an unknown name (nothing is drawn).
QString path(const QString &name);

} // namespace Symbols
