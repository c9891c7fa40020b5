#pragma once

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Moments/MomentCandidate.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// The moment file "calendar-moments.json": the moments on offer, the identities of moments the user
// already handled and the series the user stopped. Main thread only. The file is at most
// maximumFileBytes (a bigger one is refused and left as it is), so its writes stay small and
// synchronous; its first read runs on the store's own worker (loadInBackground()), which the
// moment service awaits before anything else touches the state.
//
// Every change is applied to a copy of the state and the copy is written (atomically). A change
// that cannot be written (a full or read-only folder, a file away) is kept: in memory and in the
// recovery file (SyncedFile::keep(): beside the path, else in the state folder), fileStatus()
// says so, and it is written with the next change or recheck(); a failure to read the file fails
// the change. Without a file location everything stays in memory.
//
// A file that cannot be read at all makes every call fail until it can.
//
// A symbolic link in place of the file (the file kept in a synced folder) stays a link: writes go
// to the moment file it leads to, and deleteFile() empties it (SyncedFile decides what stands at
// the path). A link whose target isn't there (the synced folder not mounted), or a file, linked or
// not, that holds no moments (cut off by a sync under way, damaged anywhere in it, something
// else, a folder), is never replaced nor written over.
// Before the file was first read, that fails the load, and with it every change, with
// StoreError::linkTargetMissing() or linkTargetUnusable(), until the target is back. Once read, a
// change made while it is away is kept: in memory and in a recovery file beside the link
// ("calendar-moments.recovery.json", the state as last read or written and the changed one), and
// fileStatus() says so; once the file is back (recheck(), called when the panel shows and when the
// folder watched for it changes) the change is merged with what the file holds then, as another
// writer's are, and written. Changes kept when Pallo ended wait, from the next load, until the user
// merges them (fileStatus().recovered, mergeRecovery()): merged the same way.
//
// Another writer's save, and a sync program's conflict copy beside the file (SyncedFile), are
// taken in when the store loads, at recheck() and when the file's folder changes: merged as below
// (a copy's, taking nothing held here for removed), written, and the copy moved into
// "merged-conflict-copies" beside the path; observeNotices() hears what to tell the user.
//
// Each write carries a lineage (StoreLineage: its own id, then those of the writes it grew from), so
// that a file of unknown history (another installation's, a backup put back) is told from an
// ordinary edit by the other computer: such a file, and a conflict copy, is merged on no common
// state, which adds and never removes (an identity handled on both sides keeps the strongest
// status). A changed file that holds no write of this store's lineage is such a file; two files
// without one (older versions') are taken to be made one from the other.
//
// Another writer may save the file meanwhile (Pallo on another computer, through a synced folder):
// before each write the file's stamp (PrivateFiles::FileStamp) is compared with the one last read
// or written, and a changed file is read and merged with the change, three-way against the state
// last read or written: an identity in `suppressed`, a candidate in `pending` (by id) and a series
// in `excludedSeries` each take the other writer's side (added, changed or removed there) unless
// this change touched them too, in which case this change wins. Series that came to overlap are
// joined, and a moment handled or a series stopped on either side leaves `pending`. The merged
// state is what is written and becomes the state. A changed file that cannot be read fails the
// change as a load would, and one that holds no moments is handled as a load handles it (never
// written over: the change is kept).
class MomentStore {
public:
    struct State {
        QList<MomentCandidate> pending;
        QHash<QString, MomentStatus> suppressed;
        QList<QSet<QString>> excludedSeries;

        friend bool operator==(const State &, const State &) = default;
    };
    using Change = std::function<void(State &)>;

    // Far beyond years of moments (a candidate takes a few hundred bytes, a handled identity
    // less than a hundred), and small enough to read in a moment.
    static constexpr qint64 defaultMaximumFileBytes = 8 * 1024 * 1024;

    // `beforeRead` runs on the thread that reads the file, just before it does (tests check which
    // thread that is). `writes`: how a save reaches the file, and the back-off of one that failed
    // (RetryDelay: a change in the file's folder meanwhile writes nothing, but another writer's
    // save is still taken in; the next try is on a timer, with the next change or at recheck()).
    explicit MomentStore(std::optional<QString> filePath = std::nullopt,
                         qint64 maximumFileBytes = defaultMaximumFileBytes, std::function<void()> beforeRead = {},
                         SyncedFile::Writes writes = {});
    ~MomentStore();
    MomentStore(const MomentStore &) = delete;
    MomentStore &operator=(const MomentStore &) = delete;

    const State &state() const { return m_state; }
    const std::optional<QString> &filePath() const { return m_filePath; }
    bool isLoaded() const { return m_loaded; }

    // Reads the file the first time, on the calling thread; later calls do nothing. Throws a read
    // failure (a file over maximumFileBytes is one). The changes below call it first.
    void load();
    // The same read and decoding on the store's worker thread; the state changes on this thread
    // when it is done (unless a load or deleteFile() came first). Callers keep the store alive
    // across the await (hold its shared_ptr).
    [[nodiscard]] QCoro::Task<void> loadInBackground();
    // Applies `change`, merged with what another writer saved since (see above), and persists it;
    // throws the load's failure, or that of another writer's file that can't be read (the change
    // is then not made). A file that is away, or can't be written, keeps the change instead
    // (fileStatus()).
    void update(const Change &change);
    // Whether changes made here are in the file (else why not, for the user: the file is away or
    // can't be written), whether they are in no file at all, not even a recovery file (quitting
    // now would lose them), and what an earlier run kept to be merged.
    FileStatus fileStatus() const;
    // `observer` hears each change of fileStatus(), on this store's thread.
    void observeFileStatus(std::function<void()> observer);
    // Merges what an earlier run kept in the recovery file (fileStatus().recovered) with the state
    // held here, as another writer's save is merged, and writes it. Throws as update() does.
    void mergeRecovery();
    // Writes the changes kept while the file was away, when it is back; else takes in another
    // writer's save and a sync program's conflict copies (also when the folder watched changes).
    void recheck();
    // `observer` hears what the user must be told once (a sync program's conflict copy merged);
    // what was found before it was given is told at once.
    void observeNotices(std::function<void(const QString &notice)> observer);
    // Whether the file (or where a link leads) is there and holds no moments (cut off, damaged, not
    // Pallo's); then startAfresh() moves it aside where it stands (SyncedFile::setAside()), the
    // store goes on from what it holds (the empty state, when the file was never read) and writes
    // that in its place, and returns the copy's path (empty when there was nothing to give up on).
    // Throws StoreError.
    bool canStartAfresh() const;
    QString startAfresh();
    // The refresh's merge of `discovered` (in discovery order) given the calendar keys that
    // memories in the timeline already carry.
    void merge(const QList<MomentCandidate> &discovered, const QSet<QString> &savedKeys);
    void clearPending();
    void clearExcludedSeries();
    // Removes the file and empties the state; the store counts as loaded afterwards.
    void deleteFile();

    // The merge rule on its own.
    static void applyMerge(State &state, const QList<MomentCandidate> &discovered, const QSet<QString> &savedKeys);

    // The file's form: compact JSON, dates as seconds since 2001-01-01T00:00:00Z. decode() is
    // strict and throws DecodeError.
    // The file's lineage (StoreLineage: the write's id, then those it descends from) is an
    // optional member "lineage" that older versions ignore; decodeLineage() reads it (none when
    // absent or unreadable).
    static QByteArray encode(const State &state, const QStringList &lineage = {});
    static State decode(const QByteArray &bytes);
    static QStringList decodeLineage(const QByteArray &bytes);

private:
    // Takes in what a read of the file found, and the changes a recovery file kept.
    void adopt(std::optional<State> read, const PrivateFiles::FileStamp &stamp);
    // Writes the state, merged with another writer's file; keeps it while the file is away.
    void save();
    // Takes in another writer's save and a sync program's conflict copies of the file (merged
    // entry by entry, written, the copies then moved into "merged-conflict-copies" beside the
    // path), and watches the file's folder for more.
    void takeIn();
    void tell(const QString &notice);
    // Changes wait (`problem` for the user, in `state`), or are in the file (an empty problem).
    void setKeptProblem(const QString &problem, FileStatus::State state = FileStatus::State::away);
    // Tells the observer when fileStatus() changed since last told.
    void tellStatus();
    // What the folder watched calls: recheck(), or while a failed save backs off, a take-in of
    // another writer's save alone, written nothing.
    void folderChanged();
    void takeInWithoutWriting();
    // Keeps the state in the recovery file, unless it holds that already.
    void keep();
    // What another writer's file of `lineage` was made from: the state as last read or written
    // here when it descends from that, else nothing (a merge on it removes nothing).
    State baseFor(const QStringList &lineage) const;
    // The lineage a write that merged a file of lineage `theirs` descends from.
    QStringList joinedLineage(const QStringList &theirs) const;

    std::optional<QString> m_filePath;
    std::optional<SyncedFile> m_file;
    qint64 m_maximumFileBytes;
    std::function<void()> m_beforeRead;
    State m_state;
    bool m_loaded = false;
    // The file as last read or written here, and the state it held then (m_state with the changes
    // kept while it was away).
    PrivateFiles::FileStamp m_stamp;
    State m_base;
    QStringList m_lineage;
    QString m_keptProblem;
    FileStatus::State m_keptState = FileStatus::State::saved;
    bool m_keepFailed = false;
    FileStatus m_toldStatus;
    // An earlier run's recovery file, waiting to be merged: the state its changes were made from,
    // the changed state, how many entries they change, and its bytes as read.
    struct Recovered {
        State base;
        State changes;
        int count = 0;
        QByteArray bytes;
    };
    std::optional<Recovered> m_recovered;
    // What the recovery file was last written with (it may be in the folder watched: a write of
    // the same again would call the next look).
    QByteArray m_keptBytes;
    SyncedFile::Writes m_writes;
    RetryDelay m_retryDelay;
    QString m_retryFailure;
    QTimer m_retry;
    std::function<void(const QString &)> m_notice;
    std::function<void()> m_statusObserver;
    QStringList m_untold;
    // Watches where the file would come back while it is away, and its folder while it is there.
    std::unique_ptr<FolderWatch> m_watch;
    // Declared last: its destructor waits for a read under way before the rest goes.
    QThreadPool m_pool;
};

// The first status of saved, dismissed, expired, pending that occurs in `statuses`.
std::optional<MomentStatus> strongestStatus(const QList<MomentStatus> &statuses);
