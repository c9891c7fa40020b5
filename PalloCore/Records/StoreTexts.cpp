/*
 * Builds the store's messages by looking up fixed sentences in one translation context and then
 * filling in paths or counts. The longer card texts put a sentence on what happens next after a
 * first one that says what is wrong, which comes from the caller or from StoreError.
 */
#include "PalloCore/Records/StoreTexts.h"

#include "PalloCore/Common/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace StoreTexts {

QString newerVersionWarning()
{
    return QCoreApplication::translate(
        "PalloStore", "This data was saved by a newer version of Pallo; changes are not saved.");
}

QString migrationWarning(const QString &backupPath)
{
    // The path goes in after the lookup, since the text with its %1 is the translation key. The
    // file name alone is shown, without its folder.
    return QCoreApplication::translate("PalloStore",
                                       "Some of your older data couldn't be converted. The original file is "
                                       "kept as %1.")
        .arg(QFileInfo(backupPath).fileName());
}

QString unreadableWarning(int count)
{
    // `count` replaces %n and picks the plural form in a loaded translation: 3 gives "3 records
    // could not be read".
    return QCoreApplication::translate(
        "PalloStore", "%n records could not be read; they are kept in the file as they were.", nullptr, count);
}

QString missingAtStartText(const QString &missing)
{
    return StoreError::linkTargetMissing(missing).message() + QLatin1Char(' ') +
           QCoreApplication::translate("PalloStore", "Your records show, and can be changed, once it's back.");
}

QString unreadableTargetText(const QString &target)
{
    // Qt paths use forward slashes; on Windows the user sees backslashes.
    return QCoreApplication::translate("PalloStore", "Pallo's data file %1 can't be read: it was cut off or "
                                                     "damaged, or it isn't Pallo's data.")
        .arg(QDir::toNativeSeparators(target));
}

QString newerTargetText(const QString &target)
{
    return QCoreApplication::translate("PalloStore", "Pallo's data file %1 was saved by a newer version of Pallo.")
        .arg(QDir::toNativeSeparators(target));
}

QString unreadableAtStartText(const QString &problem)
{
    // `problem` must be a translated sentence with its own full stop, as unreadableTargetText()
    // and newerTargetText() return, because just a space is added.
    return problem + QLatin1Char(' ') +
           QCoreApplication::translate("PalloStore", "Your records show once it reads again, or choose Start afresh "
                                                           "there among the actions.");
}

QString changesKeptOrStartAfreshText(const QString &problem)
{
    return problem + QLatin1Char(' ') +
           QCoreApplication::translate("PalloStore", "Your changes are kept and saved there once Pallo can read it, "
                                                     "or choose Start afresh there among the actions.");
}

QString dataFileName() { return QCoreApplication::translate("PalloStore", "Pallo's data file"); }

} // namespace StoreTexts
