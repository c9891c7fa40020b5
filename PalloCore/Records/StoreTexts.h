#pragma once

#include <QString>

// What the records store tells the user, in the store's translation context ("PalloStore").
namespace StoreTexts {

// Load warnings: a file a newer version wrote (read-only), what a first-format conversion left out
// (in `backupPath`), and records that could not be read.
QString newerVersionWarning();
QString migrationWarning(const QString &backupPath);
QString unreadableWarning(int count);

// The card shown while the records file's folder (`missing`) isn't there before it was ever read
// here. (While changes wait for it: SyncedFile::keptText().)
QString missingAtStartText(const QString &missing);
// What is wrong with a records file that is there but cannot be used: it holds no records (cut
// off, damaged anywhere in it, something else), or a newer version wrote it.
QString unreadableTargetText(const QString &target);
QString newerTargetText(const QString &target);
// The card shown while such a file stands where the link points (`problem` says what is wrong):
// before any records were read here, and while changes wait for it and the user may start afresh
// there (otherwise SyncedFile::keptText()).
QString unreadableAtStartText(const QString &problem);
QString changesKeptOrStartAfreshText(const QString &problem);
// The records file, as sentences about it name it ("Pallo's data file").
QString dataFileName();

} // namespace StoreTexts
