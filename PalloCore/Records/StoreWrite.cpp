#include "PalloCore/Records/StoreWrite.h"

#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Records/StoreConflicts.h"
#include "PalloCore/Records/StoreFolder.h"
#include "PalloCore/Records/StoreLog.h"
#include "PalloCore/Records/StoreMerge.h"
#include "PalloCore/Records/StoreTexts.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace StoreWrite {

namespace {

// Merges another writer's `contents` into `ours` on what they were made from (`base`). The other
// side's copies of records changed on both sides go to a new conflict file in `beside` (the
// records file's folder), named in `conflictPath`; the records of theirs that could not be read,
// where the merge holds none, join `theirUnreadable`.
StoreMerge::Outcome mergeContents(const StoreFile::Contents &contents, const Records &base,
                                  const Records &ours, const QString &beside, const QDateTime &now,
                                  const std::function<void(const QString &, const QByteArray &)> &write,
                                  StoreFile::UnreadableRecords &theirUnreadable, QString &conflictPath)
{
    // Where neither side's state before is known, the record changed later stands in a clash.
    StoreMerge::Outcome merge =
        StoreMerge::merge(base, ours, contents.records, StoreMerge::Clash::laterStands);
    if (!merge.conflicts.isEmpty()) {
        conflictPath = StoreConflicts::newPath(beside, now);
        write(conflictPath, StoreConflicts::encode(merge.conflicts));
    }
    for (auto it = contents.unreadable.cbegin(); it != contents.unreadable.cend(); ++it) {
        if (!merge.records.contains(it.key())) {
            theirUnreadable.insert(it.key(), *it);
        }
    }
    return merge;
}

// Merges a sync program's conflict copy of the records file (`bytes`) into `outcome.written`, as
// another writer's file. Returns how many records it brought, and how many of its records that
// could not be read have a readable one here (kept in the copy alone, which then stays). Throws
// DecodeError, or StoreError for a newer version's copy: it is left where it stands.
SyncedFile::CopyMerged mergeCopy(const QByteArray &bytes, const QString &beside, const QDateTime &now,
                                 const std::function<void(const QString &, const QByteArray &)> &write,
                                 Outcome &outcome)
{
    const StoreFile::Contents contents = StoreFile::decodeContents(bytes);
    if (contents.schema > StoreFile::currentSchema) {
        throw StoreError(QStringLiteral("it was written by a newer version"));
    }
    // Merged on no common state: nothing the copy lacks, a record or an entry, counts as removed by
    // it (a sync program sets aside the version that lost, which may well be older than what it
    // lacks); its entries join ours, and where a value or an entry's text differs, the record
    // changed later stands (ours when the copy's is not later) and the other goes to a conflict
    // file.
    const qsizetype unreadableBefore = outcome.theirUnreadable.size();
    QString conflictPath;
    StoreMerge::Outcome merge =
        mergeContents(contents, {}, outcome.written, beside, now, write, outcome.theirUnreadable, conflictPath);
    if (!conflictPath.isEmpty()) {
        outcome.copyConflicts += int(merge.conflicts.size());
        outcome.copyConflictPaths.append(conflictPath);
    }
    int unread = 0;
    for (auto it = contents.unreadable.cbegin(); it != contents.unreadable.cend(); ++it) {
        if (merge.records.contains(it.key())) {
            ++unread;
        }
    }
    outcome.written = std::move(merge.records);
    return {
        int(merge.taken.size() + merge.conflicts.size() + outcome.theirUnreadable.size() - unreadableBefore),
        unread};
}

// Reads the records file another writer changed and merges it with `ours` (StoreMerge) on what
// that file was made from (`history`), the other side's copies of records changed on both sides
// going to a conflict file beside it. A file that cannot be read as records throws
// StoreError::linkTargetUnusable() (the changes are kept, the file never written over). Fills
// `outcome` and `read`; returns the records to write.
Records mergeWithFile(const QString &path, const StoreLineage &history,
                                  const Records &ours, const QDateTime &now,
                                  const std::function<void(const QString &, const QByteArray &)> &write,
                                  const StoreFile::UnreadableRecords &unreadable, Outcome &outcome,
                                  std::optional<StoreFile::Contents> &read)
{
    const QByteArray theirs = PrivateFiles::readRegularFile(path, std::numeric_limits<qint32>::max(),
                                                            StoreError(QStringLiteral("%1 is too large.").arg(path)));
    const QString beside = QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
    outcome.merged = true;
    StoreFile::Contents contents;
    try {
        contents = StoreFile::decodeContents(theirs);
    } catch (const DecodeError &error) {
        // Damaged or not records, wherever the fault lies: never written over. The changes wait
        // here until it reads, or the user starts afresh.
        const QString file = QFileInfo(path).canonicalFilePath();
        qCCritical(lcStore, "%s was changed by another writer and can't be read (%s); not written over",
                   qUtf8Printable(file), qUtf8Printable(error.message()));
        throw StoreError::linkTargetUnusable(file, StoreTexts::unreadableTargetText(file));
    }
    if (contents.schema > StoreFile::currentSchema) {
        // Writing would drop what the newer version keeps: the changes wait here instead.
        const QString file = QFileInfo(path).canonicalFilePath();
        throw StoreError::linkTargetUnusable(file, StoreTexts::newerTargetText(file), true);
    }
    StoreMerge::Outcome merge = mergeContents(contents, history.baseFor(contents.records, contents.lineage), ours,
                                              beside, now, write, outcome.theirUnreadable, outcome.conflictPath);
    outcome.conflicts = int(merge.conflicts.size());
    outcome.taken = merge.taken;
    StoreFile::UnreadableRecords kept = unreadable;
    kept.insert(outcome.theirUnreadable);
    outcome.leftAsItIs = merge.conflicts.isEmpty() && merge.records == contents.records && kept == contents.unreadable;
    qCWarning(lcStore, "%s was changed by another writer: merged %s records from it, %s changed on both sides",
              qUtf8Printable(path), qUtf8Printable(QString::number(merge.taken.size())),
              qUtf8Printable(QString::number(merge.conflicts.size())));
    read = std::move(contents);
    return merge.records;
}

} // namespace

Outcome run(const Input &input, Disk &disk)
{
    const auto &[records, seen, unreadable, displaced, directory, file, now, write, expectedSize, toldConflict,
                 recovery, whenNeeded] = input;
    StoreFolder::ensure(directory);
    if (!displaced.isEmpty()) {
        // The unreadable texts replaced since the last write leave the records file only
        // once they are safe in a file of their own.
        write(StoreFolder::stampedPath(directory, QStringLiteral("pallo-store.unreadable-"), now),
              StoreFile::encode({}, StoreFile::Style::compact, displaced));
    }
    // A link whose target isn't there, or leads to a file that holds no records (a sync under
    // way, another program) or a newer version's: never written over, nor the link replaced.
    if (const SyncedFile::Look look = file.look(); look.isAway()) {
        throw look.error();
    }
    const QString path = file.path();
    Outcome outcome;
    std::optional<StoreFile::Contents> theirs;
    // The changes made here since `seen` on what this store last wrote: a write queued behind
    // another must not take what that one merged in for a removal.
    outcome.rebased = StoreMerge::rebased(seen, records, disk.base);
    outcome.written = outcome.rebased;
    // Still the file this store last read or wrote? Another writer's file is merged first.
    const PrivateFiles::FileStamp onDisk = PrivateFiles::stamp(path);
    if (onDisk.exists() && onDisk != disk.stamp) {
        outcome.written =
            mergeWithFile(path, disk.history, outcome.written, now, write, unreadable, outcome, theirs);
        if (theirs && !outcome.leftAsItIs && !disk.lastWrite.isEmpty() &&
            !theirs->lineage.contains(disk.lastWrite)) {
            // Made without what this store last wrote (another computer saved at the same
            // moment): what it lacks is kept in the recovery file until this write is done.
            StoreRecovery::Kept kept = recovery;
            kept.add(theirs->records, outcome.written);
            StoreRecovery::write(file, kept);
            disk.keptInRecovery = true;
        }
    } else if (whenNeeded && onDisk.exists() && displaced.isEmpty() && toldConflict.isEmpty() &&
               outcome.written == disk.base) {
        outcome.leftAsItIs = true;
    }
    // A sync program's conflict copies beside it are other writers' files too.
    const QString beside = QFileInfo(file.writtenPath()).absolutePath();
    outcome.copies = file.mergeConflictCopies(
        std::numeric_limits<qint32>::max(), [&](const QString &, const QByteArray &bytes) {
            return mergeCopy(bytes, beside, now, write, outcome);
        });
    const bool copiesBrought = std::any_of(outcome.copies.merged.cbegin(), outcome.copies.merged.cend(),
                                           [](const SyncedFile::ConflictCopy &copy) { return copy.taken > 0; });
    if (copiesBrought) {
        outcome.leftAsItIs = false;
    }
    if (outcome.leftAsItIs) {
        outcome.size = std::max<qsizetype>(onDisk.size, 0);
        disk.stamp = onDisk;
        if (theirs) {
            disk.history.read(theirs->records, theirs->lineage);
            disk.lastWrite.clear();
        }
    } else {
        StoreFile::UnreadableRecords kept = unreadable;
        kept.insert(outcome.theirUnreadable);
        // This write descends from the file it merged, else from the one this store last read
        // or wrote.
        const QString id = StoreLineage::newWriteId();
        const QStringList lineage =
            StoreLineage::descendant(id, theirs ? theirs->lineage : disk.history.lineage());
        const QByteArray bytes =
            StoreFile::encode(outcome.written, StoreFile::Style::compact, kept, expectedSize, lineage);
        // The stamp of the file written: another computer's save may stand at the path already.
        disk.stamp = write(path, bytes);
        outcome.size = bytes.size();
        // Only once written: a write that failed leaves the file to be merged again, on the same
        // base.
        if (theirs) {
            disk.history.read(theirs->records, theirs->lineage);
        }
        disk.history.wrote(id, outcome.written, lineage);
        disk.lastWrite = id;
    }
    // What the copies brought is in the file: they leave the synced folder.
    file.setCopiesAside(outcome.copies);
    outcome.stamp = disk.stamp;
    disk.base = outcome.written;
    outcome.path = file.writtenPath();
    QStringList told = outcome.copyConflictPaths;
    told.append(outcome.conflictPath.isEmpty() ? toldConflict : outcome.conflictPath);
    outcome.otherConflicts = StoreConflicts::unannounced(QFileInfo(outcome.path).absolutePath(), directory, told);
    // Told once a write is done, a failed one's too.
    outcome.keptInRecovery = std::exchange(disk.keptInRecovery, false);
    // What the records held take in, found here rather than on the main thread.
    outcome.changed = StoreMerge::differingIds(outcome.rebased, outcome.written);
    return outcome;
}

} // namespace StoreWrite
