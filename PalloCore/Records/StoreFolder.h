#pragma once

#include <QDateTime>
#include <QString>

// The records store's folder and the files it makes there and beside the records file. Blocking
// file work: call it on the store's worker.
namespace StoreFolder {

// Creates the folder (PrivateFiles::ensureDirectory); a file in its place is an error, never
// replaced. Throws StoreError.
void ensure(const QString &directory);

// "<prefix><UTC time>.json" in `directory`, numbered when taken: two copies made in the same
// second must not share a name, or the second would replace the first.
QString stampedPath(const QString &directory, const QString &prefix, const QDateTime &now);

// Removes from the data folder the temporaries of the store's own files ("pallo-store….json")
// whose writer was killed before renaming them: full-size copies nobody will ever read. Only the
// folder's owner may remove them (another process's write may be under way). (Those beside a
// records file a link leads to: SyncedFile::removeUnfinishedWrites().)
void removeStaleTemporaries(const QString &directory);

} // namespace StoreFolder
