// JsonFileKeyValueStore: the recovery file, which keeps the settings no save could put in the
// file (written, read at a start, merged when the user asks), and the file's status, which tells
// of it. The rest of the store is in JsonFileKeyValueStore.cpp.
#include "PalloCore/Records/JsonFileKeyValueStore.h"

#include "PalloCore/Records/PreferencesCodec.h"
#include "PalloCore/Records/PreferencesLog.h"

#include <QMutexLocker>

#include <utility>

// Takes the lock and leaves the work to statusLocked(), so that code already holding m_lock can
// build a status without locking again.
FileStatus JsonFileKeyValueStore::fileStatus() const
{
    QMutexLocker locker(&m_lock);
    return statusLocked();
}

// Derives the status from the members each time it is asked; the caller holds m_lock.
FileStatus JsonFileKeyValueStore::statusLocked() const
{
    FileStatus status;
    // An empty m_problem decides alone: the state is then `saved`, whatever m_state still holds.
    status.state = m_problem.isEmpty() ? FileStatus::State::saved : m_state;
    status.problem = m_problem;
    // m_keepFailed stays set until a later write to the recovery file succeeds, so it counts only
    // while some changed key is still pending.
    status.unkept = m_keepFailed && !m_changedKeys.isEmpty();
    if (m_recovered) {
        status.recovered = int(m_recovered->keys.size());
        status.recoveryPath = m_file.recoveryPath();
    }
    return status;
}

// The caller holds m_lock. The observer is only placed in `notices`, and only when the status
// differs from the one last told; it runs when the caller sends them after unlocking.
void JsonFileKeyValueStore::tellStatusLocked(Notices &notices)
{
    if (FileStatus now = statusLocked(); now != m_toldStatus) {
        m_toldStatus = std::move(now);
        notices.status = m_observer;
    }
}

void JsonFileKeyValueStore::observeFileStatus(std::function<void()> observer)
{
    QMutexLocker locker(&m_lock);
    m_observer = std::move(observer);
    // The status at this moment becomes the baseline, so the new observer hears of later
    // differences and not of the state it started with.
    m_toldStatus = statusLocked();
}

void JsonFileKeyValueStore::mergeRecovery()
{
    // Declared outside the locked block because send() runs the observers: one that calls back
    // into the store would need m_lock again.
    Notices notices;
    {
        QMutexLocker locker(&m_lock);
        if (!m_recovered) {
            return;
        }
        // Empties m_recovered before the values are applied. From here statusLocked() no longer
        // counts them as waiting, and keepLocked() finds them through m_changedKeys and m_values.
        const Recovered recovered = *std::exchange(m_recovered, std::nullopt);
        QStringList changed;
        for (const QString &key : recovered.keys) {
            const QVariant before = m_values.value(key);
            if (recovered.values.contains(key)) {
                m_values.insert(key, recovered.values.value(key));
            } else {
                // A key listed without a value stands for a removal; recoverLocked() leaves it in
                // `keys` for this.
                m_values.remove(key);
            }
            m_unreadEntries.remove(key);
            // Marked as changed even when the value held is equal. If both sides have 5, the key
            // still goes to the save, but observers aren't told of it.
            m_changedKeys.insert(key);
            if (m_values.value(key) != before) {
                changed.append(key);
            }
        }
        qCInfo(lcPreferences, "merged %s settings kept in %s", qUtf8Printable(QString::number(recovered.keys.size())),
               qUtf8Printable(m_file.recoveryPath()));
        notices = syncLocked(Write::always);
        // syncLocked() may already have put keys in the notice; a key is added only when absent,
        // so none is reported twice.
        for (const QString &key : std::as_const(changed)) {
            if (!notices.changedKeys.contains(key)) {
                notices.changedKeys.append(key);
            }
        }
        notices.changes = m_changeObservers;
    }
    notices.send();
}

// Loads the recovery file into m_recovered, where it waits for mergeRecovery(); m_values isn't
// touched. The caller holds the lock.
void JsonFileKeyValueStore::recoverLocked()
{
    const QString path = m_file.recoveryPath();
    try {
        const std::optional<QByteArray> recovered = m_file.kept(maximumFileBytes);
        if (!recovered) {
            return;
        }
        Recovered kept;
        kept.bytes = *recovered;
        kept.values = PreferencesCodec::decodeDocument(kept.bytes).values;
        for (auto it = kept.values.cbegin(); it != kept.values.cend(); ++it) {
            kept.keys.insert(it.key());
        }
        for (const QString &key : PreferencesCodec::decodeRemoved(kept.bytes)) {
            // A removal wins over a value listed for the same key: the value goes, and the key
            // stays so that the merge removes it.
            kept.values.remove(key);
            kept.keys.insert(key);
        }
        // With neither values nor removals there is nothing to merge, so the recovery is dropped
        // and not reported as waiting.
        if (kept.keys.isEmpty()) {
            m_file.dropKept();
            return;
        }
        qCInfo(lcPreferences, "%s keeps %s settings that weren't saved; they wait to be merged",
               qUtf8Printable(path), qUtf8Printable(QString::number(kept.keys.size())));
        // Assigned only once everything has decoded, so a failure part way leaves m_recovered as
        // it was.
        m_recovered = std::move(kept);
    } catch (const UserFacingError &error) {
        // Left as it is, for the user; nothing else reads or removes it.
        qCWarning(lcPreferences, "cannot read %s (%s); it is left as it is", qUtf8Printable(path),
                  qUtf8Printable(error.message()));
        return;
    }
}

// Writes the settings that are still unsaved to the recovery file, working on copies so that
// m_values and m_changedKeys stay as they are. The caller holds the lock.
void JsonFileKeyValueStore::keepLocked()
{
    if (m_changedKeys.isEmpty()) {
        return;
    }
    // With what an earlier run kept there, while it waits to be merged: the changes made here since
    // stand over it.
    QHash<QString, QVariant> values = m_values;
    QSet<QString> keys = m_changedKeys;
    if (m_recovered) {
        for (const QString &key : m_recovered->keys) {
            // If the earlier run kept size 12 and theme dark, and this run changed size to 14, the
            // file gets size 14 and theme dark.
            if (keys.contains(key)) {
                continue;
            }
            keys.insert(key);
            if (m_recovered->values.contains(key)) {
                values.insert(key, m_recovered->values.value(key));
            } else {
                // The key is in `keys` but has no value, which is how a removal is passed to
                // encodeRecovery().
                values.remove(key);
            }
        }
    }
    const QByteArray bytes = PreferencesCodec::encodeRecovery(values, keys);
    // Bytes equal to the last ones written are not written again, unless a write has failed since;
    // then the next call tries again.
    if (bytes == m_keptBytes && !m_keepFailed) {
        return;
    }
    try {
        m_file.keep(bytes);
        m_keptBytes = bytes;
        m_keepFailed = false;
    } catch (const StoreError &error) {
        // m_keptBytes still holds the last successful write, and statusLocked() now reports the
        // changes as unkept.
        m_keepFailed = true;
        // Still held in memory; the log says why they aren't in a file.
        qCWarning(lcPreferences, "cannot keep the unsaved settings in %s (%s)",
                  qUtf8Printable(m_file.recoveryPath()), qUtf8Printable(error.message()));
    }
}
