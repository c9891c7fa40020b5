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

#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` beside `path` and renames them over it, as a sync client does.
void renameInto(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString incoming = path + QStringLiteral(".incoming");
    QFile file(incoming);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(std::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(path).constData()) == 0);
}

// One store open on the link, as the application holds it.
struct Holder {
    virtual ~Holder() = default;
    // Makes a change named `marker`; throws what the store throws when it refuses it.
    virtual void change(const QString &marker) = 0;
    // Lets the store look at its file again (what the panel's showing does) and waits until the
    // changes it kept are written.
    virtual void recheck() = 0;
    // What the user is told about the file now (empty while all is well).
    virtual QString card() const { return {}; }
    // What the user was told once, so far (a conflict copy merged).
    QStringList told;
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
    // Whether another writer's file is read before it is written.
    bool mergesOtherWriter = true;
    // Whether a file it cannot write is noticed when it comes to stand there, before any change.
    bool noticesAtOnce = false;
};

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
    QString card() const override { return store.saveRefusal(); }
};

struct PreferencesHolder final : Holder {
    JsonFileKeyValueStore store;
    explicit PreferencesHolder(const QString &link) : store(link)
    {
        store.observeNotices([this](const QString &notice) { told.append(notice); });
    }
    void change(const QString &marker) override { store.set(true, marker); }
    void recheck() override
    {
        store.checkFile();
        QVERIFY(!store.isWaitingForFile());
    }
};

struct MomentsHolder final : Holder {
    MomentStore store;
    explicit MomentsHolder(const QString &link) : store(link)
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
        QCOMPARE(store.keptProblem(), QString());
    }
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
    return {records, preferences, moments};
}

enum class State { missing, cutOff, notOurs, newer, changedByAnotherWriter, conflictCopy };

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

class TestSyncedFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What can stand at a file's path, as the mechanism all three files share sees it, and what a
    // write does then: only a file of the store's own, or nothing, is ever written; a link stays.
    void whatStandsAtThePath_data()
    {
        QTest::addColumn<QString>("standing"); // what the path is, or where its link leads
        QTest::addColumn<SyncedFile::Standing>("expected");
        QTest::newRow("nothing") << "nothing" << SyncedFile::Standing::nothing;
        QTest::newRow("a file") << "file" << SyncedFile::Standing::usable;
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
                renameInto(where, what.toUtf8());
            }
        };
        QString target;
        if (standing.startsWith(u"link:")) {
            const QString what = standing.mid(5);
            target = dir.filePath(QStringLiteral("sync/") + what);
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sync"))));
            make(target, what);
            QVERIFY(QFile::link(target, path));
        } else if (standing == u"file") {
            make(path, QStringLiteral("own"));
        }
        // (Opening a FIFO to read it would wait for a writer.)
        const bool regular = QFileInfo(target).isFile();
        const QByteArray before = regular ? readFile(target) : QByteArray();
        const SyncedFile::Kind kind{
            [](const QString &file) {
                const QByteArray bytes = readFile(file);
                return bytes == "own"     ? SyncedFile::Verdict::own
                       : bytes == "newer" ? SyncedFile::Verdict::newer
                                          : SyncedFile::Verdict::notOurs;
            },
            [](const QString &file) { return QStringLiteral("not ours: ") + file; },
            [](const QString &file) { return QStringLiteral("newer: ") + file; }};
        const SyncedFile file(path, kind);

        const SyncedFile::Look look = file.look();
        QCOMPARE(look.standing, expected);
        if (look.isAway()) {
            QVERIFY(!look.watchFolder.isEmpty() && QFileInfo(look.watchFolder).isDir());
            QCOMPARE(look.error().keepsChanges(), true);
            QCOMPARE(look.error().isLinkTargetMissing(), expected == SyncedFile::Standing::targetMissing);
            if (standing == u"link:newer") {
                QCOMPARE(look.problem, QStringLiteral("newer: ") + target);
            }
            QVERIFY_THROWS_EXCEPTION(StoreError, file.write("own"));
            if (regular) {
                QCOMPARE(readFile(target), before);
            }
            QCOMPARE(QFileInfo(target).isDir(), standing == u"link:folder");
        } else {
            file.write("own");
            QCOMPARE(readFile(target.isEmpty() ? path : target), QByteArray("own"));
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
            row("a conflict copy beside it") << State::conflictCopy;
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
        renameInto(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        const std::unique_ptr<Holder> holder = file.open(link, home.path());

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
            renameInto(sync + QLatin1Char('/') + conflictCopyNames(file.name).constFirst(),
                       file.holding(QStringLiteral("theirs")));
            break;
        }
        if (!standing.isNull()) {
            renameInto(target, standing);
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
        renameInto(target, file.holding(QStringLiteral("theirs")));
        holder->recheck();
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(file.holds(target, QStringLiteral("ours")));
        QCOMPARE(file.holds(target, QStringLiteral("theirs")), file.mergesOtherWriter);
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
        renameInto(target, file.holding(QStringLiteral("first")));
        QVERIFY(QFile::link(target, link));
        const QString copy = (besideTheLink ? home.path() : sync) + QLatin1Char('/') + copyName;
        // Beside it: one that cannot be read, and Pallo's own files of like names.
        const QString unreadable = sync + QLatin1Char('/') +
                                   QString(conflictCopyNames(file.name).constFirst())
                                       .replace(QStringLiteral("ABCDEF1"), QStringLiteral("XYZ9876"));
        const QString ownFile = home.filePath(QFileInfo(file.name).completeBaseName() + QStringLiteral(".conflict-x.json"));
        renameInto(unreadable, "shopping list\n");
        renameInto(ownFile, file.holding(QStringLiteral("never")));
        if (atStart) {
            renameInto(copy, file.holding(QStringLiteral("theirs")));
        }
        const std::unique_ptr<Holder> holder = file.open(link, home.path());
        if (!atStart) {
            QTRY_COMPARE(holder->told.size(), 1); // the unreadable one
            renameInto(copy, file.holding(QStringLiteral("theirs")));
        }

        QTRY_VERIFY(file.holds(target, QStringLiteral("theirs")));
        QVERIFY(file.holds(target, QStringLiteral("first")));
        QVERIFY(!file.holds(target, QStringLiteral("never")));
        QTRY_VERIFY(!QFileInfo::exists(copy));
        const QString kept = home.filePath(QStringLiteral("merged-conflict-copies/") + copyName);
        QCOMPARE(readFile(kept), file.holding(QStringLiteral("theirs")));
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
};

QTEST_GUILESS_MAIN(TestSyncedFiles)
#include "tst_SyncedFiles.moc"
