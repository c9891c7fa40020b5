#include "PalloCore/Records/PalloStore.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/LegacyMigration.h"
#include "PalloCore/Records/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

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

QString corruptCopyPath(const QString &directory, const QDateTime &now)
{
    const QString stamp = Text::isoDateText(now).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString base = QDir(directory).filePath(QStringLiteral("pallo-store.corrupt-") + stamp);
    QString candidate = base + QStringLiteral(".json");
    // Two copies in the same second must not share a name: the second would replace the first.
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        candidate = base + QStringLiteral("-%1.json").arg(n);
    }
    return candidate;
}

StoreError tooLargeToImport(qint64 limit)
{
    return StoreError(
        QStringLiteral("This file is too large to import (the limit is %1 MiB).").arg(limit / (1024 * 1024)));
}

struct LoadOutcome {
    PalloStore::Records records;
    bool migrated = false;
    // The migration's own write of the current format reached the disk.
    bool migrationWritten = false;
    std::exception_ptr migrationWriteError;
    // Set when the undecodable file could not be copied aside: writing would destroy it.
    QString blockReason;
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
    if (!QFileInfo::exists(path)) {
        return outcome;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StoreError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw StoreError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
    file.close();

    try {
        outcome.records = StoreFile::decode(bytes);
        return outcome;
    } catch (const DecodeError &) {
        // Not the current format: the first format, or damaged.
    }

    if (LegacyMigration::looksLikeLegacy(bytes)) {
        int skipped = 0;
        if (readOnly) {
            // Another process owns the folder and migrates the file; show its content meanwhile.
            outcome.records = LegacyMigration::migrate(bytes, now, &skipped);
            return outcome;
        }
        const QString backupPath = LegacyMigration::backupPath(path);
        try {
            atomicWrite(backupPath, bytes);
        } catch (const StoreError &error) {
            qCCritical(lcStore,
                       "Failed to back up legacy store to %s before migrating (%s); leaving %s untouched and "
                       "not migrating",
                       qUtf8Printable(backupPath), qUtf8Printable(error.message()), qUtf8Printable(path));
            throw PalloError::storeCorrupt();
        }
        outcome.records = LegacyMigration::migrate(bytes, now, &skipped);
        outcome.migrated = true;
        if (skipped > 0) {
            qCCritical(lcStore, "Skipped %s unreadable entries while migrating %s",
                       qUtf8Printable(QString::number(skipped)), qUtf8Printable(path));
        }
        try {
            atomicWrite(path, StoreFile::encode(outcome.records, StoreFile::Style::compact));
            outcome.migrationWritten = true;
        } catch (...) {
            outcome.migrationWriteError = std::current_exception();
        }
        return outcome;
    }

    if (readOnly) {
        // The owning process copies the damaged file aside; this one only reads.
        return outcome;
    }
    const QString copyPath = corruptCopyPath(directory, now);
    try {
        atomicWrite(copyPath, bytes);
        qCCritical(lcStore,
                   "Failed to decode %s; backed up unreadable data to %s and starting with an empty store",
                   qUtf8Printable(path), qUtf8Printable(copyPath));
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
        m_options.writeFile = PrivateFiles::write;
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

bool PalloStore::acquireLock()
{
    if (m_lock) {
        return !m_readOnly;
    }
    ensureDirectory(m_directory);
    m_lock = std::make_unique<QLockFile>(QDir(m_directory).filePath(QString::fromLatin1(lockName)));
    // Only a lock whose process is gone is stale; a live owner keeps it however long it runs.
    m_lock->setStaleLockTime(0);
    m_readOnly = !m_lock->tryLock(0);
    if (m_readOnly) {
        qCCritical(lcStore, "%s is in use by another process; its records are read-only here",
                   qUtf8Printable(m_directory));
    }
    return !m_readOnly;
}

QCoro::Task<PalloStore::Records> PalloStore::load()
{
    QPointer<PalloStore> self(this);
    if (m_loadState == LoadState::loaded && hasUnsavedChanges() && !m_readOnly) {
        // Changes made since the last write reach the disk before the file is read again.
        co_await flush();
        if (!self) {
            co_return Records{};
        }
    }
    try {
        acquireLock();
    } catch (const StoreError &error) {
        m_loadState = LoadState::failed;
        m_writeBlockedReason =
            QStringLiteral("Not saving: the records file could not be loaded (%1).").arg(error.message());
        throw;
    }

    auto work = [directory = m_directory, now = m_options.now(), readOnly = m_readOnly,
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
    ++m_changeGeneration;
    m_savedGeneration = m_changeGeneration;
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

void PalloStore::noteChange() { ++m_changeGeneration; }

void PalloStore::upsert(PalloRecord record, const QString &id)
{
    record.updatedAt = Text::wholeSeconds(m_options.now());
    m_records.insert(id, std::move(record));
    noteChange();
    scheduleWrite();
}

QCoro::Task<PalloRecord> PalloStore::mutate(QString id, std::function<void(PalloRecord &)> change)
{
    const std::optional<PalloRecord> previous = record(id);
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
    if (m_records.remove(id) > 0) {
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
        refusal = QStringLiteral("Not saving: another copy of Pallo is using %1.").arg(m_directory);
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
    auto work = [records = m_records, directory = m_directory, path = storePath(),
                 write = m_options.writeFile] {
        ensureDirectory(directory);
        write(path, StoreFile::encode(records, StoreFile::Style::compact));
    };
    try {
        co_await runOn(&m_pool, std::move(work));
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
    m_lastWriteError.reset();
    m_savedGeneration = std::max(m_savedGeneration, generation);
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
    if (bytes.size() > m_options.maxImportBytes) {
        throw tooLargeToImport(m_options.maxImportBytes);
    }
    auto work = [bytes = std::move(bytes)] { return StoreFile::decode(bytes); };
    QPointer<PalloStore> self(this);
    const Records imported = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return 0;
    }
    int taken = 0;
    for (auto it = imported.cbegin(); it != imported.cend(); ++it) {
        const auto held = m_records.constFind(it.key());
        if (held == m_records.cend() || it->updatedAt > held->updatedAt) {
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
    auto work = [path, limit = m_options.maxImportBytes] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw StoreError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        }
        if (file.size() > limit) {
            throw tooLargeToImport(limit);
        }
        return file.readAll();
    };
    QPointer<PalloStore> self(this);
    QByteArray bytes = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return 0;
    }
    co_return co_await importData(std::move(bytes));
}
