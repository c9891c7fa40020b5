/*
 * Translates symbol names into freedesktop icon names and sets up Qt's icon lookup so that those
 * names can be found. Both name lookups read one constant hash, built on first use and unchanged
 * afterwards. The setup keeps no state of its own: it changes QIcon's application-wide search
 * paths and theme names, writing only what differs, so a repeated call with nothing changed in
 * between has no effect.
 */
#include "Pallo/Theme/Symbols.h"

#include <QHash>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

namespace Symbols {

namespace {

// Keys have to be unique, since a hash keeps one value per key. Values may repeat: "calendar" and
// "gift" share an icon, so an icon name can't be turned back into one symbol name.
const QHash<QString, QString> &table()
{
    // Symbol name → freedesktop symbolic icon name (all of them present in Adwaita).
    static const QHash<QString, QString> names{
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("bolt"), QStringLiteral("system-run-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("pan-end-symbolic")},
        {QStringLiteral("circle"), QStringLiteral("radio-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("cloud"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("cloud.slash"), QStringLiteral("network-offline-symbolic")},
        {QStringLiteral("eraser"), QStringLiteral("edit-clear-all-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("envelope.badge"), QStringLiteral("mail-message-new-symbolic")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        // No theme has a gift; a birthday is a date.
        {QStringLiteral("gift"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("link.badge.plus"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("location"), QStringLiteral("find-location-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("message"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove-symbolic")},
        {QStringLiteral("note.text"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("person"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("person.2"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("person.badge.plus"), QStringLiteral("contact-new-symbolic")},
        {QStringLiteral("phone"), QStringLiteral("call-start-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        // The usual AI glyph (three stars).
        {QStringLiteral("sparkles"), QStringLiteral("star-new-symbolic")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("star"), QStringLiteral("non-starred-symbolic")},
        {QStringLiteral("star.fill"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("star.slash"), QStringLiteral("semi-starred-symbolic")},
        {QStringLiteral("stethoscope"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("tag"), QStringLiteral("bookmark-new-symbolic")},
        {QStringLiteral("text.badge.plus"), QStringLiteral("document-new-symbolic")},
        {QStringLiteral("text.bubble"), QStringLiteral("mail-message-new-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close-symbolic")},
    };
    return names;
}

} // namespace

// The match is exact, case and dots included: "star.fill" gives "starred-symbolic", while
// "Star.fill" gives a null string. An unknown name adds nothing to the table.
QString iconName(const QString &name) { return table().value(name); }

// The order is that of the hash, which is arbitrary and may differ between runs; sort the list
// where order matters.
QList<QString> names() { return table().keys(); }

// Settles three things in turn: where themes are searched, which theme fills gaps, and which one
// is current. A theme name other than "hicolor" is kept, with Adwaita behind it for icons it
// lacks; an empty name or "hicolor" makes Adwaita both current theme and fallback.
void ensureFallbackTheme()
{
    static const QString adwaita = QStringLiteral("Adwaita");
    // Without a platform theme Qt looks for icons in its resources alone: add the desktop's icon
    // folders ($XDG_DATA_HOME/icons, $XDG_DATA_DIRS/icons).
    QStringList paths = QIcon::themeSearchPaths();
    // LocateDirectory is needed because the default option matches files only. Just the folders
    // that exist come back, the user's own first; with none, the search paths stay as they were.
    const QStringList desktop =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    bool added = false;
    for (const QString &folder : desktop) {
        // Folders go at the end, so the paths already set, Qt's resources among them, keep their
        // precedence. As the growing list is the one checked, a folder located twice is still
        // added once.
        if (!paths.contains(folder)) {
            paths << folder;
            added = true;
        }
    }
    // The setter replaces the whole list, which is why it gets the old paths together with the new
    // ones.
    if (added) {
        QIcon::setThemeSearchPaths(paths);
    }
    if (QIcon::fallbackThemeName() != adwaita) {
        QIcon::setFallbackThemeName(adwaita);
    }
    // Without a desktop theme (no platform theme, as under the offscreen platform) Qt names
    // "hicolor", which has no symbolic icons.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(adwaita);
    }
}

} // namespace Symbols
