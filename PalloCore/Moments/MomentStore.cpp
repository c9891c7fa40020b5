#include "PalloCore/Moments/MomentStore.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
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

using JsonCodec::Json;

// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 referenceOffset = 978307200;

Json dateJson(const QDateTime &date)
{
    const qint64 ms = date.toMSecsSinceEpoch() - referenceOffset * 1000;
    if (ms % 1000 == 0)
        return Json(ms / 1000);
    return Json(double(ms) / 1000.0);
}

QDateTime requireReferenceDate(const Json &value)
{
    const double seconds = JsonCodec::requireDouble(value);
    const double ms = std::round((seconds + double(referenceOffset)) * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) > 8.0e15)
        JsonCodec::dataCorrupted(QStringLiteral("date out of range"));
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

Json setJson(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return JsonCodec::stringList(list);
}

QSet<QString> requireSet(const Json &value)
{
    const QStringList list = JsonCodec::requireStringList(value);
    return QSet<QString>(list.cbegin(), list.cend());
}

MomentStatus requireStatus(const Json &value)
{
    const QString raw = JsonCodec::requireString(value);
    const std::optional<MomentStatus> status = momentStatusFromRawValue(raw);
    if (!status)
        JsonCodec::dataCorrupted(QStringLiteral("unknown status \"%1\"").arg(raw));
    return *status;
}

Json candidateJson(const MomentCandidate &c)
{
    Json object = Json::object();
    object["id"] = JsonCodec::string(c.id);
    object["aliases"] = setJson(c.aliases);
    object["calendarID"] = JsonCodec::string(c.calendarID);
    object["profileID"] = JsonCodec::string(c.profileID);
    object["eventTitle"] = JsonCodec::string(c.eventTitle);
    object["startDate"] = dateJson(c.startDate);
    object["endDate"] = dateJson(c.endDate);
    object["createdAt"] = dateJson(c.createdAt);
    object["expiresAt"] = dateJson(c.expiresAt);
    JsonCodec::putIfPresent(object, "seriesHash", c.seriesHash);
    object["seriesAliases"] = setJson(c.seriesAliases);
    object["status"] = JsonCodec::string(rawValue(c.status));
    return object;
}

MomentCandidate requireCandidate(const Json &value)
{
    using JsonCodec::required;
    JsonCodec::requireObject(value);
    MomentCandidate c;
    c.id = required(value, "id", JsonCodec::requireString);
    c.aliases = required(value, "aliases", requireSet);
    c.calendarID = required(value, "calendarID", JsonCodec::requireString);
    c.profileID = required(value, "profileID", JsonCodec::requireString);
    c.eventTitle = required(value, "eventTitle", JsonCodec::requireString);
    c.startDate = required(value, "startDate", requireReferenceDate);
    c.endDate = required(value, "endDate", requireReferenceDate);
    c.createdAt = required(value, "createdAt", requireReferenceDate);
    c.expiresAt = required(value, "expiresAt", requireReferenceDate);
    c.seriesHash = JsonCodec::optional(value, "seriesHash", JsonCodec::requireString);
    c.seriesAliases = required(value, "seriesAliases", requireSet);
    c.status = required(value, "status", requireStatus);
    return c;
}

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

// `theirs` where `ours` is `base` (this side left it alone), else `ours`: for one identity, one
// candidate or one series, absent (nullptr) or present on each side.
template<typename T>
const T *threeWay(const T *base, const T *ours, const T *theirs)
{
    const bool oursUnchanged = base && ours ? *base == *ours : base == ours;
    return oursUnchanged ? theirs : ours;
}

template<typename T>
const T *find(const QHash<QString, T> &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it == map.cend() ? nullptr : &*it;
}

// The first candidate of `pending` with each id.
QHash<QString, MomentCandidate> byId(const QList<MomentCandidate> &pending)
{
    QHash<QString, MomentCandidate> candidates;
    for (const MomentCandidate &candidate : pending) {
        if (!candidates.contains(candidate.id))
            candidates.insert(candidate.id, candidate);
    }
    return candidates;
}

// `ours` (the state last read or written here, `base`, with this side's change) merged with what
// another writer saved over `base` (`theirs`).
MomentStore::State mergeStates(const MomentStore::State &base, const MomentStore::State &ours,
                               const MomentStore::State &theirs)
{
    MomentStore::State merged;

    QSet<QString> keys(base.suppressed.keyBegin(), base.suppressed.keyEnd());
    keys.unite(QSet<QString>(ours.suppressed.keyBegin(), ours.suppressed.keyEnd()));
    keys.unite(QSet<QString>(theirs.suppressed.keyBegin(), theirs.suppressed.keyEnd()));
    for (const QString &key : std::as_const(keys)) {
        const MomentStatus *before = find(base.suppressed, key);
        const MomentStatus *here = find(ours.suppressed, key);
        const MomentStatus *there = find(theirs.suppressed, key);
        if (!before && here && there && *here != *there) {
            // Handled on both sides, each its own way, on no known common state (a conflict copy,
            // another installation's file): the strongest status stands, as for aliases.
            merged.suppressed.insert(key, *strongestStatus({*here, *there}));
        } else if (const MomentStatus *status = threeWay(before, here, there)) {
            merged.suppressed.insert(key, *status);
        }
    }

    // Series: each entry as a whole. Entries that came to overlap (the same series stopped on both
    // sides) are joined, as stopping a series joins them.
    QList<QSet<QString>> series;
    for (const QSet<QString> &entry : ours.excludedSeries) {
        if (theirs.excludedSeries.contains(entry) || !base.excludedSeries.contains(entry))
            series.append(entry);
    }
    for (const QSet<QString> &entry : theirs.excludedSeries) {
        if (!base.excludedSeries.contains(entry) && !ours.excludedSeries.contains(entry))
            series.append(entry);
    }
    for (QSet<QString> entry : std::as_const(series)) {
        merged.excludedSeries.removeIf([&entry](const QSet<QString> &earlier) {
            if (!sharesKey(earlier, entry))
                return false;
            entry.unite(earlier);
            return true;
        });
        merged.excludedSeries.append(std::move(entry));
    }

    // Candidates by id, in this side's order, then those the other writer added.
    const QHash<QString, MomentCandidate> baseById = byId(base.pending);
    const QHash<QString, MomentCandidate> theirsById = byId(theirs.pending);
    QSet<QString> oursIds;
    for (const MomentCandidate &candidate : ours.pending) {
        oursIds.insert(candidate.id);
        if (const MomentCandidate *kept = threeWay(find(baseById, candidate.id), &candidate,
                                                   find(theirsById, candidate.id)))
            merged.pending.append(*kept);
    }
    for (const MomentCandidate &candidate : theirs.pending) {
        if (!oursIds.contains(candidate.id) && !baseById.contains(candidate.id))
            merged.pending.append(candidate);
    }
    // A moment handled, or a series stopped, on either side is no longer offered.
    merged.pending.removeIf([&merged](const MomentCandidate &candidate) {
        if (merged.suppressed.contains(candidate.id))
            return true;
        for (const QString &key : candidate.aliases) {
            if (merged.suppressed.contains(key))
                return true;
        }
        for (const QSet<QString> &entry : std::as_const(merged.excludedSeries)) {
            if (sharesKey(candidate.seriesAliases, entry))
                return true;
        }
        return false;
    });
    return merged;
}

} // namespace

std::optional<MomentStatus> strongestStatus(const QList<MomentStatus> &statuses)
{
    for (MomentStatus status :
         {MomentStatus::saved, MomentStatus::dismissed, MomentStatus::expired, MomentStatus::pending}) {
        if (statuses.contains(status))
            return status;
    }
    return std::nullopt;
}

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

QByteArray MomentStore::encode(const State &state, const QStringList &lineage)
{
    Json pending = Json::array();
    for (const MomentCandidate &candidate : state.pending)
        pending.push_back(candidateJson(candidate));
    Json suppressed = Json::object();
    for (auto it = state.suppressed.cbegin(); it != state.suppressed.cend(); ++it)
        suppressed[it.key().toStdString()] = JsonCodec::string(rawValue(it.value()));
    Json excluded = Json::array();
    for (const QSet<QString> &series : state.excludedSeries)
        excluded.push_back(setJson(series));
    Json root = Json::object();
    root["pending"] = std::move(pending);
    root["suppressed"] = std::move(suppressed);
    root["excludedSeries"] = std::move(excluded);
    if (!lineage.isEmpty())
        root["lineage"] = JsonCodec::stringList(lineage);
    return JsonCodec::dump(root);
}

QStringList MomentStore::decodeLineage(const QByteArray &bytes)
{
    try {
        const Json root = JsonCodec::parse(bytes);
        if (const auto lineage = root.find("lineage"); root.is_object() && lineage != root.end())
            return JsonCodec::requireStringList(*lineage);
    } catch (const DecodeError &) {
        // A lineage that can't be read says nothing of the file's history: none.
    }
    return {};
}

namespace {

MomentStore::State decodeState(const Json &root)
{
    using JsonCodec::required;
    JsonCodec::requireObject(root);
    MomentStore::State state;
    state.pending = required(root, "pending", [](const Json &value) {
        return JsonCodec::requireArrayOf(value, requireCandidate);
    });
    state.suppressed = required(root, "suppressed", [](const Json &value) {
        JsonCodec::requireObject(value);
        QHash<QString, MomentStatus> map;
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            map.insert(JsonCodec::text(it.key()),
                       JsonCodec::inKey(it.key(), [&] { return requireStatus(it.value()); }));
        }
        return map;
    });
    state.excludedSeries = required(root, "excludedSeries", [](const Json &value) {
        return JsonCodec::requireArrayOf(value, requireSet);
    });
    return state;
}

// `base` and `changes` less what they hold alike: all that merging the changes into a state needs
// (mergeStates() takes from that state what neither side holds), and small beside the file.
std::pair<MomentStore::State, MomentStore::State> differing(const MomentStore::State &base,
                                                            const MomentStore::State &changes)
{
    std::pair<MomentStore::State, MomentStore::State> sides;
    const auto statuses = [](const MomentStore::State &from, const MomentStore::State &other,
                             MomentStore::State &into) {
        for (auto it = from.suppressed.cbegin(); it != from.suppressed.cend(); ++it) {
            if (const MomentStatus *there = find(other.suppressed, it.key()); !there || *there != *it)
                into.suppressed.insert(it.key(), *it);
        }
        const QHash<QString, MomentCandidate> otherById = byId(other.pending);
        for (const MomentCandidate &candidate : from.pending) {
            if (const MomentCandidate *there = find(otherById, candidate.id);
                !there || !(*there == candidate))
                into.pending.append(candidate);
        }
        for (const QSet<QString> &series : from.excludedSeries) {
            if (!other.excludedSeries.contains(series))
                into.excludedSeries.append(series);
        }
    };
    statuses(base, changes, sides.first);
    statuses(changes, base, sides.second);
    return sides;
}

// The recovery file: {"base": <the state as the file last held it>, "changes": <that state with
// what was changed since>}, each without what the two hold alike.
QByteArray encodeKept(const MomentStore::State &base, const MomentStore::State &changes)
{
    const auto [before, after] = differing(base, changes);
    Json root = Json::object();
    root["base"] = JsonCodec::parse(MomentStore::encode(before));
    root["changes"] = JsonCodec::parse(MomentStore::encode(after));
    return JsonCodec::dump(root);
}

std::pair<MomentStore::State, MomentStore::State> decodeKept(const QByteArray &bytes)
{
    const Json root = JsonCodec::parse(bytes);
    JsonCodec::requireObject(root);
    return {JsonCodec::required(root, "base", decodeState), JsonCodec::required(root, "changes", decodeState)};
}

} // namespace

MomentStore::State MomentStore::decode(const QByteArray &bytes) { return decodeState(JsonCodec::parse(bytes)); }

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
    // Changes kept while the file was away when Pallo last ended: merged with what the file holds
    // now, as a save merges another writer's, and written.
    std::optional<QByteArray> kept;
    try {
        kept = m_file->kept(m_maximumFileBytes);
        if (!kept)
            return;
        const auto [base, changes] = decodeKept(*kept);
        m_state = mergeStates(base, changes, m_state);
    } catch (const UserFacingError &error) {
        // Left as it is, for the user; nothing else reads or removes it.
        qCWarning(lcMoments, "Could not read %s (%s); it is left as it is", qUtf8Printable(m_file->recoveryPath()),
                  qUtf8Printable(error.message()));
        return;
    }
    qCInfo(lcMoments, "Took in the moments kept in %s while the file was away", qUtf8Printable(m_file->recoveryPath()));
    save();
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
                merged = mergeStates(baseFor(theirs.lineage), m_state, *theirs.state);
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
            setKeptProblem(SyncedFile::unwrittenText(error));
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
    m_file->dropKept();
    m_keptBytes.clear();
}

void MomentStore::keep()
{
    const QByteArray bytes = encodeKept(m_base, m_state);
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
        m_state = mergeStates(baseFor(theirs.lineage), m_state, *theirs.state);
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
                m_state = mergeStates(baseFor(theirs.lineage), m_state, *theirs.state);
                m_base = *theirs.state;
                m_stamp = theirs.stamp;
                m_lineage = joinedLineage(theirs.lineage);
            }
        }
        // A sync program's conflict copies: another writer's states, of which nothing says what
        // they were made from; what they add is taken, nothing held here is taken for removed.
        SyncedFile::CopiesTaken copies =
            m_file->mergeConflictCopies(m_maximumFileBytes, [this](const QString &, const QByteArray &bytes) {
                const State merged = mergeStates(State(), m_state, decode(bytes));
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

void MomentStore::setKeptProblem(const QString &problem)
{
    if (problem == m_keptProblem)
        return;
    m_keptProblem = problem;
    if (m_problemObserver)
        m_problemObserver();
}

void MomentStore::observeProblem(std::function<void()> observer) { m_problemObserver = std::move(observer); }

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
