// PalloStore: reading the records file — the load, the looks at the file while all is well (the
// watcher's, the panel's), a newer version's file read again, giving up on a file that can't be
// read. The rest of the store is in PalloStore.cpp and PalloStoreRecovery.cpp.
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
#include <QScopeGuard>

#include <algorithm>
#include <utility>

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



QCoro::Task<PalloStore::Records> PalloStore::load()
{
    QPointer<PalloStore> self(this);
    // The status is told when the load ends, however it ends.
    const auto tell = qScopeGuard([self] {
        if (self) {
            self->tellStatus();
        }
    });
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
