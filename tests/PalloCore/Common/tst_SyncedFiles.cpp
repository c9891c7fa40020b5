// The three files a user may keep in a synced folder through a symbolic link (the records, the
// preferences, the moments), each taken through what can come to stand where the link leads while
// Pallo runs, and back: the link is never replaced, nothing is written over a file Pallo cannot
// read, and once a file of its own is back, what was changed here and what the other writer left
// there are both in it.

#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Moments/MomentStore.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "FileSizeLimit.h"
#include "OtherWriters.h"
#include "SyncWait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include <thread>

#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The most memory this process has held so far, in KiB.
long peakMemoryKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `bytes` arriving at `path` as a sync client brings them: written beside it, renamed over it.
void arrive(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(renameInto(path, bytes));
}

// One store open on the link, as the application holds it.
struct Holder {
    virtual ~Holder() = default;
    // Makes a change named `marker`; throws what the store throws when it refuses it.
    virtual void change(const QString &marker) = 0;
    // Lets the store look at its file again (what the panel's showing does) and waits until the
    // changes it kept are written.
    virtual void recheck() = 0;
    // Where the file stands: what the user is told about it now (empty while all is well), and
    // what an earlier run kept to be merged.
    virtual FileStatus status() const = 0;
    QString card() const { return status().problem; }
    // What the user was told once, so far (a conflict copy merged).
    QStringList told;
    // Gives up on a file that can't be read; returns where it was kept.
    virtual QString startAfresh() = 0;
    // A change as the user types it: saved within the write delay, never refused.
    virtual void type(const QString &marker) { change(marker); }
    // What Pallo's quit does with the store (Ctrl+Q, a logout's signal).
    virtual void quit() {}
    // What the next start does with the changes a recovery file kept: offered, then merged.
    void takeKept()
    {
        QTRY_VERIFY(status().recovered > 0);
        QVERIFY(QFileInfo::exists(status().recoveryPath));
        mergeRecovery();
    }
    virtual void mergeRecovery() = 0;
    // Waits until the store has done what it was handed so far (work on its own thread).
    virtual void settle() {}
};

// Saves that fail as on a full folder, counted: each leaves its temporary in the folder of the file
// it saves, as the real writer does, and removes it again (a change the folder watch sees).
struct FailingSaves {
    std::shared_ptr<std::atomic<int>> tries = std::make_shared<std::atomic<int>>(0);
    // Failing while above zero, one fewer each try; failing for good below zero.
    std::shared_ptr<std::atomic<int>> failuresLeft = std::make_shared<std::atomic<int>>(0);
    std::chrono::milliseconds firstRetry{3600s};
    std::chrono::milliseconds maxRetry{3600s};

    // A save of the file that `written` (where a link leads) is, to be replaced by `bytes`.
    PrivateFiles::FileStamp save(const QString &written, const QByteArray &bytes,
                                 const std::function<PrivateFiles::FileStamp()> &write) const
    {
        ++*tries;
        if (failuresLeft->load() != 0) {
            if (failuresLeft->load() > 0) {
                --*failuresLeft;
            }
            QFile temporary(QFileInfo(written).absolutePath() + QStringLiteral("/.") +
                            QFileInfo(written).fileName() + QStringLiteral(".pallo-write-test"));
            if (temporary.open(QIODevice::WriteOnly)) {
                temporary.write(bytes.left(16));
                temporary.close();
                temporary.remove();
            }
            throw StoreError(QStringLiteral("No space left on device"));
        }
        return write();
    }
    SyncedFile::Writes writes() const
    {
        SyncedFile::Writes writes;
        writes.firstRetry = firstRetry;
        writes.maxRetry = maxRetry;
        writes.write = [saves = *this](const SyncedFile &file, const QByteArray &bytes) {
            return saves.save(file.writtenPath(), bytes, [&] { return file.write(bytes); });
        };
        return writes;
    }
    StoreLoad::FileWriter records() const
    {
        return [saves = *this](const QString &path, const QByteArray &bytes) {
            if (!path.endsWith(QLatin1String(PalloStore::fileName))) {
                return StoreFile::write(path, bytes);
            }
            return saves.save(QFileInfo(path).canonicalFilePath(), bytes,
                              [&] { return StoreFile::write(path, bytes); });
        };
    }
};

// How each file is made, opened and read.
struct FileCase {
    QString name;
    // A file of this kind holding one entry named `marker`.
    std::function<QByteArray(const QString &marker)> holding;
    // The file of this kind a newer version leaves (empty when there is no such thing).
    QByteArray newer;
    std::function<std::unique_ptr<Holder>(const QString &link, const QString &data)> open;
    // Whether the file at `path` holds the entry named `marker`.
    std::function<bool(const QString &path, const QString &marker)> holds;
    // Another writer's file holding one entry named `marker`, of a lineage this computer never saw.
    std::function<QByteArray(const QString &marker)> foreign = {};
    // Whether another writer's file is read before it is written.
    bool mergesOtherWriter = true;
    // Whether a change whose save cannot be written is refused (undone, the caller told), and
    // whether the card says the save failed.
    bool refusesUnwrittenChange = false;
    bool saysUnwrittenSave = true;
    // Whether a file it cannot write is noticed when it comes to stand there, before any change.
    bool noticesAtOnce = false;
    // A file holding the entry named `readable`, and one named `unreadable` that can't be read
    // (nothing when the file has no such entries).
    std::function<QByteArray(const QString &readable, const QString &unreadable)> withUnreadable = {};
    // A file of this kind, of `lineage`, holding the entry `marker` with the texts `texts` (a
    // record's notes, a list of people, the moments handled: "<identity>:<status>"), last changed
    // at `changed`; and the texts the file at `path` holds under `marker`.
    std::function<QByteArray(const QString &marker, const QStringList &texts, const QDateTime &changed,
                             const QStringList &lineage)>
        withTexts = {};
    std::function<QStringList(const QString &path, const QString &marker)> texts = {};
    // One entry's text as this computer held it, and as another one edited it; whether the first
    // is kept beside the second (a moment's status gives way to a stronger one).
    QString editedFrom = QStringLiteral("before");
    QString editedTo = QStringLiteral("after");
    bool keepsBothTexts = true;
    // The same, its saves made by `saves`.
    std::function<std::unique_ptr<Holder>(const QString &link, const QString &data, const FailingSaves &saves)>
        openSaving = {};
};

// `bytes` with `member` put first into the object that follows `key`.
QByteArray insertedAfter(QByteArray bytes, const QByteArray &key, const QByteArray &member)
{
    const qsizetype at = bytes.indexOf(key);
    const qsizetype open = bytes.indexOf('{', at + key.size());
    return bytes.insert(open + 1, member + ',');
}

struct RecordsHolder final : Holder {
    PalloStore store;
    RecordsHolder(const QString &data, const PalloStore::Options &options) : store(data, options)
    {
        QObject::connect(&store, &PalloStore::recordsMerged, &store, [this](const QString &message) {
            if (!message.isEmpty()) {
                told.append(message);
            }
        });
        syncWait(store.load());
    }
    void change(const QString &marker) override
    {
        syncWait(store.mutate(marker, [marker](PalloRecord &record) { record.about = marker; }));
    }
    void recheck() override
    {
        store.recheckTarget();
        QTRY_VERIFY(store.saveRefusal().isEmpty() && !store.hasUnsavedChanges());
    }
    FileStatus status() const override { return store.fileStatus(); }
    QString startAfresh() override { return syncWait(store.startAfresh()); }
    void type(const QString &marker) override
    {
        PalloRecord record;
        record.about = marker;
        QSignalSpy written(&store, &PalloStore::writeFinished);
        store.upsert(record, marker);
        QVERIFY(written.wait());
    }
    void quit() override
    {
        try {
            syncWait(store.flush());
        } catch (const StoreError &) {
            QVERIFY(store.keepsUnsavedChanges());
        }
    }
    void mergeRecovery() override { syncWait(store.mergeRecovery()); }
    void settle() override
    {
        // Each wait queues behind what is on the store's worker, and lets what that work
        // handed back run (a look that hands on a save: two in a row).
        for (int i = 0; i < 3; ++i) {
            syncWait(store.exportData());
        }
    }
};

struct PreferencesHolder final : Holder {
    JsonFileKeyValueStore store;
    explicit PreferencesHolder(const QString &link, const SyncedFile::Writes &writes = {}) : store(link, writes)
    {
        store.observeNotices([this](const QString &notice) { told.append(notice); });
    }
    void change(const QString &marker) override { store.set(true, marker); }
    void recheck() override
    {
        store.checkFile();
        QVERIFY(!store.isWaitingForFile());
        QCOMPARE(store.fileStatus().problem, QString());
    }
    FileStatus status() const override { return store.fileStatus(); }
    QString startAfresh() override { return store.startAfresh(); }
    void mergeRecovery() override { store.mergeRecovery(); }
};

struct MomentsHolder final : Holder {
    MomentStore store;
    explicit MomentsHolder(const QString &link, const SyncedFile::Writes &writes = {})
        : store(link, MomentStore::defaultMaximumFileBytes, {}, writes)
    {
        store.observeNotices([this](const QString &notice) { told.append(notice); });
        store.load();
    }
    void change(const QString &marker) override
    {
        store.update([marker](MomentStore::State &state) { state.suppressed.insert(marker, MomentStatus::dismissed); });
    }
    void recheck() override
    {
        store.recheck();
        QCOMPARE(store.fileStatus().problem, QString());
    }
    FileStatus status() const override { return store.fileStatus(); }
    QString startAfresh() override { return store.startAfresh(); }
    void mergeRecovery() override { store.mergeRecovery(); }
};

PalloStore::Options fastRecords()
{
    PalloStore::Options options;
    options.writeDelay = 10ms;
    options.firstRetry = 10ms;
    options.maxRetry = 40ms;
    return options;
}

QList<FileCase> syncedFiles()
{
    FileCase records{
        QString::fromLatin1(PalloStore::fileName),
        [](const QString &marker) {
            PalloStore::Records held;
            PalloRecord record;
            record.about = marker;
            held.insert(marker, record);
            return StoreFile::encode(held, StoreFile::Style::compact);
        },
        QByteArray(R"({"records":{"x":{"about":"newer","mood":"glad","schema":9}},"schema":3})"),
        [](const QString &, const QString &data) -> std::unique_ptr<Holder> {
            return std::make_unique<RecordsHolder>(data, fastRecords());
        },
        [](const QString &path, const QString &marker) {
            try {
                return StoreFile::decode(readFile(path)).contains(marker);
            } catch (const DecodeError &) {
                return false;
            }
        }};
    records.noticesAtOnce = true;
    records.openSaving = [](const QString &, const QString &data, const FailingSaves &saves) -> std::unique_ptr<Holder> {
        PalloStore::Options options = fastRecords();
        options.firstRetry = saves.firstRetry;
        options.maxRetry = saves.maxRetry;
        options.writeFile = saves.records();
        return std::make_unique<RecordsHolder>(data, options);
    };
    records.foreign = [](const QString &marker) {
        PalloStore::Records held;
        PalloRecord record;
        record.about = marker;
        held.insert(marker, record);
        return StoreFile::encode(held, StoreFile::Style::compact, {}, 0,
                                 {QStringLiteral("elsewhere-2"), QStringLiteral("elsewhere-1")});
    };
    // A change to a record is saved at once, and undone when that fails.
    records.refusesUnwrittenChange = true;
    records.withUnreadable = [holding = records.holding](const QString &readable, const QString &unreadable) {
        return insertedAfter(holding(readable), "\"records\":", '"' + unreadable.toUtf8() + "\":[1,2]");
    };
    records.withTexts = [](const QString &marker, const QStringList &texts, const QDateTime &changed,
                           const QStringList &lineage) {
        PalloRecord record;
        record.about = marker;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // One entry per place in the list, of the same id in every file.
            const QUuid id = QUuid::createUuidV5(QUuid(), marker + QString::number(i));
            record.interactions.append(Interaction(id, changed.addSecs(-i), Interaction::Kind::note,
                                                   texts.at(i), Interaction::Source::user()));
        }
        record.updatedAt = changed;
        return StoreFile::encode({{marker, record}}, StoreFile::Style::compact, {}, 0, lineage);
    };
    records.texts = [](const QString &path, const QString &marker) {
        QStringList texts;
        try {
            const PalloStore::Records records = StoreFile::decode(readFile(path));
            if (records.contains(marker)) {
                for (const Interaction &entry : records.value(marker)->interactions) {
                    texts.append(entry.text);
                }
            }
        } catch (const DecodeError &) {
        }
        return texts;
    };
    FileCase preferences{
        QStringLiteral("preferences.json"),
        [](const QString &marker) {
            return QStringLiteral(R"({"format": 1, "values": {"%1": {"type": "bool", "value": true}}})")
                .arg(marker)
                .toUtf8();
        },
        QByteArray(R"({"format": 2, "values": {"x": {"type": "colour", "value": "red"}}})"),
        [](const QString &link, const QString &) -> std::unique_ptr<Holder> {
            return std::make_unique<PreferencesHolder>(link);
        },
        [](const QString &path, const QString &marker) {
            // Read as it stands (a store opened on it would take in what stands beside it).
            return QJsonDocument::fromJson(readFile(path))
                .object()
                .value(QStringLiteral("values"))
                .toObject()
                .contains(marker);
        }};
    FileCase moments{
        QStringLiteral("calendar-moments.json"),
        [](const QString &marker) {
            MomentStore::State state;
            state.suppressed.insert(marker, MomentStatus::dismissed);
            return MomentStore::encode(state);
        },
        QByteArray(),
        [](const QString &link, const QString &) -> std::unique_ptr<Holder> {
            return std::make_unique<MomentsHolder>(link);
        },
        [](const QString &path, const QString &marker) {
            try {
                return MomentStore::decode(readFile(path)).suppressed.contains(marker);
            } catch (const DecodeError &) {
                return false;
            }
        }};
    preferences.foreign = preferences.holding;
    preferences.openSaving = [](const QString &link, const QString &, const FailingSaves &saves) -> std::unique_ptr<Holder> {
        return std::make_unique<PreferencesHolder>(link, saves.writes());
    };
    moments.openSaving = [](const QString &link, const QString &, const FailingSaves &saves) -> std::unique_ptr<Holder> {
        return std::make_unique<MomentsHolder>(link, saves.writes());
    };
    preferences.withUnreadable = [holding = preferences.holding](const QString &readable,
                                                                 const QString &unreadable) {
        return insertedAfter(holding(readable),
                             "\"values\":", '"' + unreadable.toUtf8() + "\":{\"type\":\"nonsense\"}");
    };
    moments.foreign = moments.holding;
    // A moments file gone away or left unreadable shows the card as soon as it is noticed.
    moments.noticesAtOnce = true;
    preferences.withTexts = [](const QString &marker, const QStringList &texts, const QDateTime &,
                               const QStringList &lineage) {
        QJsonObject values;
        values.insert(marker, QJsonObject{{QStringLiteral("type"), QStringLiteral("strings")},
                                          {QStringLiteral("value"), QJsonArray::fromStringList(texts)}});
        QJsonObject document{{QStringLiteral("format"), 1}, {QStringLiteral("values"), values}};
        if (!lineage.isEmpty()) {
            document.insert(QStringLiteral("lineage"), QJsonArray::fromStringList(lineage));
        }
        return QJsonDocument(document).toJson();
    };
    preferences.texts = [](const QString &path, const QString &marker) {
        QStringList texts;
        const QJsonObject entry = QJsonDocument::fromJson(readFile(path))
                                      .object()
                                      .value(QStringLiteral("values"))
                                      .toObject()
                                      .value(marker)
                                      .toObject();
        for (const QJsonValue &text : entry.value(QStringLiteral("value")).toArray()) {
            texts.append(text.toString());
        }
        return texts;
    };
    // An identity handled, and the identities "<marker>/<name>" with their statuses.
    moments.withTexts = [](const QString &marker, const QStringList &texts, const QDateTime &,
                           const QStringList &lineage) {
        MomentStore::State state;
        state.suppressed.insert(marker, MomentStatus::dismissed);
        for (const QString &text : texts) {
            const QString status = text.section(QLatin1Char(':'), 1);
            state.suppressed.insert(marker + QLatin1Char('/') + text.section(QLatin1Char(':'), 0, 0),
                                    status.isEmpty() ? MomentStatus::dismissed
                                                     : *momentStatusFromRawValue(status));
        }
        QJsonObject document = QJsonDocument::fromJson(MomentStore::encode(state)).object();
        if (!lineage.isEmpty()) {
            document.insert(QStringLiteral("lineage"), QJsonArray::fromStringList(lineage));
        }
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    };
    moments.texts = [](const QString &path, const QString &marker) {
        QStringList texts;
        try {
            const MomentStore::State state = MomentStore::decode(readFile(path));
            for (auto it = state.suppressed.cbegin(); it != state.suppressed.cend(); ++it) {
                if (it.key().startsWith(marker + QLatin1Char('/'))) {
                    const QString name = it.key().mid(marker.size() + 1);
                    texts.append(it.value() == MomentStatus::dismissed
                                     ? name
                                     : name + QLatin1Char(':') + rawValue(it.value()));
                }
            }
        } catch (const DecodeError &) {
        }
        texts.sort();
        return texts;
    };
    // Handled here, and saved as a memory elsewhere: the stronger status stands.
    moments.editedFrom = QStringLiteral("a");
    moments.editedTo = QStringLiteral("a:saved");
    moments.keepsBothTexts = false;
    return {records, preferences, moments};
}

enum class State {
    missing,
    cutOff,
    notOurs,
    newer,
    changedByAnotherWriter,
    brokenInTheMiddle,
    deeplyNested,
    unknownLineage,
    sameSizeAndTime,
    readOnlyFolder,
    conflictCopy,
    // What a peer or a sync program can make of a conflict copy.
    copyThatIsALink,
    copiesFolderThatIsALink,
    copyReplacedDuringItsMerge,
    hugeCopy,
    fullAtQuit,
    readOnlyAtQuit,
    copyWithAnEditedEntry,
    anotherInstallation,
    unknownLineageEntryMissing
};

// The names sync programs give the version of `name` they could not reconcile.
QStringList conflictCopyNames(const QString &name)
{
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = QLatin1Char('.') + info.suffix();
    return {base + QStringLiteral(".sync-conflict-20261216-120000-ABCDEF1") + suffix,
            base + QStringLiteral(" (conflicted copy 2026-12-16 120000)") + suffix,
            base + QStringLiteral(" (Ada's conflicted copy 2026-12-16)") + suffix};
}

} // namespace

Q_DECLARE_METATYPE(FileCase)
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(SyncedFile::Standing)

namespace {

// Counts the warnings and worse this process logs while it lives.
class LoggedProblems {
public:
    LoggedProblems()
    {
        s_count = 0;
        s_previous = qInstallMessageHandler(&LoggedProblems::handle);
    }
    ~LoggedProblems() { qInstallMessageHandler(s_previous); }
    LoggedProblems(const LoggedProblems &) = delete;
    LoggedProblems &operator=(const LoggedProblems &) = delete;
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            ++s_count;
        }
        if (s_previous) {
            s_previous(type, context, message);
        }
    }
    static inline std::atomic<int> s_count{0};
    static inline QtMessageHandler s_previous = nullptr;
};

// Folders this process can't write into while it lives.
class ReadOnlyFolders {
public:
    explicit ReadOnlyFolders(QStringList folders) : m_folders(std::move(folders))
    {
        for (const QString &folder : std::as_const(m_folders)) {
            ::chmod(QFile::encodeName(folder).constData(), 0500);
        }
    }
    ~ReadOnlyFolders()
    {
        for (const QString &folder : std::as_const(m_folders)) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
    }
    ReadOnlyFolders(const ReadOnlyFolders &) = delete;
    ReadOnlyFolders &operator=(const ReadOnlyFolders &) = delete;

private:
    QStringList m_folders;
};

// The texts under `marker` in `path`, and in the conflict files in its folder.
QStringList textsBeside(const FileCase &file, const QString &path, const QString &marker)
{
    QStringList texts = file.texts(path, marker);
    QDirIterator conflicts(QFileInfo(path).absolutePath(), {QStringLiteral("*.conflict-*")}, QDir::Files);
    while (conflicts.hasNext()) {
        texts.append(file.texts(conflicts.next(), marker));
    }
    return texts;
}

} // namespace

class TestSyncedFiles : public QObject {
    Q_OBJECT

    // A state folder of each test's own ($XDG_STATE_HOME), where a recovery file goes when Pallo's
    // own folder can't take it.
    std::unique_ptr<QTemporaryDir> m_state;

    // The ways out and the other writers' files that lost what was typed or set here: with the
    // link to `file` in `home` and the file in `sync`, holding "first".
    static bool isWayOfLosing(State state)
    {
        return state == State::fullAtQuit || state == State::readOnlyAtQuit ||
               state == State::copyWithAnEditedEntry || state == State::anotherInstallation ||
               state == State::unknownLineageEntryMissing;
    }
    void nothingIsLost(const FileCase &file, State state, const QString &home, const QString &sync);

private Q_SLOTS:
    void init()
    {
        m_state = std::make_unique<QTemporaryDir>();
        QVERIFY(qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path())));
    }

    // Run as root (as CI does), file modes would not stop this process: it gives up overriding
    // them, so that a folder made read-only is one for it. Threads made later inherit that.
    void initTestCase()
    {
        if (::geteuid() != 0) {
            return;
        }
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        QVERIFY(::syscall(SYS_capget, &header, data) == 0);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            data[capability / 32].effective &= ~(1U << (capability % 32));
        }
        QVERIFY(::syscall(SYS_capset, &header, data) == 0);
    }

    // What can stand at a file's path, as the mechanism all three files share sees it, and what a
    // write does then: only a file of the store's own, or nothing, is ever written; a link stays.
    void whatStandsAtThePath_data()
    {
        QTest::addColumn<QString>("standing"); // what the path is, or where its link leads
        QTest::addColumn<SyncedFile::Standing>("expected");
        QTest::newRow("nothing") << "nothing" << SyncedFile::Standing::nothing;
        QTest::newRow("a file") << "file" << SyncedFile::Standing::usable;
        QTest::newRow("a file not its own") << "file:other" << SyncedFile::Standing::targetUnusable;
        QTest::newRow("a newer version's file") << "file:newer" << SyncedFile::Standing::targetUnusable;
        QTest::newRow("a link to its own file") << "link:own" << SyncedFile::Standing::usable;
        QTest::newRow("a link to nothing") << "link:missing" << SyncedFile::Standing::targetMissing;
        QTest::newRow("a link into a folder that is gone") << "link:gone/x" << SyncedFile::Standing::targetMissing;
        QTest::newRow("a link to a file not its own") << "link:other" << SyncedFile::Standing::targetUnusable;
        QTest::newRow("a link to a newer version's file") << "link:newer" << SyncedFile::Standing::targetUnusable;
        QTest::newRow("a link to a folder") << "link:folder" << SyncedFile::Standing::targetUnusable;
        QTest::newRow("a link to a FIFO") << "link:fifo" << SyncedFile::Standing::targetUnusable;
    }
    void whatStandsAtThePath()
    {
        QFETCH(QString, standing);
        QFETCH(SyncedFile::Standing, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data/own.json"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
        const auto make = [&](const QString &where, const QString &what) {
            if (what == u"folder") {
                QVERIFY(QDir().mkpath(where));
            } else if (what == u"fifo") {
                QVERIFY(::mkfifo(QFile::encodeName(where).constData(), 0600) == 0);
            } else if (what != u"missing" && !what.contains(u'/')) {
                arrive(where, what.toUtf8());
            }
        };
        QString target;
        if (standing.startsWith(u"link:")) {
            const QString what = standing.mid(5);
            target = dir.filePath(QStringLiteral("sync/") + what);
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sync"))));
            make(target, what);
            QVERIFY(QFile::link(target, path));
        } else if (standing.startsWith(u"file")) {
            make(path, standing == u"file" ? QStringLiteral("own") : standing.mid(5));
        }
        // The file written, or left as it is: where the link leads, or at the path.
        const QString file = target.isEmpty() ? path : target;
        // (Opening a FIFO to read it would wait for a writer.)
        const bool regular = QFileInfo(file).isFile();
        const QByteArray before = regular ? readFile(file) : QByteArray();
        const SyncedFile::Kind kind{
            [](const QString &file) {
                const QByteArray bytes = readFile(file);
                return bytes == "own"     ? SyncedFile::Verdict::own
                       : bytes == "newer" ? SyncedFile::Verdict::newer
                                          : SyncedFile::Verdict::notOurs;
            },
            [](const QString &file) { return QStringLiteral("not ours: ") + file; },
            [](const QString &file) { return QStringLiteral("newer: ") + file; }};
        const SyncedFile synced(path, kind);

        const SyncedFile::Look look = synced.look();
        QCOMPARE(look.standing, expected);
        if (look.isAway()) {
            QVERIFY(!look.watchFolder.isEmpty() && QFileInfo(look.watchFolder).isDir());
            QCOMPARE(look.error().keepsChanges(), true);
            QCOMPARE(look.error().isLinkTargetMissing(), expected == SyncedFile::Standing::targetMissing);
            if (standing.endsWith(u":newer")) {
                QCOMPARE(look.problem, QStringLiteral("newer: ") + file);
            }
            QVERIFY_THROWS_EXCEPTION(StoreError, synced.write("own"));
            if (regular) {
                QCOMPARE(readFile(file), before);
            }
            QCOMPARE(QFileInfo(target).isDir(), standing == u"link:folder");
        } else {
            synced.write("own");
            QCOMPARE(readFile(file), QByteArray("own"));
        }
        QCOMPARE(QFileInfo(path).isSymLink(), !target.isEmpty());
    }

    void eachFileComesBackWithNothingLost_data()
    {
        QTest::addColumn<FileCase>("file");
        QTest::addColumn<State>("state");
        for (const FileCase &file : syncedFiles()) {
            const auto row = [&](const char *state) -> QTestData & {
                return QTest::addRow("%s, %s", qPrintable(file.name), state) << file;
            };
            row("missing") << State::missing;
            row("cut off") << State::cutOff;
            row("not Pallo's") << State::notOurs;
            if (!file.newer.isEmpty()) {
                row("newer") << State::newer;
            }
            if (file.mergesOtherWriter) {
                row("changed by another writer") << State::changedByAnotherWriter;
            }
            row("broken in the middle") << State::brokenInTheMiddle;
            row("deeply nested") << State::deeplyNested;
            if (file.name == QLatin1String(PalloStore::fileName)) {
                row("unknown lineage") << State::unknownLineage;
            }
            row("same size and time") << State::sameSizeAndTime;
            row("read-only folder") << State::readOnlyFolder;
            row("a conflict copy beside it") << State::conflictCopy;
            row("copy that is a link") << State::copyThatIsALink;
            row("set-aside folder that is a link") << State::copiesFolderThatIsALink;
            row("copy replaced during its merge") << State::copyReplacedDuringItsMerge;
            row("huge copy") << State::hugeCopy;
            row("folder full at quit") << State::fullAtQuit;
            row("read-only at quit") << State::readOnlyAtQuit;
            row("conflict copy with an edited entry") << State::copyWithAnEditedEntry;
            row("another installation's file") << State::anotherInstallation;
            row("unknown lineage, entry missing") << State::unknownLineageEntryMissing;
        }
    }

    void eachFileComesBackWithNothingLost()
    {
        QFETCH(FileCase, file);
        QFETCH(State, state);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QLatin1Char('/') + file.name;
        const QString link = home.filePath(file.name);
        arrive(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        if (isWayOfLosing(state)) {
            nothingIsLost(file, state, home.path(), sync);
            return;
        }
        std::unique_ptr<Holder> holder = file.open(link, home.path());

        if (state == State::copyThatIsALink || state == State::copiesFolderThatIsALink ||
            state == State::copyReplacedDuringItsMerge || state == State::hugeCopy) {
            aHostileCopyTakesNothingAway(file, state, holder, link, home.path(), elsewhere.path());
            return;
        }

        // Another writer's change that keeps the file's size and modification time: read before
        // it is written, nothing lost on either side.
        if (state == State::sameSizeAndTime) {
            const QByteArray theirs = file.holding(QStringLiteral("other"));
            QCOMPARE(theirs.size(), file.holding(QStringLiteral("first")).size());
            const qint64 changed = changeTime(target);
            QTRY_VERIFY(rewriteInPlace(target, theirs, changed));
            holder->change(QStringLiteral("ours"));
            QVERIFY(file.holds(target, QStringLiteral("ours")));
            QVERIFY(file.holds(target, QStringLiteral("other")));
            return;
        }
        // Another writer's file of a lineage never seen here, lacking what was read here: nothing
        // is taken for removed there.
        if (state == State::unknownLineage) {
            arrive(target, file.foreign(QStringLiteral("theirs")));
            holder->change(QStringLiteral("ours"));
            for (const char *marker : {"first", "ours", "theirs"}) {
                QVERIFY2(file.holds(target, QString::fromLatin1(marker)), marker);
            }
            return;
        }
        // The synced folder made read-only: nothing written, the link kept, and the user told; once
        // it can be written again, what is changed is saved.
        if (state == State::readOnlyFolder) {
            const QByteArray before = readFile(target);
            QVERIFY(::chmod(QFile::encodeName(sync).constData(), 0500) == 0);
            auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(sync).constData(), 0700); });
            QVERIFY(!QFile(sync + QStringLiteral("/probe")).open(QIODevice::WriteOnly));
            bool refused = false;
            try {
                holder->change(QStringLiteral("ours"));
            } catch (const StoreError &) {
                refused = true;
            }
            QCOMPARE(refused, file.refusesUnwrittenChange);
            if (file.saysUnwrittenSave) {
                QTRY_VERIFY(!holder->card().isEmpty());
            }
            QCOMPARE(readFile(target), before);
            QVERIFY(QFileInfo(link).isSymLink());
            writable.dismiss();
            QVERIFY(::chmod(QFile::encodeName(sync).constData(), 0700) == 0);
            holder->change(QStringLiteral("after"));
            holder->recheck();
            QVERIFY(file.holds(target, QStringLiteral("after")));
            QCOMPARE(file.holds(target, QStringLiteral("ours")), !refused);
            QCOMPARE(holder->card(), QString());
            return;
        }

        // What comes to stand where the link leads.
        QByteArray standing;
        switch (state) {
        case State::missing:
            QVERIFY(QDir(sync).removeRecursively());
            break;
        case State::cutOff:
            standing = file.holding(QStringLiteral("first")).left(20);
            break;
        case State::notOurs:
            standing = "shopping list\n";
            break;
        case State::newer:
            standing = file.newer;
            break;
        case State::changedByAnotherWriter:
            standing = file.holding(QStringLiteral("theirs"));
            break;
        case State::conflictCopy:
            arrive(sync + QLatin1Char('/') + conflictCopyNames(file.name).constFirst(),
                       file.holding(QStringLiteral("theirs")));
            break;
        case State::brokenInTheMiddle:
            standing = brokenInTheMiddle(file.holding(QStringLiteral("first")));
            break;
        case State::deeplyNested:
            standing = QByteArray(100000, '[') + QByteArray(100000, ']');
            break;
        case State::unknownLineage:
        case State::sameSizeAndTime:
        case State::readOnlyFolder:
        case State::copyThatIsALink:
        case State::copiesFolderThatIsALink:
        case State::copyReplacedDuringItsMerge:
        case State::hugeCopy:
        case State::fullAtQuit:
        case State::readOnlyAtQuit:
        case State::copyWithAnEditedEntry:
        case State::anotherInstallation:
        case State::unknownLineageEntryMissing:
            break;
        }
        if (!standing.isNull()) {
            arrive(target, standing);
        }
        if (state == State::conflictCopy) {
            // Taken in as it comes, beside what the file held; the copy leaves the synced folder.
            QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
            QVERIFY(file.holds(target, QStringLiteral("first")));
            QTRY_VERIFY(!QFileInfo::exists(sync + QLatin1Char('/') + conflictCopyNames(file.name).constFirst()));
            holder->change(QStringLiteral("ours"));
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY(file.holds(target, QStringLiteral("ours")));
            QVERIFY(file.holds(target, QStringLiteral("theirs")));
            return;
        }
        if (file.noticesAtOnce && state != State::changedByAnotherWriter) {
            QTRY_VERIFY(!holder->card().isEmpty());
            QCOMPARE(readFile(target), standing);
        }

        // Kept while the file cannot be written, never refused.
        holder->change(QStringLiteral("ours"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        if (state == State::changedByAnotherWriter) {
            // Read before it is written: both sides are in the file.
            QVERIFY(file.holds(target, QStringLiteral("ours")));
            QVERIFY(file.holds(target, QStringLiteral("theirs")));
            return;
        }
        // Never written over.
        QCOMPARE(readFile(target), standing);

        // Back: a file of Pallo's own, with another writer's entry in it.
        arrive(target, file.holding(QStringLiteral("theirs")));
        holder->recheck();
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(file.holds(target, QStringLiteral("ours")));
        QCOMPARE(file.holds(target, QStringLiteral("theirs")), file.mergesOtherWriter);
    }

private:
    // A conflict copy that is outside input: read only when it is a regular file in the synced
    // folder, never written anywhere but into a real folder of Pallo's own, never removed unread,
    // never read whole when it is far larger than a copy of the file can be.
    void aHostileCopyTakesNothingAway(const FileCase &file, State state, std::unique_ptr<Holder> &holder,
                                      const QString &link, const QString &home, const QString &elsewhere)
    {
        const QString sync = elsewhere + QStringLiteral("/Sync");
        const QString target = sync + QLatin1Char('/') + file.name;
        const QStringList names = conflictCopyNames(file.name);
        const QString copy = sync + QLatin1Char('/') + names.constFirst();
        const QString copies = home + QStringLiteral("/merged-conflict-copies");
        const auto told = [&] { return holder->told.join(QLatin1Char(' ')); };
        switch (state) {
        case State::copyThatIsALink: {
            // Leads to another file of the kind, elsewhere: its entries never reach the synced file.
            const QString secret = elsewhere + QStringLiteral("/other/") + file.name;
            arrive(secret, file.holding(QStringLiteral("secret")));
            QVERIFY(QFile::link(secret, copy));
            arrive(sync + QLatin1Char('/') + names.at(1), file.holding(QStringLiteral("theirs")));
            QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
            QTRY_VERIFY2(told().contains(names.constFirst()), qPrintable(told()));
            QVERIFY(!file.holds(target, QStringLiteral("secret")));
            QVERIFY(QFileInfo(copy).isSymLink());
            QCOMPARE(readFile(secret), file.holding(QStringLiteral("secret")));
            QCOMPARE(QDir(copies).entryList(QDir::Files | QDir::Hidden), QStringList{names.at(1)});
            break;
        }
        case State::copiesFolderThatIsALink: {
            // Leads into a folder a copy must never land in: nothing is written there; the copy
            // is merged, and stays where it stood, told of once.
            const QString autostart = elsewhere + QStringLiteral("/autostart");
            QVERIFY(QDir().mkpath(autostart));
            QVERIFY(QFile::link(autostart, copies));
            arrive(copy, file.holding(QStringLiteral("theirs")));
            QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
            QTRY_COMPARE(holder->told.size(), 1);
            QCOMPARE(QDir(autostart).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
            QVERIFY(QFileInfo(copies).isSymLink());
            QCOMPARE(readFile(copy), file.holding(QStringLiteral("theirs")));
            holder->change(QStringLiteral("ours"));
            holder->recheck();
            QVERIFY(file.holds(target, QStringLiteral("ours")));
            QCOMPARE(holder->told.size(), 1);
            break;
        }
        case State::copyReplacedDuringItsMerge: {
            // A newer version renamed over the copy the moment its merge keeps it: merged in turn.
            QVERIFY(QDir().mkpath(copies));
            const int events = ::inotify_init1(IN_CLOEXEC);
            QVERIFY(events >= 0);
            QVERIFY(::inotify_add_watch(events, QFile::encodeName(copies).constData(), IN_CREATE) >= 0);
            std::thread replacer([&] {
                char buffer[4096];
                if (::read(events, buffer, sizeof buffer) > 0) {
                    renameInto(copy, file.holding(QStringLiteral("newer")));
                }
            });
            auto done = qScopeGuard([&] {
                if (replacer.joinable()) {
                    QFile wake(copies + QStringLiteral("/wake"));
                    wake.open(QIODevice::WriteOnly);
                    replacer.join();
                }
                ::close(events);
            });
            arrive(copy, file.holding(QStringLiteral("theirs")));
            QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
            replacer.join();
            QTRY_VERIFY(file.holds(target, QStringLiteral("newer")));
            QTRY_VERIFY(!QFileInfo::exists(copy));
            QVERIFY(file.holds(target, QStringLiteral("first")));
            break;
        }
        case State::hugeCopy: {
            // Begins as a file of the kind, far larger than a copy of it can be: judged by its size
            // and left as it is, without being read whole; told of once, also across a restart.
            constexpr qint64 huge = qint64(1) << 30;
            const QByteArray head = file.holding(QStringLiteral("huge"));
            {
                QFile made(copy + QStringLiteral(".incoming"));
                QVERIFY(made.open(QIODevice::WriteOnly));
                QCOMPARE(made.write(head.left(head.size() / 2)), head.size() / 2);
                QVERIFY(made.resize(huge)); // sparse: no disk, no time
            }
            QVERIFY(::rename(QFile::encodeName(copy + QStringLiteral(".incoming")).constData(),
                             QFile::encodeName(copy).constData()) == 0);
            const long before = peakMemoryKiB();
            QTRY_VERIFY2(told().contains(names.constFirst()), qPrintable(told()));
            QVERIFY2(peakMemoryKiB() - before < 256 * 1024,
                     qPrintable(QString::number(peakMemoryKiB() - before)));
            QCOMPARE(QFileInfo(copy).size(), huge);
            holder.reset();
            holder = file.open(link, home);
            arrive(sync + QLatin1Char('/') + names.at(1), file.holding(QStringLiteral("theirs")));
            QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
            QTRY_COMPARE(holder->told.size(), 1);
            QVERIFY2(!told().contains(names.constFirst()), qPrintable(told()));
            QCOMPARE(QFileInfo(copy).size(), huge);
            break;
        }
        default:
            QFAIL("not a hostile copy");
        }
        QVERIFY(QFileInfo(link).isSymLink());
    }

private Q_SLOTS:
    // A save that fails (a full folder) leaves its temporary in the folder watched: the changes
    // there while the save backs off write nothing (no save per change, no line in the log per
    // change), a conflict copy waits beside the file, and a change made here, or the back-off's
    // own try, saves all of it once the folder takes it.
    void aFailedSaveBacksOff_data()
    {
        QTest::addColumn<FileCase>("file");
        for (const FileCase &file : syncedFiles()) {
            QTest::addRow("%s", qPrintable(file.name)) << file;
        }
    }
    void aFailedSaveBacksOff()
    {
        QFETCH(FileCase, file);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QLatin1Char('/') + file.name;
        const QString link = home.filePath(file.name);
        arrive(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        FailingSaves saves;
        std::unique_ptr<Holder> holder = file.openSaving(link, home.path(), saves);
        int events = 0;
        FolderWatch seen([&] { ++events; });
        seen.follow(sync);

        *saves.failuresLeft = -1;
        *saves.tries = 0;
        holder->type(QStringLiteral("ours"));
        QTRY_VERIFY(!holder->card().isEmpty());
        QCOMPARE(saves.tries->load(), 1);
        const QString copy = sync + QLatin1Char('/') + conflictCopyNames(file.name).constFirst();
        arrive(copy, file.holding(QStringLiteral("theirs")));
        {
            const LoggedProblems logged;
            for (int i = 0; i < 20; ++i) {
                const int before = events;
                QFile other(sync + QStringLiteral("/other-%1").arg(i));
                QVERIFY(other.open(QIODevice::WriteOnly));
                other.close();
                QTRY_VERIFY(events > before);
                holder->settle();
            }
            QCOMPARE(saves.tries->load(), 1);
            QCOMPARE(logged.count(), 0);
        }
        QVERIFY(QFileInfo::exists(copy));
        QVERIFY(!holder->card().isEmpty());
        QVERIFY(!file.holds(target, QStringLiteral("ours")));

        // The folder takes saves again: the next change saves all.
        *saves.failuresLeft = 0;
        holder->change(QStringLiteral("after"));
        holder->recheck();
        for (const char *marker : {"first", "ours", "after", "theirs"}) {
            QTRY_VERIFY2(file.holds(target, QString::fromLatin1(marker)), marker);
        }
        QTRY_VERIFY(!QFileInfo::exists(copy));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // The back-off's own tries, sooner each time than the next is far: the change is saved once
    // the folder takes it, with nothing else done.
    void aFailedSaveIsTriedAgainByItself_data() { aFailedSaveBacksOff_data(); }
    void aFailedSaveIsTriedAgainByItself()
    {
        QFETCH(FileCase, file);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QLatin1Char('/') + file.name;
        const QString link = home.filePath(file.name);
        arrive(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        FailingSaves saves;
        saves.firstRetry = 10ms;
        saves.maxRetry = 40ms;
        std::unique_ptr<Holder> holder = file.openSaving(link, home.path(), saves);
        *saves.tries = 0;
        *saves.failuresLeft = 3;
        holder->type(QStringLiteral("ours"));
        QTRY_VERIFY(file.holds(target, QStringLiteral("ours")));
        QVERIFY(file.holds(target, QStringLiteral("first")));
        QTRY_COMPARE(holder->card(), QString());
        QCOMPARE(saves.tries->load(), 4);
    }

    // Only the names sync programs give the version they could not reconcile are conflict copies;
    // Pallo's own files beside one are not.
    void whichNamesAreConflictCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copy");
        for (const QString &name : conflictCopyNames(QStringLiteral("pallo-store.json"))) {
            QTest::addRow("%s", qPrintable(name)) << name << true;
        }
        // One row for each form of each sync program.
        QTest::newRow("Syncthing, before its device ids")
            << "pallo-store.sync-conflict-20261216-120000.json" << true;
        QTest::newRow("Dropbox, selective sync") << "pallo-store (Selective Sync Conflict).json" << true;
        QTest::newRow("Nextcloud, with a user")
            << "pallo-store (conflicted copy ada 2026-12-17 101010).json" << true;
        QTest::newRow("ownCloud, older") << "pallo-store_conflict-20261217-101010.json" << true;
        QTest::newRow("Seafile") << "pallo-store (SFConflict grace@example.com 2026-12-17-10-10-10).json"
                                 << true;
        QTest::newRow("Resilio Sync") << "pallo-store.Conflict.json" << true;
        QTest::newRow("Resilio Sync, numbered") << "pallo-store.Conflict2.json" << true;
        QTest::newRow("pCloud") << "pallo-store [conflicted].json" << true;
        QTest::newRow("pCloud, numbered") << "pallo-store [conflicted 2].json" << true;
        QTest::newRow("rclone bisync") << "pallo-store.conflict1.json" << true;
        QTest::newRow("rclone bisync, older") << "pallo-store.json..path2" << true;
        QTest::newRow("onedrive") << "pallo-store-laptop-safeBackup-0001.json" << true;
        QTest::newRow("Unison") << "pallo-store (conflict on laptop 2026-12-17).json" << true;
        QTest::newRow("OneDrive for Windows") << "pallo-store-DESKTOP-4F2K9QX.json" << true;
        QTest::newRow("OneDrive for Windows, numbered") << "pallo-store-DESKTOP-4F2K9QX-1.json" << true;
        QTest::newRow("OneDrive for Windows, a short name") << "pallo-store-ADA.json" << true;
        QTest::newRow("a word after a hyphen") << "pallo-store-old.json" << false;
        QTest::newRow("a number after a hyphen") << "pallo-store-2.json" << false;
        QTest::newRow("a name longer than a computer's") << "pallo-store-ABCDEFGHIJKLMNOP.json" << false;
        QTest::newRow("numbered") << "pallo-store (Ada's conflicted copy 2026-12-16 (1)).json" << true;
        QTest::newRow("typographic apostrophe") << "pallo-store (Ada\u2019s conflicted copy 2026-12-16).json" << true;
        QTest::newRow("Pallo's conflict file") << "pallo-store.conflict-2026-12-16T12-00-00Z.json" << false;
        QTest::newRow("Pallo's recovery file") << "pallo-store.recovery.json" << false;
        QTest::newRow("Pallo's corrupt copy") << "pallo-store.corrupt-2026-12-16T12-00-00Z.json" << false;
        QTest::newRow("the file itself") << "pallo-store.json" << false;
        QTest::newRow("another file's copy") << "preferences.sync-conflict-20261216-120000-ABCDEF1.json" << false;
        QTest::newRow("a longer name") << "pallo-store-old.sync-conflict-20261216-120000-ABCDEF1.json" << false;
        QTest::newRow("another suffix") << "pallo-store.sync-conflict-20261216-120000-ABCDEF1.json.tmp" << false;
        QTest::newRow("a sync program's temporary")
            << ".syncthing.pallo-store.sync-conflict-20261216-120000-ABCDEF1.json.tmp" << false;
        QTest::newRow("no date") << "pallo-store (conflicted copy).json" << false;
        QTest::newRow("another file's older form") << "notes_conflict-20261217-101010.json" << false;
        QTest::newRow("a path beyond rclone's two") << "pallo-store.json..path3" << false;
        QTest::newRow("Pallo's own copies told of") << "pallo-store.copies-told.json" << false;
    }
    void whichNamesAreConflictCopies()
    {
        QFETCH(QString, name);
        QFETCH(bool, copy);
        QCOMPARE(SyncedFile::isConflictCopyName(name, QStringLiteral("pallo-store.json")), copy);
    }

    // A sync program's conflict copy of each file, in each form, there at the start or come while
    // Pallo runs, in the synced folder or beside the link: merged as another writer's file, moved
    // into Pallo's own folder (never removed), and told of once. One that cannot be read stays.
    void aConflictCopyIsMergedMovedAndToldOnce_data()
    {
        QTest::addColumn<FileCase>("file");
        QTest::addColumn<QString>("copyName");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("besideTheLink");
        for (const FileCase &file : syncedFiles()) {
            const QStringList names = conflictCopyNames(file.name);
            for (qsizetype i = 0; i < names.size(); ++i) {
                QTest::addRow("%s, form %d, at the start", qPrintable(file.name), int(i + 1))
                    << file << names.at(i) << true << false;
                QTest::addRow("%s, form %d, while running", qPrintable(file.name), int(i + 1))
                    << file << names.at(i) << false << false;
            }
            QTest::addRow("%s, beside the link", qPrintable(file.name)) << file << names.constLast() << true << true;
        }
    }
    void aConflictCopyIsMergedMovedAndToldOnce()
    {
        QFETCH(FileCase, file);
        QFETCH(QString, copyName);
        QFETCH(bool, atStart);
        QFETCH(bool, besideTheLink);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QLatin1Char('/') + file.name;
        const QString link = home.filePath(file.name);
        arrive(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        const QString copy = (besideTheLink ? home.path() : sync) + QLatin1Char('/') + copyName;
        // Beside it: one that cannot be read, and Pallo's own files of like names.
        const QString unreadable = sync + QLatin1Char('/') +
                                   QString(conflictCopyNames(file.name).constFirst())
                                       .replace(QStringLiteral("ABCDEF1"), QStringLiteral("XYZ9876"));
        const QString ownFile = home.filePath(QFileInfo(file.name).completeBaseName() + QStringLiteral(".conflict-x.json"));
        arrive(unreadable, "shopping list\n");
        arrive(ownFile, file.holding(QStringLiteral("never")));
        if (atStart) {
            arrive(copy, file.holding(QStringLiteral("theirs")));
        }
        const std::unique_ptr<Holder> holder = file.open(link, home.path());
        if (!atStart) {
            QTRY_COMPARE(holder->told.size(), 1); // the unreadable one
            arrive(copy, file.holding(QStringLiteral("theirs")));
        }

        QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
        QVERIFY(file.holds(target, QStringLiteral("first")));
        QVERIFY(!file.holds(target, QStringLiteral("never")));
        QTRY_VERIFY(!QFileInfo::exists(copy));
        const QString kept = home.filePath(QStringLiteral("merged-conflict-copies/") + copyName);
        QTRY_COMPARE(readFile(kept), file.holding(QStringLiteral("theirs")));
        QCOMPARE(readFile(unreadable), QByteArray("shopping list\n"));
        QVERIFY(QFileInfo(ownFile).exists());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QTRY_COMPARE(holder->told.size(), atStart ? 1 : 2);
        const QString told = holder->told.join(QLatin1Char(' '));
        QVERIFY2(told.contains(copyName) && told.contains(QFileInfo(unreadable).fileName()), qPrintable(told));

        // Looking again, and a change made here, tell nothing more and keep everything.
        holder->recheck();
        holder->change(QStringLiteral("ours"));
        holder->recheck();
        QCOMPARE(holder->told.size(), atStart ? 1 : 2);
        QVERIFY(file.holds(target, QStringLiteral("theirs")));
        QVERIFY(file.holds(target, QStringLiteral("ours")));
        QCOMPARE(readFile(unreadable), QByteArray("shopping list\n"));
    }

    // A file broken in its middle while Pallo runs, through a link or in place: the change made
    // meanwhile is kept; starting afresh moves the broken file aside where it stands (beside the
    // link's target, which stays linked) and saves what is held here in its place.
    void startingAfreshMovesTheFileAsideWhereItStands_data()
    {
        QTest::addColumn<FileCase>("file");
        QTest::addColumn<bool>("linked");
        for (const FileCase &file : syncedFiles()) {
            QTest::addRow("%s, linked", qPrintable(file.name)) << file << true;
            QTest::addRow("%s, in place", qPrintable(file.name)) << file << false;
        }
    }
    void startingAfreshMovesTheFileAsideWhereItStands()
    {
        QFETCH(FileCase, file);
        QFETCH(bool, linked);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString path = home.filePath(file.name);
        const QString target = linked ? elsewhere.filePath(QStringLiteral("Sync/") + file.name) : path;
        arrive(target, file.holding(QStringLiteral("first")));
        if (linked) {
            QVERIFY(QFile::link(target, path));
        }
        const std::unique_ptr<Holder> holder = file.open(path, home.path());
        const QByteArray broken = brokenInTheMiddle(file.holding(QStringLiteral("first")));
        arrive(target, broken);
        holder->change(QStringLiteral("ours"));
        QCOMPARE(readFile(target), broken);
        QVERIFY(!holder->card().isEmpty());

        const QString aside = holder->startAfresh();
        QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(target).absolutePath());
        QVERIFY2(QFileInfo(aside).fileName().contains(QLatin1String(".corrupt-")), qPrintable(aside));
        QCOMPARE(readFile(aside), broken);
        QCOMPARE(QFileInfo(path).isSymLink(), linked);
        QTRY_VERIFY(file.holds(target, QStringLiteral("ours")));
        QCOMPARE(holder->card(), QString());
    }
    // Many copies at once are told of in one sentence: how many, and where they are kept.
    void manyCopiesAreToldInOneSentence_data()
    {
        QTest::addColumn<FileCase>("file");
        for (const FileCase &file : syncedFiles()) {
            QTest::addRow("%s", qPrintable(file.name)) << file;
        }
    }
    void manyCopiesAreToldInOneSentence()
    {
        QFETCH(FileCase, file);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QLatin1Char('/') + file.name;
        const QString link = home.filePath(file.name);
        arrive(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        const QString base = QFileInfo(file.name).completeBaseName();
        constexpr int count = 12;
        for (int i = 0; i < count; ++i) {
            arrive(sync + QStringLiteral("/%1.sync-conflict-20261216-120000-D%2.json")
                              .arg(base)
                              .arg(i, 6, 10, QLatin1Char('0')),
                   file.holding(QStringLiteral("theirs%1").arg(i)));
        }
        const std::unique_ptr<Holder> holder = file.open(link, home.path());
        QTRY_COMPARE(holder->told.size(), 1);
        const QString told = holder->told.constFirst();
        QVERIFY2(told.contains(QString::number(count)) &&
                     told.contains(home.filePath(QStringLiteral("merged-conflict-copies"))),
                 qPrintable(told));
        QVERIFY2(told.size() < 300 && !told.contains(QStringLiteral("sync-conflict")), qPrintable(told));
        for (int i = 0; i < count; ++i) {
            QVERIFY(file.holds(target, QStringLiteral("theirs%1").arg(i)));
        }
    }

    // Copies of awkward names: merged, kept in Pallo's folder and gone from the synced one, told of
    // once; and a copy that comes and goes is kept once.
    void awkwardCopiesAreMergedAndKeptOnce_data()
    {
        QTest::addColumn<FileCase>("file");
        QTest::addColumn<QByteArray>("copyName");
        QTest::addColumn<int>("arrivals");
        for (const FileCase &file : syncedFiles()) {
            const QByteArray base = QFileInfo(file.name).completeBaseName().toUtf8();
            const QByteArray suffix = '.' + QFileInfo(file.name).suffix().toUtf8();
            QTest::addRow("%s, a name not valid UTF-8", qPrintable(file.name))
                << file << QByteArray(base + " (Ad\xe9's conflicted copy 2026-12-16)" + suffix) << 1;
            const QByteArray form = "'s conflicted copy 2026-12-16)" + suffix;
            QTest::addRow("%s, a 250-byte name", qPrintable(file.name))
                << file
                << QByteArray(base + " (" + QByteArray(250 - base.size() - 2 - form.size(), 'A') + form) << 1;
            QTest::addRow("%s, a copy that comes and goes", qPrintable(file.name))
                << file << QByteArray(base + " (Ada's conflicted copy 2026-12-16)" + suffix) << 5;
        }
    }
    void awkwardCopiesAreMergedAndKeptOnce()
    {
        QFETCH(FileCase, file);
        QFETCH(QByteArray, copyName);
        QFETCH(int, arrivals);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QLatin1Char('/') + file.name;
        const QString link = home.filePath(file.name);
        arrive(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        const std::unique_ptr<Holder> holder = file.open(link, home.path());
        const QByteArray copy = QFile::encodeName(sync) + '/' + copyName;
        const QByteArray theirs = file.holding(QStringLiteral("theirs"));
        const auto present = [&] {
            struct stat status {};
            return ::lstat(copy.constData(), &status) == 0;
        };
        for (int i = 0; i < arrivals; ++i) {
            const QByteArray incoming = QFile::encodeName(sync) + "/incoming";
            QFile made(QFile::decodeName(incoming));
            QVERIFY(made.open(QIODevice::WriteOnly));
            QCOMPARE(made.write(theirs), theirs.size());
            made.close();
            QVERIFY(::rename(incoming.constData(), copy.constData()) == 0);
            QTRY_VERIFY(!present());
        }
        QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
        // Told once it is kept.
        QTRY_COMPARE(holder->told.size(), 1);
        const QDir kept(home.filePath(QStringLiteral("merged-conflict-copies")));
        QCOMPARE(kept.entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(readFile(kept.filePath(kept.entryList(QDir::Files).value(0))), theirs);
        holder->change(QStringLiteral("ours"));
        holder->recheck();
        QCOMPARE(holder->told.size(), 1);
    }

    // A copy with an entry that can't be read: what reads is merged, and the copy stays where it
    // stands, told of once, since it alone holds that entry.
    void aCopyWithAnUnreadableEntryStays_data()
    {
        QTest::addColumn<FileCase>("file");
        for (const FileCase &file : syncedFiles()) {
            if (file.withUnreadable) {
                QTest::addRow("%s", qPrintable(file.name)) << file;
            }
        }
    }
    void aCopyWithAnUnreadableEntryStays()
    {
        QFETCH(FileCase, file);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QLatin1Char('/') + file.name;
        const QString link = home.filePath(file.name);
        arrive(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        const std::unique_ptr<Holder> holder = file.open(link, home.path());
        const QString copy = sync + QLatin1Char('/') + conflictCopyNames(file.name).constFirst();
        const QByteArray bytes = file.withUnreadable(QStringLiteral("theirs"), QStringLiteral("first"));
        arrive(copy, bytes);
        QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
        QTRY_COMPARE(holder->told.size(), 1);
        QVERIFY2(holder->told.constFirst().contains(QStringLiteral("can't be read")),
                 qPrintable(holder->told.constFirst()));
        QCOMPARE(readFile(copy), bytes);
        holder->change(QStringLiteral("ours"));
        holder->recheck();
        QCOMPARE(holder->told.size(), 1);
        QCOMPARE(readFile(copy), bytes);
    }
};

void TestSyncedFiles::nothingIsLost(const FileCase &file, State state, const QString &home,
                                    const QString &sync)
{
    const QString target = sync + QLatin1Char('/') + file.name;
    const QString link = home + QLatin1Char('/') + file.name;
    const QDateTime earlier = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    const QDateTime later = earlier.addSecs(3600);
    const QStringList elsewhere{QStringLiteral("elsewhere-2"), QStringLiteral("elsewhere-1")};
    switch (state) {
    case State::fullAtQuit:
    case State::readOnlyAtQuit: {
        // A change typed while the synced folder can't be written, then the quit: kept wherever
        // there is room (Pallo's own folder when only the synced one is full; the state folder when
        // Pallo's own is read-only too), and saved at the next start, once there is room again.
        const bool full = state == State::fullAtQuit;
        if (full) {
            // Larger than what a write may leave; the change alone is not.
            arrive(target, file.withTexts(QStringLiteral("first"), {QString(256 * 1024, QLatin1Char('x'))},
                                          earlier, {}));
        }
        std::unique_ptr<Holder> holder = file.open(link, home);
        {
            const std::unique_ptr<FileSizeLimit> limit =
                full ? std::make_unique<FileSizeLimit>(64 * 1024) : nullptr;
            const std::unique_ptr<ReadOnlyFolders> readOnly =
                full ? nullptr : std::make_unique<ReadOnlyFolders>(QStringList{sync, home});
            holder->type(QStringLiteral("ours"));
            QTRY_VERIFY(!holder->card().isEmpty());
            holder->quit();
            holder.reset();
        }
        const QFileInfo name(file.name);
        const QString recovery = name.completeBaseName() + QStringLiteral(".recovery.") + name.suffix();
        if (full) {
            QVERIFY(QFileInfo::exists(home + QLatin1Char('/') + recovery));
        } else {
            QDirIterator inState(m_state->filePath(QStringLiteral("Pallo")), {recovery}, QDir::Files,
                                 QDirIterator::Subdirectories);
            QVERIFY(inState.hasNext());
        }
        QVERIFY(!file.holds(target, QStringLiteral("ours")));
        // Offered, not taken in unasked: what another computer saved meanwhile stays until the
        // user merges.
        holder = file.open(link, home);
        QVERIFY(!file.holds(target, QStringLiteral("ours")));
        holder->takeKept();
        QTRY_VERIFY(file.holds(target, QStringLiteral("ours")));
        QVERIFY(file.holds(target, QStringLiteral("first")));
        QVERIFY(QFileInfo(link).isSymLink());
        return;
    }
    case State::copyWithAnEditedEntry: {
        // Another computer edited an entry held here, and a sync program left its version as a
        // conflict copy: the later edit reaches the file, and the text it replaced is kept too.
        arrive(target, file.withTexts(QStringLiteral("first"), {file.editedFrom}, earlier, {}));
        const std::unique_ptr<Holder> holder = file.open(link, home);
        const QString copy = sync + QLatin1Char('/') + conflictCopyNames(file.name).constFirst();
        arrive(copy, file.withTexts(QStringLiteral("first"), {file.editedTo}, later, {}));
        QTRY_VERIFY(file.texts(target, QStringLiteral("first")).contains(file.editedTo));
        QTRY_VERIFY(!QFileInfo::exists(copy));
        QCOMPARE(textsBeside(file, target, QStringLiteral("first")).contains(file.editedFrom),
                 file.keepsBothTexts);
        QTRY_COMPARE(holder->told.size(), 1);
        return;
    }
    case State::anotherInstallation: {
        // A second installation saves its own fresh file while Pallo runs: what is set here stays,
        // on screen and in the file, after a restart too, beside what that one brought.
        std::unique_ptr<Holder> holder = file.open(link, home);
        holder->change(QStringLiteral("ours"));
        arrive(target, file.withTexts(QStringLiteral("theirs"), {}, later, elsewhere));
        QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")) &&
                    file.holds(target, QStringLiteral("ours")));
        holder.reset();
        holder = file.open(link, home);
        holder->recheck();
        for (const char *marker : {"first", "ours", "theirs"}) {
            QVERIFY2(file.holds(target, QString::fromLatin1(marker)), marker);
        }
        return;
    }
    case State::unknownLineageEntryMissing: {
        // A file of a lineage never seen here lacks one entry of what was read here: kept.
        arrive(target, file.withTexts(QStringLiteral("first"), {QStringLiteral("one"), QStringLiteral("two")},
                                      earlier, {}));
        const std::unique_ptr<Holder> holder = file.open(link, home);
        holder->change(QStringLiteral("ours"));
        arrive(target, file.withTexts(QStringLiteral("first"), {QStringLiteral("one")}, earlier, elsewhere));
        holder->change(QStringLiteral("after"));
        QCOMPARE(file.texts(target, QStringLiteral("first")),
                 (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        QVERIFY(file.holds(target, QStringLiteral("after")));
        return;
    }
    default:
        QFAIL("not a way of losing");
    }
}

QTEST_GUILESS_MAIN(TestSyncedFiles)
#include "tst_SyncedFiles.moc"
