#pragma once

#include <QString>

// Starting Pallo at login: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/com.corvane.Pallo.desktop. Synchronous file work on the caller's
// thread (one small file).
class LoginItem {
public:
    enum class Status {
        notRegistered, // no entry, or one the user turned off (Hidden=true, X-GNOME-Autostart-enabled=false)
        enabled
    };

    static QString defaultEntryPath();

    // `exec` is the entry's Exec= value (LaunchCommand::desktopExec).
    LoginItem(QString entryPath, QString exec);
    // The default entry path, running this executable.
    LoginItem();

    QString entryPath() const { return m_entryPath; }
    Status status() const;

    // True writes the entry (replacing one the user turned off); false removes it. Throws
    // PlatformError with what the system reported; nothing is retried.
    void setEnabled(bool enabled) const;

private:
    QString m_entryPath;
    QString m_exec;
};
