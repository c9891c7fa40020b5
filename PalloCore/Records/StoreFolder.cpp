/*
 * Prepares the store's folder, names the dated copies put there and clears out abandoned
 * temporaries, leaving the file work itself to PrivateFiles.
 */
#include "PalloCore/Records/StoreFolder.h"

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/StoreLog.h"

#include <QFileInfo>

namespace StoreFolder {

namespace {

// The store's own files: the records file and the copies it makes beside it ("pallo-store….json").
bool isStoreFileName(const QString &name)
{
    return name.startsWith(QLatin1String("pallo-store")) && name.endsWith(QLatin1String(".json"));
}

} // namespace

void ensure(const QString &directory)
{
    PrivateFiles::ensureDirectory(directory);
    // Looked at after the creation attempt, so a plain file standing at that path ends in an error
    // here.
    if (!QFileInfo(directory).isDir()) {
        throw StoreError(QStringLiteral("%1 is not a folder.").arg(directory));
    }
}

QString stampedPath(const QString &directory, const QString &prefix, const QDateTime &now)
{
    // Windows allows no colon in a file name, so a time such as 10:15:30 becomes 10-15-30.
    const QString stamp = Text::isoDateText(now).replace(QLatin1Char(':'), QLatin1Char('-'));
    return PrivateFiles::unusedPath(directory, prefix + stamp, QStringLiteral(".json"));
}

void removeStaleTemporaries(const QString &directory)
{
    for (const QString &name : PrivateFiles::removeUnfinishedWrites(directory, isStoreFileName)) {
        qCWarning(lcStore, "Removed %s, left by a write that never finished", qUtf8Printable(name));
    }
}

} // namespace StoreFolder
