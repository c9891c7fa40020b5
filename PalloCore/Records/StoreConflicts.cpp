/*
 * Names and encodes conflict files, words the messages about them, and works out which ones the
 * user has yet to hear of. That last step compares the files in one folder with a list of names
 * kept in another, then brings the list up to date. A list that cannot be read or saved is logged
 * and not thrown, so a notice may be repeated.
 */
#include "PalloCore/Records/StoreConflicts.h"

#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreFolder.h"
#include "PalloCore/Records/StoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace StoreConflicts {

QString newPath(const QString &folder, const QDateTime &now)
{
    // unannounced() finds the files by this same prefix, so the two must change together.
    return StoreFolder::stampedPath(folder, QStringLiteral("pallo-store.conflict-"), now);
}

QByteArray encode(const RecordCodec::RecordMap &records)
{
    return StoreFile::encode(records, StoreFile::Style::prettySorted);
}

QString mergedText(int taken, int conflicts, const QString &conflictPath)
{
    // With both counts zero the result is empty; `conflictPath` is used only when there are
    // conflicts.
    QStringList parts;
    if (taken > 0) {
        parts.append(QCoreApplication::translate(
            "PalloStore", "Pallo's data file was changed elsewhere: %n records from it were merged with yours.",
            nullptr, taken));
    }
    if (conflicts > 0) {
        parts.append(QCoreApplication::translate("PalloStore",
                                                 "%n records were changed both here and elsewhere: yours are kept, "
                                                 "and the other copies are in %1.",
                                                 nullptr, conflicts)
                         .arg(QFileInfo(conflictPath).fileName()));
    }
    return parts.join(QLatin1Char(' '));
}

QStringList unannounced(const QString &folder, const QString &directory, const QStringList &announcedHere)
{
    const QString seenPath = QDir(directory).filePath(QStringLiteral("pallo-store.conflicts-announced.json"));
    // The list's own file has an "s" where this pattern wants a dash, so it is not taken for a
    // conflict file even in the same folder.
    const QStringList present =
        QDir(folder).entryList({QStringLiteral("pallo-store.conflict-*.json")}, QDir::Files, QDir::Name);
    QStringList seen;
    if (QFileInfo::exists(seenPath)) {
        try {
            seen = JsonCodec::requireStringList(JsonCodec::parse(PrivateFiles::readRegularFile(
                seenPath, qint64(4) * 1024 * 1024, StoreError(QStringLiteral("%1 is too large.").arg(seenPath)))));
        } catch (const UserFacingError &error) {
            qCWarning(lcStore, "Could not read %s (%s); its conflict files are told of again",
                      qUtf8Printable(seenPath), qUtf8Printable(error.message()));
        }
    }
    QStringList here;
    for (const QString &path : announcedHere) {
        here.append(QFileInfo(path).fileName());
    }
    // With a, b and c present, a seen and b announced here, only c is fresh, and the saved list
    // becomes a, b, c.
    QStringList fresh;
    for (const QString &name : present) {
        if (!seen.contains(name) && !here.contains(name)) {
            fresh.append(name);
        }
    }
    // Names of files now gone drop out too. Both sides are sorted by name, so an unchanged folder
    // causes no write.
    if (present != seen) {
        try {
            PrivateFiles::write(seenPath, JsonCodec::dump(JsonCodec::stringList(present)));
        } catch (const StoreError &error) {
            qCWarning(lcStore, "Could not remember the conflict files told of: %s", qUtf8Printable(error.message()));
        }
    }
    return fresh;
}

QString foundText(const QStringList &names)
{
    return QCoreApplication::translate("PalloStore",
                                       "Records changed both here and on another computer were kept aside in %1.",
                                       nullptr, int(names.size()))
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace StoreConflicts
