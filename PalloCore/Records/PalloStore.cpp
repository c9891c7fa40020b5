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
    m_writeFailure = failure;
    tellStatus();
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
    m_missingTarget = missing;
    m_targetUnusable = missing.isEmpty() ? QString() : unusable;
    m_targetVerdict = m_targetUnusable.isEmpty() ? SyncedFile::Verdict::own : verdict;
    // A file there that can't be used is watched itself too: it may be mended in place.
    m_watch.follow(m_options.watchFolder ? watchFolder : QString(),
                   watchFile.isEmpty() && !m_targetUnusable.isEmpty() ? missing : watchFile);
    tellStatus();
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

void PalloStore::displaceUnreadable(const QString &id)
{
    const auto it = m_unreadable.find(id);
    if (it != m_unreadable.end()) {
        m_displaced.insert(id, *it);
        m_unreadable.erase(it);
    }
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
    // Nothing is told while the write is in flight: a look at the file that ends meanwhile (the
    // watcher's) would tell these changes as kept nowhere, which the write saves or keeps in the
    // recovery file a moment later. Told once, when it has ended.
    ++m_statusHeld;
    bool held = true;
    const auto release = [this, &held, self] {
        if (std::exchange(held, false) && self) {
            --m_statusHeld;
        }
    };
    const auto releaseOnExit = qScopeGuard(release);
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
        // Told once below, with the changes in the recovery file (not first as kept nowhere).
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
            release();
            tellStatus();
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
    // after this write's snapshot. So the base of that join is not the snapshot but the snapshot
    // on what that earlier write left (`rebased`), as the records held are: on the snapshot, a
    // value the earlier write took in and the file changed again since would look changed here,
    // and stand in place of the newer one.
    bool took = false;
    if (m_records.isSharedWith(snapshot)) {
        took = outcome.rebased.isSharedWith(snapshot) ? !outcome.changed.isEmpty() : !(outcome.written == snapshot);
        m_records = outcome.written;
    } else {
        took = StoreMerge::rebaseEntries(outcome.rebased, m_records, outcome.written, outcome.changed);
    }
    // The records the write was handed are freed on the worker, not between two frames.
    m_pool.start([gone = std::move(snapshot), rebased = std::move(outcome.rebased)] {});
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
    release();
    tellStatus();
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
