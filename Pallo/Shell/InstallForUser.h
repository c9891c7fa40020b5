#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SettingsStore;

// "Install for this user": when `pallo` runs from outside an installed prefix (a build or a
// download folder), offer once per launch to copy it — the executable, its modules, the desktop
// entry and the icon — into the user's folders (~/.local/bin, ~/.local/lib/pallo, and
// $XDG_DATA_HOME), then start the installed copy and end this one. Never offered for a packaged or
// otherwise installed copy. Runs at launch on the main thread, before the panel exists.
namespace InstallForUser {

// Where one copy of Pallo lies.
struct Layout {
    QString executable;   // …/bin/pallo
    QString guiModule;    // the GUI module, at the same place relative to the executable in every prefix
    QString desktopEntry; // …/applications/com.corvane.Pallo.desktop
    QString icon;         // …/icons/hicolor/scalable/apps/com.corvane.Pallo.svg
    QString launchModule; // the launch module, beside the GUI module
    QString addressBookModule; // the address-book module, beside the GUI module
};

// The names of the launch and address-book modules, in the GUI module's folder.
inline constexpr const char *launchModuleName = "pallo-launch.so";
inline constexpr const char *addressBookModuleName = "pallo-address-book.so";
// The module `name` of the copy whose GUI module is `guiModule`.
QString moduleBeside(const QString &guiModule, const char *name);

// The user's copy: under `home`/.local for the programs and `dataHome` for the entry and icon.
// `guiModuleRelative` is the module's path relative to the executable's folder.
Layout userLayout(const QString &home, const QString &dataHome, const QString &guiModuleRelative);
// userLayout() of this user's $HOME and $XDG_DATA_HOME (default ~/.local/share).
Layout currentUserLayout();

// Whether the executable at `executable` belongs to an installed prefix: a system or package
// location (/usr, /opt, /app, /snap, /nix), or a prefix holding Pallo's desktop entry beside its
// bin folder (any `cmake --install`, and the user's copy itself).
bool isInstalled(const QString &executable);

// The version an installed copy's desktop entry names (X-Pallo-Version); none without one.
std::optional<QString> installedVersion(const Layout &layout);

// The desktop entry of the copy at `layout` of `version`: absolute Exec lines, quoted.
QString desktopEntry(const Layout &layout, const QString &version);

// Copies the running copy into `target`, each file written beside its place and renamed over it,
// so a copy already there is replaced whole or not at all. False with `error` set on failure.
bool install(const Layout &running, const QByteArray &icon, const Layout &target, const QString &version,
             QString *error);

// The command that starts `executable` once the process `pid` has ended: /bin/sh with a fixed
// script; the path and the pid reach it as arguments ($0, $1), never as script text.
QStringList relaunchArguments(const QString &executable, qint64 pid);

struct Alert {
    enum class Style { informational, warning };
    Style style = Style::informational;
    QString title;
    QString text;
    QStringList buttons;   // the first first; the second (when present) answers Escape
    QString suppression;   // the checkbox's title; none shown when empty
    bool operator==(const Alert &) const = default;
};
struct Answer {
    int button = 1;         // index into Alert::buttons; Escape answers 1
    bool suppressed = false; // the checkbox was ticked
};

// What the offer needs of the desktop; tests give their own.
struct Context {
    Layout running;
    Layout target;
    QString version;  // this copy's
    QByteArray icon;  // the icon file's contents
    std::function<Answer(const Alert &)> ask;
    // Starts the installed copy after this process has ended; false with `error` when it could not.
    std::function<bool(const QString &executable, QString *error)> relaunch;
    // Shows a file in the file manager.
    std::function<void(const QString &path)> reveal;
};

// The desktop's Context for this process.
Context currentContext();

// Runs the offer; true when another copy takes over and this launch must end.
bool offerIfNeeded(SettingsStore &settings, const Context &context);

} // namespace InstallForUser
