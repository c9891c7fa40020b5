#pragma once

#include <QString>
#include <QStringList>

// How the desktop starts this program again: `pallo` when the `pallo` found on PATH is this very
// executable, else this executable's absolute path. Quoted for the two places that run it.
namespace LaunchCommand {

// `program` for the given executable path: "pallo" when `pathLookup` (the `pallo` on PATH, empty
// when none) is the same file, else `executable` itself.
QString program(const QString &executable, const QString &pathLookup);
// program() for the running process.
QString currentProgram();

// An Exec= value of a desktop entry running `program` with `arguments`, quoted and escaped by the
// Desktop Entry rules (reserved characters in double quotes, "%" doubled, backslashes escaped for
// the string value). Empty when an argument holds a control character, which no Exec can carry.
QString desktopExec(const QString &program, const QStringList &arguments);

// A command line for GNOME's custom shortcuts (parsed like a shell's words, without a shell).
QString shellCommand(const QString &program, const QStringList &arguments);

} // namespace LaunchCommand
