#include "PalloCore/Records/PalloStore.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/StoreConflicts.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreFolder.h"
#include "PalloCore/Records/StoreImport.h"
#include "PalloCore/Records/StoreLoad.h"
#include "PalloCore/Records/StoreLog.h"
#include "PalloCore/Records/StoreMerge.h"
#include "PalloCore/Records/StoreRecovery.h"
#include "PalloCore/Records/StoreTexts.h"
#include "PalloCore/Records/StoreWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

PalloStore::PalloStore(QString directory, Options options, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)), m_options(std::move(options)),
      m_file(QDir(m_directory).filePath(QString::fromLatin1(fileName)), StoreFile::syncedKind()),
      m_watch([this] { recheckTarget(); }),
      m_writeBlockedReason(QStringLiteral("Not saving: the records file has not been loaded yet."))
{
    if (!m_options.now) {
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!m_options.writeFile) {
        m_options.writeFile = [](const QString &path, const QByteArray &bytes) { return StoreFile::write(path, bytes); };
    }
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] { spawn(debouncedWrite(), this); });
    connect(&m_retry, &QTimer::timeout, this, [this] { spawn(debouncedWrite(), this); });
}

PalloStore::~PalloStore() { m_pool.waitForDone(); }

QString PalloStore::storePath() const { return m_file.path(); }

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
        if (m_targetUnusable.isEmpty()) {
            return SyncedFile::keptText(StoreError::linkTargetMissing(m_missingTarget));
        }
        return canStartAfresh() ? StoreTexts::changesKeptOrStartAfreshText(m_targetUnusable)
                                : SyncedFile::keptText(StoreError::linkTargetUnusable(m_missingTarget, m_targetUnusable));
    }
    if (!m_writeFailure.isEmpty()) {
        return QCoreApplication::translate("PalloStore", "Changes aren't saved: %1").arg(m_writeFailure);
    }
    return {};
}

void PalloStore::setWriteFailure(const QString &failure)
{
    if (failure != m_writeFailure) {
        const QString before = saveRefusal();
        m_writeFailure = failure;
        if (saveRefusal() != before) {
            Q_EMIT saveRefusalChanged();
        }
    }
}

QString PalloStore::blockingRefusal() const
{
    switch (m_readOnlyCause) {
    case ReadOnlyCause::targetMissing:
        return StoreTexts::missingAtStartText(m_missingTarget);
    case ReadOnlyCause::targetUnreadable:
        return m_targetUnusable.isEmpty() ? StoreTexts::missingAtStartText(m_missingTarget)
                                          : StoreTexts::unreadableAtStartText(m_targetUnusable);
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

void PalloStore::setMissingTarget(const QString &missing, const QString &watchFolder, const QString &unusable,
                                  const QString &watchFile, SyncedFile::Verdict verdict)
{
    const QString before = saveRefusal();
    m_missingTarget = missing;
    m_targetUnusable = missing.isEmpty() ? QString() : unusable;
    m_targetVerdict = m_targetUnusable.isEmpty() ? SyncedFile::Verdict::own : verdict;
    // A file there that can't be used is watched itself too: it may be mended in place.
    m_watch.follow(m_options.watchFolder ? watchFolder : QString(),
                   watchFile.isEmpty() && !m_targetUnusable.isEmpty() ? missing : watchFile);
    if (saveRefusal() != before) {
        Q_EMIT saveRefusalChanged();
    }
}

namespace {
// What lookAtFile() found at the records file: what is away, or, when all is well and the file
// changed, the file saves write; and whether other writers brought something to take in (the
// file changed, a sync program's conflict copy beside it).
struct FileLook {
    SyncedFile::Look away;
    QString written;
    // The file changed and reads, or a sync program's conflict copy stands beside it: what other
    // writers brought is taken in (a write that writes only when something is not in the file yet).
    bool takeIn = false;
    // Another writer's file, made without this store's last write: it may lack what that saved.
    bool mayLack = false;
};
} // namespace

QCoro::Task<void> PalloStore::lookAtFile()
{
    if (m_looking) {
        m_lookAgain = true;
        co_return;
    }
    if (m_loadState != LoadState::loaded || m_readOnly || !m_missingTarget.isEmpty()) {
        co_return;
    }
    QPointer<PalloStore> self(this);
    m_looking = true;
    FileLook found;
    // Found by any look of the loop below: a later one that finds the same file judged says nothing.
    bool mayLack = false;
    quint64 fileWork = 0;
    do {
        m_lookAgain = false;
        fileWork = m_fileWork;
        // The same judgement a save makes before it writes (writeNow()), without reading more than
        // the file's ends when it is in the writer's own form.
        auto look = [file = m_file, disk = m_disk] {
            FileLook look;
            const QString path = file.path();
            const PrivateFiles::FileStamp now = PrivateFiles::stamp(path);
            if (now == disk->stamp || (now.exists() && now == disk->judged)) {
                look.takeIn = file.hasConflictCopies();
                return look;
            }
            if (look.away = file.look(); look.away.isAway()) {
                return look;
            }
            // Another writer's file, linked or not, judged as a whole (not by its ends): one that
            // doesn't read, or a newer version's, is never written over.
            if (now.exists()) {
                if (const SyncedFile::Verdict verdict = StoreFile::judgeWhole(path); verdict != SyncedFile::Verdict::own) {
                    const QString canonical = QFileInfo(path).canonicalFilePath();
                    const bool newer = verdict == SyncedFile::Verdict::newer;
                    look.away = {SyncedFile::Standing::targetUnusable, canonical, QFileInfo(canonical).absolutePath(),
                                 newer ? StoreTexts::newerTargetText(canonical)
                                       : StoreTexts::unreadableTargetText(canonical),
                                 verdict};
                    return look;
                }
            }
            disk->judged = now;
            look.written = QFileInfo(path).isSymLink() ? QFileInfo(path).canonicalFilePath() : path;
            // Records another writer saved are taken in as they come.
            look.takeIn = true;
            if (!disk->lastWrite.isEmpty()) {
                const std::optional<QStringList> lineage = StoreFile::headLineage(path);
                look.mayLack = !lineage || !lineage->contains(disk->lastWrite);
            }
            return look;
        };
        try {
            FileLook again = co_await runOn(&m_pool, std::move(look));
            // A change an earlier round found stays found: this round judged the same file.
            again.takeIn = again.takeIn || found.takeIn;
            if (again.written.isEmpty()) {
                again.written = found.written;
            }
            found = std::move(again);
        } catch (...) {
            if (self) {
                m_looking = false;
            }
            qCWarning(lcStore, "Could not look at the records file: %s", qUtf8Printable(currentExceptionMessage()));
            co_return;
        }
        if (!self) {
            co_return;
        }
        mayLack = mayLack || found.mayLack;
    } while (m_lookAgain || fileWork != m_fileWork);
    m_looking = false;
    if (m_loadState != LoadState::loaded || m_readOnly || !m_missingTarget.isEmpty()) {
        co_return;
    }
    if (!found.away.isAway()) {
        if (!found.written.isEmpty()) {
            setMissingTarget(QString(), QFileInfo(found.written).absolutePath(), QString(), found.written);
        }
        if (mayLack) {
            // Written back at once, what it lacks kept in the recovery file meanwhile; the same
            // write takes in what it brought.
            writeBack();
        } else if (found.takeIn && found.written.isEmpty() && m_retry.isActive()) {
            // A save that failed backs off, and only conflict copies stand beside the file: the
            // retry takes them in. (A failed save puts the copies it took back in their place,
            // which the watcher sees: trying at once would try again and again.)
        } else if (found.takeIn) {
            // Merged as a save merges them, what was changed here kept; what shows the records
            // hears of it (recordsMerged()). Nothing new: nothing written.
            cancelPendingWrite();
            spawn(debouncedWrite(), this);
        }
        co_return;
    }
    // Saving now would fail, or drop what a newer version keeps: the changes made from now on are
    // kept, as when a save finds it so.
    qCCritical(lcStore, "Pallo's data file can't be written now; changes are kept until it can be: %s",
               qUtf8Printable(found.away.error().message()));
    setMissingTarget(found.away.missing, found.away.watchFolder, found.away.problem, QString(), found.away.verdict);
}

void PalloStore::writeBack()
{
    qCWarning(lcStore, "%s was replaced by a file made without this computer's last save; saving again",
              qUtf8Printable(storePath()));
    // Not on disk any more, as far as this store knows: retried should the write fail, and
    // saved at quit. The write keeps in the recovery file first whatever the file lacks.
    if (!hasUnsavedChanges()) {
        m_savedGeneration = m_changeGeneration - 1;
    }
    m_wroteRecovery = true;
    m_nextRetry = std::chrono::milliseconds::zero();
    cancelPendingWrite();
    spawn(debouncedWrite(), this);
}

QCoro::Task<void> PalloStore::rereadNewerFile()
{
    QPointer<PalloStore> self(this);
    const SyncedFile::Verdict verdict = co_await runOn(&m_pool, [file = m_file] {
        const QString path = file.path();
        return QFileInfo(path).isFile() ? StoreFile::judge(path) : SyncedFile::Verdict::notOurs;
    });
    if (!self || verdict != SyncedFile::Verdict::own || m_readOnlyCause != ReadOnlyCause::newerVersion) {
        co_return;
    }
    qCInfo(lcStore, "%s is this version's again; reading it", qUtf8Printable(storePath()));
    co_await load();
    // What shows the records takes them anew.
    if (self && !m_readOnly) {
        Q_EMIT recordsMerged(QString());
    }
}

void PalloStore::recheckTarget()
{
    if (m_readOnlyCause == ReadOnlyCause::newerVersion && m_loadState == LoadState::loaded) {
        spawn(rereadNewerFile(), this);
        return;
    }
    if (m_missingTarget.isEmpty()) {
        // As the watcher does, for what it cannot see (a folder another computer shares over the
        // network).
        spawn(lookAtFile(), this);
        return;
    }
    const PrivateFiles::LinkInfo link = PrivateFiles::inspectLink(storePath());
    if (link.state == PrivateFiles::LinkState::targetMissing) {
        // Still gone; a folder on its way may have come back: watch the nearest one.
        setMissingTarget(link.missing, link.existingFolder);
        return;
    }
    // Back, or a file that couldn't be used is there: whether it can be used now is for the
    // worker to read. Back: read it (a store that never had it) or save what was kept (merged
    // with it).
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
    return !m_targetUnusable.isEmpty() && m_targetVerdict == SyncedFile::Verdict::notOurs &&
           m_loadState == LoadState::loaded && m_lockRefusal.isEmpty();
}

QCoro::Task<QString> PalloStore::startAfresh()
{
    if (!canStartAfresh()) {
        co_return QString();
    }
    const bool neverRead = m_readOnlyCause == ReadOnlyCause::targetUnreadable;
    cancelPendingWrite();
    auto work = [file = m_file, now = m_options.now(), disk = m_disk, seen = m_base] {
        const QString aside = file.setAside(now, StoreFile::encode({}, StoreFile::Style::compact));
        // The empty file is this store's own: what is held here is written over it as a whole.
        disk->base = seen;
        disk->stamp = PrivateFiles::stamp(file.path());
        return aside;
    };
    QPointer<PalloStore> self(this);
    const QString aside = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return aside;
    }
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
    StoreFolder::ensure(m_directory);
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

    ++m_fileWork;
    auto work = [file = m_file, now = m_options.now(), readOnly = !locked, write = m_options.writeFile,
                 disk = m_disk] {
        StoreLoad::Outcome outcome = StoreLoad::fromDisk(file, now, readOnly, write);
        if (outcome.missing.isEmpty()) {
            disk->base = outcome.records;
            disk->stamp = outcome.stamp;
            disk->history.read(outcome.records, outcome.lineage);
            disk->lastWrite.clear();
        }
        return outcome;
    };
    StoreLoad::Outcome outcome;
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
        const QString &unusable = outcome.problem;
        if (m_loadState == LoadState::loaded && m_readOnlyCause != ReadOnlyCause::targetMissing &&
            m_readOnlyCause != ReadOnlyCause::targetUnreadable) {
            // Gone while running: what is held here stays, to be saved once it is back.
            setMissingTarget(outcome.missing, outcome.watchFolder, unusable, QString(), outcome.verdict);
            co_return Records(m_records);
        }
        // Never read: nothing to show, and nothing may be changed on top of nothing.
        qCWarning(lcStore, "%s leads to %s, which %s; the records are read-only until it %s",
                  qUtf8Printable(storePath()), qUtf8Printable(outcome.missing),
                  unusable.isEmpty() ? "isn't there" : "can't be read", unusable.isEmpty() ? "is" : "reads");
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
            m_readOnlyReason = unusable.isEmpty() ? QStringLiteral("Not saving: %1 isn't there.").arg(outcome.missing)
                                                  : QStringLiteral("Not saving: %1 holds no records.").arg(outcome.missing);
            m_readOnlyCause = unusable.isEmpty() ? ReadOnlyCause::targetMissing : ReadOnlyCause::targetUnreadable;
        }
        m_readOnly = true;
        m_loadState = LoadState::loaded;
        m_writeBlockedReason.clear();
        setMissingTarget(outcome.missing, outcome.watchFolder, unusable, QString(), outcome.verdict);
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
        if (m_readOnlyReason.isEmpty()) {
            m_readOnlyReason =
                QStringLiteral("Not saving: %1 was saved by a newer version of Pallo.").arg(storePath());
            m_readOnlyCause = ReadOnlyCause::newerVersion;
        } else {
            // Otherwise the card of the refused saves says so, once.
            warnings.append(StoreTexts::newerVersionWarning());
        }
    }
    if (outcome.fileReadOnly && m_readOnlyReason.isEmpty()) {
        qCCritical(lcStore, "%s is read-only; not saving", qUtf8Printable(storePath()));
        m_readOnlyReason = QStringLiteral("Not saving: %1 is read-only.").arg(storePath());
        m_readOnlyCause = ReadOnlyCause::fileNotWritable;
    }
    m_readOnly = !m_readOnlyReason.isEmpty();
    if (outcome.migrationLeftSomething) {
        warnings.append(StoreTexts::migrationWarning(outcome.copyPath));
    }
    if (!m_unreadable.isEmpty()) {
        for (auto it = m_unreadable.cbegin(); it != m_unreadable.cend(); ++it) {
            qCCritical(lcStore, "Could not read a record of %s, kept as it is: %s",
                       qUtf8Printable(storePath()), qUtf8Printable(it->reason));
        }
        warnings.append(StoreTexts::unreadableWarning(int(m_unreadable.size())));
    }
    m_loadWarning = warnings.join(QLatin1Char(' '));
    m_loadState = LoadState::loaded;
    m_writeBlockedReason.clear();
    setMissingTarget(QString(), QFileInfo(outcome.written).absolutePath(), QString(), outcome.written);
    if (!outcome.conflicts.isEmpty()) {
        m_loadWarning = m_loadWarning.isEmpty() ? StoreConflicts::foundText(outcome.conflicts)
                                                : m_loadWarning + QLatin1Char(' ') + StoreConflicts::foundText(outcome.conflicts);
    }
    if (!m_readOnly) {
        co_await readRecovery();
        if (!self) {
            co_return Records{};
        }
        // A sync program's conflict copies left meanwhile are taken in now.
        spawn(lookAtFile(), this);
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


QCoro::Task<void> PalloStore::writeNow(Write mode)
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
    Records snapshot = m_records;
    // Room for the file as it last stood: the encoding is written once, without reserving for
    // records far larger than these.
    const qsizetype expectedSize = StoreFile::rewriteRoom(m_fileSize);
    ++m_fileWork;
    StoreWrite::Input input{snapshot,
                            m_base,
                            m_unreadable,
                            displaced,
                            m_directory,
                            m_file,
                            m_options.now(),
                            m_options.writeFile,
                            expectedSize,
                            std::exchange(m_toldConflict, QString()),
                            m_recovery,
                            mode == Write::whenNeeded};
    auto work = [input = std::move(input), disk = m_disk] { return StoreWrite::run(input, *disk); };
    StoreWrite::Outcome outcome;
    std::exception_ptr failure;
    QString failureMessage;
    QString missing;
    QString unusable;
    SyncedFile::Verdict verdict = SyncedFile::Verdict::notOurs;
    try {
        outcome = co_await runOn(&m_pool, std::move(work));
    } catch (const StoreError &error) {
        failure = std::current_exception();
        failureMessage = error.message();
        missing = error.missing();
        if (error.keepsChanges() && !error.isLinkTargetMissing()) {
            unusable = error.message();
            verdict = error.isNewerVersion() ? SyncedFile::Verdict::newer : SyncedFile::Verdict::notOurs;
        }
    } catch (...) {
        failure = std::current_exception();
        failureMessage = currentExceptionMessage();
    }
    if (!self) {
        std::rethrow_exception(failure ? failure : std::make_exception_ptr(StoreError(QString())));
    }
    if (failure) {
        if (missing.isEmpty()) {
            // A save that cannot be written (a folder made read-only, a full disk): said until one is.
            setWriteFailure(failureMessage);
        } else {
            // Gone or unusable while running: the changes stay here, and in the recovery file
            // should Pallo end before the file can be written (written again only when they
            // changed since). The folder to watch is the nearest one there, or the file's own.
            const QString watch = unusable.isEmpty() ? PrivateFiles::inspectLink(storePath()).existingFolder
                                                     : QFileInfo(missing).absolutePath();
            if (m_missingTarget.isEmpty() || m_targetUnusable != unusable) {
                qCCritical(lcStore, "Not saved; the changes are kept until it can be: %s",
                           qUtf8Printable(unusable.isEmpty() ? missing : unusable));
            }
            setMissingTarget(missing, watch, unusable, QString(), verdict);
        }
        // Either way the changes stay here, and in the recovery file (in the data folder, else in
        // the state folder) should Pallo end before the file can be written; written again only
        // when they changed since. Only what was changed here: a look that finds nothing to save
        // writes nothing (the recovery file may be in the folder watched).
        if (hasUnsavedChanges() && (!m_wroteRecovery || m_recoveryGeneration != generation)) {
            if (co_await writeRecovery() && self) {
                m_recoveryGeneration = generation;
            }
        }
        if (self) {
            Q_EMIT self->writeFinished(false);
        }
        std::rethrow_exception(failure);
    }
    if (!outcome.leftAsItIs) {
        ++m_writeCount;
    }
    setWriteFailure(QString());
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
    // held, entry by entry, with what was changed here since the snapshot (the next write saves
    // that). The records held may already hold part of it: an earlier write's outcome, taken in
    // after this write's snapshot.
    bool took = false;
    if (m_records.isSharedWith(snapshot)) {
        took = !outcome.changed.isEmpty();
        m_records = outcome.written;
    } else {
        took = StoreMerge::rebaseEntries(snapshot, m_records, outcome.written, outcome.changed);
    }
    // The records the write was handed are freed on the worker, not between two frames.
    m_pool.start([gone = std::move(snapshot)] {});
    for (auto it = outcome.theirUnreadable.cbegin(); it != outcome.theirUnreadable.cend(); ++it) {
        if (!m_records.contains(it.key())) {
            m_unreadable.insert(it.key(), *it);
            took = true;
        }
    }
    if (took) {
        ++m_revision;
    }
    if (outcome.keptInRecovery) {
        m_wroteRecovery = true;
    }
    const bool wasMissing = !m_missingTarget.isEmpty();
    setMissingTarget(QString(), QFileInfo(outcome.path).absolutePath(), QString(), outcome.path);
    // Another writer's save right after this one, made before the watch above was set anew, is
    // seen by no watcher: looked for once now.
    spawn(lookAtFile(), this);
    if (wasMissing || m_wroteRecovery) {
        co_await writeRecovery();
        if (!self) {
            co_return;
        }
    }
    Q_EMIT writeFinished(true);
    if (outcome.merged || took || !outcome.otherConflicts.isEmpty() || !outcome.copies.isEmpty()) {
        QStringList told;
        if (outcome.merged) {
            told.append(StoreConflicts::mergedText(int(outcome.taken.size()), outcome.conflicts, outcome.conflictPath));
        }
        told.append(SyncedFile::copiesText(outcome.copies, StoreTexts::dataFileName()));
        if (outcome.copyConflicts > 0) {
            QStringList names;
            for (const QString &path : std::as_const(outcome.copyConflictPaths)) {
                names.append(QFileInfo(path).fileName());
            }
            told.append(StoreConflicts::mergedText(0, outcome.copyConflicts, names.join(QStringLiteral(", "))));
        }
        if (!outcome.otherConflicts.isEmpty()) {
            told.append(StoreConflicts::foundText(outcome.otherConflicts));
        }
        told.removeAll(QString());
        Q_EMIT recordsMerged(told.join(QLatin1Char(' ')));
    }
}

QCoro::Task<bool> PalloStore::writeRecovery()
{
    // This run's changes not in the file yet, over the changes of an earlier run not merged yet.
    QPointer<PalloStore> self(this);
    const bool pending = hasUnsavedChanges() || !m_missingTarget.isEmpty();
    StoreRecovery::Kept kept = m_recovery;
    const int added = pending ? kept.add(m_base, m_records) : 0;
    auto work = [kept, file = m_file] { StoreRecovery::write(file, kept); };
    try {
        co_await runOn(&m_pool, std::move(work));
    } catch (...) {
        // The changes are still held here; the log says why they aren't in a file.
        qCCritical(lcStore, "Could not keep the unsaved changes in a recovery file: %s",
                   qUtf8Printable(currentExceptionMessage()));
        co_return false;
    }
    if (self) {
        m_wroteRecovery = added > 0;
    }
    co_return true;
}

bool PalloStore::keepsUnsavedChanges() const
{
    return (!m_missingTarget.isEmpty() || !m_writeFailure.isEmpty()) && blockingRefusal().isEmpty() &&
           (!hasUnsavedChanges() || m_recoveryGeneration == m_changeGeneration);
}

QCoro::Task<void> PalloStore::debouncedWrite()
{
    QPointer<PalloStore> self(this);
    try {
        co_await writeNow(Write::whenNeeded);
        if (self) {
            m_nextRetry = std::chrono::milliseconds::zero();
        }
    } catch (...) {
        const QString message = currentExceptionMessage();
        if (!self) {
            co_return;
        }
        const bool sameFailure = m_lastWriteError == message;
        m_lastWriteError = message;
        if (!m_missingTarget.isEmpty() && !hasUnsavedChanges()) {
            // A look at a file that is still away, with nothing of this store's to save: said
            // once already, when it went away.
            qCInfo(lcStore, "%s is still away: %s", qUtf8Printable(storePath()), qUtf8Printable(message));
        } else if (m_nextRetry == std::chrono::milliseconds::zero() || !sameFailure) {
            qCCritical(lcStore, "Debounced write to %s failed: %s", qUtf8Printable(storePath()),
                       qUtf8Printable(message));
        } else {
            // Logged once per back-off: each try after it says so quietly.
            qCInfo(lcStore, "Debounced write to %s failed again: %s", qUtf8Printable(storePath()),
                   qUtf8Printable(message));
        }
        // Nothing to save (a look after the file came back found it unusable still): the watcher
        // and the rechecks look again.
        const bool refused =
            m_readOnly || m_loadState != LoadState::loaded || (!hasUnsavedChanges() && m_writeFailure.isEmpty());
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
    return m_recovery.ids().isEmpty() ? QString() : m_file.recoveryPath();
}

QCoro::Task<void> PalloStore::readRecovery()
{
    auto work = [file = m_file, now = m_options.now()] { return StoreRecovery::read(file, now); };
    QPointer<PalloStore> self(this);
    StoreRecovery::Kept found = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return;
    }
    const bool had = !m_recovery.ids().isEmpty();
    m_recovery = std::move(found);
    if (had || !m_recovery.ids().isEmpty()) {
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
    m_recovery.applyTo(base, ours);
    const StoreMerge::Outcome merge = StoreMerge::merge(base, ours, m_records);
    QString conflictPath;
    if (!merge.conflicts.isEmpty()) {
        const QString beside = QFileInfo(m_file.writtenPath()).absolutePath();
        conflictPath = StoreConflicts::newPath(beside, m_options.now());
        auto work = [conflictPath, bytes = StoreConflicts::encode(merge.conflicts), write = m_options.writeFile] {
            write(conflictPath, bytes);
        };
        QPointer<PalloStore> self(this);
        co_await runOn(&m_pool, std::move(work));
        if (!self) {
            co_return QString();
        }
    }
    int taken = 0;
    for (const QString &id : StoreMerge::differingIds(m_records, merge.records)) {
        displaceUnreadable(id);
        if (merge.records.contains(id)) {
            m_records.insert(id, merge.records.value(id));
        } else {
            m_records.remove(id);
        }
        ++taken;
    }
    m_recovery = {};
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
        text += QLatin1Char(' ') + StoreConflicts::mergedText(0, int(merge.conflicts.size()), conflictPath);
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
        throw StoreImport::tooLarge(m_options.maxImportBytes);
    }
    auto work = [bytes = std::move(bytes)] { return StoreImport::decode(bytes); };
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
        return PrivateFiles::readRegularFile(path, limit, StoreImport::tooLarge(limit));
    };
    QPointer<PalloStore> self(this);
    QByteArray bytes = co_await runOn(&m_pool, std::move(work));
    if (!self) {
        co_return 0;
    }
    co_return co_await importData(std::move(bytes));
}
