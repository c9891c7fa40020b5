#pragma once

#include "PalloCore/Common/FileStatus.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// A key-value preferences store. Values are booleans, signed 64-bit integers, doubles, strings,
// string lists and byte buffers, carried as QVariant; an invalid QVariant means "no value".
// Implementations are safe to call from any thread.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // The value stored under `key`, or an invalid QVariant when the key has none.
    virtual QVariant object(const QString &key) const = 0;
    // Replaces the value under `key`; an invalid QVariant removes the key. Never fails: a store
    // that cannot persist keeps the value in memory and says so in fileStatus().
    virtual void set(const QVariant &value, const QString &key) = 0;

    // Whether assignments reach lasting storage now, and why not, for the user (always saved for
    // a store kept in memory by design).
    virtual FileStatus fileStatus() const { return {}; }
    // What the user must be told once about the store's load (a link in place of its file that
    // saving replaces); empty when all is well.
    virtual QString loadWarning() const { return {}; }
    // `observer` runs after fileStatus() changed, on the thread of the assignment or the look that
    // changed it, outside any lock. Replaces an earlier one.
    virtual void observeFileStatus(std::function<void()> observer) { Q_UNUSED(observer); }
    // `observer` runs with the keys whose values another writer changed, once they are taken in
    // (a store whose file another program or computer saved reads it before it writes), on the
    // thread that took them in, outside any lock. Observers stay for the store's life: each one
    // guards its own.
    virtual void observeChanges(std::function<void(const QStringList &keys)> observer) { Q_UNUSED(observer); }
    // `observer` runs with what the user must be told once of the store's file while it runs (a
    // sync program's conflict copy merged), on the thread that found it, outside any lock; what was
    // found before it was given is told at once. Replaces an earlier one.
    virtual void observeNotices(std::function<void(const QString &notice)> observer) { Q_UNUSED(observer); }
    // Whether the store's values cannot be read now and are the defaults meanwhile (its file is
    // kept where a symbolic link leads, and that isn't there): nothing it holds says whether this
    // is a first run.
    virtual bool isWaitingForFile() const { return false; }
    // Looks whether the stored file changed or came back, and takes it in (observeChanges()).
    virtual void checkFile() {}
    // Whether the stored file is there but can't be read, so that the user may give up on it; and
    // doing so: it is kept aside, and the values held here are saved in its place. Returns where it
    // was kept (empty when there was nothing to give up on).
    virtual bool canStartAfresh() const { return false; }
    virtual QString startAfresh() { return {}; }
    // Takes in the values an earlier run kept in a recovery file (FileStatus::recovered) over
    // those held here, and saves them (observeChanges() hears which changed).
    virtual void mergeRecovery() {}
    // How the value of `key` held here and another writer's are joined where nothing says which
    // side changed it (a file of another installation, a sync program's conflict copy): `join`
    // returns the joined value, or an invalid QVariant for the value held here to stand. Without
    // one, string lists are joined and any other value held here stands. Any thread, under the
    // store's lock: `join` is a pure function.
    using Join = QVariant (*)(const QVariant &ours, const QVariant &theirs);
    virtual void joinWithoutBase(const QString &key, Join join)
    {
        Q_UNUSED(key);
        Q_UNUSED(join);
    }

    // Runs `reload` on the thread of `receiver`, while it lives, each time another writer's values
    // of any of `keys` are taken in (observeChanges()).
    void reloadOnChanges(QObject *receiver, const QStringList &keys, std::function<void()> reload);
};

// Strict conversions of stored values: each succeeds only for a value of its own kind and never
// coerces (an integer is not a Bool, a string "30" is not an integer, a double is not an integer).
namespace StoredValue {
std::optional<bool> toBool(const QVariant &value);
// Any integral type except bool and char types, when it fits in a signed 64-bit integer.
std::optional<qint64> toInt64(const QVariant &value);
// A double or a float.
std::optional<double> toDouble(const QVariant &value);
std::optional<QString> toString(const QVariant &value);
// A QStringList, or a QVariantList whose every element is a string.
std::optional<QStringList> toStringList(const QVariant &value);
std::optional<QByteArray> toData(const QVariant &value);
} // namespace StoredValue
