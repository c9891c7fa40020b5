#pragma once

#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Records/KeyValueStore.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The live KeyValueStore: a typed JSON file, written atomically (PrivateFiles::write, mode 0600,
// its folder created with mode 0700) on every assignment. A preferences file kept elsewhere
// through a symbolic link is saved there, the link kept (SyncedFile decides what stands at the
// path). Each value is stored with its type, so a Bool, a signed 64-bit integer, a double, a string, a string
// list and a byte buffer read back as the same type and value after a restart.
//
// The file is read at construction, and only when it is a regular file. A file that exists but
// cannot be read makes the store keep its values in memory only and never replace the file; one
// that is no preferences document of this version is waited for as below. An entry that
// cannot be read is treated as absent and written back unchanged until its key is assigned.
// Temporaries of saves killed before their rename are removed at construction.
//
// A sync program's conflict copy of the file (SyncedFile), found at construction and at each
// checkFile() or assignment, is merged: the settings it alone holds are taken in and written, and
// it is moved into "merged-conflict-copies" beside the file; observeNotices() hears what to tell the
// user. (Which side changed a value both hold, neither file says: the value here stands.)
//
// Another writer may save the file meanwhile (Pallo on another computer, through a synced folder):
// before each write the file's stamp (PrivateFiles::FileStamp) is compared with the one last read
// or written, and a changed file is read first: the keys assigned here since then keep their
// values, every other key takes the file's, and observeChanges() hears of those that changed.
//
// A link whose target isn't there (a synced folder not mounted), or a file, linked or not, that
// holds no preferences of this version (cut off by a sync under way, damaged anywhere in it,
// something else, a newer version's file, a folder), is never replaced nor written over: the values stay in
// memory (the defaults, at a start) and what is assigned meanwhile in a recovery file beside the link, which
// the next start offers to merge (fileStatus().recovered, mergeRecovery()); isWaitingForFile() is true, and once the target is back and reads (looked for at each
// assignment, at checkFile(), and when the nearest folder on its way or the target's own folder changes) the
// file is read and taken in as above, and what was assigned meanwhile is written there.
//
// Failures are logged and stated by fileStatus(): a failed write until a later one
// succeeds (each assignment and checkFile() tries again, with every value, and so does a timer
// backing off, RetryDelay; a change in the folder meanwhile writes nothing; what was assigned
// meanwhile is kept in the recovery file, SyncedFile::keep(), as while the file is away), an
// unreadable file for the life of the store.
//
// Safe to call from any thread; one lock covers the values and the file. The folder watcher runs
// on the thread that made the store.
class JsonFileKeyValueStore final : public KeyValueStore {
public:
    // `writes`: how a save reaches the file, and the back-off of one that failed (RetryDelay: a
    // change in the file's folder meanwhile writes nothing; the next try is on a timer of the
    // thread that made the store, or with the next assignment).
    explicit JsonFileKeyValueStore(const QString &path, SyncedFile::Writes writes = {});
    ~JsonFileKeyValueStore() override;
    JsonFileKeyValueStore(const JsonFileKeyValueStore &) = delete;
    JsonFileKeyValueStore &operator=(const JsonFileKeyValueStore &) = delete;

    // A preferences file is small; anything larger is not one, and reading it would hold up the
    // start.
    static constexpr qint64 maximumFileBytes = qint64(64) * 1024 * 1024;

    // $XDG_CONFIG_HOME/Pallo/preferences.json
    static QString defaultPath();

    QString path() const { return m_path; }
    // Whether assignments reach the file: false after an unreadable file could not be set aside,
    // while the file is away, and from a failed write until a write succeeds.
    bool persists() const;
    FileStatus fileStatus() const override;
    void observeFileStatus(std::function<void()> observer) override;

    QVariant object(const QString &key) const override;
    // Values of other types than the six above are refused (logged); the key keeps its value.
    void set(const QVariant &value, const QString &key) override;

    void observeChanges(std::function<void(const QStringList &keys)> observer) override;
    void observeNotices(std::function<void(const QString &notice)> observer) override;
    bool isWaitingForFile() const override;
    // Takes in what another writer saved, and writes what waited for a missing link target once it
    // is back. Cheap when nothing changed: the panel calls it each time it shows.
    void checkFile() override;
    // Whether the file (or where a link leads) is there and holds no preferences (cut off, damaged,
    // not Pallo's; a newer version's is kept for it); then startAfresh() moves it aside where it
    // stands (SyncedFile::setAside()) and saves the values held here in its place, and returns the
    // copy's path (empty when there was nothing to give up on). Throws StoreError.
    bool canStartAfresh() const override;
    QString startAfresh() override;
    void mergeRecovery() override;
    void joinWithoutBase(const QString &key, Join join) override;

private:
    // What to tell once the lock is released.
    struct Notices {
        std::function<void()> status;
        std::vector<std::function<void(const QStringList &)>> changes;
        QStringList changedKeys;
        std::function<void(const QString &)> notice;
        QStringList told;
        void send() const;
    };
    // An assignment writes always; a look at the file (checkFile(), the back-off's next try) only
    // when keys were assigned since the last write; a change in its folder the same, but not while
    // a failed save backs off.
    enum class Write { always, whenChanged, onFolderChange };

    void load();
    void readAtStart();
    void lookAtFile(Write when);
    // Takes in a file another writer changed, then writes every value (or, for
    // Write::whenChanged, only when keys were assigned since the last write).
    Notices syncLocked(Write when);
    // When the file is no longer the one last read or written: reads it and takes its values for
    // every key not assigned here since. Returns the keys whose values changed. Throws StoreError.
    QStringList takeInLocked();
    // Takes in a file of the store's own whose history is unknown here (a sync program's conflict
    // copy; `isFile`: the file itself, saved by another installation) on no common base: what
    // it alone holds is taken, a list held on both sides takes in what it adds, every other value
    // held here stands; nothing is removed. Adds the keys taken to `changed`, and, for the file, the
    // keys it lacks or holds otherwise to those to write. Returns how many values it brought or
    // held otherwise.
    int takeInWithoutBaseLocked(const QHash<QString, QVariant> &values,
                                const QHash<QString, QByteArray> &unread, QStringList &changed, bool isFile);
    // Settings assigned while the file was away or unusable, kept beside the link
    // ("preferences.recovery.json", SyncedFile::keep()) should Pallo end before they are written:
    // keepLocked() writes the keys assigned since the last write (with those an earlier run kept
    // there, while they wait to be merged), recoverLocked() reads an earlier run's at a start; they
    // wait in m_recovered until mergeRecovery() takes them in, and are written with the next save,
    // which removes the file.
    void keepLocked();
    void recoverLocked();
    // The status as the fields stand now; and, when it changed since last told, the observer to
    // tell of it (in `notices`).
    FileStatus statusLocked() const;
    void tellStatusLocked(Notices &notices);
    // A failed save: logged once per back-off step, tried again after the back-off's next delay.
    void retryLaterLocked(const StoreError &error);

    const QString m_path;
    const SyncedFile m_file;
    mutable QMutex m_lock;
    QHash<QString, QVariant> m_values;
    // joinWithoutBase(), by key.
    QHash<QString, Join> m_joins;
    // Entries of the file that could not be read: their JSON text, kept to be written back.
    QHash<QString, QByteArray> m_unreadEntries;
    // False when the file must never be replaced (it exists but could not be read or set aside).
    bool m_mayWrite = true;
    // Why the file does not hold the values (empty while it does) and what that is: fileStatus().
    QString m_problem;
    FileStatus::State m_state = FileStatus::State::saved;
    FileStatus m_toldStatus;
    std::function<void()> m_observer;
    // An earlier run's recovery file, read at the start and waiting to be merged: the values it
    // keeps, every key it changed or removed, and its bytes as read.
    struct Recovered {
        QHash<QString, QVariant> values;
        QSet<QString> keys;
        QByteArray bytes;
    };
    std::optional<Recovered> m_recovered;
    std::vector<std::function<void(const QStringList &)>> m_changeObservers;
    // What the user is to hear of (conflict copies merged) once an observer listens.
    std::function<void(const QString &)> m_noticeObserver;
    QStringList m_untold;
    // The file as last read or written here, and the writes it descends from (StoreLineage).
    PrivateFiles::FileStamp m_stamp;
    QStringList m_lineage;
    // Keys assigned here since the file was last written, and whether the last try to keep them in
    // a recovery file failed.
    QSet<QString> m_changedKeys;
    bool m_keepFailed = false;
    // What the recovery file was last written with: not written again while that stands (the
    // recovery file may be in the folder watched, and its write would call the next look).
    QByteArray m_keptBytes;
    SyncedFile::Writes m_writes;
    RetryDelay m_retryDelay;
    QString m_retryFailure;
    std::unique_ptr<QTimer> m_retry;
    // What isn't there while a link in place of the file leads where nothing is; empty otherwise.
    QString m_missing;
    // Watches where the file would come back while it is away. Declared last: gone first, with its
    // connections.
    std::unique_ptr<FolderWatch> m_watch;
};
