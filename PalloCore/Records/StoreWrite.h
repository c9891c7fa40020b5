#pragma once

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Records/RecordCodec.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreLineage.h"
#include "PalloCore/Records/StoreLoad.h"
#include "PalloCore/Records/StoreRecovery.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// One save of the records file, as plain work on the store's worker: what the store hands it
// (Input), what it knows of the file on disk (Disk, kept between saves), what it did (Outcome).
// Blocking file work; any thread, one save at a time for a Disk.
//
// A save, in order: the unreadable texts replaced since the last save go to a file of their own;
// a file that is away (a link to nothing, a file that holds no records, a newer version's) throws
// its StoreError and nothing is written; the records changed here are rebased on what the last
// save wrote; a file another writer changed since is merged with them (on the state it was made
// from, when its lineage says, StoreMerge), what such a file lacked of this store's last save kept
// in the recovery file first; a sync program's conflict copies are merged, on no common state;
// then the file is written (unless it holds all there is already: a look writes nothing), and the
// copies leave the synced folder. A save that fails leaves `disk` as it was, so that the next one
// merges again on the same base.
namespace StoreWrite {

using Records = RecordCodec::RecordMap;

// What a store knows of its records file on disk, between saves. Used on its worker only, in the
// order of its work.
struct Disk {
    // The records as this store last read or wrote them, and the file's stamp then: a file with
    // another stamp was changed by another writer and is merged before it is written.
    Records base;
    PrivateFiles::FileStamp stamp;
    // Another writer's file last judged fit to be merged by the next save (PalloStore's look).
    PrivateFiles::FileStamp judged;
    // The states this store remembers writing and reading, for the base of a merge with a file
    // another writer made.
    StoreLineage history;
    // The id of this store's last write while no file read since is known to hold what it
    // saved: another writer's file that does not descend from it may lack that.
    QString lastWrite;
    // A write put what such a file lacked in the recovery file (and may have failed since).
    bool keptInRecovery = false;
};

struct Input {
    // The records to save, and the records as the store last saw the file (`records` less the
    // changes made here since).
    Records records;
    Records seen;
    // The records of the file that could not be read (kept as they stood), and those replaced
    // since the last save (saved to a file of their own first).
    StoreFile::UnreadableRecords unreadable;
    StoreFile::UnreadableRecords displaced;
    // The data folder, and the records file in it.
    QString directory;
    SyncedFile file;
    QDateTime now;
    // Replaces a file's bytes (PalloStore::Options::writeFile).
    StoreLoad::FileWriter write;
    // Room the encoding reserves (StoreFile::rewriteRoom()).
    qsizetype expectedSize = 0;
    // A conflict file the store wrote and tells of itself.
    QString toldConflict;
    // The changes kept in the recovery file and not merged yet.
    StoreRecovery::Kept recovery;
    // Whether a save that would put on disk what the file holds already is left out.
    bool whenNeeded = false;
};

// What a write did on the worker.
struct Outcome {
    qsizetype size = 0;
    PrivateFiles::FileStamp stamp;
    // Another writer had changed the file: what was written, merged with what it held.
    bool merged = false;
    Records written;
    StoreFile::UnreadableRecords theirUnreadable;
    QStringList taken;
    int conflicts = 0;
    QString conflictPath;
    // Conflict files beside the records file not told of here yet (another computer's).
    QStringList otherConflicts;
    // The other writer's file already holds what would be written (nothing was changed here that
    // it lacks), or the store's own file holds all there is: left as it is, so that two computers
    // never answer each other's saves, nor a store its own.
    bool leftAsItIs = false;
    // A write found the file made without what this store last wrote, and kept what it lacked in
    // the recovery file first: the recovery file is to be written again now that it is saved.
    bool keptInRecovery = false;
    // The records the write was handed, on what this store had last written or read (`Disk::base`:
    // a write queued behind another takes what that one merged in): `written` less what the file
    // another writer changed, or a conflict copy, brought. The records held by the time the write
    // ends descend from these (not from the records handed), so they are the base on which the
    // records held take in `written`.
    Records rebased;
    // The ids under which `written` differs from `rebased`.
    QStringList changed;
    // The file written (or left as it is).
    QString path;
    // A sync program's conflict copies merged (and set aside once written) or found unreadable,
    // and the conflict files their merges wrote.
    SyncedFile::CopiesTaken copies;
    int copyConflicts = 0;
    QStringList copyConflictPaths;
};

// The save described above. Throws StoreError (the file away, a failed write) or what the writer
// throws; `disk` then stays as it was.
Outcome run(const Input &input, Disk &disk);

} // namespace StoreWrite
