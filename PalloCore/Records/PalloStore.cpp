#include "PalloCore/Records/PalloStore.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/LegacyMigration.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreMerge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcStore, "com.corvane.Pallo.store")

namespace {

// The folder must exist and be a folder; a file in its place is an error, never replaced.
void ensureDirectory(const QString &directory)
{
    PrivateFiles::ensureDirectory(directory);
    if (!QFileInfo(directory).isDir()) {
        throw StoreError(QStringLiteral("%1 is not a folder.").arg(directory));
    }
}

// "<prefix><UTC time>.json" in `directory`, numbered when taken: two copies made in the same
// second must not share a name, or the second would replace the first.
QString stampedPath(const QString &directory, const QString &prefix, const QDateTime &now)
{
    const QString stamp = Text::isoDateText(now).replace(QLatin1Char(':'), QLatin1Char('-'));
    return PrivateFiles::unusedPath(directory, prefix + stamp, QStringLiteral(".json"));
}

// The store's own files: the records file and the copies it makes beside it ("pallo-store….json").
bool isStoreFileName(const QString &name)
{
    return name.startsWith(QLatin1String("pallo-store")) && name.endsWith(QLatin1String(".json"));
}

// Whether the file at `path` holds Pallo's records: the current envelope or the first format. A
// file that begins and ends as the writer's own compact form ({"lineage":[…],"records":{…},
// "schema":<n>}, the lineage optional) is
// taken on those bytes, so that a save through a link costs no second reading of the whole file;
// any other form is read whole.
bool isRecordsFile(const QString &path)
{
    QByteArray bytes;
    try {
        QFile file;
        PrivateFiles::openRegularFile(file, path);
        static const QByteArray head = QByteArrayLiteral("{\"records\":{");
        static const QByteArray lineageHead = QByteArrayLiteral("{\"lineage\":[");
        static const QRegularExpression tail(QStringLiteral("\\},\"schema\":[0-9]{1,18}\\}$"));
        const qint64 size = file.size();
        const QByteArray begins = file.peek(head.size());
        if (size > 64 && (begins == head || begins == lineageHead) && file.seek(size - 32) &&
            tail.match(QString::fromLatin1(file.read(32))).hasMatch()) {
            return true;
        }
        if (!file.seek(0)) {
            return false;
        }
        bytes = StoreFile::read(file);
        if (file.error() != QFileDevice::NoError) {
            return false;
        }
    } catch (const StoreError &) {
        return false;
    }
    try {
        StoreFile::decodeContents(bytes);
        return true;
    } catch (const DecodeError &) {
        return LegacyMigration::looksLikeLegacy(bytes);
    }
}

// Temporaries of the store's own files whose writer was killed before renaming them: full-size
// copies nobody will ever read. Only the folder's owner may remove them (another process's write
// may be under way). A records file kept elsewhere through a link has its temporaries beside it.
void removeStaleTemporaries(const QString &directory, const QString &linkedFile)
{
    for (const QString &name : PrivateFiles::removeUnfinishedWrites(directory, isStoreFileName)) {
        qCWarning(lcStore, "Removed %s, left by a write that never finished", qUtf8Printable(name));
    }
    if (linkedFile.isEmpty()) {
        return;
    }
    const QFileInfo linked(linkedFile);
    const QString linkedName = linked.fileName();
    for (const QString &name : PrivateFiles::removeUnfinishedWrites(
             linked.absolutePath(), [&](const QString &target) { return target == linkedName; })) {
        qCWarning(lcStore, "Removed %s beside %s, left by a write that never finished", qUtf8Printable(name),
                  qUtf8Printable(linkedFile));
    }
}

QString newerVersionWarning()
{
    return QCoreApplication::translate(
        "PalloStore", "This data was saved by a newer version of Pallo; changes are not saved.");
}

QString setAsideWarning(const QString &copyPath)
{
    if (copyPath.isEmpty()) {
        return QCoreApplication::translate(
            "PalloStore", "Pallo's data file couldn't be read, so Pallo started without your records.");
    }
    return QCoreApplication::translate("PalloStore",
                                       "Pallo's data file couldn't be read, so Pallo started without your "
                                       "records. The file is kept as %1.")
        .arg(QFileInfo(copyPath).fileName());
}

QString migrationWarning(const QString &backupPath)
{
    return QCoreApplication::translate("PalloStore",
                                       "Some of your older data couldn't be converted. The original file is "
                                       "kept as %1.")
        .arg(QFileInfo(backupPath).fileName());
}

QString unreadableWarning(int count)
{
    return QCoreApplication::translate(
        "PalloStore", "%n records could not be read; they are kept in the file as they were.", nullptr, count);
}

QString replacedLinkWarning(const QString &target)
{
    return QCoreApplication::translate("PalloStore",
                                       "Pallo's data file is a link to %1, which doesn't hold Pallo's data. "
                                       "Pallo's next save puts a file of its own in place of the link and "
                                       "leaves %1 as it is.")
        .arg(QDir::toNativeSeparators(target));
}

// The card shown while the records file's folder isn't there, before it was ever read here.
QString missingAtStartText(const QString &missing)
{
    return StoreError::linkTargetMissing(missing).message() + QLatin1Char(' ') +
           QCoreApplication::translate("PalloStore", "Your records show, and can be changed, once it's back.");
}

// The card shown while changes wait for the records file's folder to come back.
QString changesKeptText(const QString &missing)
{
    return StoreError::linkTargetMissing(missing).message() + QLatin1Char(' ') +
           QCoreApplication::translate("PalloStore", "Your changes are kept and saved there once it's back.");
}

// What is wrong with a records file that is there but cannot be used, and what is kept meanwhile.
QString unreadableTargetText(const QString &target)
{
    return QCoreApplication::translate("PalloStore", "Pallo's data file %1 can't be read: it was cut off, or it "
                                                     "isn't Pallo's data.")
        .arg(QDir::toNativeSeparators(target));
}

QString newerTargetText(const QString &target)
{
    return QCoreApplication::translate("PalloStore", "Pallo's data file %1 was saved by a newer version of Pallo.")
        .arg(QDir::toNativeSeparators(target));
}

// The card shown while a records file that cannot be read stands where the link points, before
// any records were read here.
QString unreadableAtStartText(const QString &problem)
{
    return problem + QLatin1Char(' ') +
           QCoreApplication::translate("PalloStore", "Your records show once it reads again, or choose Start afresh "
                                                           "there among the actions.");
}

// The card shown while changes wait for a records file that cannot be used.
QString changesKeptUnusableText(const QString &problem, bool afresh)
{
    return problem + QLatin1Char(' ') +
           (afresh ? QCoreApplication::translate("PalloStore", "Your changes are kept and saved there once Pallo can "
                                                               "read it, or choose Start afresh there among the actions.")
                   : QCoreApplication::translate("PalloStore", "Your changes are kept and saved there once Pallo can "
                                                               "read it."));
}

// What a save that merged another writer's changes tells the user.
QString mergedText(int taken, int conflicts, const QString &conflictPath, bool unreadable)
{
    QStringList parts;
    if (unreadable) {
        parts.append(QCoreApplication::translate("PalloStore", "Pallo's data file was changed elsewhere and "
                                                               "couldn't be read; that copy is kept as %1.")
                         .arg(QFileInfo(conflictPath).fileName()));
    }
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

// The conflict files beside the records file (in `folder`) that this computer has not told its
// user of, whoever wrote them (Pallo here or on another computer sharing the file): remembered in
// "pallo-store.conflicts-announced.json" in the data folder, which then lists those there now. A
// conflict file named in `announcedHere` is told of by the save that wrote it. Runs on the worker.
QStringList unannouncedConflicts(const QString &folder, const QString &directory, const QString &announcedHere)
{
    const QString seenPath = QDir(directory).filePath(QStringLiteral("pallo-store.conflicts-announced.json"));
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
    QStringList fresh;
    for (const QString &name : present) {
        if (!seen.contains(name) && name != QFileInfo(announcedHere).fileName()) {
            fresh.append(name);
        }
    }
    if (present != seen) {
        try {
            PrivateFiles::write(seenPath, JsonCodec::dump(JsonCodec::stringList(present)));
        } catch (const StoreError &error) {
            qCWarning(lcStore, "Could not remember the conflict files told of: %s", qUtf8Printable(error.message()));
        }
    }
    return fresh;
}

QString conflictsFoundText(const QStringList &names)
{
    return QCoreApplication::translate("PalloStore",
                                       "Records changed both here and on another computer were kept aside in %1.",
                                       nullptr, int(names.size()))
        .arg(names.join(QStringLiteral(", ")));
}

// The envelope of a side file the user may read (a conflict's other copies): indented, sorted.
QByteArray sideFile(const PalloStore::Records &records)
{
    return StoreFile::encode(records, StoreFile::Style::prettySorted);
}

// The records of `records` that differ from `base` (added or changed).
PalloStore::Records changedSince(const PalloStore::Records &base, const PalloStore::Records &records)
{
    PalloStore::Records changed;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const auto held = base.constFind(it.key());
        if (held == base.cend() || !(*held == *it)) {
            changed.insert(it.key(), *it);
        }
    }
    return changed;
}

// The ids of `base` that `records` no longer holds.
QStringList removedSince(const PalloStore::Records &base, const PalloStore::Records &records)
{
    QStringList removed;
    for (auto it = base.cbegin(); it != base.cend(); ++it) {
        if (!records.contains(it.key())) {
            removed.append(it.key());
        }
    }
    return removed;
}

// The base copy of the recovery file: the records its changes were made on.
QString recoveryBasePath(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("pallo-store.recovery-base.json"));
}

// The "schema" an unreadable record states, when it is a JSON object with an integer there; 0
// otherwise.
qint64 recordSchema(const StoreFile::UnreadableRecord &record)
{
    try {
        const JsonCodec::Json json = JsonCodec::parse(record.json);
        if (json.is_object() && json.contains("schema") && json.at("schema").is_number_integer()) {
            return JsonCodec::requireInt(json.at("schema"));
        }
    } catch (const DecodeError &) {
    }
    return 0;
}

// An export written by a newer version may hold members this version does not know; merging it
// would drop them from every record it takes, so it is refused as a whole, the way a records file
// of a newer version is never written. Checked before any record is looked at: a newer version's
// record may not read here at all, and this is what the user needs to hear.
void refuseNewerExport(const StoreFile::Contents &contents)
{
    qint64 schema = contents.schema;
    for (const SharedRecord &record : contents.records) {
        schema = std::max(schema, record->schema);
    }
    // A record that did not read may still say which version wrote it (a kind of entry added
    // later fails to read here).
    for (const StoreFile::UnreadableRecord &record : contents.unreadable) {
        schema = std::max(schema, recordSchema(record));
    }
    if (contents.schema > StoreFile::currentSchema || schema > PalloRecord::currentSchema) {
        qCWarning(lcStore, "Refused an import of schema %s; this version reads %s",
                  qUtf8Printable(QString::number(schema)), qUtf8Printable(QString::number(PalloRecord::currentSchema)));
        throw StoreError(QCoreApplication::translate(
            "PalloStore", "This file was exported by a newer version of Pallo, which keeps things this version "
                          "doesn't know. Nothing was merged: update Pallo, then import it."));
    }
}

StoreError tooLargeToImport(qint64 limit)
{
    return StoreError(
        QStringLiteral("This file is too large to import (the limit is %1 MiB).").arg(limit / (1024 * 1024)));
}

struct LoadOutcome {
    PalloStore::Records records;
    StoreFile::UnreadableRecords unreadable;
    qint64 schema = StoreFile::currentSchema;
    // The size of the records file read, in the current format; 0 when there was none.
    qsizetype fileSize = 0;
    bool migrated = false;
    // The migration's own write of the current format reached the disk.
    bool migrationWritten = false;
    std::exception_ptr migrationWriteError;
    // Set when the undecodable file could not be copied aside: writing would destroy it.
    QString blockReason;
    // The file could not be read at all (not even record by record); where its copy went, if
    // anywhere.
    bool setAside = false;
    QString copyPath;
    // A first-format file left entries or values behind (kept in `copyPath`, its backup).
    bool migrationLeftSomething = false;
    // The records file is read-only: it is never replaced.
    bool fileReadOnly = false;
    // Where a symbolic link in place of the records file points when that is no records file: the
    // first save replaces the link.
    QString foreignLinkTarget;
    // The link's target isn't there: what is missing, and the nearest folder on its way that is.
    // Or it is there but holds no records (cut off, something else): the target, its folder, and
    // what is wrong with it in `unusable`.
    QString missing;
    QString watchFolder;
    QString unusable;
    // The file's stamp as read (or as the conversion wrote it), and its lineage.
    PrivateFiles::FileStamp stamp;
    QStringList lineage;
    // Conflict files beside the records file not told of here yet.
    QStringList conflicts;
};

// The whole of a load's file work, on the store's worker. Throws on an unreadable file, a failed
// first-format backup and a failed conversion.
using FileWriter = std::function<void(const QString &, const QByteArray &)>;

LoadOutcome loadFromDisk(const QString &directory, const QDateTime &now, bool readOnly,
                         const FileWriter &atomicWrite)
{
    LoadOutcome outcome;
    ensureDirectory(directory);
    const QString path = QDir(directory).filePath(QString::fromLatin1(PalloStore::fileName));
    if (const PrivateFiles::LinkInfo link = PrivateFiles::inspectLink(path);
        link.state == PrivateFiles::LinkState::targetMissing) {
        // Kept where a link points, in a folder that isn't there (not mounted yet): nothing to
        // read, and nothing may be written in the link's place.
        outcome.missing = link.missing;
        outcome.watchFolder = link.existingFolder;
        if (!readOnly) {
            removeStaleTemporaries(directory, QString());
        }
        return outcome;
    }
    // A link to a records file kept elsewhere (a synced folder) is saved through. A link to a
    // file that holds no records (cut off by a sync under way, replaced by something else) is
    // never written: it is read again until it reads. Any other link (to a folder, a FIFO) is
    // replaced by the first save, which the user hears of.
    const QString written = PrivateFiles::writtenPath(path, isRecordsFile);
    if (const QFileInfo info(path); written == path && info.isSymLink()) {
        if (const PrivateFiles::LinkInfo link = PrivateFiles::inspectLink(path);
            link.state == PrivateFiles::LinkState::toRegularFile) {
            outcome.missing = link.target;
            outcome.watchFolder = QFileInfo(link.target).absolutePath();
            outcome.unusable = unreadableTargetText(link.target);
            if (!readOnly) {
                removeStaleTemporaries(directory, QString());
            }
            return outcome;
        }
        outcome.foreignLinkTarget = info.symLinkTarget();
    }
    if (!readOnly) {
        removeStaleTemporaries(directory, written == path ? QString() : written);
    }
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
            outcome.conflicts = unannouncedConflicts(QFileInfo(written).absolutePath(), directory, QString());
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
            atomicWrite(path, StoreFile::encode(outcome.records, StoreFile::Style::compact));
            outcome.migrationWritten = true;
            outcome.stamp = PrivateFiles::stamp(path);
        } catch (...) {
            outcome.migrationWriteError = std::current_exception();
        }
        return outcome;
    }

    outcome.setAside = true;
    if (readOnly) {
        // The owning process copies the damaged file aside; this one only reads.
        return outcome;
    }
    const QString copyPath = stampedPath(directory, QStringLiteral("pallo-store.corrupt-"), now);
    try {
        atomicWrite(copyPath, bytes);
        outcome.copyPath = copyPath;
        qCCritical(
            lcStore,
            "Failed to decode %s (%s); backed up unreadable data to %s and starting with an empty store",
            qUtf8Printable(path), qUtf8Printable(decodeFailure), qUtf8Printable(copyPath));
    } catch (const StoreError &error) {
        qCCritical(
            lcStore,
            "Failed to decode %s and failed to back it up to %s (%s); starting with an empty store anyway",
            qUtf8Printable(path), qUtf8Printable(copyPath), qUtf8Printable(error.message()));
        outcome.blockReason =
            QStringLiteral("Not saving: %1 could not be read or copied aside, and saving would replace it.")
                .arg(path);
    }
    return outcome;
}

} // namespace

PalloStore::PalloStore(QString directory, Options options, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)), m_options(std::move(options)),
      m_writeBlockedReason(QStringLiteral("Not saving: the records file has not been loaded yet."))
{
    if (!m_options.now) {
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!m_options.writeFile) {
        m_options.writeFile = [](const QString &path, const QByteArray &bytes) {
            PrivateFiles::write(path, bytes, isRecordsFile);
        };
    }
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] { spawn(debouncedWrite(), this); });
    connect(&m_retry, &QTimer::timeout, this, [this] { spawn(debouncedWrite(), this); });
    connect(&m_targetWatcher, &QFileSystemWatcher::directoryChanged, this, &PalloStore::recheckTarget);
}

PalloStore::~PalloStore() { m_pool.waitForDone(); }

QString PalloStore::storePath() const { return QDir(m_directory).filePath(QString::fromLatin1(fileName)); }

std::optional<PalloRecord> PalloStore::record(const QString &id) const
{
    const auto it = m_records.constFind(id);
    if (it == m_records.cend()) {
        return std::nullopt;
    }
    return *it;
}

QString PalloStore::saveRefusal() const
{
    if (QString refusal = blockingRefusal(); !refusal.isEmpty()) {
        return refusal;
    }
    if (!m_missingTarget.isEmpty()) {
        return m_targetUnusable.isEmpty() ? changesKeptText(m_missingTarget)
                                          : changesKeptUnusableText(m_targetUnusable, canStartAfresh());
    }
    return {};
}

QString PalloStore::blockingRefusal() const
{
    switch (m_readOnlyCause) {
    case ReadOnlyCause::targetMissing:
        return missingAtStartText(m_missingTarget);
    case ReadOnlyCause::targetUnreadable:
        return m_targetUnusable.isEmpty() ? missingAtStartText(m_missingTarget)
                                          : unreadableAtStartText(m_targetUnusable);
    case ReadOnlyCause::otherCopy:
        return QCoreApplication::translate("PalloStore", "Changes aren't saved: another copy of Pallo is using "
                                                         "your data. Quit both copies, then open Pallo again.");
    case ReadOnlyCause::folderNotWritable:
        return QCoreApplication::translate("PalloStore", "Changes aren't saved: Pallo can't write to its data "
                                                         "folder %1.")
            .arg(QDir::toNativeSeparators(m_directory));
    case ReadOnlyCause::fileNotWritable:
        return QCoreApplication::translate("PalloStore", "Changes aren't saved: Pallo's data file %1 is read-only.")
            .arg(QDir::toNativeSeparators(storePath()));
    case ReadOnlyCause::newerVersion:
        return QCoreApplication::translate("PalloStore",
                                           "Changes aren't saved: this data was saved by a newer version of Pallo.");
    case ReadOnlyCause::none:
        break;
    }
    if (m_loadState == LoadState::failed) {
        return QCoreApplication::translate("PalloStore", "Changes aren't saved: Pallo's data file couldn't be read.");
    }
    return {};
}

void PalloStore::requireWritable()
{
    recheckTarget();
    if (const QString refusal = blockingRefusal(); !refusal.isEmpty()) {
        throw StoreError(refusal);
    }
}

void PalloStore::setMissingTarget(const QString &missing, const QString &watchFolder, const QString &unusable)
{
    const QString before = saveRefusal();
    m_missingTarget = missing;
    m_targetUnusable = missing.isEmpty() ? QString() : unusable;
    const QStringList watched = m_targetWatcher.directories();
    if (watched != QStringList{watchFolder}) {
        if (!watched.isEmpty()) {
            m_targetWatcher.removePaths(watched);
        }
        if (!watchFolder.isEmpty() && m_options.watchMissingTarget) {
            // Cheap, but blind to a file system mounted over the folder: the rechecks cover that.
            m_targetWatcher.addPath(watchFolder);
        }
    }
    if (saveRefusal() != before) {
        Q_EMIT saveRefusalChanged();
    }
}

void PalloStore::recheckTarget()
{
    if (m_missingTarget.isEmpty()) {
        return;
    }
    const PrivateFiles::LinkInfo link = PrivateFiles::inspectLink(storePath());
    if (link.state == PrivateFiles::LinkState::targetMissing) {
        // Still gone; a folder on its way may have come back: watch the nearest one.
        setMissingTarget(link.missing, link.existingFolder);
        return;
    }
    // Back, or a file that couldn't be used is there: whether it can be used now is for the
    // worker to read.
    // Back: read it (a store that never had it) or save what was kept (merged with it).
    m_nextRetry = std::chrono::milliseconds::zero();
    cancelPendingWrite();
    spawn(debouncedWrite(), this);
}

bool PalloStore::savedFileReplaced() const
{
    return m_writtenStamp.exists() && !m_readOnly && m_missingTarget.isEmpty() &&
           PrivateFiles::stamp(storePath()) != m_writtenStamp;
}

bool PalloStore::canStartAfresh() const
{
    return !m_targetUnusable.isEmpty() && m_targetUnusable == unreadableTargetText(m_missingTarget) &&
           m_loadState == LoadState::loaded && m_lockRefusal.isEmpty();
}

QCoro::Task<QString> PalloStore::startAfresh()
{
    if (!canStartAfresh()) {
        co_return QString();
    }
    const bool neverRead = m_readOnlyCause == ReadOnlyCause::targetUnreadable;
    cancelPendingWrite();
    auto work = [path = storePath(), now = m_options.now(), disk = m_disk, seen = m_base] {
        const QString target = QFileInfo(path).canonicalFilePath();
        const QString stamp = Text::isoDateText(now).replace(QLatin1Char(':'), QLatin1Char('-'));
        const QByteArray bytes = PrivateFiles::readRegularFile(
            target, std::numeric_limits<qint32>::max(), StoreError(QStringLiteral("%1 is too large.").arg(target)));
        const QString aside = PrivateFiles::setAside(path, bytes, PrivateFiles::Aside::copy,
                                                     QStringLiteral("pallo-store.corrupt-") + stamp,
                                                     QStringLiteral(".json"), StoreFile::encode({}, StoreFile::Style::compact));
        if (aside.isEmpty()) {
            throw StoreError(QStringLiteral("Could not start afresh: %1 leads to a file of another name.").arg(path));
        }
        // The empty file is this store's own: what is held here is written over it as a whole.
        disk->base = seen;
        disk->stamp = PrivateFiles::stamp(path);
        return aside;
    };
    QPointer<PalloStore> self(this);
    const QString aside = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return aside;
    }
    qCWarning(lcStore, "Started afresh at %s; the file that couldn't be read is kept as %s",
              qUtf8Printable(storePath()), qUtf8Printable(aside));
    if (neverRead) {
        co_await load();
    } else {
        setMissingTarget(QString(), QString());
        co_await flush();
    }
    co_return aside;
}

bool PalloStore::acquireLock()
{
    if (m_lock && m_lock->state() == StoreLock::State::acquired) {
        return true;
    }
    // Not held yet: try again, the other copy may have quit or the folder been repaired.
    m_lock.reset();
    ensureDirectory(m_directory);
    const QString lockPath = QDir(m_directory).filePath(QString::fromLatin1(lockName));
    m_lock = std::make_unique<StoreLock>(lockPath, m_options.afterLockCreated);
    switch (m_lock->state()) {
    case StoreLock::State::acquired:
        m_lockRefusal.clear();
        m_lockCause = ReadOnlyCause::none;
        return true;
    case StoreLock::State::heldElsewhere:
        m_lockRefusal = QStringLiteral("Not saving: another copy of Pallo is using %1.").arg(m_directory);
        m_lockCause = ReadOnlyCause::otherCopy;
        break;
    case StoreLock::State::failed:
        m_lockRefusal = QStringLiteral("Not saving: could not lock %1: %2").arg(lockPath, m_lock->error());
        m_lockCause = ReadOnlyCause::folderNotWritable;
        break;
    }
    qCCritical(lcStore, "%s; its records are read-only here", qUtf8Printable(m_lockRefusal));
    return false;
}

void PalloStore::displaceUnreadable(const QString &id)
{
    const auto it = m_unreadable.find(id);
    if (it != m_unreadable.end()) {
        m_displaced.insert(id, *it);
        m_unreadable.erase(it);
    }
}

namespace {
// Announces a change of the store's saveRefusal() when a load ends, however it ends.
struct SaveRefusalWatch {
    QPointer<PalloStore> store;
    QString before = store->saveRefusal();
    ~SaveRefusalWatch()
    {
        if (store && store->saveRefusal() != before) {
            Q_EMIT store->saveRefusalChanged();
        }
    }
};
} // namespace

QCoro::Task<PalloStore::Records> PalloStore::load()
{
    QPointer<PalloStore> self(this);
    const SaveRefusalWatch watch{self};
    if (m_loadState == LoadState::loaded && hasUnsavedChanges() && !m_readOnly) {
        // Changes made since the last write reach the disk before the file is read again. While
        // the file's folder isn't there they stay held here (and in the recovery file).
        try {
            co_await flush();
        } catch (const StoreError &error) {
            if (!error.keepsChanges()) {
                throw;
            }
        }
        if (!self) {
            co_return Records{};
        }
    }
    bool locked = false;
    try {
        locked = acquireLock();
    } catch (const StoreError &error) {
        m_loadState = LoadState::failed;
        m_writeBlockedReason =
            QStringLiteral("Not saving: the records file could not be loaded (%1).").arg(error.message());
        throw;
    }

    auto work = [directory = m_directory, now = m_options.now(), readOnly = !locked, write = m_options.writeFile,
                 disk = m_disk] {
        LoadOutcome outcome = loadFromDisk(directory, now, readOnly, write);
        if (outcome.missing.isEmpty()) {
            disk->base = outcome.records;
            disk->stamp = outcome.stamp;
            disk->history.read(outcome.records, outcome.lineage);
        }
        return outcome;
    };
    LoadOutcome outcome;
    try {
        outcome = co_await runOn(&m_pool, std::move(work));
    } catch (...) {
        const QString message = currentExceptionMessage();
        if (self) {
            m_loadState = LoadState::failed;
            m_writeBlockedReason =
                QStringLiteral("Not saving: the records file could not be loaded (%1).").arg(message);
        }
        throw;
    }
    if (!self) {
        co_return Records{};
    }

    if (!outcome.missing.isEmpty()) {
        if (m_loadState == LoadState::loaded && m_readOnlyCause != ReadOnlyCause::targetMissing &&
            m_readOnlyCause != ReadOnlyCause::targetUnreadable) {
            // Gone while running: what is held here stays, to be saved once it is back.
            setMissingTarget(outcome.missing, outcome.watchFolder, outcome.unusable);
            co_return Records(m_records);
        }
        // Never read: nothing to show, and nothing may be changed on top of nothing.
        qCWarning(lcStore, "%s is a link to %s, which %s; the records are read-only until it is",
                  qUtf8Printable(storePath()), qUtf8Printable(outcome.missing),
                  outcome.unusable.isEmpty() ? "isn't there" : "holds no records");
        cancelPendingWrite();
        m_records.clear();
        m_unreadable.clear();
        m_displaced.clear();
        m_base.clear();
        m_fileSize = 0;
        ++m_changeGeneration;
        ++m_revision;
        m_savedGeneration = m_changeGeneration;
        m_loadWarning.clear();
        m_readOnlyReason = m_lockRefusal;
        m_readOnlyCause = m_lockCause;
        if (m_readOnlyReason.isEmpty()) {
            m_readOnlyReason = outcome.unusable.isEmpty()
                                   ? QStringLiteral("Not saving: %1 isn't there.").arg(outcome.missing)
                                   : QStringLiteral("Not saving: %1 holds no records.").arg(outcome.missing);
            m_readOnlyCause = outcome.unusable.isEmpty() ? ReadOnlyCause::targetMissing : ReadOnlyCause::targetUnreadable;
        }
        m_readOnly = true;
        m_loadState = LoadState::loaded;
        m_writeBlockedReason.clear();
        setMissingTarget(outcome.missing, outcome.watchFolder, outcome.unusable);
        co_return Records{};
    }

    cancelPendingWrite();
    m_records = std::move(outcome.records);
    m_base = m_records;
    m_writtenStamp = {};
    m_unreadable = std::move(outcome.unreadable);
    m_fileSize = outcome.fileSize;
    m_displaced.clear();
    ++m_changeGeneration;
    ++m_revision;
    m_savedGeneration = m_changeGeneration;

    QStringList warnings;
    m_readOnlyReason = m_lockRefusal;
    m_readOnlyCause = m_lockCause;
    if (outcome.schema > StoreFile::currentSchema) {
        // Saving would drop whatever the newer version added: keep its file as it is.
        qCCritical(lcStore, "%s was written with schema %s, newer than this version's %s; not saving",
                   qUtf8Printable(storePath()), qUtf8Printable(QString::number(outcome.schema)),
                   qUtf8Printable(QString::number(StoreFile::currentSchema)));
        warnings.append(newerVersionWarning());
        if (m_readOnlyReason.isEmpty()) {
            m_readOnlyReason =
                QStringLiteral("Not saving: %1 was saved by a newer version of Pallo.").arg(storePath());
            m_readOnlyCause = ReadOnlyCause::newerVersion;
        }
    }
    if (outcome.fileReadOnly && m_readOnlyReason.isEmpty()) {
        qCCritical(lcStore, "%s is read-only; not saving", qUtf8Printable(storePath()));
        m_readOnlyReason = QStringLiteral("Not saving: %1 is read-only.").arg(storePath());
        m_readOnlyCause = ReadOnlyCause::fileNotWritable;
    }
    m_readOnly = !m_readOnlyReason.isEmpty();
    if (!outcome.foreignLinkTarget.isEmpty() && !m_readOnly) {
        qCWarning(lcStore, "%s is a link to %s, which holds no records: saving replaces the link",
                  qUtf8Printable(storePath()), qUtf8Printable(outcome.foreignLinkTarget));
        warnings.append(replacedLinkWarning(outcome.foreignLinkTarget));
    }
    if (outcome.setAside) {
        warnings.append(setAsideWarning(outcome.copyPath));
    }
    if (outcome.migrationLeftSomething) {
        warnings.append(migrationWarning(outcome.copyPath));
    }
    if (!m_unreadable.isEmpty()) {
        for (auto it = m_unreadable.cbegin(); it != m_unreadable.cend(); ++it) {
            qCCritical(lcStore, "Could not read a record of %s, kept as it is: %s",
                       qUtf8Printable(storePath()), qUtf8Printable(it->reason));
        }
        warnings.append(unreadableWarning(int(m_unreadable.size())));
    }
    m_loadWarning = warnings.join(QLatin1Char(' '));
    if (!outcome.blockReason.isEmpty()) {
        m_loadState = LoadState::failed;
        m_writeBlockedReason = outcome.blockReason;
        m_lastWriteError = outcome.blockReason;
        co_return Records(m_records);
    }
    m_loadState = LoadState::loaded;
    m_writeBlockedReason.clear();
    setMissingTarget(QString(), QString());
    if (!outcome.conflicts.isEmpty()) {
        m_loadWarning = m_loadWarning.isEmpty() ? conflictsFoundText(outcome.conflicts)
                                                : m_loadWarning + QLatin1Char(' ') + conflictsFoundText(outcome.conflicts);
    }
    if (!m_readOnly) {
        co_await readRecovery();
        if (!self) {
            co_return Records{};
        }
    }
    if (outcome.migrated) {
        m_didMigrateLegacy = true;
        if (outcome.migrationWritten) {
            ++m_writeCount;
            m_lastWriteError.reset();
            Q_EMIT writeFinished(true);
        } else {
            // The first-format original is safe in its backup: keep trying to write the new format.
            m_savedGeneration = m_changeGeneration - 1;
            scheduleWrite();
            std::rethrow_exception(outcome.migrationWriteError);
        }
    }
    co_return Records(m_records);
}

void PalloStore::noteChange()
{
    ++m_changeGeneration;
    ++m_revision;
}

void PalloStore::upsert(PalloRecord record, const QString &id)
{
    displaceUnreadable(id);
    record.updatedAt = Text::wholeSeconds(m_options.now());
    m_records.insert(id, std::move(record));
    noteChange();
    scheduleWrite();
}

QCoro::Task<PalloRecord> PalloStore::mutate(QString id, std::function<void(PalloRecord &)> change)
{
    const std::optional<PalloRecord> previous = record(id);
    const std::optional<StoreFile::UnreadableRecord> previousText =
        m_unreadable.contains(id) ? std::optional(m_unreadable.value(id)) : std::nullopt;
    displaceUnreadable(id);
    PalloRecord updated = previous.value_or(PalloRecord::empty());
    change(updated);
    updated.updatedAt = Text::wholeSeconds(m_options.now());
    m_records.insert(id, updated);
    noteChange();

    QPointer<PalloStore> self(this);
    // Puts the entry back after a failed write, unless a newer change replaced this one meanwhile.
    const auto putBack = [&] {
        const auto it = m_records.find(id);
        if (it != m_records.end() && *it == updated) {
            if (previous) {
                *it = *previous;
            } else {
                m_records.erase(it);
            }
            ++m_revision;
            if (previousText && m_displaced.value(id) == *previousText) {
                m_unreadable.insert(id, m_displaced.take(id));
            }
        }
        m_lastWriteError = currentExceptionMessage();
    };
    try {
        co_await writeNow();
    } catch (const StoreError &error) {
        if (self && error.keepsChanges()) {
            // Kept here (and in the recovery file) until the file's folder is back; saved then.
            m_lastWriteError = error.message();
            m_nextRetry = m_options.firstRetry;
            m_retry.start(m_nextRetry);
            co_return updated;
        }
        if (self) {
            putBack();
        }
        throw;
    } catch (...) {
        if (self) {
            putBack();
        }
        throw;
    }
    if (self && !hasUnsavedChanges()) {
        cancelPendingWrite();
    }
    co_return updated;
}

void PalloStore::remove(const QString &id)
{
    const bool hadText = m_unreadable.contains(id);
    displaceUnreadable(id);
    if (m_records.remove(id) > 0 || hadText) {
        noteChange();
        scheduleWrite();
    }
}

QStringList PalloStore::prune(const QSet<QString> &keeping)
{
    QStringList removed;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (!keeping.contains(it.key())) {
            removed.append(it.key());
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &id : m_unreadable.keys()) {
        if (!keeping.contains(id)) {
            removed.append(id);
            displaceUnreadable(id);
        }
    }
    if (!removed.isEmpty()) {
        noteChange();
        scheduleWrite();
    }
    return removed;
}

QCoro::Task<void> PalloStore::flush()
{
    cancelPendingWrite();
    QPointer<PalloStore> self(this);
    try {
        co_await writeNow();
    } catch (...) {
        if (self && hasUnsavedChanges() && m_writeBlockedReason.isEmpty() && !m_readOnly) {
            m_nextRetry = m_options.firstRetry;
            m_retry.start(m_nextRetry);
        }
        throw;
    }
}

void PalloStore::scheduleWrite()
{
    m_retry.stop();
    m_debounce.start(m_options.writeDelay);
}

void PalloStore::cancelPendingWrite()
{
    m_debounce.stop();
    m_retry.stop();
}

namespace {

// Whether `a` and `b` hold the same under `id` (both nothing, or equal records).
bool sameEntry(const PalloStore::Records &a, const PalloStore::Records &b, const QString &id)
{
    const auto inA = a.constFind(id);
    const auto inB = b.constFind(id);
    if (inA == a.cend() || inB == b.cend()) {
        return (inA == a.cend()) == (inB == b.cend());
    }
    return *inA == *inB;
}

// The ids under which `a` and `b` differ.
QStringList differingIds(const PalloStore::Records &a, const PalloStore::Records &b)
{
    if (a.isSharedWith(b)) {
        return {};
    }
    QSet<QString> ids;
    for (const PalloStore::Records *side : {&a, &b}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            if (!sameEntry(a, b, it.key())) {
                ids.insert(it.key());
            }
        }
    }
    return QStringList(ids.cbegin(), ids.cend());
}

// `records`' changes since `seen` (removals too), made on `base` instead.
PalloStore::Records rebased(const PalloStore::Records &seen, const PalloStore::Records &records,
                            const PalloStore::Records &base)
{
    if (seen.isSharedWith(base) || seen == base) {
        return records;
    }
    PalloStore::Records result = base;
    for (const QString &id : differingIds(seen, records)) {
        if (records.contains(id)) {
            result.insert(id, records.value(id));
        } else {
            result.remove(id);
        }
    }
    return result;
}

// What a write did on the worker.
struct WriteOutcome {
    qsizetype size = 0;
    PrivateFiles::FileStamp stamp;
    // Another writer had changed the file: what was written, merged with what it held.
    bool merged = false;
    PalloStore::Records written;
    StoreFile::UnreadableRecords theirUnreadable;
    QStringList taken;
    int conflicts = 0;
    bool theirsUnreadable = false;
    QString conflictPath;
    // Conflict files beside the records file not told of here yet (another computer's).
    QStringList otherConflicts;
};

// Reads the records file another writer changed and merges it with `ours` (StoreMerge) on what
// that file was made from (`history`), the other side's copies of records changed on both sides
// going to a conflict file beside it. A file that cannot be read as records is copied there
// whole. Fills `outcome` and, when the file reads, `read`; returns the records to write.
PalloStore::Records mergeWithFile(const QString &path, const StoreLineage &history,
                                  const PalloStore::Records &ours, const QDateTime &now,
                                  const std::function<void(const QString &, const QByteArray &)> &write,
                                  WriteOutcome &outcome, std::optional<StoreFile::Contents> &read)
{
    const QByteArray theirs = PrivateFiles::readRegularFile(path, std::numeric_limits<qint32>::max(),
                                                            StoreError(QStringLiteral("%1 is too large.").arg(path)));
    const QString beside = QFileInfo(PrivateFiles::writtenPath(path, isRecordsFile)).absolutePath();
    const auto conflictPath = [&] { return stampedPath(beside, QStringLiteral("pallo-store.conflict-"), now); };
    outcome.merged = true;
    StoreFile::Contents contents;
    try {
        contents = StoreFile::decodeContents(theirs);
    } catch (const DecodeError &error) {
        outcome.conflictPath = conflictPath();
        write(outcome.conflictPath, theirs);
        outcome.theirsUnreadable = true;
        qCCritical(lcStore, "%s was changed by another writer and can't be read (%s); it is kept as %s",
                   qUtf8Printable(path), qUtf8Printable(error.message()), qUtf8Printable(outcome.conflictPath));
        return ours;
    }
    if (contents.schema > StoreFile::currentSchema) {
        // Writing would drop what the newer version keeps: the changes wait here instead.
        const QString file = QFileInfo(path).canonicalFilePath();
        throw StoreError::linkTargetUnusable(file, newerTargetText(file));
    }
    StoreMerge::Outcome merge =
        StoreMerge::merge(history.baseFor(contents.records, contents.lineage), ours, contents.records);
    if (!merge.conflicts.isEmpty()) {
        outcome.conflictPath = conflictPath();
        write(outcome.conflictPath, sideFile(merge.conflicts));
        outcome.conflicts = int(merge.conflicts.size());
    }
    for (auto it = contents.unreadable.cbegin(); it != contents.unreadable.cend(); ++it) {
        if (!merge.records.contains(it.key())) {
            outcome.theirUnreadable.insert(it.key(), *it);
        }
    }
    outcome.taken = merge.taken;
    qCWarning(lcStore, "%s was changed by another writer: merged %s records from it, %s changed on both sides",
              qUtf8Printable(path), qUtf8Printable(QString::number(merge.taken.size())),
              qUtf8Printable(QString::number(merge.conflicts.size())));
    read = std::move(contents);
    return merge.records;
}

} // namespace

QCoro::Task<void> PalloStore::writeNow()
{
    QPointer<PalloStore> self(this);
    if ((m_readOnlyCause == ReadOnlyCause::targetMissing || m_readOnlyCause == ReadOnlyCause::targetUnreadable) &&
        PrivateFiles::inspectLink(storePath()).state != PrivateFiles::LinkState::targetMissing) {
        // The folder is back, or the file that couldn't be read may read now: what it holds is
        // read first. Nothing was changed here meanwhile.
        co_await load();
        if (!self) {
            co_return;
        }
        if (!m_readOnly) {
            Q_EMIT recordsMerged(QString());
            co_return;
        }
    }
    QString refusal;
    if (m_readOnly) {
        refusal = m_readOnlyReason;
    } else if (m_loadState != LoadState::loaded) {
        refusal = m_writeBlockedReason;
    }
    if (!refusal.isEmpty()) {
        m_lastWriteError = refusal;
        Q_EMIT writeFinished(false);
        throw StoreError(refusal);
    }

    const quint64 generation = m_changeGeneration;
    const StoreFile::UnreadableRecords displaced = m_displaced;
    const Records snapshot = m_records;
    // Room for the file as it last stood: the encoding is written once, without reserving for
    // records far larger than these.
    const qsizetype expectedSize = StoreFile::rewriteRoom(m_fileSize);
    auto work = [records = snapshot, seen = m_base, disk = m_disk, unreadable = m_unreadable, displaced,
                 directory = m_directory, path = storePath(), now = m_options.now(), write = m_options.writeFile,
                 expectedSize, toldConflict = std::exchange(m_toldConflict, QString())] {
        ensureDirectory(directory);
        if (!displaced.isEmpty()) {
            // The unreadable texts replaced since the last write leave the records file only
            // once they are safe in a file of their own.
            write(stampedPath(directory, QStringLiteral("pallo-store.unreadable-"), now),
                  StoreFile::encode({}, StoreFile::Style::compact, displaced));
        }
        if (const PrivateFiles::LinkInfo link = PrivateFiles::inspectLink(path);
            link.state == PrivateFiles::LinkState::targetMissing) {
            throw StoreError::linkTargetMissing(link.missing);
        } else if (link.state == PrivateFiles::LinkState::toRegularFile && !isRecordsFile(link.target)) {
            // Replaced by something that holds no records (a sync under way, another program):
            // never written over, nor the link replaced.
            throw StoreError::linkTargetUnusable(link.target, unreadableTargetText(link.target));
        }
        WriteOutcome outcome;
        std::optional<StoreFile::Contents> theirs;
        // The changes made here since `seen` on what this store last wrote: a write queued behind
        // another must not take what that one merged in for a removal.
        outcome.written = rebased(seen, records, disk->base);
        // Still the file this store last read or wrote? Another writer's file is merged first
        // (not a link to something else, which saving replaces without touching it).
        if (const PrivateFiles::FileStamp onDisk = PrivateFiles::stamp(path);
            onDisk.exists() && onDisk != disk->stamp &&
            (!QFileInfo(path).isSymLink() || PrivateFiles::writtenPath(path, isRecordsFile) != path)) {
            outcome.written =
                mergeWithFile(path, disk->history, outcome.written, now, write, outcome, theirs);
        }
        StoreFile::UnreadableRecords kept = unreadable;
        kept.insert(outcome.theirUnreadable);
        // This write descends from the file it merged, else from the one this store last read or wrote.
        const QString id = StoreLineage::newWriteId();
        const QStringList lineage =
            StoreLineage::descendant(id, theirs ? theirs->lineage : disk->history.lineage());
        const QByteArray bytes =
            StoreFile::encode(outcome.written, StoreFile::Style::compact, kept, expectedSize, lineage);
        write(path, bytes);
        outcome.size = bytes.size();
        disk->base = outcome.written;
        disk->stamp = PrivateFiles::stamp(path);
        // Only once written: a write that failed leaves the file to be merged again, on the same base.
        if (theirs) {
            disk->history.read(theirs->records, theirs->lineage);
        }
        disk->history.wrote(id, outcome.written, lineage);
        outcome.stamp = disk->stamp;
        outcome.otherConflicts =
            unannouncedConflicts(QFileInfo(PrivateFiles::writtenPath(path, isRecordsFile)).absolutePath(), directory,
                                 outcome.conflictPath.isEmpty() ? toldConflict : outcome.conflictPath);
        return outcome;
    };
    WriteOutcome outcome;
    std::exception_ptr failure;
    QString missing;
    QString unusable;
    try {
        outcome = co_await runOn(&m_pool, std::move(work));
    } catch (const StoreError &error) {
        failure = std::current_exception();
        missing = error.missing();
        if (error.keepsChanges() && !error.isLinkTargetMissing()) {
            unusable = error.message();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        std::rethrow_exception(failure ? failure : std::make_exception_ptr(StoreError(QString())));
    }
    if (failure) {
        if (!missing.isEmpty()) {
            // Gone or unusable while running: the changes stay here, and in the recovery file
            // should Pallo end before the file can be written (written again only when they
            // changed since). The folder to watch is the nearest one there, or the file's own.
            const QString watch = unusable.isEmpty() ? PrivateFiles::inspectLink(storePath()).existingFolder
                                                     : QFileInfo(missing).absolutePath();
            if (m_missingTarget.isEmpty() || m_targetUnusable != unusable) {
                qCCritical(lcStore, "Not saved; the changes are kept until it can be: %s",
                           qUtf8Printable(unusable.isEmpty() ? missing : unusable));
            }
            setMissingTarget(missing, watch, unusable);
            if (!m_wroteRecovery || m_recoveryGeneration != generation) {
                co_await writeRecovery();
                if (self) {
                    m_recoveryGeneration = generation;
                }
            }
        }
        if (self) {
            Q_EMIT self->writeFinished(false);
        }
        std::rethrow_exception(failure);
    }
    ++m_writeCount;
    m_fileSize = outcome.size;
    m_writtenStamp = outcome.stamp;
    m_lastWriteError.reset();
    m_savedGeneration = std::max(m_savedGeneration, generation);
    m_base = outcome.written;
    for (auto it = displaced.cbegin(); it != displaced.cend(); ++it) {
        if (m_displaced.value(it.key()) == *it) {
            m_displaced.remove(it.key());
        }
    }
    // What the file brought (merged from another writer, or by an earlier write) joins the records
    // held, unless changed here since the snapshot (the next write saves that change).
    bool took = false;
    for (const QString &id : differingIds(snapshot, outcome.written)) {
        if (sameEntry(m_records, snapshot, id)) {
            if (outcome.written.contains(id)) {
                m_records.insert(id, outcome.written.value(id));
            } else {
                m_records.remove(id);
            }
            took = true;
        }
    }
    for (auto it = outcome.theirUnreadable.cbegin(); it != outcome.theirUnreadable.cend(); ++it) {
        if (!m_records.contains(it.key())) {
            m_unreadable.insert(it.key(), *it);
            took = true;
        }
    }
    if (took) {
        ++m_revision;
    }
    const bool wasMissing = !m_missingTarget.isEmpty();
    setMissingTarget(QString(), QString());
    if (wasMissing || m_wroteRecovery) {
        co_await writeRecovery();
        if (!self) {
            co_return;
        }
    }
    Q_EMIT writeFinished(true);
    if (outcome.merged || !outcome.otherConflicts.isEmpty()) {
        QStringList told;
        if (outcome.merged) {
            told.append(mergedText(int(outcome.taken.size()), outcome.conflicts, outcome.conflictPath,
                                   outcome.theirsUnreadable));
        }
        if (!outcome.otherConflicts.isEmpty()) {
            told.append(conflictsFoundText(outcome.otherConflicts));
        }
        told.removeAll(QString());
        Q_EMIT recordsMerged(told.join(QLatin1Char(' ')));
    }
}

QCoro::Task<void> PalloStore::writeRecovery()
{
    // This run's changes not in the file yet, over the changes of an earlier run not merged yet.
    QPointer<PalloStore> self(this);
    const bool pending = hasUnsavedChanges() || !m_missingTarget.isEmpty();
    const Records changed = pending ? changedSince(m_base, m_records) : Records{};
    // A removal is kept as the removed record's base with no change beside it, so that a merge
    // sees it as made here.
    const QStringList removed = pending ? removedSince(m_base, m_records) : QStringList{};
    Records kept = m_recovery;
    Records base = m_recoveryBase;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        kept.insert(it.key(), *it);
        if (const auto held = m_base.constFind(it.key()); held != m_base.cend()) {
            base.insert(it.key(), *held);
        } else {
            base.remove(it.key());
        }
    }
    for (const QString &id : removed) {
        kept.remove(id);
        base.insert(id, m_base.value(id));
    }
    auto work = [kept, base, directory = m_directory] {
        const QString path = QDir(directory).filePath(QString::fromLatin1(PalloStore::recoveryName));
        if (kept.isEmpty() && base.isEmpty()) {
            QFile::remove(path);
            QFile::remove(recoveryBasePath(directory));
            return;
        }
        // The base first: the changes file is what says there is something to merge.
        PrivateFiles::write(recoveryBasePath(directory), StoreFile::encode(base, StoreFile::Style::compact));
        PrivateFiles::write(path, StoreFile::encode(kept, StoreFile::Style::compact));
    };
    try {
        co_await runOn(&m_pool, std::move(work));
    } catch (...) {
        // The changes are still held here; the log says why they aren't in a file.
        qCCritical(lcStore, "Could not keep the unsaved changes in a recovery file: %s",
                   qUtf8Printable(currentExceptionMessage()));
        co_return;
    }
    if (self) {
        m_wroteRecovery = !changed.isEmpty() || !removed.isEmpty();
    }
}

QCoro::Task<void> PalloStore::debouncedWrite()
{
    QPointer<PalloStore> self(this);
    try {
        co_await writeNow();
        if (self) {
            m_nextRetry = std::chrono::milliseconds::zero();
        }
    } catch (...) {
        const QString message = currentExceptionMessage();
        if (!self) {
            co_return;
        }
        m_lastWriteError = message;
        qCCritical(lcStore, "Debounced write to %s failed: %s", qUtf8Printable(storePath()),
                   qUtf8Printable(message));
        const bool refused = m_readOnly || m_loadState != LoadState::loaded;
        if (!refused && !m_debounce.isActive()) {
            m_nextRetry = m_nextRetry == std::chrono::milliseconds::zero()
                              ? m_options.firstRetry
                              : std::min(m_nextRetry * 2, m_options.maxRetry);
            m_retry.start(m_nextRetry);
        }
    }
}

QString PalloStore::recoveryPath() const
{
    return recoveryIds().isEmpty() ? QString() : QDir(m_directory).filePath(QString::fromLatin1(recoveryName));
}

QSet<QString> PalloStore::recoveryIds() const
{
    QSet<QString> ids;
    for (const Records *side : {&m_recovery, &m_recoveryBase}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            ids.insert(it.key());
        }
    }
    return ids;
}

QCoro::Task<void> PalloStore::readRecovery()
{
    struct Found {
        Records changes;
        Records base;
    };
    auto work = [directory = m_directory, now = m_options.now()] {
        Found found;
        const QString path = QDir(directory).filePath(QString::fromLatin1(PalloStore::recoveryName));
        if (!QFileInfo::exists(path)) {
            return found;
        }
        try {
            const StoreError tooLarge(QStringLiteral("%1 is too large.").arg(path));
            found.changes = StoreFile::decode(PrivateFiles::readRegularFile(path, std::numeric_limits<qint32>::max(), tooLarge));
            if (QFileInfo::exists(recoveryBasePath(directory))) {
                found.base = StoreFile::decode(
                    PrivateFiles::readRegularFile(recoveryBasePath(directory), std::numeric_limits<qint32>::max(), tooLarge));
            }
        } catch (const UserFacingError &error) {
            // Kept under another name, for the user: the next recovery must not replace it.
            const QString aside = stampedPath(directory, QStringLiteral("pallo-store.recovery-unreadable-"), now);
            qCCritical(lcStore, "Could not read %s (%s); it is kept as %s", qUtf8Printable(path),
                       qUtf8Printable(error.message()), qUtf8Printable(aside));
            QFile::rename(path, aside);
            return Found{};
        }
        return found;
    };
    QPointer<PalloStore> self(this);
    Found found = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return;
    }
    const bool had = !recoveryIds().isEmpty();
    m_recovery = std::move(found.changes);
    m_recoveryBase = std::move(found.base);
    if (had || !recoveryIds().isEmpty()) {
        Q_EMIT recoveryChanged();
    }
}

QCoro::Task<QString> PalloStore::mergeRecovery()
{
    requireWritable();
    if (recoveryCount() == 0) {
        co_return QString();
    }
    // The records as they stood when the changes were made, the changes, and the records now:
    // merged as a save merges another writer's file, the records now being "theirs". A record in
    // the base without a change was removed.
    Records base = m_records;
    Records ours = m_records;
    for (const QString &id : recoveryIds()) {
        if (const auto changed = m_recovery.constFind(id); changed != m_recovery.cend()) {
            ours.insert(id, *changed);
        } else {
            ours.remove(id);
        }
        if (const auto held = m_recoveryBase.constFind(id); held != m_recoveryBase.cend()) {
            base.insert(id, *held);
        } else {
            base.remove(id);
        }
    }
    const StoreMerge::Outcome merge = StoreMerge::merge(base, ours, m_records);
    QString conflictPath;
    if (!merge.conflicts.isEmpty()) {
        const QString beside = QFileInfo(PrivateFiles::writtenPath(storePath(), isRecordsFile)).absolutePath();
        conflictPath = stampedPath(beside, QStringLiteral("pallo-store.conflict-"), m_options.now());
        auto work = [conflictPath, bytes = sideFile(merge.conflicts), write = m_options.writeFile] {
            write(conflictPath, bytes);
        };
        QPointer<PalloStore> self(this);
        co_await runOn(&m_pool, std::move(work));
        if (!self) {
            co_return QString();
        }
    }
    int taken = 0;
    for (const QString &id : differingIds(m_records, merge.records)) {
        displaceUnreadable(id);
        if (merge.records.contains(id)) {
            m_records.insert(id, merge.records.value(id));
        } else {
            m_records.remove(id);
        }
        ++taken;
    }
    m_recovery.clear();
    m_recoveryBase.clear();
    // Told of below, not as another computer's.
    m_toldConflict = conflictPath;
    noteChange();
    QPointer<PalloStore> self(this);
    // Saved at once; the recovery file goes once its changes are in the records file.
    m_wroteRecovery = true;
    co_await flush();
    if (!self) {
        co_return QString();
    }
    Q_EMIT recoveryChanged();
    Q_EMIT recordsMerged(QString());
    QString text = QCoreApplication::translate("PalloStore", "Merged %n records kept while Pallo's data was away.",
                                               nullptr, taken);
    if (!merge.conflicts.isEmpty()) {
        text += QLatin1Char(' ') + mergedText(0, int(merge.conflicts.size()), conflictPath, false);
    }
    co_return text;
}

QCoro::Task<QByteArray> PalloStore::exportData()
{
    auto work = [records = m_records] { return StoreFile::encode(records, StoreFile::Style::prettySorted); };
    co_return co_await runOn(&m_pool, std::move(work));
}

QCoro::Task<int> PalloStore::importData(QByteArray bytes)
{
    // Merged records that no write could keep would show as imported until the next start.
    requireWritable();
    if (bytes.size() > m_options.maxImportBytes) {
        throw tooLargeToImport(m_options.maxImportBytes);
    }
    auto work = [bytes = std::move(bytes)] {
        StoreFile::Contents contents = StoreFile::decodeContents(bytes);
        refuseNewerExport(contents);
        if (!contents.unreadable.isEmpty()) {
            throw DecodeError(QString(), contents.unreadable.first().reason);
        }
        return std::move(contents.records);
    };
    QPointer<PalloStore> self(this);
    const Records imported = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return 0;
    }
    int taken = 0;
    for (auto it = imported.cbegin(); it != imported.cend(); ++it) {
        const auto held = m_records.constFind(it.key());
        if (held == m_records.cend() || (*it)->updatedAt > (*held)->updatedAt) {
            displaceUnreadable(it.key());
            m_records.insert(it.key(), *it);
            ++taken;
        }
    }
    if (taken > 0) {
        noteChange();
        scheduleWrite();
    }
    co_return taken;
}

QCoro::Task<int> PalloStore::importFile(QString path)
{
    requireWritable();
    auto work = [path, limit = m_options.maxImportBytes] {
        return PrivateFiles::readRegularFile(path, limit, tooLargeToImport(limit));
    };
    QPointer<PalloStore> self(this);
    QByteArray bytes = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return 0;
    }
    co_return co_await importData(std::move(bytes));
}
