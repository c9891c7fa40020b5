/*
 * Finds, creates and edits the GNOME custom keybinding that runs one given command, through
 * GSettings. One settings object holds the list of entry paths and a second, present while a match
 * exists, holds the matching entry. The constructor and each change of the list search again by
 * command, while edits of the entry itself are passed on as they come. GLib callbacks carry a raw
 * pointer to the object, so handlers are disconnected before a settings object is released.
 */
#include "PalloPlatform/Hotkey/GnomeCustomShortcut.h"

#include "PalloPlatform/Hotkey/KeyShortcut.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <gio/gio.h>

namespace {
constexpr const char *kMediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
// A relocatable schema: it has no path of its own, so each entry is opened with
// g_settings_new_with_path.
constexpr const char *kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char *kEntryBase = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr const char *kListKey = "custom-keybindings";

QStringList readList(GSettings *settings)
{
    QStringList list;
    gchar **values = g_settings_get_strv(settings, kListKey);
    for (gchar **value = values; value && *value; ++value) {
        list << QString::fromUtf8(*value);
    }
    g_strfreev(values);
    return list;
}

QString readString(GSettings *settings, const char *key)
{
    gchar *value = g_settings_get_string(settings, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// g_settings_new aborts the process when a schema is missing, so this lookup has to come first.
// TRUE also searches the parent schema sources.
bool hasSchema(const char *id)
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source) {
        return false;
    }
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) {
        return false;
    }
    g_settings_schema_unref(schema);
    return true;
}
} // namespace

bool GnomeCustomShortcut::isAvailable() { return hasSchema(kMediaKeysSchema) && hasSchema(kEntrySchema); }

// Connects before find() reads the list, because GSettings reports changes of a key only if it was
// read while a handler was connected.
GnomeCustomShortcut::GnomeCustomShortcut(QString command, QObject *parent)
    : QObject(parent), m_command(std::move(command)), m_mediaKeys(g_settings_new(kMediaKeysSchema))
{
    g_signal_connect(m_mediaKeys, "changed::custom-keybindings",
                     G_CALLBACK(&GnomeCustomShortcut::onListChanged), this);
    find();
}

GnomeCustomShortcut::~GnomeCustomShortcut()
{
    dropEntry();
    g_signal_handlers_disconnect_by_data(m_mediaKeys, this);
    g_object_unref(m_mediaKeys);
}

// Takes the first listed entry whose command equals m_command exactly. The matching GSettings
// reference passes to m_entry; the others are released at once. Without a match, m_entry stays
// null and the path empty.
void GnomeCustomShortcut::find()
{
    dropEntry();
    for (const QString &path : readList(m_mediaKeys)) {
        const QByteArray rawPath = path.toUtf8();
        GSettings *entry = g_settings_new_with_path(kEntrySchema, rawPath.constData());
        if (readString(entry, "command") == m_command) {
            m_entry = entry;
            m_entryPath = path;
            watchEntry();
            return;
        }
        g_object_unref(entry);
    }
}

void GnomeCustomShortcut::watchEntry()
{
    g_signal_connect(m_entry, "changed", G_CALLBACK(&GnomeCustomShortcut::onEntryChanged), this);
    // Some backends announce changes only of keys that were read.
    g_free(g_settings_get_string(m_entry, "binding"));
}

void GnomeCustomShortcut::dropEntry()
{
    if (m_entry) {
        g_signal_handlers_disconnect_by_data(m_entry, this);
        g_object_unref(m_entry);
        m_entry = nullptr;
        m_entryPath.clear();
    }
}

std::optional<QKeyCombination> GnomeCustomShortcut::binding() const
{
    return m_entry ? KeyShortcut::fromGnomeAccelerator(bindingText()) : std::nullopt;
}

QString GnomeCustomShortcut::bindingText() const
{
    return m_entry ? readString(m_entry, "binding") : QString();
}

// A new entry gets the lowest free number: with custom0 and custom2 listed, n stops at 1 and the
// path ends in "custom1/".
void GnomeCustomShortcut::create(const QString &name, std::optional<QKeyCombination> shortcut)
{
    if (!m_entry) {
        const QStringList list = readList(m_mediaKeys);
        QString path;
        for (int n = 0;; ++n) {
            path = QStringLiteral("%1custom%2/").arg(QLatin1String(kEntryBase)).arg(n);
            if (!list.contains(path)) {
                break;
            }
        }
        const QByteArray rawPath = path.toUtf8();
        m_entry = g_settings_new_with_path(kEntrySchema, rawPath.constData());
        m_entryPath = path;
        // The command is written before the path joins the list, so a search set off by the list
        // change can already recognise the entry.
        g_settings_set_string(m_entry, "command", m_command.toUtf8().constData());
        watchEntry();
        QByteArrayList rawList;
        for (const QString &item : list) {
            rawList << item.toUtf8();
        }
        rawList << rawPath;
        // These pointers borrow the bytes held in rawList, which must stay alive and unmodified
        // until the call below. The final null ends the array for GLib.
        QList<const char *> pointers;
        for (const QByteArray &item : std::as_const(rawList)) {
            pointers << item.constData();
        }
        pointers << nullptr;
        g_settings_set_strv(m_mediaKeys, kListKey, pointers.constData());
    }
    g_settings_set_string(m_entry, "name", name.toUtf8().constData());
    setBinding(shortcut);
}

void GnomeCustomShortcut::setBinding(std::optional<QKeyCombination> shortcut)
{
    if (!m_entry) {
        return;
    }
    // An empty QByteArray still yields a valid "" pointer, so clearing writes an empty binding,
    // which disables the shortcut and keeps the entry.
    const QByteArray text = shortcut ? KeyShortcut::gnomeAccelerator(*shortcut).toUtf8() : QByteArray();
    g_settings_set_string(m_entry, "binding", text.constData());
}

// GLib callbacks: they only queue the work, so nothing of Qt's runs (or throws) inside C code.
void GnomeCustomShortcut::onEntryChanged(GSettings *, const char *, void *self)
{
    QMetaObject::invokeMethod(static_cast<GnomeCustomShortcut *>(self), &GnomeCustomShortcut::changed,
                              Qt::QueuedConnection);
}

void GnomeCustomShortcut::onListChanged(GSettings *, const char *, void *self)
{
    QPointer<GnomeCustomShortcut> target(static_cast<GnomeCustomShortcut *>(self));
    QMetaObject::invokeMethod(
        target,
        [target] {
            if (!target) {
                return;
            }
            // Copied first because find() clears the path through dropEntry(). If another
            // program's entry joins the list, ours is found again at the same path and nothing is
            // announced; the same holds for the list write in create().
            const QString before = target->m_entryPath;
            target->find();
            if (target->m_entryPath != before) {
                Q_EMIT target->changed();
            }
        },
        Qt::QueuedConnection);
}
