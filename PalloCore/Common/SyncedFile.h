#pragma once

#include "PalloCore/Common/FileStatus.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/StoreError.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QFileSystemWatcher;

// One of Pallo's own files — the records, the preferences, the moments — which a user may keep in a
// synced folder through a symbolic link in its place. What can stand at its path, and what follows
// from it, is decided here once for the three; each store supplies only how its content is judged,
// read, merged and written.
//
// The life of such a file, the same for the three stores:
//
//   look ──► own file ──────────────────────────────► merge copies ──► write ──► set aside ──► tell
//     │                                                    ▲              │
//     └──► away ──► keep (recovery file) ──► back ─────────┘              └──► failed: keep, back off
//
// - look (look()): what stands at the path, a link followed and the file it leads to judged by the
//   store's reader. Nothing there: the store starts empty. A file of the store's own: read, and
//   written through the link, which stays a link.
// - away (Look::isAway()): a link to nothing (a synced folder not mounted), or a file the store
//   cannot use (cut off by a sync under way, damaged, not its own, a newer version's; a link to a
//   folder, a FIFO, a device). Never written over, never replaced: a save throws
//   Look::error(), a StoreError that keepsChanges(). A file that holds nothing of the store's may
//   be given up on by the user (setAside(), "start afresh"); a newer version's never is.
// - keep (keep()): what is changed while away, or while a save fails, stays in memory and in a
//   recovery file beside the link (else in the state folder), so that no way out of Pallo loses it;
//   the next start reads it (kept()) and offers it (FileStatus::recovered): the store merges it
//   when the user asks.
// - back: the store looks again when the folder watched changes (FolderWatch: the nearest folder
//   on the way, or the file's own) and when the panel shows; its own file back, what it kept is
//   merged with what the file holds then (on the state it was made from when the file's lineage
//   says, else adding and never removing) and written; the recovery file goes (dropKept()).
// - merge copies (mergeConflictCopies()): a sync program's conflict copies beside the file are other
//   computers' versions, outside input, merged entry by entry on no common state.
// - write (write()): atomic, mode 0600, through the link. Before it, a file another writer changed
//   since (its stamp, PrivateFiles::FileStamp) is read and merged first. A write that fails (a full
//   or read-only folder) keeps the changes and is tried again after a back-off (RetryDelay);
//   meanwhile a change in the folder watched writes nothing.
// - set aside (setCopiesAside()): once what the copies brought is written, they leave the synced
//   folder for Pallo's own ("merged-conflict-copies").
// - tell: what the user must hear once (copies merged, copiesText()), and, while it lasts, where
//   the file stands (FileStatus: saved, away, unwritten or refused, the card's sentence from
//   keptText() or unwrittenText(), changes kept nowhere, a recovery file to merge): each store
//   keeps one FileStatus and tells of its changes; the card above the panel's screens, the quit's
//   question and the offer at a start read only that, for the three files alike.
//
// Every function here does blocking file work and may run on any thread.
class SyncedFile {
public:
    // What a store's reader makes of the file at the path, or of a file a link leads to.
    enum class Verdict {
        own,     // the store's own file, which it reads and writes
        notOurs, // cut off, damaged, something else, not a regular file
        newer    // the store's own kind, written by a newer version: what it adds would be lost
    };

    // What a store supplies.
    struct Kind {
        // Reads the regular file at `target` (where a link leads, or the file itself) as far as
        // needed to judge it. Any thread.
        std::function<Verdict(const QString &target)> judge;
        // What is wrong with `target`, for the user: not a file of the store's own, or a newer
        // version's ("Pallo's settings file … can't be read: it was cut off, or …").
        std::function<QString(const QString &target)> notOursText;
        std::function<QString(const QString &target)> newerText;
    };

    enum class Standing { nothing, usable, targetMissing, targetUnusable };

    struct Look {
        Standing standing = Standing::nothing;
        // targetMissing: what isn't there (the target's folder when that is gone, else the target).
        // targetUnusable: the file that can't be used (where the link leads, or the file itself).
        QString missing;
        // Where a change shows: the nearest folder on the target's way that exists, or the folder
        // of the file the link leads to. Empty when nothing is away.
        QString watchFolder;
        // targetUnusable: what is wrong, in words for the user; and which of the two it is.
        QString problem;
        Verdict verdict = Verdict::own;

        bool isAway() const { return standing == Standing::targetMissing || standing == Standing::targetUnusable; }
        // What a write throws while away: StoreError::linkTargetMissing() or linkTargetUnusable().
        StoreError error() const;
    };

    SyncedFile(QString path, Kind kind);

    // How a store's save reaches the file: write() by default; tests inject failures and count
    // the tries.
    using Writer = std::function<PrivateFiles::FileStamp(const SyncedFile &file, const QByteArray &bytes)>;
    // What a store that saves through SyncedFile is built with. The defaults are the application's.
    struct Writes {
        // Back-off of a save that failed (a full or read-only folder): tried again after
        // `firstRetry`, doubling up to `maxRetry` (RetryDelay).
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds maxRetry{60000};
        Writer write;
        PrivateFiles::FileStamp operator()(const SyncedFile &file, const QByteArray &bytes) const
        {
            return write ? write(file, bytes) : file.write(bytes);
        }
    };

    const QString &path() const { return m_path; }

    // Looks at what stands at path(), judging the file a link leads to.
    Look look() const;

    // Whether `target`, where a link at path() leads, is the store's own file.
    bool isOwnFile(const QString &target) const;
    // Where write() saves: the file a link leads to when it is the store's own, path() otherwise.
    QString writtenPath() const;

    // Replaces the file with `bytes` (PrivateFiles::write, mode 0600, its folder made): through a
    // link to the store's own file, which stays a link. While away, throws look().error() and
    // writes nothing. Returns the stamp of the file written.
    PrivateFiles::FileStamp write(const QByteArray &bytes) const;

    // Gives up on the file at path() that the store cannot use (cut off, damaged, not its own):
    // moves it aside where it stands, as "<name>.corrupt-<now, ISO 8601 with '-' for ':'>.<suffix>"
    // (a new name, never over an earlier copy). A file in place is renamed; a link's target is
    // copied beside it and replaced by `fresh` (the store's empty document), the link kept.
    // Returns the copy's path. Throws StoreError (the file then stays as it was), also for a link
    // to a file of another name, which is someone else's.
    QString setAside(const QDateTime &now, const QByteArray &fresh) const;

    // The file that keeps what a store changed while its file could not be written (away, a full
    // or read-only folder), "<name>.recovery.<suffix>", so that no way out of Pallo loses it:
    // beside path() (in Pallo's own folder, not where the link leads), or, when that folder
    // cannot take it, in Pallo's folder of the user's state folder ($XDG_STATE_HOME/Pallo, by
    // default ~/.local/state/Pallo), in a folder named after the first (a hash of its path).
    // recoveryPath() is where it is, or where it would go first.
    static QString stateFolder();
    QStringList recoveryFolders() const;
    QString recoveryPath() const;
    // Writes `bytes` as the recovery file, and `companions` (name, bytes) beside it, in the first
    // of recoveryFolders() that takes them all (atomic, 0600); what an earlier keep left in the
    // other goes. Throws the first folder's StoreError when neither does.
    void keep(const QByteArray &bytes, const QList<std::pair<QString, QByteArray>> &companions = {}) const;
    // The recovery file's bytes, none when there is none. Throws StoreError when it is there but
    // cannot be read (larger than `limit`, not a regular file).
    std::optional<QByteArray> kept(qint64 limit) const;
    // Removes the recovery file and the `companions` beside it, wherever they are (their changes
    // are in the file now); logs a failure.
    void dropKept(const QStringList &companions = {}) const;

    // Removes the temporaries of writes killed before their rename: beside path(), and beside the
    // file a link leads to. `forTarget` says which targets' temporaries go, given the name of the
    // file in that folder (by default, that file's alone). Returns the names removed.
    using TemporaryCheck = std::function<bool(const QString &fileName, const QString &target)>;
    QStringList removeUnfinishedWrites(const TemporaryCheck &forTarget = {}) const;

    // The card's sentence while changes wait: `error`'s message, then that they are kept and saved
    // there once it's back (a missing target) or once Pallo can read it.
    static QString keptText(const StoreError &error);
    // The same while the file can't be written (a full or read-only folder).
    static QString unwrittenText(const StoreError &error);

    // A sync program's conflict copy: the version of the file it could not reconcile, kept beside
    // the file under a name of its own (the forms of the sync programs Linux users run, in one
    // table: isConflictCopyName()). Such copies are other computers' files, outside input: a copy
    // is read only when it is a regular file in the folder itself (a symbolic link named like one
    // is left alone and told of), judged by its size and first bytes before it is read whole, and
    // taken off its name (renamed aside, ".<name>.pallo-merging-XXXXXX") before it is read, so
    // that a newer version arriving under that name meanwhile is a copy of its own, never removed
    // unread. A store merges each copy entry by entry (mergeConflictCopies()), saves, and then
    // the copies leave the synced folder for Pallo's own (setCopiesAside()), so that the other
    // computers stop seeing them. A copy that cannot be read stays where it stands and is told of
    // once, remembered across starts.
    struct ConflictCopy {
        // Where it stood (a name that is not valid UTF-8 shows with U+FFFD in its place).
        QString path;
        // The stamp of the file read, under its name aside.
        PrivateFiles::FileStamp stamp;
        QByteArray bytes;
        // How many entries it brought (the store's count), how many of its entries could not be
        // read (it then stays where it stood); where it went once set aside.
        int taken = 0;
        int unread = 0;
        QString keptAs;
        // The same bytes were set aside before while Pallo runs (a copy that comes and goes):
        // removed, not kept twice, and not told of again when it brought nothing.
        bool repeated = false;
        // Native paths: where it stood, and its name aside while merged.
        QByteArray native;
        QByteArray aside;
    };
    struct Asides;
    struct CopiesTaken {
        QList<ConflictCopy> merged;
        // Told of for the first time, left where they stand: copies that could not be read, and
        // symbolic links named like copies.
        QStringList unreadable;
        QStringList links;
        // Where the merged copies went (copiesFolder()), or why they stayed where they stood.
        QString keptIn;
        QString notKept;
        // The copies renamed aside for their merge: put back under their names should this go
        // before setCopiesAside() (a save that failed).
        std::shared_ptr<Asides> asides;
        bool isEmpty() const { return merged.isEmpty() && unreadable.isEmpty() && links.isEmpty(); }
    };
    // Whether `fileName` has the form of a sync program's conflict copy of a file named `ownName`.
    static bool isConflictCopyName(const QString &fileName, const QString &ownName);
    // The folder merged conflict copies are kept in: in Pallo's own folder, beside path(). Only a
    // real folder of Pallo's own, mode 0700, is written into (never where a link there leads).
    QString copiesFolder() const;
    // Whether a conflict copy stands beside the file (in the folder a link leads to, or beside
    // path()) that was not told of already as it stands now. Cheap: lists the folders.
    bool hasConflictCopies() const;
    // What a store's merge of one copy did: how many entries it brought, and how many of the
    // copy's entries it could not read (none lost: the copy then stays where it stood).
    struct CopyMerged {
        CopyMerged(int taken = 0, int unread = 0) : taken(taken), unread(unread) {}
        int taken;
        int unread;
    };
    // Reads each conflict copy (at most `limit` bytes, and no more than a few times the size of the
    // file itself) and hands it to `merge`, which merges it into what the store holds and returns
    // what it brought, or throws UserFacingError for a copy it cannot read. Nothing while the file
    // is away.
    using CopyMerge = std::function<CopyMerged(const QString &copy, const QByteArray &bytes)>;
    CopiesTaken mergeConflictCopies(qint64 limit, const CopyMerge &merge) const;
    // Once what the copies brought is saved: keeps each merged copy in copiesFolder() and removes
    // exactly what was read; fills `keptAs`. A copy that cannot be kept there, or holds entries
    // that could not be read, goes back where it stood (logged), not merged again as it stands.
    void setCopiesAside(CopiesTaken &taken) const;
    // What the user is told, once, of `taken` (empty when nothing): in a sentence each, how many
    // copies were merged and where they are kept now; the copies that could not be read; the links.
    // `what` names the file ("Pallo's data file").
    static QString copiesText(const CopiesTaken &taken, const QString &what);
    // Pallo's own note, beside path(), of the copies told of already that stay where they stand
    // (so that a restart does not tell of them again).
    QString toldCopiesPath() const;

private:
    QString recoveryName() const;
    void removeKept(const QString &folder, const QList<std::pair<QString, QByteArray>> &companions) const;

    // The copies not to merge again as they stand, by path, with their stamp: shared by every copy
    // of this SyncedFile (a store hands copies to its worker).
    struct Told;

    QString m_path;
    Kind m_kind;
    std::shared_ptr<Told> m_told;
};

// When a store tries again a save that failed (a full or read-only folder): `first` after the
// first failure, doubling with each further one up to `max`, and from `first` again once a save
// is written. Meanwhile a change in the folder watched (a failed save's own temporary among
// them, which would otherwise call the next save at once, and so on) writes nothing: what another
// writer saved is still read, and the user's own changes still try at once. A failure is logged
// once per back-off step, not once per try. Not for a file that is away, which no save touches.
class RetryDelay {
public:
    explicit RetryDelay(std::chrono::milliseconds first = std::chrono::milliseconds(1000),
                        std::chrono::milliseconds max = std::chrono::milliseconds(60000))
        : m_first(first), m_max(max)
    {
    }
    // One more failure: the delay until the next try.
    std::chrono::milliseconds failed()
    {
        m_current = m_current == std::chrono::milliseconds::zero() ? m_first : std::min(m_current * 2, m_max);
        return m_current;
    }
    // A save was written: the next failure starts a back-off of its own.
    void succeeded() { m_current = std::chrono::milliseconds::zero(); }
    // From a failure until a save is written.
    bool isBackingOff() const { return m_current != std::chrono::milliseconds::zero(); }
    std::chrono::milliseconds current() const { return m_current; }

private:
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_max;
    std::chrono::milliseconds m_current{0};
};

// Watches one folder for a change (where a file that is away would come back, or where another
// writer saves it), and maybe one file in it for a change in place, and calls `changed` on the
// thread that made it. follow() may be called from any thread.
class FolderWatch {
public:
    explicit FolderWatch(std::function<void()> changed);
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Watches `folder` alone from now on, and `file` (a regular file in it) when given; nothing for
    // an empty folder or one not there. Cheap, but blind to a file system mounted over the folder:
    // the stores also look again when the panel shows. A file replaced by a rename leaves the
    // watch: follow it again.
    void follow(const QString &folder, const QString &file = {});
    QString followed() const;

private:
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};
