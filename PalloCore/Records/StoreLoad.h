#pragma once

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Records/RecordCodec.h"
#include "PalloCore/Records/StoreFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// The records store's load, as file work on its worker: reads the records file (through a link to
// where it is kept), converts a first-format file (after a byte copy of it), judges a file it
// cannot read as a whole (never written over), and removes temporaries of writes that never
// finished.
namespace StoreLoad {

struct Outcome {
    RecordCodec::RecordMap records;
    StoreFile::UnreadableRecords unreadable;
    qint64 schema = StoreFile::currentSchema;
    // The size of the records file read, in the current format; 0 when there was none.
    qsizetype fileSize = 0;
    bool migrated = false;
    // The migration's own write of the current format reached the disk.
    bool migrationWritten = false;
    std::exception_ptr migrationWriteError;
    // Where the first-format file's backup went.
    QString copyPath;
    // A first-format file left entries or values behind (kept in `copyPath`, its backup).
    bool migrationLeftSomething = false;
    // The records file is read-only: it is never replaced.
    bool fileReadOnly = false;
    // The link's target is away (SyncedFile::Look), or the file can't be read (damaged, cut off, not
    // records; linked or not): what is missing, or that file; the folder to watch; and, for such a
    // file, what is wrong with it.
    QString missing;
    QString watchFolder;
    QString problem;
    // For such a file: whether it holds no records, or is a newer version's.
    SyncedFile::Verdict verdict = SyncedFile::Verdict::notOurs;
    // The file's stamp as read (or as the conversion wrote it), and its lineage.
    PrivateFiles::FileStamp stamp;
    QStringList lineage;
    // The file saves write: the records file, or the records file a link there leads to.
    QString written;
    // Conflict files beside the records file not told of here yet.
    QStringList conflicts;
};

// Replaces a file's bytes atomically and returns the stamp of the file it wrote (taken from that
// file, not from the path, where another writer's may stand a moment later)
// (PalloStore::Options::writeFile).
using FileWriter = std::function<PrivateFiles::FileStamp(const QString &path, const QByteArray &bytes)>;

// The whole of a load's file work on the records file (in the data folder, maybe a link).
// `readOnly` (another copy of Pallo holds the folder): nothing is written, converted or removed.
// Throws on a file that cannot be opened or read, a failed first-format backup and a failed
// conversion.
Outcome fromDisk(const SyncedFile &records, const QDateTime &now, bool readOnly, const FileWriter &atomicWrite);

} // namespace StoreLoad
