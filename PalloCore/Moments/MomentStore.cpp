#include "PalloCore/Moments/MomentStore.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Moments/MomentCodec.h"
#include "PalloCore/Moments/MomentMerge.h"
#include "PalloCore/Records/StoreLineage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcMoments, "com.corvane.Pallo.moments")

namespace {

// What the file at `target`, where a link in place of the moment file points, is: a moment file,
// whose saves then go through the link, or something else (the moment file has no versions).
SyncedFile::Verdict judgeMomentFile(const QString &target)
{
    try {
        MomentStore::decode(PrivateFiles::readRegularFile(target, MomentStore::defaultMaximumFileBytes,
                                                          StoreError(QString())));
        return SyncedFile::Verdict::own;
    } catch (const UserFacingError &) {
        return SyncedFile::Verdict::notOurs;
    }
}

QString notMomentsText(const QString &target)
{
    return QCoreApplication::translate("MomentStore", "Pallo's moments file %1 can't be read: it was cut off "
                                                      "or damaged, or it isn't Pallo's moments.")
        .arg(QDir::toNativeSeparators(target));
}

SyncedFile::Kind momentFile() { return {judgeMomentFile, notMomentsText, notMomentsText}; }

QString momentsFileName() { return QCoreApplication::translate("MomentStore", "Pallo's moments file"); }

// What readState() found: the state in the file (none when there is no file), and the file's stamp
// as it stood before it was read.
struct FileRead {
    std::optional<MomentStore::State> state;
    PrivateFiles::FileStamp stamp;
    QStringList lineage;
};

// Reads the file at `path`; runs on any thread. A file that does not decode throws
// StoreError::linkTargetUnusable(), one that cannot be read, or is larger than `limit`, throws too;
// either stays where it is.
FileRead readState(const SyncedFile &file, qint64 limit)
{
    // A link whose target isn't there (a synced folder not mounted yet), or leads to something that
    // holds no moments, is no empty store: nothing is read or written until it is back.
    if (const SyncedFile::Look look = file.look(); look.isAway())
        throw look.error();
    const QString &path = file.path();
    // Taken before reading: a change after it shows as a changed stamp at the next write.
    FileRead read{std::nullopt, PrivateFiles::stamp(path), {}};
    if (!QFileInfo::exists(path))
        return read;
    const QByteArray bytes = PrivateFiles::readRegularFile(
        path, limit,
        StoreError(QStringLiteral("%1 is too large to be a moment file (the limit is %2 bytes).")
                       .arg(path)
                       .arg(limit)));
    try {
        read.state = MomentStore::decode(bytes);
        read.lineage = MomentStore::decodeLineage(bytes);
        return read;
    } catch (const DecodeError &error) {
        // Changed since it was looked at (linked or not): read again until it reads, never
        // written over.
        const QString target = QFileInfo(path).canonicalFilePath();
        qCWarning(lcMoments, "%s leads to %s, which holds no moments (%s); moments wait until it does",
                  qUtf8Printable(path), qUtf8Printable(target), qUtf8Printable(error.message()));
        throw StoreError::linkTargetUnusable(target, notMomentsText(target));
    }
}

} // namespace

MomentStore::MomentStore(std::optional<QString> filePath, qint64 maximumFileBytes, std::function<void()> beforeRead,
                         SyncedFile::Writes writes)
    : m_filePath(std::move(filePath)), m_maximumFileBytes(maximumFileBytes), m_beforeRead(std::move(beforeRead)),
      m_writes(std::move(writes)), m_retryDelay(m_writes.firstRetry, m_writes.maxRetry),
      m_watch(std::make_unique<FolderWatch>([this] { folderChanged(); }))
{
    if (m_filePath)
        m_file.emplace(*m_filePath, momentFile());
    m_pool.setMaxThreadCount(1);
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, &m_retry, [this] { recheck(); });
}

MomentStore::~MomentStore() { m_pool.waitForDone(); }


void MomentStore::load()
{
    if (m_loaded)
        return;
    if (m_file) {
        if (m_beforeRead)
            m_beforeRead();
        FileRead read = readState(*m_file, m_maximumFileBytes);
        m_lineage = read.lineage;
        adopt(std::move(read.state), read.stamp);
    }
    m_loaded = true;
    takeIn();
}

QCoro::Task<void> MomentStore::loadInBackground()
{
    if (m_loaded)
        co_return;
    if (m_file) {
        FileRead read = co_await runOn(&m_pool, [file = *m_file, limit = m_maximumFileBytes,
                                                 beforeRead = m_beforeRead] {
            if (beforeRead)
                beforeRead();
            return readState(file, limit);
        });
        // A load or a deleteFile() that ran meanwhile decided the state already.
        if (m_loaded)
            co_return;
        m_lineage = read.lineage;
        adopt(std::move(read.state), read.stamp);
    }
    m_loaded = true;
    takeIn();
}

void MomentStore::adopt(std::optional<State> read, const PrivateFiles::FileStamp &stamp)
{
    m_state = std::move(read).value_or(State());
    m_base = m_state;
    m_stamp = stamp;
    // Changes kept while the file was away when Pallo last ended: they wait until the user merges
    // them (mergeRecovery()).
    m_recovered.reset();
    try {
        std::optional<QByteArray> kept = m_file->kept(m_maximumFileBytes);
        if (!kept)
            return;
        auto [base, changes] = MomentCodec::decodeKept(*kept);
        const int count = MomentMerge::changedEntries(base, changes);
        if (count == 0) {
            m_file->dropKept();
            return;
        }
        m_recovered = Recovered{std::move(base), std::move(changes), count, std::move(*kept)};
    } catch (const UserFacingError &error) {
        // Left as it is, for the user; nothing else reads or removes it.
        qCWarning(lcMoments, "Could not read %s (%s); it is left as it is", qUtf8Printable(m_file->recoveryPath()),
                  qUtf8Printable(error.message()));
        return;
    }
    qCInfo(lcMoments, "%s keeps %d moments that weren't saved; they wait to be merged",
           qUtf8Printable(m_file->recoveryPath()), m_recovered->count);
    tellStatus();
}

void MomentStore::mergeRecovery()
{
    load();
    if (!m_recovered || !m_file)
        return;
    const Recovered recovered = *std::exchange(m_recovered, std::nullopt);
    const State before = m_state;
    m_state = MomentMerge::merged(recovered.base, recovered.changes, m_state);
    qCInfo(lcMoments, "Merged the moments kept in %s", qUtf8Printable(m_file->recoveryPath()));
    try {
        save();
    } catch (...) {
        m_state = before;
        m_recovered = recovered;
        throw;
    }
    tellStatus();
}

MomentStore::State MomentStore::baseFor(const QStringList &lineage) const
{
    // Made from the file as last read or written here (its lineage holds that write), or, for two
    // files of no lineage (older versions'), taken to be.
    if (m_lineage.isEmpty() ? lineage.isEmpty() : lineage.contains(m_lineage.constFirst()))
        return m_base;
    // Another installation's file, a backup put back: nothing held here is taken for removed
    // there, nor replaced.
    qCWarning(lcMoments,
              "%s was saved by another installation (its history isn't known here): its moments are "
              "added to these, none removed",
              qUtf8Printable(m_file->path()));
    return State();
}

QStringList MomentStore::joinedLineage(const QStringList &theirs) const
{
    if (m_lineage.isEmpty() || theirs.contains(m_lineage.constFirst()))
        return theirs;
    // Of unknown history: what is written next descends from both.
    return theirs + m_lineage;
}

void MomentStore::update(const Change &change)
{
    load();
    const State before = m_state;
    change(m_state);
    if (!m_file)
        return;
    try {
        save();
    } catch (...) {
        m_state = before;
        throw;
    }
}

void MomentStore::save()
{
    try {
        State merged = m_state;
        QStringList parent = m_lineage;
        // Not the file last read or written here: another writer's state is merged in first. (A
        // file gone meanwhile is put back with this state.) A file that is away throws here, on
        // reading it, or from the write, which looks at what stands there.
        if (const PrivateFiles::FileStamp onDisk = PrivateFiles::stamp(m_file->path());
            onDisk.exists() && onDisk != m_stamp) {
            if (const FileRead theirs = readState(*m_file, m_maximumFileBytes); theirs.state) {
                qCInfo(lcMoments, "%s was changed by another writer; merging its moments in",
                       qUtf8Printable(m_file->path()));
                merged = MomentMerge::merged(baseFor(theirs.lineage), m_state, *theirs.state);
                parent = joinedLineage(theirs.lineage);
            }
        }
        const QStringList lineage = StoreLineage::descendant(StoreLineage::newWriteId(), parent);
        m_stamp = m_writes(*m_file, encode(merged, lineage));
        m_lineage = lineage;
        m_state = std::move(merged);
        m_base = m_state;
    } catch (const StoreError &error) {
        // Away (a synced folder not mounted, a file that can't be used), or a folder that can't be
        // written (full, read-only): the change is kept here and in the recovery file, and written
        // once the file is back or can be written (recheck(), the next change, the back-off's try).
        if (error.keepsChanges()) {
            if (m_keptProblem.isEmpty())
                qCWarning(lcMoments, "%s is not written; moments wait: %s", qUtf8Printable(m_file->path()),
                          qUtf8Printable(error.message()));
            // No save touches the folder while it is away: each change there looks again at once.
            m_retryDelay.succeeded();
            m_retryFailure.clear();
            m_retry.stop();
            setKeptProblem(SyncedFile::keptText(error));
            m_watch->follow(m_file->look().watchFolder);
        } else {
            const bool first = !m_retryDelay.isBackingOff() || error.message() != m_retryFailure;
            const std::chrono::milliseconds delay = m_retryDelay.failed();
            const QString seconds = QString::number(double(delay.count()) / 1000.0);
            if (first)
                qCWarning(lcMoments, "%s is not written; moments wait: %s; trying again in %s s",
                          qUtf8Printable(m_file->path()), qUtf8Printable(error.message()), qUtf8Printable(seconds));
            else
                qCInfo(lcMoments, "%s is still not written; trying again in %s s", qUtf8Printable(m_file->path()),
                       qUtf8Printable(seconds));
            m_retryFailure = error.message();
            m_retry.start(delay);
            setKeptProblem(SyncedFile::unwrittenText(error), FileStatus::State::unwritten);
            const QString written = m_file->writtenPath();
            m_watch->follow(QFileInfo(written).absolutePath(), written);
        }
        keep();
        return;
    }
    m_retryDelay.succeeded();
    m_retryFailure.clear();
    m_retry.stop();
    if (!m_keptProblem.isEmpty()) {
        qCInfo(lcMoments, "%s is written again", qUtf8Printable(m_file->path()));
        setKeptProblem(QString());
        const QString written = m_file->writtenPath();
        m_watch->follow(QFileInfo(written).absolutePath(), written);
    }
    // What waited in a recovery file is in the file now; what an earlier run kept there still
    // waits to be merged.
    if (!m_recovered) {
        m_file->dropKept();
    } else if (!m_keptBytes.isEmpty() && m_keptBytes != m_recovered->bytes) {
        try {
            m_file->keep(m_recovered->bytes);
        } catch (const StoreError &error) {
            qCWarning(lcMoments, "Could not restore %s (%s)", qUtf8Printable(m_file->recoveryPath()),
                      qUtf8Printable(error.message()));
        }
    }
    m_keptBytes.clear();
    tellStatus();
}

void MomentStore::keep()
{
    // Over what an earlier run kept there, while that waits to be merged: the changes made here
    // since, applied to its changes.
    const QByteArray bytes =
        m_recovered ? MomentCodec::encodeKept(m_recovered->base, MomentMerge::merged(m_base, m_state, m_recovered->changes))
                    : MomentCodec::encodeKept(m_base, m_state);
    if (bytes == m_keptBytes && !m_keepFailed)
        return;
    try {
        m_file->keep(bytes);
        m_keptBytes = bytes;
        m_keepFailed = false;
    } catch (const StoreError &keepError) {
        m_keepFailed = true;
        // Still held in memory; the log says why they aren't in a file.
        qCWarning(lcMoments, "Could not keep the unsaved moments in %s (%s)", qUtf8Printable(m_file->recoveryPath()),
                  qUtf8Printable(keepError.message()));
    }
    tellStatus();
}

void MomentStore::folderChanged()
{
    if (m_retryDelay.isBackingOff() && !m_keptProblem.isEmpty())
        takeInWithoutWriting();
    else
        recheck();
}

void MomentStore::takeInWithoutWriting()
{
    try {
        // Only another writer's save: what the failed save's own temporary changed is not that.
        const PrivateFiles::FileStamp onDisk = PrivateFiles::stamp(m_file->path());
        if (!onDisk.exists() || onDisk == m_stamp || m_file->look().isAway())
            return;
        const FileRead theirs = readState(*m_file, m_maximumFileBytes);
        if (!theirs.state)
            return;
        qCInfo(lcMoments, "%s was changed by another writer; merging its moments in", qUtf8Printable(m_file->path()));
        m_state = MomentMerge::merged(baseFor(theirs.lineage), m_state, *theirs.state);
        m_base = *theirs.state;
        m_stamp = theirs.stamp;
        m_lineage = joinedLineage(theirs.lineage);
        keep();
    } catch (const UserFacingError &error) {
        // The back-off's next try reads it again, and says so.
        qCInfo(lcMoments, "Could not take in what another writer saved: %s", qUtf8Printable(error.message()));
    }
}

void MomentStore::recheck()
{
    if (m_keptProblem.isEmpty()) {
        takeIn();
        return;
    }
    try {
        save();
    } catch (const UserFacingError &error) {
        qCWarning(lcMoments, "Could not write the moments kept meanwhile: %s", qUtf8Printable(error.message()));
    }
}

void MomentStore::takeIn()
{
    if (!m_file || !m_loaded || !m_keptProblem.isEmpty())
        return;
    const State before = m_state;
    try {
        // A file gone away (a synced folder unmounted) or left unusable: the card shows now.
        if (const SyncedFile::Look look = m_file->look(); look.isAway())
            throw look.error();
        // Another writer's save: its state, merged with what is held here (all of it written).
        if (const PrivateFiles::FileStamp onDisk = PrivateFiles::stamp(m_file->path());
            onDisk.exists() && onDisk != m_stamp) {
            FileRead theirs = readState(*m_file, m_maximumFileBytes);
            if (theirs.state) {
                m_state = MomentMerge::merged(baseFor(theirs.lineage), m_state, *theirs.state);
                m_base = *theirs.state;
                m_stamp = theirs.stamp;
                m_lineage = joinedLineage(theirs.lineage);
            }
        }
        // A sync program's conflict copies: another writer's states, of which nothing says what
        // they were made from; what they add is taken, nothing held here is taken for removed.
        SyncedFile::CopiesTaken copies =
            m_file->mergeConflictCopies(m_maximumFileBytes, [this](const QString &, const QByteArray &bytes) {
                const State merged = MomentMerge::merged(State(), m_state, decode(bytes));
                const int taken = int(merged.suppressed.size() - m_state.suppressed.size() + merged.pending.size() -
                                      m_state.pending.size() + merged.excludedSeries.size() -
                                      m_state.excludedSeries.size());
                const bool changed = merged != m_state;
                m_state = merged;
                return changed ? std::max(taken, 1) : 0;
            });
        if (m_state != m_base)
            save();
        if (!m_keptProblem.isEmpty())
            return;
        m_file->setCopiesAside(copies);
        if (const QString told = SyncedFile::copiesText(copies, momentsFileName()); !told.isEmpty())
            tell(told);
    } catch (const StoreError &error) {
        m_state = before;
        qCWarning(lcMoments, "Could not take in what another writer saved: %s", qUtf8Printable(error.message()));
        if (error.keepsChanges()) {
            // A file there that can't be read (or is away): never written over; the card shows
            // and the file is read again when it changes (recheck()).
            setKeptProblem(SyncedFile::keptText(error));
            m_watch->follow(m_file->look().watchFolder);
            return;
        }
    } catch (const UserFacingError &error) {
        m_state = before;
        qCWarning(lcMoments, "Could not take in what another writer saved: %s", qUtf8Printable(error.message()));
    }
    // Where another writer's save or a conflict copy shows while all is well.
    if (m_keptProblem.isEmpty()) {
        const QString written = m_file->writtenPath();
        m_watch->follow(QFileInfo(written).absolutePath(), written);
    }
}

void MomentStore::setKeptProblem(const QString &problem, FileStatus::State state)
{
    m_keptProblem = problem;
    m_keptState = problem.isEmpty() ? FileStatus::State::saved : state;
    tellStatus();
}

FileStatus MomentStore::fileStatus() const
{
    FileStatus status;
    status.state = m_keptState;
    status.problem = m_keptProblem;
    status.unkept = m_keepFailed && !m_keptProblem.isEmpty();
    if (m_recovered && m_file) {
        status.recovered = m_recovered->count;
        status.recoveryPath = m_file->recoveryPath();
    }
    return status;
}

void MomentStore::tellStatus()
{
    if (FileStatus now = fileStatus(); now != m_toldStatus) {
        m_toldStatus = std::move(now);
        if (m_statusObserver)
            m_statusObserver();
    }
}

void MomentStore::observeFileStatus(std::function<void()> observer)
{
    m_statusObserver = std::move(observer);
    m_toldStatus = fileStatus();
}

void MomentStore::tell(const QString &notice)
{
    if (m_notice)
        m_notice(notice);
    else
        m_untold.append(notice);
}

void MomentStore::observeNotices(std::function<void(const QString &)> observer)
{
    m_notice = std::move(observer);
    if (m_notice && !m_untold.isEmpty())
        m_notice(std::exchange(m_untold, {}).join(QLatin1Char(' ')));
}

bool MomentStore::canStartAfresh() const
{
    if (!m_file)
        return false;
    const SyncedFile::Look look = m_file->look();
    return look.standing == SyncedFile::Standing::targetUnusable && look.verdict == SyncedFile::Verdict::notOurs;
}

QString MomentStore::startAfresh()
{
    if (!canStartAfresh())
        return {};
    const QString aside = m_file->setAside(QDateTime::currentDateTimeUtc(), encode({}));
    // What stands there now is the store's own (an empty file through a link, or nothing).
    const PrivateFiles::FileStamp stamp = PrivateFiles::stamp(m_file->path());
    if (!m_loaded) {
        adopt(std::nullopt, stamp);
        m_loaded = true;
    } else {
        m_stamp = stamp;
        m_base = State();
    }
    save();
    return aside;
}

void MomentStore::merge(const QList<MomentCandidate> &discovered, const QSet<QString> &savedKeys)
{
    update([&](State &state) { applyMerge(state, discovered, savedKeys); });
}

void MomentStore::clearPending()
{
    update([](State &state) { state.pending.clear(); });
}

void MomentStore::clearExcludedSeries()
{
    update([](State &state) { state.excludedSeries.clear(); });
}

void MomentStore::deleteFile()
{
    if (m_file) {
        // A link kept in place of the file (to a synced folder) stays: the file it leads to is
        // emptied. Nothing is kept for it any more.
        if (QFileInfo::exists(m_file->path()))
            PrivateFiles::remove(m_file->path(), encode({}),
                                 [this](const QString &target) { return m_file->isOwnFile(target); });
        m_stamp = PrivateFiles::stamp(m_file->path());
        m_file->dropKept();
        m_keptBytes.clear();
        m_recovered.reset();
        setKeptProblem(QString());
        m_retryDelay.succeeded();
        m_retry.stop();
    }
    m_state = State();
    m_base = m_state;
    m_loaded = true;
}

void MomentStore::applyMerge(State &state, const QList<MomentCandidate> &discovered, const QSet<QString> &savedKeys)
{
    if (discovered.isEmpty()) {
        state.pending.clear();
        return;
    }
    QList<MomentCandidate> next;
    for (MomentCandidate candidate : discovered) {
        for (const MomentCandidate &earlier : std::as_const(state.pending)) {
            if (sharesKey(earlier.aliases, candidate.aliases)) {
                candidate.id = earlier.id;
                candidate.createdAt = earlier.createdAt;
                candidate.aliases.unite(earlier.aliases);
                break;
            }
        }
        if (sharesKey(candidate.aliases, savedKeys)) {
            for (const QString &key : std::as_const(candidate.aliases))
                state.suppressed.insert(key, MomentStatus::saved);
        }
        QList<MomentStatus> statuses;
        for (const QString &key : std::as_const(candidate.aliases)) {
            if (const auto it = state.suppressed.constFind(key); it != state.suppressed.cend())
                statuses.append(*it);
        }
        if (const std::optional<MomentStatus> strongest = strongestStatus(statuses)) {
            for (const QString &key : std::as_const(candidate.aliases))
                state.suppressed.insert(key, *strongest);
        }
        bool drop = false;
        for (const QString &key : std::as_const(candidate.aliases))
            drop = drop || state.suppressed.contains(key);
        for (const QSet<QString> &series : std::as_const(state.excludedSeries))
            drop = drop || sharesKey(candidate.seriesAliases, series);
        if (!drop)
            next.append(std::move(candidate));
    }
    state.pending = std::move(next);
}
