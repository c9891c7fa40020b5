#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <optional>

typedef struct _GSettings GSettings;

// A GNOME custom keyboard shortcut (GNOME Settings › Keyboard › Custom Shortcuts) that runs one
// command, found by that command. GNOME runs the command itself, so a press never reaches this
// object; it only reads, creates and edits the entry. Main thread; the GSettings objects and their
// change signals live on GLib's main context.
class GnomeCustomShortcut : public QObject {
    Q_OBJECT
public:
    // Whether GNOME's media-keys schemas are installed (a GNOME desktop).
    static bool isAvailable();

    // Looks for an existing entry running `command`. Requires isAvailable().
    explicit GnomeCustomShortcut(QString command, QObject *parent = nullptr);
    ~GnomeCustomShortcut() override;

    bool exists() const { return m_entry != nullptr; }
    // The entry's binding; std::nullopt when there is no entry, it is disabled, or GNOME holds a
    // binding Pallo cannot read.
    std::optional<QKeyCombination> binding() const;
    // The binding as GNOME stores it ("<Control><Alt>k"); empty without an entry.
    QString bindingText() const;

    // Creates the entry (or updates the one that exists) with `name` and `shortcut`.
    void create(const QString &name, std::optional<QKeyCombination> shortcut);
    // Changes the binding of the existing entry; std::nullopt disables it.
    void setBinding(std::optional<QKeyCombination> shortcut);

Q_SIGNALS:
    // The binding changed, or the entry appeared or disappeared (the user edited GNOME's settings).
    void changed();

private:
    void find();
    void watchEntry();
    void dropEntry();
    static void onEntryChanged(GSettings *settings, const char *key, void *self);
    static void onListChanged(GSettings *settings, const char *key, void *self);

    QString m_command;
    GSettings *m_mediaKeys = nullptr;
    GSettings *m_entry = nullptr;
    QString m_entryPath;
};
