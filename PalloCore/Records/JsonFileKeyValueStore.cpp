#include "PalloCore/Records/JsonFileKeyValueStore.h"

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Records/PreferencesCodec.h"
#include "PalloCore/Records/PreferencesLog.h"
#include "PalloCore/Records/StoreLineage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace {

QString notSaved(const QString &reason)
{
    return QCoreApplication::translate("JsonFileKeyValueStore", "Settings aren't saved: %1").arg(reason);
}

QString settingsFileName() { return QCoreApplication::translate("JsonFileKeyValueStore", "Pallo's settings file"); }

// While the file a link leads to is away or can't be read: the values wait, and say so.
QString keptUntilBack(const StoreError &error) { return notSaved(SyncedFile::keptText(error)); }

constexpr qint64 kMaxFileBytes = JsonFileKeyValueStore::maximumFileBytes;

QByteArray readPreferencesFile(const QString &path)
{
    return PrivateFiles::readRegularFile(
        path, kMaxFileBytes,
        StoreError(QStringLiteral("Could not read %1: it is larger than a preferences file can be.").arg(path)));
}

// What the file at `target` (where a link in place of the preferences file points) is: a
// preferences document of this format (its entries may still be unreadable), one of a later
// format, or something else.
SyncedFile::Verdict judgePreferencesFile(const QString &target)
{
    try {
        return PreferencesCodec::judge(readPreferencesFile(target));
    } catch (const UserFacingError &) {
        return SyncedFile::Verdict::notOurs;
    }
}

SyncedFile::Kind preferencesFile()
{
    return {judgePreferencesFile,
            [](const QString &target) {
                return QCoreApplication::translate("JsonFileKeyValueStore",
                                                   "Pallo's settings file %1 can't be read: it was cut off or "
                                                   "damaged, or it isn't Pallo's settings.")
                    .arg(QDir::toNativeSeparators(target));
            },
            [](const QString &target) {
                return QCoreApplication::translate("JsonFileKeyValueStore",
                                                   "Pallo's settings file %1 was saved by a newer version of Pallo.")
                    .arg(QDir::toNativeSeparators(target));
            }};
}

// The failure of a file at `path` (or where a link there leads) that holds no preferences.
StoreError unusableFile(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    return StoreError::linkTargetUnusable(target, preferencesFile().notOursText(target));
}

} // namespace

JsonFileKeyValueStore::JsonFileKeyValueStore(const QString &path, SyncedFile::Writes writes)
    : m_path(path), m_file(path, preferencesFile()), m_writes(std::move(writes)),
      m_retryDelay(m_writes.firstRetry, m_writes.maxRetry), m_retry(std::make_unique<QTimer>()),
      m_watch(std::make_unique<FolderWatch>([this] { lookAtFile(Write::onFolderChange); }))
{
    m_retry->setSingleShot(true);
    QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] { lookAtFile(Write::whenChanged); });
    // Only one Pallo runs for a user: no other save of this file (or of a copy of it set aside) can
    // be under way.
    m_file.removeUnfinishedWrites([](const QString &name, const QString &target) {
        return target == name || target.startsWith(name + QStringLiteral(".corrupt-"));
    });
    load();
}

JsonFileKeyValueStore::~JsonFileKeyValueStore() = default;

QString JsonFileKeyValueStore::defaultPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Pallo/preferences.json");
}

bool JsonFileKeyValueStore::persists() const
{
    QMutexLocker locker(&m_lock);
    return m_problem.isEmpty();
}

QVariant JsonFileKeyValueStore::object(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return m_values.value(key);
}

void JsonFileKeyValueStore::set(const QVariant &value, const QString &key)
{
    Notices notices;
    {
        QMutexLocker locker(&m_lock);
        if (value.isValid()) {
            const QVariant stored = PreferencesCodec::normalized(value);
            if (!stored.isValid()) {
                qCCritical(lcPreferences, "refused a value of type %s for the key %s", value.typeName(),
                           qUtf8Printable(key));
                return;
            }
            m_values.insert(key, stored);
        } else {
            m_values.remove(key);
        }
        m_unreadEntries.remove(key);
        m_changedKeys.insert(key);
        notices = syncLocked(Write::always);
    }
    notices.send();
}

void JsonFileKeyValueStore::checkFile() { lookAtFile(Write::whenChanged); }

void JsonFileKeyValueStore::lookAtFile(Write when)
{
    Notices notices;
    {
        QMutexLocker locker(&m_lock);
        notices = syncLocked(when);
    }
    notices.send();
}

void JsonFileKeyValueStore::joinWithoutBase(const QString &key, Join join)
{
    QMutexLocker locker(&m_lock);
    m_joins.insert(key, join);
}

bool JsonFileKeyValueStore::canStartAfresh() const
{
    QMutexLocker locker(&m_lock);
    const SyncedFile::Look look = m_file.look();
    return look.standing == SyncedFile::Standing::targetUnusable && look.verdict == SyncedFile::Verdict::notOurs;
}

QString JsonFileKeyValueStore::startAfresh()
{
    Notices notices;
    QString aside;
    {
        QMutexLocker locker(&m_lock);
        const SyncedFile::Look look = m_file.look();
        if (look.standing != SyncedFile::Standing::targetUnusable || look.verdict != SyncedFile::Verdict::notOurs) {
            return {};
        }
        aside = m_file.setAside(QDateTime::currentDateTimeUtc(), PreferencesCodec::encodeDocument({}, {}));
        // What stands there now is the store's own (an empty document through a link, or nothing):
        // the values held here are written over it.
        m_stamp = PrivateFiles::stamp(m_path);
        m_mayWrite = true;
        notices = syncLocked(Write::always);
    }
    notices.send();
    return aside;
}

void JsonFileKeyValueStore::Notices::send() const
{
    if (status) {
        status();
    }
    if (!changedKeys.isEmpty()) {
        for (const auto &observer : changes) {
            observer(changedKeys);
        }
    }
    if (notice && !told.isEmpty()) {
        notice(told.join(QLatin1Char(' ')));
    }
}

void JsonFileKeyValueStore::observeNotices(std::function<void(const QString &)> observer)
{
    Notices notices;
    {
        QMutexLocker locker(&m_lock);
        m_noticeObserver = std::move(observer);
        notices.notice = m_noticeObserver;
        notices.told = std::exchange(m_untold, {});
    }
    notices.send();
}

void JsonFileKeyValueStore::observeChanges(std::function<void(const QStringList &keys)> observer)
{
    QMutexLocker locker(&m_lock);
    m_changeObservers.push_back(std::move(observer));
}

bool JsonFileKeyValueStore::isWaitingForFile() const
{
    QMutexLocker locker(&m_lock);
    return !m_missing.isEmpty();
}

void JsonFileKeyValueStore::load()
{
    // A link whose target isn't there (a synced folder not mounted yet), or leads to something that
    // holds no preferences of this version (cut off by a sync under way, something else, a newer
    // version's): the defaults wait in memory, nothing is written over the link, and the file is
    // read once it is back and reads.
    if (const SyncedFile::Look look = m_file.look(); look.isAway()) {
        qCWarning(lcPreferences, "%s leads to %s, which %s; preferences wait in memory", qUtf8Printable(m_path),
                  qUtf8Printable(look.missing),
                  look.standing == SyncedFile::Standing::targetMissing ? "isn't there" : "holds no preferences");
        m_missing = look.missing;
        m_problem = keptUntilBack(look.error());
        m_state = FileStatus::State::away;
        m_watch->follow(look.watchFolder);
        recoverLocked();
        return;
    }
    m_stamp = PrivateFiles::stamp(m_path);
    if (QFileInfo::exists(m_path)) {
        readAtStart();
    }
    recoverLocked();
    // Takes in a sync program's conflict copies.
    syncLocked(Write::whenChanged);
    m_toldStatus = statusLocked();
}

void JsonFileKeyValueStore::readAtStart()
{
    QByteArray bytes;
    try {
        // Only a regular file: a FIFO in its place would hold up the start for good.
        bytes = readPreferencesFile(m_path);
    } catch (const StoreError &error) {
        qCWarning(lcPreferences, "cannot read %s (%s); preferences stay in memory this time", qUtf8Printable(m_path),
                  qUtf8Printable(error.message()));
        m_mayWrite = false;
        m_problem = notSaved(error.message());
        m_state = FileStatus::State::refused;
        return;
    }
    try {
        PreferencesCodec::Document document = PreferencesCodec::decodeDocument(bytes);
        m_values = std::move(document.values);
        m_unreadEntries = std::move(document.unread);
        m_lineage = std::move(document.lineage);
    } catch (const DecodeError &error) {
        // Changed since it was looked at: waited for, as a file that doesn't read is.
        const StoreError unusable = unusableFile(m_path);
        qCWarning(lcPreferences, "%s can't be read (%s); preferences wait in memory", qUtf8Printable(m_path),
                  qUtf8Printable(error.message()));
        m_missing = unusable.missing();
        m_problem = keptUntilBack(unusable);
        m_state = FileStatus::State::away;
        m_watch->follow(QFileInfo(m_missing).absolutePath());
    }
}

JsonFileKeyValueStore::Notices JsonFileKeyValueStore::syncLocked(Write when)
{
    Notices notices;
    if (!m_mayWrite) {
        return notices;
    }
    QString problem;
    FileStatus::State state = FileStatus::State::saved;
    try {
        // A link whose target isn't there (a synced folder not mounted), or can't be used, is never
        // written over: the values wait in memory, and go where the link leads once it is back.
        if (const SyncedFile::Look look = m_file.look(); look.isAway()) {
            throw look.error();
        }
        if (!m_missing.isEmpty()) {
            qCInfo(lcPreferences, "%s is back", qUtf8Printable(m_missing));
            m_missing.clear();
        }
        // Another writer's save, or a conflict copy, in the file's folder is taken in as it comes.
        const QString written = m_file.writtenPath();
        m_watch->follow(QFileInfo(written).absolutePath(), written);
        notices.changedKeys = takeInLocked();
        if (when == Write::onFolderChange && m_retryDelay.isBackingOff()) {
            // A failed save backs off: the folder's change (maybe that save's own temporary)
            // writes nothing, and the copies wait for the next try too. Another writer's save
            // is taken in above.
            problem = m_problem;
            state = m_state;
            keepLocked();
        } else {
            // A sync program's conflict copies beside the file: their settings this store lacks
            // join it.
            SyncedFile::CopiesTaken copies =
                m_file.mergeConflictCopies(kMaxFileBytes, [&](const QString &, const QByteArray &bytes) {
                    // Its entries that can't be read stay in the copy, which then stays too.
                    const PreferencesCodec::Document copy = PreferencesCodec::decodeDocument(bytes);
                    return SyncedFile::CopyMerged(
                        takeInWithoutBaseLocked(copy.values, copy.unread, notices.changedKeys, false),
                        int(copy.unread.size()));
                });
            if (when == Write::always || !m_changedKeys.isEmpty()) {
                // This write descends from the file as last read or written here.
                const QStringList lineage = StoreLineage::descendant(StoreLineage::newWriteId(), m_lineage);
                m_stamp = m_writes(m_file, PreferencesCodec::encodeDocument(m_values, m_unreadEntries, lineage));
                m_lineage = lineage;
                m_changedKeys.clear();
                m_keepFailed = false;
                m_retryDelay.succeeded();
                m_retryFailure.clear();
                // What waited in a recovery file is in the file now; what an earlier run kept there
                // still waits to be merged.
                if (!m_recovered) {
                    m_file.dropKept();
                } else if (!m_keptBytes.isEmpty() && m_keptBytes != m_recovered->bytes) {
                    try {
                        m_file.keep(m_recovered->bytes);
                    } catch (const StoreError &error) {
                        qCWarning(lcPreferences, "cannot restore %s (%s)", qUtf8Printable(m_file.recoveryPath()),
                                  qUtf8Printable(error.message()));
                    }
                }
                m_keptBytes.clear();
            }
            m_file.setCopiesAside(copies);
            if (const QString told = SyncedFile::copiesText(copies, settingsFileName()); !told.isEmpty()) {
                m_untold.append(told);
            }
        }
    } catch (const StoreError &error) {
        if (error.keepsChanges()) {
            // Away: no save touches the folder, and each change there looks again at once.
            m_retryDelay.succeeded();
            m_retryFailure.clear();
            if (m_missing.isEmpty()) {
                qCWarning(lcPreferences, "%s is not written; preferences wait in memory: %s", qUtf8Printable(m_path),
                          qUtf8Printable(error.message()));
            }
            m_missing = error.missing();
            m_watch->follow(m_file.look().watchFolder);
            problem = keptUntilBack(error);
            state = FileStatus::State::away;
            keepLocked();
        } else {
            problem = notSaved(error.message());
            state = FileStatus::State::unwritten;
            // A full or read-only folder: what was assigned is tried again after a back-off and
            // with the next assignment, and kept meanwhile should Pallo end first.
            retryLaterLocked(error);
            keepLocked();
        }
    }
    if (!notices.changedKeys.isEmpty()) {
        notices.changes = m_changeObservers;
    }
    if (m_noticeObserver) {
        notices.notice = m_noticeObserver;
        notices.told = std::exchange(m_untold, {});
    }
    if (problem != m_problem && problem.isEmpty()) {
        qCInfo(lcPreferences, "%s is written again", qUtf8Printable(m_path));
    }
    m_problem = problem;
    m_state = state;
    tellStatusLocked(notices);
    return notices;
}

int JsonFileKeyValueStore::takeInWithoutBaseLocked(const QHash<QString, QVariant> &values,
                                                   const QHash<QString, QByteArray> &unread,
                                                   QStringList &changed, bool isFile)
{
    // Which side set a value last, or removed one, nothing says: nothing held here is taken for
    // removed, a value assigned or held here stands (a list, such as the starred people, takes in
    // what theirs adds to it), and what theirs alone holds is taken. A value of theirs that
    // differs is not lost: it counts among what the file brought, and stays in that file.
    int brought = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString &key = it.key();
        if (m_changedKeys.contains(key) || m_unreadEntries.contains(key)) {
            continue;
        }
        const auto held = m_values.constFind(key);
        if (held == m_values.cend()) {
            m_values.insert(key, it.value());
        } else if (held->typeId() == it->typeId() && *held == *it) {
            continue;
        } else if (const QVariant joined = m_joins.contains(key) ? m_joins.value(key)(*held, *it)
                                                                 : PreferencesCodec::joinedLists(*held, *it);
                   joined.isValid()) {
            if (joined != *held) {
                m_values.insert(key, joined);
            } else {
                // Theirs lacks entries held here: the file is written with them.
                if (isFile) {
                    m_changedKeys.insert(key);
                }
                continue;
            }
        } else {
            if (isFile) {
                m_changedKeys.insert(key);
            }
            ++brought;
            continue;
        }
        m_changedKeys.insert(key);
        if (!changed.contains(key)) {
            changed.append(key);
        }
        ++brought;
    }
    // What the file lacks is written back into it.
    for (auto it = m_values.cbegin(); isFile && it != m_values.cend(); ++it) {
        if (!values.contains(it.key()) && !unread.contains(it.key())) {
            m_changedKeys.insert(it.key());
        }
    }
    changed.sort();
    return brought;
}

QStringList JsonFileKeyValueStore::takeInLocked()
{
    const PrivateFiles::FileStamp now = PrivateFiles::stamp(m_path);
    // Unchanged since the last read or write; or gone, and this process's values put it back.
    if (now == m_stamp || !now.exists()) {
        return {};
    }
    const QByteArray bytes = readPreferencesFile(m_path);
    PreferencesCodec::Document theirs;
    try {
        theirs = PreferencesCodec::decodeDocument(bytes);
    } catch (const DecodeError &error) {
        // What another writer left there is never written over: the values wait until it reads.
        qCWarning(lcPreferences, "%s was changed by another writer and can't be read (%s)", qUtf8Printable(m_path),
                  qUtf8Printable(error.message()));
        throw unusableFile(m_path);
    }
    // Made from the file as last read or written here (its lineage holds that write), or, for two
    // files of no lineage (older versions'), taken to be: the file's values replace those not
    // assigned here since. Otherwise its history is unknown here (another installation's file, a
    // backup put back): nothing is taken for removed there, and nothing set here is replaced.
    const bool descends =
        m_lineage.isEmpty() ? theirs.lineage.isEmpty() : theirs.lineage.contains(m_lineage.constFirst());
    if (!descends) {
        qCWarning(lcPreferences,
                  "%s was saved by another installation (its history isn't known here): its values "
                  "are added to these, none replaced or removed",
                  qUtf8Printable(m_path));
        QStringList changed;
        takeInWithoutBaseLocked(theirs.values, theirs.unread, changed, true);
        m_stamp = now;
        // The next write descends from both.
        const QStringList ours = std::exchange(m_lineage, theirs.lineage);
        m_lineage.append(ours);
        return changed;
    }
    qCInfo(lcPreferences, "%s was changed by another writer; taking its values in", qUtf8Printable(m_path));
    // The keys this process set since it last read or wrote the file keep its values; every other
    // key takes the file's (which may be none).
    QSet<QString> keys(theirs.values.keyBegin(), theirs.values.keyEnd());
    keys.unite(QSet<QString>(theirs.unread.keyBegin(), theirs.unread.keyEnd()));
    keys.unite(QSet<QString>(m_values.keyBegin(), m_values.keyEnd()));
    keys.unite(QSet<QString>(m_unreadEntries.keyBegin(), m_unreadEntries.keyEnd()));
    QStringList changed;
    for (const QString &key : std::as_const(keys)) {
        if (m_changedKeys.contains(key)) {
            continue;
        }
        const QVariant value = theirs.values.value(key);
        const QByteArray unread = theirs.unread.value(key);
        const QVariant held = m_values.value(key);
        if (held.typeId() == value.typeId() && held == value && m_unreadEntries.value(key) == unread) {
            continue;
        }
        changed.append(key);
        if (value.isValid()) {
            m_values.insert(key, value);
        } else {
            m_values.remove(key);
        }
        if (theirs.unread.contains(key)) {
            m_unreadEntries.insert(key, unread);
        } else {
            m_unreadEntries.remove(key);
        }
    }
    m_stamp = now;
    m_lineage = theirs.lineage;
    changed.sort();
    return changed;
}

void JsonFileKeyValueStore::retryLaterLocked(const StoreError &error)
{
    const bool first = !m_retryDelay.isBackingOff() || error.message() != m_retryFailure;
    const std::chrono::milliseconds delay = m_retryDelay.failed();
    const QString seconds = QString::number(double(delay.count()) / 1000.0);
    if (first) {
        qCWarning(lcPreferences, "cannot write %s (%s); trying again in %s s", qUtf8Printable(m_path),
                  qUtf8Printable(error.message()), qUtf8Printable(seconds));
    } else {
        qCInfo(lcPreferences, "still cannot write %s; trying again in %s s", qUtf8Printable(m_path),
               qUtf8Printable(seconds));
    }
    m_retryFailure = error.message();
    // Started on the timer's own thread (an assignment may come from any).
    QTimer *timer = m_retry.get();
    QMetaObject::invokeMethod(timer, [timer, delay] { timer->start(delay); });
}
