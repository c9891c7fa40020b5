#pragma once

#include <QString>

// The desktop's own places that the settings and the diagnostics open. Main thread.
namespace DesktopPlaces {

// Starts the desktop's address book program (GNOME Contacts, Evolution's contacts, KAddressBook),
// the first one installed; false when none is.
bool openAddressBook();

// Shows `path` selected in the file manager (org.freedesktop.FileManager1.ShowItems); without
// one, opens the folder holding it. Returns at once.
void showInFileManager(const QString &path);

} // namespace DesktopPlaces
