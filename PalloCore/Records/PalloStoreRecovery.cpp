// PalloStore: the recovery file, which keeps the changes no save could put in the records file
// (written, read at a load, merged when the user asks), and the file's status, which tells of it.
// The rest of the store is in PalloStore.cpp and PalloStoreReading.cpp.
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
        tellStatus();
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
    tellStatus();
    Q_EMIT recordsMerged(QString());
    QString text = QCoreApplication::translate("PalloStore", "Merged %n records kept while Pallo's data was away.",
                                               nullptr, taken);
    if (!merge.conflicts.isEmpty()) {
        text += QLatin1Char(' ') + StoreConflicts::mergedText(0, int(merge.conflicts.size()), conflictPath);
    }
    co_return text;
}

FileStatus PalloStore::fileStatus() const
{
    FileStatus status;
    status.problem = saveRefusal();
    if (!blockingRefusal().isEmpty()) {
        status.state = FileStatus::State::refused;
    } else if (!m_missingTarget.isEmpty()) {
        status.state = FileStatus::State::away;
    } else if (!m_writeFailure.isEmpty()) {
        status.state = FileStatus::State::unwritten;
    }
    // (Quitting writes what a write waits for; a read-only store takes no change.)
    status.unkept = !m_readOnly &&
                    (status.state == FileStatus::State::away || status.state == FileStatus::State::unwritten) &&
                    hasUnsavedChanges() && !keepsUnsavedChanges();
    status.recovered = recoveryCount() > 0 && !recoveryPath().isEmpty() ? recoveryCount() : 0;
    status.recoveryPath = status.recovered > 0 ? recoveryPath() : QString();
    return status;
}

void PalloStore::tellStatus()
{
    if (m_statusHeld > 0) {
        return;
    }
    if (FileStatus now = fileStatus(); now != m_toldStatus) {
        m_toldStatus = std::move(now);
        Q_EMIT fileStatusChanged();
    }
}
