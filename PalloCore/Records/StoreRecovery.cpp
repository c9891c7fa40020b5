/*
 * Keeps unsaved record changes on disk as a pair of files, the changed records and the versions
 * they were made on, and reads them back for a merge. Kept::add() collects differences in memory,
 * write() and read() move them to and from the recovery files, and Kept::applyTo() turns them into
 * the two sides of a merge. Which map holds an id tells the kind of change: both for an edit,
 * `changes` alone for an addition, `base` alone for a removal.
 */
#include "PalloCore/Records/StoreRecovery.h"

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/UserFacingError.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreFolder.h"
#include "PalloCore/Records/StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace StoreRecovery {

namespace {

const QString baseName = QStringLiteral("pallo-store.recovery-base.json");

// Beside the changes file (SyncedFile::recoveryPath(), "pallo-store.recovery.json"), wherever
// that is.
QString basePath(const SyncedFile &records)
{
    return QFileInfo(records.recoveryPath()).dir().filePath(baseName);
}

} // namespace

QSet<QString> Kept::ids() const
{
    QSet<QString> ids;
    for (const RecordCodec::RecordMap *side : {&changes, &base}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            ids.insert(it.key());
        }
    }
    return ids;
}

// With saved {a:1, b:2, d:5} and records {a:1, b:3, c:4}, an empty Kept ends with changes {b:3,
// c:4} and base {b:2, d:5}, and 3 is returned. An id equal on both sides is skipped, so an earlier
// change kept for it stays.
int Kept::add(const RecordCodec::RecordMap &saved, const RecordCodec::RecordMap &records)
{
    int count = 0;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const auto held = saved.constFind(it.key());
        if (held != saved.cend() && *held == *it) {
            continue;
        }
        changes.insert(it.key(), *it);
        if (held != saved.cend()) {
            base.insert(it.key(), *held);
        } else {
            // A base left from an earlier call would make this addition look like an edit.
            base.remove(it.key());
        }
        ++count;
    }
    // A removal is kept as the removed record's base with no change beside it, so that a merge
    // sees it as made here.
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (!records.contains(it.key())) {
            changes.remove(it.key());
            base.insert(it.key(), *it);
            ++count;
        }
    }
    return count;
}

void Kept::applyTo(RecordCodec::RecordMap &mergeBase, RecordCodec::RecordMap &ours) const
{
    for (const QString &id : ids()) {
        if (const auto changed = changes.constFind(id); changed != changes.cend()) {
            ours.insert(id, *changed);
        } else {
            ours.remove(id);
        }
        if (const auto held = base.constFind(id); held != base.cend()) {
            mergeBase.insert(id, *held);
        } else {
            // With no base entry, the merge takes the record as added here.
            mergeBase.remove(id);
        }
    }
}

void write(const SyncedFile &records, const Kept &kept)
{
    if (kept.changes.isEmpty() && kept.base.isEmpty()) {
        records.dropKept({baseName});
        return;
    }
    records.keep(StoreFile::encode(kept.changes, StoreFile::Style::compact),
                 {{baseName, StoreFile::encode(kept.base, StoreFile::Style::compact)}});
}

Kept read(const SyncedFile &records, const QDateTime &now)
{
    Kept kept;
    const QString path = records.recoveryPath();
    try {
        const std::optional<QByteArray> changes = records.kept(std::numeric_limits<qint32>::max());
        if (!changes) {
            return kept;
        }
        kept.changes = StoreFile::decode(*changes);
        // Without a base file `base` stays empty, and every change then counts as an addition.
        if (const QString base = basePath(records); QFileInfo::exists(base)) {
            kept.base = StoreFile::decode(PrivateFiles::readRegularFile(
                base, std::numeric_limits<qint32>::max(), StoreError(QStringLiteral("%1 is too large.").arg(base))));
        }
    } catch (const UserFacingError &error) {
        // Kept under another name, for the user: the next recovery must not replace it.
        const QString aside = StoreFolder::stampedPath(QFileInfo(path).absolutePath(),
                                                       QStringLiteral("pallo-store.recovery-unreadable-"), now);
        qCCritical(lcStore, "Could not read %s (%s); it is kept as %s", qUtf8Printable(path),
                   qUtf8Printable(error.message()), qUtf8Printable(aside));
        QFile::rename(path, aside);
        // Changes already decoded are dropped too when the base fails: without it, edits would
        // pass for additions and removals would be lost.
        return {};
    }
    return kept;
}

} // namespace StoreRecovery
