#pragma once

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/RecordCodec.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreLineage.h"
#include "PalloCore/Records/StoreLoad.h"
#include "PalloCore/Records/StoreLock.h"
#include "PalloCore/Records/StoreRecovery.h"
#include "PalloCore/Records/StoreWrite.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What a store is built with. The defaults are the application's; tests shorten the delays, pin
// the clock and inject file-write failures.
struct PalloStoreOptions {
    // Quiet time after the last change before the debounced write.
    std::chrono::milliseconds writeDelay{250};
    // Back-off of a failed debounced write: first retry, doubling up to the maximum.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds maxRetry{60000};
    // Largest import accepted, in bytes.
    qint64 maxImportBytes = qint64(512) * 1024 * 1024;
    // The current time; the system clock when empty.
    std::function<QDateTime()> now;
    // Replaces a file's bytes atomically, throwing StoreError on failure, and returns the stamp of
    // the file written; runs on the store's worker. When empty, StoreFile::write (mode 0600),
    // through a symbolic link only to a file that holds records, never replacing the link.
    StoreLoad::FileWriter writeFile;
    // Whether the records file and its folder (or, while that isn't there, the nearest folder on
    // its way) are watched (tests switch it off to see the rechecks alone, as with a file system
    // mounted over a folder, which no watcher sees).
    bool watchFolder = true;
    // Runs between creating the lock file and locking it (tests stop a process there).
    std::function<void()> afterLockCreated;
};

// Failures of the store that are not a PalloError (an unreadable file, a failed write, a store
// that must not write) are StoreError.
//
// Every record of every contact, kept in "pallo-store.json" in one folder.
//
// Lives on the main thread: the dictionary is read there without a thread hop. Decoding, encoding
// and every file write run on the store's own one-thread pool, in call order, so the file always
// ends with the newest state handed to it. Writes are atomic (PrivateFiles::write); the folder is
// 0700, the files 0600. A records file kept elsewhere through a symbolic link (a synced folder) is
// saved there, the link kept; what stands at its path is looked at through SyncedFile, and a link
// is never replaced (one to a folder, a FIFO or a device counts as a file that cannot be used).
//
// Nothing is ever lost:
// - load() takes a lock file in the folder; a second store on the same folder (a second copy of
//   the application) loads read-only and never writes. So does a store whose folder cannot hold
//   the lock (a read-only folder), one whose records file the user made read-only, and one whose
//   file was written by a newer version (its members this version does not know would be lost).
// - a record that cannot be read is kept as it stood in the file and written back with the
//   others; storing or removing a record under its id first saves the old text to a file of its
//   own ("pallo-store.unreadable-<time>.json", an importable envelope).
// - a store whose load failed (or that never loaded) refuses to write the records file, so it can
//   never replace the only copy of the user's data; writes fail with StoreError and
//   lastWriteError() says why, until a later load succeeds.
// - a failed debounced write is retried with back-off; flush() writes at once (call it at quit).
// - reloading first saves what is not yet on disk.
// - a records file kept through a link into a folder that is not there (a synced folder not
//   mounted) is never replaced. Missing at the load, the store is read-only, with nothing shown,
//   until the folder is back; gone later, changes are kept here and saved through the link once it
//   is back, and are written meanwhile to a recovery file in the folder ("pallo-store.recovery.json")
//   that the next start offers to merge if they never reached the file (removals too: a record
//   kept in its base without a change; in the state folder when the data folder can't take it,
//   SyncedFile::keep()). So is what a save that fails (a full or read-only folder) leaves unsaved.
//   Whether it is back is checked at every save attempt, by
//   recheckTarget() (when the window shows) and by a watcher on the nearest folder on its way.
// - the same holds for a file there that cannot be used, linked or not: one that holds no records
//   (cut off by a sync under way, damaged anywhere in it, something else; judged by reading it
//   whole) or that a newer version wrote meanwhile. It is never written
//   over; it is read again at each recheck (and when its folder changes) and taken once it reads.
//   One that holds no records can be given up on (startAfresh()). (A newer version's file that
//   is there at the load is read, and the store read-only, as above.)
// - the records file and its folder are watched while all is well too: a folder gone, or a file
//   there that a newer version wrote or that holds no records, is noticed when it happens (the
//   card shows at once, and the changes made from then on are kept as above). Records another
//   writer saved there are taken in as they come, merged as a save merges them (what was changed
//   here kept, recordsMerged() emitted); a take-in or save that finds nothing of its own to add
//   to what another writer left leaves that file as it is.
// - a sync program's conflict copy beside the records file (in the folder a link leads to, or in
//   the data folder: "pallo-store.sync-conflict-….json", "pallo-store (… conflicted copy ….json",
//   SyncedFile) is another writer's file: found at the load, when its folder changes and at each
//   save, merged record by record, saved, then moved into the data folder's
//   "merged-conflict-copies"; recordsMerged() tells the user once. One that cannot be read stays
//   where it is and is told of once.
// - a conflict file beside the records file is told of once on each computer that reads the
//   records file, whichever wrote it.
// - before each save, the file's stamp tells whether another writer changed it since this store
//   last read or wrote it; if so, it is read and merged record by record (StoreMerge), a record
//   changed on both sides keeping the other side's copy in a conflict file beside it
//   ("pallo-store.conflict-<time>.json"); recordsMerged() tells the user what was merged.
// - a store knows its own writes (the stamp each leaves, the id each puts first in the file's
//   lineage): a look at its own file, however often, writes nothing. A file another writer made
//   without this store's last write (two computers saving at once) may lack what that write
//   saved: it is merged and written at once, what it lacked kept in the recovery file until then.
//   A file that holds all this store saved is left as it is: one change of the file costs each
//   computer one write at most.
class PalloStore : public QObject {
    Q_OBJECT

public:
    using Records = RecordCodec::RecordMap;

    using Options = PalloStoreOptions;

    static constexpr const char *fileName = "pallo-store.json";
    // "pallo-store.v1.backup.json", or "-2", "-3" … before ".json" when one exists already.
    static constexpr const char *legacyBackupBase = "pallo-store.v1.backup";
    static constexpr const char *lockName = "pallo-store.lock";
    // Changes kept while the records file's folder was not there, waiting to be merged.
    static constexpr const char *recoveryName = "pallo-store.recovery.json";

    // Touches no file.
    explicit PalloStore(QString directory, Options options = {}, QObject *parent = nullptr);
    ~PalloStore() override;

    QString directory() const { return m_directory; }
    QString storePath() const;

    int writeCount() const { return m_writeCount; }
    bool didMigrateLegacy() const { return m_didMigrateLegacy; }
    std::optional<QString> lastWriteError() const { return m_lastWriteError; }
    // True when records load but nothing is written: another process owns the folder, the folder
    // cannot be written, the records file is read-only, or a newer version wrote the file.
    // readOnlyReason() says which.
    bool isReadOnly() const { return m_readOnly; }
    QString readOnlyReason() const { return m_readOnlyReason; }
    // Why changes to the records would not reach the disk, in words for the user: the store is
    // read-only (another copy of Pallo holds the folder, the folder or the file cannot be
    // written, a newer version wrote the file), its load failed, the file is away (changes kept)
    // or the last save could not be written (tried again). Empty while writes are allowed and
    // succeed, and before the first load. It is fileStatus().problem.
    QString saveRefusal() const;
    // The records file's status, as the other files of Pallo's tell theirs: saveRefusal() and what
    // it is, whether changes are in no file at all, the recovery file's records waiting to be
    // merged. fileStatusChanged() follows it.
    FileStatus fileStatus() const;
    // Throws StoreError with saveRefusal() when there is one that refuses changes (changes kept
    // until a missing folder is back are not refused). Whatever changes records calls it first,
    // so that a change that could not be saved is refused instead of shown as made. Checks
    // whether a missing folder is back (recheckTarget()).
    void requireWritable();
    // Where the records file's link points when that is not there (the target's folder, or the
    // target), or the file there when it cannot be used (not records, cut off, a newer version's);
    // empty otherwise.
    QString missingTarget() const { return m_missingTarget; }
    // Whether missingTarget() is a file that is there but cannot be used, rather than missing.
    bool isTargetUnusable() const { return !m_targetUnusable.isEmpty(); }
    // Whether startAfresh() would: the file is there and holds no records (a newer version's file
    // is kept for the newer version).
    bool canStartAfresh() const;
    // Looks whether the records file that wasn't there or couldn't be used is back; if so, reads it
    // (a store that started without it) or saves the changes kept meanwhile, merged with it.
    // While it is there and fine, looks whether it still is (as the watcher does), writing nothing.
    void recheckTarget();
    // Gives up on a records file that cannot be read (not records, cut off, damaged): it is moved
    // aside in its own folder ("pallo-store.corrupt-<time>.json", which nothing removes; through a
    // link, copied beside the link's target, which an empty records file replaces, the link
    // kept) and what is held here is saved in its place.
    // Nothing unless canStartAfresh(). Returns the copy's path.
    [[nodiscard]] QCoro::Task<QString> startAfresh();
    // The recovery file holding changes made while the folder was not there, when there is one
    // and this store can merge it (loaded, writable); empty otherwise. fileStatusChanged() follows it.
    QString recoveryPath() const;
    // How many records the recovery file changes or removes (0 when none).
    int recoveryCount() const { return int(m_recovery.ids().size()); }
    // Merges the recovery file's changes with the records now held, as a save merges another
    // writer's file (a record changed on both sides keeps the recovered version, the other going
    // to a conflict file), saves at once and removes the recovery file. Returns what to tell the
    // user.
    [[nodiscard]] QCoro::Task<QString> mergeRecovery();
    // How many records of the file could not be read at the last load (kept as they were).
    int unreadableCount() const { return int(m_unreadable.size()); }
    // What the user must be told about the last load: whatever it set aside (records that could
    // not be read, what a first-format conversion left out), a file of a newer version (unless
    // saveRefusal() says so already), and conflict files another computer wrote; empty when all
    // is well.
    QString loadWarning() const { return m_loadWarning; }
    // Whether a debounced write or its retry is scheduled.
    bool hasPendingWrite() const { return m_debounce.isActive() || m_retry.isActive(); }
    // True while changes exist that no write has put on disk yet.
    bool hasUnsavedChanges() const { return m_changeGeneration != m_savedGeneration; }
    // Whether the changes no write has put on disk are kept until the records file can be written,
    // every one of them in the recovery file too (so that none is lost at quit): true while the
    // file isn't there, can't be used or can't be written (a full or read-only folder) and the
    // recovery file (in the data folder, else the state folder) is up to date.
    bool keepsUnsavedChanges() const;
    // True when the records file is no longer the one this store last wrote: another writer
    // replaced it since (another computer's save a moment after this one, through a synced
    // folder), and it may lack what this store saved. A write merges the two.
    bool savedFileReplaced() const;

    // Reads the records file: converts a first-format file (after a byte copy of it), takes a file
    // that doesn't read as a whole for one that can't be used (below), keeps the records that cannot be read aside from
    // the others, removes temporaries of writes that never finished. Returns the records now held.
    [[nodiscard]] QCoro::Task<Records> load();

    Records all() const { return m_records; }
    // Rises whenever the records held change (a load, an edit, a put-back after a failed write).
    quint64 revision() const { return m_revision; }
    std::optional<PalloRecord> record(const QString &id) const;
    // The record under `id` as held here, shared: the shared empty record when there is none.
    // What lists of records keep, so that they and the store hold one instance.
    SharedRecord sharedRecord(const QString &id) const { return m_records.value(id); }

    // Stores `record` under `id` with updatedAt = now and schedules a debounced write.
    void upsert(PalloRecord record, const QString &id);
    // Applies `change` to the record under `id` (or to the empty record), stores it with
    // updatedAt = now and writes at once. On a failed write the previous entry is put back and the
    // error is thrown.
    [[nodiscard]] QCoro::Task<PalloRecord> mutate(QString id, std::function<void(PalloRecord &)> change);
    void remove(const QString &id);
    // Removes every record whose id is not in `keeping`; returns the removed ids.
    QStringList prune(const QSet<QString> &keeping);
    // Cancels the pending debounced write and writes at once, also when nothing is pending.
    [[nodiscard]] QCoro::Task<void> flush();

    // The export document: every record, pretty-printed with sorted keys.
    [[nodiscard]] QCoro::Task<QByteArray> exportData();
    // Merges an export document: a record is taken when the store has none under its id or the
    // imported one is strictly newer by updatedAt. Returns how many were taken. Refused with the
    // reason (requireWritable()) when nothing could be saved.
    [[nodiscard]] QCoro::Task<int> importData(QByteArray bytes);
    // Reads the file at `path` (refusing one over the import limit or not a regular file) and
    // merges it.
    [[nodiscard]] QCoro::Task<int> importFile(QString path);

Q_SIGNALS:
    // After every attempt to write the records file; `ok` tells whether it reached the disk.
    void writeFinished(bool ok);
    // fileStatus() changed (a load, a save, a look at the file, the recovery file read or merged).
    void fileStatusChanged();
    // The records changed from outside: another writer's changes were taken in (as they came, or
    // by a save), a sync program's conflict copy was merged, or the folder came back and was read.
    // `message` says what was merged, for the user (empty when nothing needs saying).
    void recordsMerged(const QString &message);

private:
    enum class LoadState { notLoaded, loaded, failed };
    // Why the store is read-only, for saveRefusal().
    enum class ReadOnlyCause {
        none,
        otherCopy,
        folderNotWritable,
        fileNotWritable,
        newerVersion,
        targetMissing,
        targetUnreadable
    };

    // Whether a write that would put on disk what the file holds already (the store's own file,
    // nothing changed since, no conflict copy bringing anything) is made all the same (flush()) or
    // left out (a look, a take-in of what other writers brought, a timer).
    enum class Write { always, whenNeeded };

    void scheduleWrite();
    void noteChange();
    [[nodiscard]] QCoro::Task<void> writeNow(Write write = Write::always);
    [[nodiscard]] QCoro::Task<void> debouncedWrite();
    void cancelPendingWrite();
    bool acquireLock();
    // Before a record under `id` is stored or removed: an unreadable text under it moves to the
    // next write's side file.
    void displaceUnreadable(const QString &id);
    // The saveRefusal() that refuses changes; empty when changes are taken.
    QString blockingRefusal() const;
    // Why the last save could not be written, when not for a refusal or a file away (a folder made
    // read-only, a full disk); empty once a save is written. Announced through fileStatusChanged().
    void setWriteFailure(const QString &failure);
    // Emits fileStatusChanged() when fileStatus() changed since it was last told.
    void tellStatus();
    // The target went missing or unusable (a save or a look found it gone, cut off, not records, a
    // newer version's; `unusable` says which of the last, empty for missing) or is there and fine
    // (`missing` empty). What is watched meanwhile: `watchFolder` (the nearest folder on its way, or
    // the file's folder) and the file itself: `watchFile` while all is well, `missing` while it is
    // there but can't be used.
    // `verdict`: what the file that can't be used is (it holds no records, or a newer version's).
    void setMissingTarget(const QString &missing, const QString &watchFolder, const QString &unusable = {},
                          const QString &watchFile = {},
                          SyncedFile::Verdict verdict = SyncedFile::Verdict::notOurs);
    // Looks on the worker whether the records file is still the one last read or written and, when
    // not, whether it can still be written; goes to keeping the changes when it can't. Writes nothing.
    [[nodiscard]] QCoro::Task<void> lookAtFile();
    // Another writer replaced the file with one made without this store's last write (both saved
    // at once): what that write saved is written again at once, as a change not yet saved.
    void writeBack();
    // A file a newer version wrote, read at the load (read-only since): when it is this version's
    // own again (the newer copy replaced by a sync), it is loaded anew.
    [[nodiscard]] QCoro::Task<void> rereadNewerFile();
    // Whether the recovery file now holds what it should.
    [[nodiscard]] QCoro::Task<bool> writeRecovery();
    [[nodiscard]] QCoro::Task<void> readRecovery();

    QString m_directory;
    Options m_options;
    // The records file in the data folder: what stands there, the recovery file beside it.
    SyncedFile m_file;
    // The records file's folder and the file (or, while it is away, the folder where it would come
    // back): a change there makes the store look again (recheckTarget()).
    FolderWatch m_watch;

    Records m_records;
    StoreFile::UnreadableRecords m_unreadable;
    // Unreadable texts replaced since the last write: saved to a side file by the next write.
    StoreFile::UnreadableRecords m_displaced;
    QString m_loadWarning;
    int m_writeCount = 0;
    // The size of the records file as last read or written: what the next write reserves.
    qsizetype m_fileSize = 0;
    // The records file's stamp as this store's last write left it; none before a write.
    PrivateFiles::FileStamp m_writtenStamp;
    bool m_didMigrateLegacy = false;
    std::optional<QString> m_lastWriteError;
    // setWriteFailure().
    QString m_writeFailure;
    FileStatus m_toldStatus;
    // While above zero, tellStatus() waits (a failed write tells once its changes are kept).
    int m_statusHeld = 0;

    LoadState m_loadState = LoadState::notLoaded;
    // Why writing is refused (load failed, or not loaded yet); empty when writes are allowed.
    QString m_writeBlockedReason;
    bool m_readOnly = false;
    QString m_readOnlyReason;
    ReadOnlyCause m_readOnlyCause = ReadOnlyCause::none;
    // Why the lock was not taken; empty (and `none`) when it is held.
    QString m_lockRefusal;
    ReadOnlyCause m_lockCause = ReadOnlyCause::none;
    std::unique_ptr<StoreLock> m_lock;

    // What the store's worker knows of the records file on disk (StoreWrite::Disk); m_base is the
    // main thread's copy of its base, as of the last write or load that ended.
    std::shared_ptr<StoreWrite::Disk> m_disk = std::make_shared<StoreWrite::Disk>();
    Records m_base;
    // What is missing where the link points, or the file there that cannot be used; empty while
    // it can be written. For a file that is there, m_targetUnusable says what is wrong with it.
    QString m_missingTarget;
    QString m_targetUnusable;
    SyncedFile::Verdict m_targetVerdict = SyncedFile::Verdict::own;
    // A look at the file is under way, another was asked for meanwhile; and a count of the file
    // work (loads, writes) started, so that a look that such work overtook is done again.
    bool m_looking = false;
    bool m_lookAgain = false;
    quint64 m_fileWork = 0;
    // The recovery file's records (when this store may merge them) and whether this store wrote
    // one that is still on disk. A record in the base but not among the changes was removed.
    StoreRecovery::Kept m_recovery;
    bool m_wroteRecovery = false;
    // A conflict file this store wrote and tells of itself, for the next write to remember as told.
    QString m_toldConflict;
    // The change generation the recovery file was last written for (and reached the disk).
    quint64 m_recoveryGeneration = 0;

    // Change tracking: a write saves the generation it snapshotted.
    quint64 m_changeGeneration = 0;
    quint64 m_revision = 0;
    quint64 m_savedGeneration = 0;

    QTimer m_debounce;
    QTimer m_retry;
    std::chrono::milliseconds m_nextRetry{0};

    // Declared last: destroyed first, so queued work finishes before the members it reports to go.
    QThreadPool m_pool;
};
