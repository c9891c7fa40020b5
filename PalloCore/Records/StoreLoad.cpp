#include "PalloCore/Records/StoreLoad.h"

#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/LegacyMigration.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreConflicts.h"
#include "PalloCore/Records/StoreFolder.h"
#include "PalloCore/Records/StoreLog.h"
#include "PalloCore/Records/StoreTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace StoreLoad {

Outcome fromDisk(const SyncedFile &records, const QDateTime &now, bool readOnly, const FileWriter &atomicWrite)
{
    Outcome outcome;
    const QString path = records.path();
    const QString directory = QFileInfo(path).absolutePath();
    StoreFolder::ensure(directory);
    if (!readOnly) {
        StoreFolder::removeStaleTemporaries(directory);
        records.removeUnfinishedWrites();
    }
    // A link whose target isn't there (a folder not mounted yet), or leads to something that holds
    // no records (cut off by a sync under way, something else): nothing to read, and nothing is
    // written there; it is read once it is back. A newer version's file is read, and never written.
    if (const SyncedFile::Look look = records.look();
        look.isAway() && !(look.standing == SyncedFile::Standing::targetUnusable && look.verdict == SyncedFile::Verdict::newer)) {
        outcome.missing = look.missing;
        outcome.watchFolder = look.watchFolder;
        outcome.problem = look.problem;
        outcome.verdict = look.verdict;
        return outcome;
    }
    // Through a link, the file it leads to.
    const QString written = QFileInfo(path).isSymLink() ? QFileInfo(path).canonicalFilePath() : path;
    outcome.written = written;
    if (!QFileInfo::exists(path)) {
        return outcome;
    }
    // Taken before reading: a change after it shows as a changed stamp at the next save.
    outcome.stamp = PrivateFiles::stamp(path);
    // A file the user made read-only is kept as it is: nothing written over it, nothing converted.
    outcome.fileReadOnly = PrivateFiles::isReadOnlyFile(written);
    readOnly = readOnly || outcome.fileReadOnly;
    // Only a regular file: a FIFO in its place would block the load for good.
    QFile file;
    PrivateFiles::openRegularFile(file, path);
    const QByteArray bytes = StoreFile::read(file);
    if (file.error() != QFileDevice::NoError) {
        throw StoreError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
    file.close();

    QString decodeFailure;
    try {
        StoreFile::Contents contents = StoreFile::decodeContents(bytes);
        outcome.records = std::move(contents.records);
        outcome.unreadable = std::move(contents.unreadable);
        outcome.schema = contents.schema;
        outcome.lineage = std::move(contents.lineage);
        outcome.fileSize = bytes.size();
        if (!readOnly) {
            outcome.conflicts = StoreConflicts::unannounced(QFileInfo(written).absolutePath(), directory, {});
        }
        return outcome;
    } catch (const DecodeError &error) {
        // Not the current format: the first format, or damaged.
        decodeFailure = error.message();
    }

    if (LegacyMigration::looksLikeLegacy(bytes)) {
        LegacyMigration::Report report;
        if (readOnly) {
            // Another process owns the folder and migrates the file; show its content meanwhile.
            outcome.records = LegacyMigration::migrate(bytes, now, &report);
            return outcome;
        }
        // Never over an earlier backup: a second migration (a first-format file put back) keeps both.
        const QString backupPath = PrivateFiles::unusedPath(
            directory, QString::fromLatin1(PalloStore::legacyBackupBase), QStringLiteral(".json"));
        try {
            atomicWrite(backupPath, bytes);
        } catch (const StoreError &error) {
            qCCritical(lcStore,
                       "Failed to back up legacy store to %s before migrating (%s); leaving %s untouched and "
                       "not migrating",
                       qUtf8Printable(backupPath), qUtf8Printable(error.message()), qUtf8Printable(path));
            throw PalloError::storeCorrupt();
        }
        outcome.records = LegacyMigration::migrate(bytes, now, &report);
        outcome.migrated = true;
        if (report.skipped > 0) {
            qCCritical(lcStore,
                       "Skipped %s entries without a contact id while migrating %s; they are kept in %s",
                       qUtf8Printable(QString::number(report.skipped)), qUtf8Printable(path),
                       qUtf8Printable(backupPath));
        }
        for (const QString &dropped : std::as_const(report.dropped)) {
            qCCritical(lcStore,
                       "Left out a value of the wrong type while migrating %s (%s); it is kept in %s",
                       qUtf8Printable(path), qUtf8Printable(dropped), qUtf8Printable(backupPath));
        }
        outcome.migrationLeftSomething = report.skipped > 0 || !report.dropped.isEmpty();
        outcome.copyPath = backupPath;
        try {
            outcome.stamp = atomicWrite(path, StoreFile::encode(outcome.records, StoreFile::Style::compact));
            outcome.migrationWritten = true;
        } catch (...) {
            outcome.migrationWriteError = std::current_exception();
        }
        return outcome;
    }

    // Damaged (a bad block, a bad copy, a hand edit), wherever in the file, or not records at all:
    // never written over, nor copied away from where it stands. Nothing is shown and nothing
    // written until it reads (it is read again when it changes), or the user starts afresh.
    const QString unreadable = QFileInfo(written).absoluteFilePath();
    qCCritical(lcStore, "Could not read %s (%s); the records are read-only until it reads",
               qUtf8Printable(unreadable), qUtf8Printable(decodeFailure));
    outcome.missing = unreadable;
    outcome.watchFolder = QFileInfo(unreadable).absolutePath();
    outcome.problem = StoreTexts::unreadableTargetText(unreadable);
    outcome.records.clear();
    return outcome;
}

} // namespace StoreLoad
