#include "PalloCore/Records/PalloStore.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/LegacyMigration.h"
#include "PalloCore/Records/StoreFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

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
// file that begins and ends as the writer's own compact form ({"records":{…},"schema":<n>}) is
// taken on those bytes, so that a save through a link costs no second reading of the whole file;
// any other form is read whole.
bool isRecordsFile(const QString &path)
{
    QByteArray bytes;
    try {
        QFile file;
        PrivateFiles::openRegularFile(file, path);
        static const QByteArray head = QByteArrayLiteral("{\"records\":{");
        static const QRegularExpression tail(QStringLiteral("\\},\"schema\":[0-9]{1,18}\\}$"));
        const qint64 size = file.size();
        if (size > 64 && file.peek(head.size()) == head && file.seek(size - 32) &&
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
    // A link to a records file kept elsewhere (a synced folder) is saved through; any other link is
    // replaced by the first save, which the user hears of.
    const QString written = PrivateFiles::writtenPath(path, isRecordsFile);
    if (const QFileInfo info(path); written == path && info.isSymLink()) {
        outcome.foreignLinkTarget = info.symLinkTarget();
    }
    if (!readOnly) {
        removeStaleTemporaries(directory, written == path ? QString() : written);
    }
    if (!QFileInfo::exists(path)) {
        return outcome;
    }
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
        outcome.fileSize = bytes.size();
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
    switch (m_readOnlyCause) {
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

void PalloStore::requireWritable() const
{
    if (const QString refusal = saveRefusal(); !refusal.isEmpty()) {
        throw StoreError(refusal);
    }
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
        // Changes made since the last write reach the disk before the file is read again.
        co_await flush();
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

    auto work = [directory = m_directory, now = m_options.now(), readOnly = !locked,
                 write = m_options.writeFile] { return loadFromDisk(directory, now, readOnly, write); };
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

    cancelPendingWrite();
    m_records = std::move(outcome.records);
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
    try {
        co_await writeNow();
    } catch (...) {
        if (self) {
            // Put the entry back, unless a newer change replaced this one meanwhile.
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

QCoro::Task<void> PalloStore::writeNow()
{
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

    QPointer<PalloStore> self(this);
    const quint64 generation = m_changeGeneration;
    const StoreFile::UnreadableRecords displaced = m_displaced;
    // Room for the file as it last stood: the encoding is written once, without reserving for
    // records far larger than these.
    const qsizetype expectedSize = StoreFile::rewriteRoom(m_fileSize);
    auto work = [records = m_records, unreadable = m_unreadable, displaced, directory = m_directory,
                 path = storePath(), now = m_options.now(), write = m_options.writeFile, expectedSize] {
        ensureDirectory(directory);
        if (!displaced.isEmpty()) {
            // The unreadable texts replaced since the last write leave the records file only
            // once they are safe in a file of their own.
            write(stampedPath(directory, QStringLiteral("pallo-store.unreadable-"), now),
                  StoreFile::encode({}, StoreFile::Style::compact, displaced));
        }
        const QByteArray bytes = StoreFile::encode(records, StoreFile::Style::compact, unreadable, expectedSize);
        write(path, bytes);
        return bytes.size();
    };
    qsizetype written = 0;
    try {
        written = co_await runOn(&m_pool, std::move(work));
    } catch (...) {
        if (self) {
            Q_EMIT self->writeFinished(false);
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    ++m_writeCount;
    m_fileSize = written;
    m_lastWriteError.reset();
    m_savedGeneration = std::max(m_savedGeneration, generation);
    for (auto it = displaced.cbegin(); it != displaced.cend(); ++it) {
        if (m_displaced.value(it.key()) == *it) {
            m_displaced.remove(it.key());
        }
    }
    Q_EMIT writeFinished(true);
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
