// Saving a private file: never written through a symbolic link to whatever it points to, unless it
// points to a file of the same kind. A link in place of the embeddings index (a cache) is replaced;
// one in place of the records or the preferences stays, its target untouched, until it leads to a
// file of their own (a synced folder's file may be on its way). A read-only file is never replaced.
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Search/EmbeddingIndex.h"

#include "OtherWriters.h"
#include "SyncWait.h"
#include "tests/PalloCore/Search/SearchTestPeople.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Saves something into the file at `path` through its owner.
using Save = std::function<void(const QString &path)>;
// Puts things in a folder.
using Prepare = std::function<void(const QDir &folder)>;

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLinkToAnotherFileIsNeverWrittenThrough_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("outside");
        QTest::addColumn<Save>("save");
        QTest::addColumn<bool>("linkKept");

        QTest::newRow("write") << QStringLiteral("notes.json") << QByteArray("someone else's file")
                               << Save([](const QString &path) { PrivateFiles::write(path, "saved"); }) << false;
        // A link in place of the records file or the preferences to something that is not one: the
        // data may be on its way there (a sync under way), so the link stays and its target is
        // never written.
        QTest::newRow("records") << QString::fromLatin1(PalloStore::fileName) << QByteArray("someone's notes")
                                 << Save([](const QString &path) {
                                        PalloStore store(QFileInfo(path).absolutePath());
                                        QVERIFY(syncWait(store.load()).isEmpty());
                                        store.upsert(PalloRecord(QDateTime::currentDateTimeUtc()),
                                                     QStringLiteral("b"));
                                        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
                                        QVERIFY(!store.saveRefusal().isEmpty());
                                    })
                                 << true;
        QTest::newRow("preferences") << QStringLiteral("preferences.json") << QByteArray("{}")
                                     << Save([](const QString &path) {
                                            JsonFileKeyValueStore preferences(path);
                                            preferences.set(true, QStringLiteral("pallo.settings.aiEnabled"));
                                            QVERIFY(preferences.isWaitingForFile());
                                        })
                                     << true;
        QTest::newRow("embeddings") << QStringLiteral("embeddings.json") << QByteArray("not an index")
                                    << Save([](const QString &path) {
                                           const auto index = std::make_shared<EmbeddingIndex>(
                                               std::make_shared<FakeEmbedder>(), path);
                                           syncWait(index->load());
                                           QCOMPARE(syncWait(index->reindex({makeProfile(
                                                        QStringLiteral("a"), QStringLiteral("Ada"))})),
                                                    1);
                                       }) << false;
    }

    void aLinkToAnotherFileIsNeverWrittenThrough()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, outside);
        QFETCH(Save, save);
        QFETCH(bool, linkKept);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        writeAll(target, outside);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QVERIFY(QFile::link(target, path));

        save(path);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readAll(target), outside);
        const QFileInfo saved(path);
        if (linkKept) {
            QVERIFY(saved.isSymLink());
            return;
        }
        QVERIFY(!saved.isSymLink());
        QVERIFY(saved.isFile());
        QVERIFY(readAll(path) != outside);
        QCOMPARE(saved.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // A records or preferences file kept in another folder (one a sync service copies) through a
    // link: saves reach that file, and the link stays.
    void aLinkToTheWritersOwnFileIsSavedThrough_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("outside");
        QTest::addColumn<Save>("save");
        QTest::addColumn<QByteArray>("saved");

        const Save saveRecords = [](const QString &path) {
            PalloStore store(QFileInfo(path).absolutePath());
            QCOMPARE(syncWait(store.load()).value(QStringLiteral("a"))->about, QStringLiteral("outside"));
            QCOMPARE(store.loadWarning(), QString());
            PalloRecord record(QDateTime::currentDateTimeUtc());
            record.about = QStringLiteral("saved through");
            store.upsert(record, QStringLiteral("b"));
            syncWait(store.flush());
        };
        // As the writer leaves it: taken on its first and last bytes.
        QTest::newRow("records") << QString::fromLatin1(PalloStore::fileName)
                                 << QByteArray(R"({"records":{"a":{"about":"outside","tags":["kept in a synced folder"]}},"schema":2})")
                                 << saveRecords << QByteArray("saved through");
        QTest::newRow("records, schema first") << QString::fromLatin1(PalloStore::fileName)
                                               << QByteArray(R"({"schema":2,"records":{"a":{"about":"outside"}}})")
                                               << saveRecords << QByteArray("saved through");
        // Not in the writer's own form (an export put in place): read whole before it is trusted.
        QTest::newRow("records, exported form")
            << QString::fromLatin1(PalloStore::fileName)
            << QByteArray("{\n  \"records\" : {\n    \"a\" : {\"about\": \"outside\"}\n  },\n  \"schema\" : 2\n}\n")
            << saveRecords << QByteArray("saved through");
        QTest::newRow("preferences") << QStringLiteral("preferences.json")
                                     << QByteArray(R"({"format": 1, "values": {}})")
                                     << Save([](const QString &path) {
                                            JsonFileKeyValueStore preferences(path);
                                            QCOMPARE(preferences.loadWarning(), QString());
                                            preferences.set(QStringLiteral("saved through"),
                                                            QStringLiteral("pallo.settings.name"));
                                            QCOMPARE(preferences.fileStatus().problem, QString());
                                        })
                                     << QByteArray("saved through");
        QTest::newRow("embeddings") << QStringLiteral("embeddings.json")
                                    << QByteArray(R"({"dim":32,"embedder":"fake-32","entries":{}})")
                                    << Save([](const QString &path) {
                                           const auto index = std::make_shared<EmbeddingIndex>(
                                               std::make_shared<FakeEmbedder>(), path);
                                           syncWait(index->load());
                                           QCOMPARE(syncWait(index->reindex({makeProfile(
                                                        QStringLiteral("saved"), QStringLiteral("Ada"))})),
                                                    1);
                                       })
                                    << QByteArray(R"("saved":{)");
    }

    void aLinkToTheWritersOwnFileIsSavedThrough()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, outside);
        QFETCH(Save, save);
        QFETCH(QByteArray, saved);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("Synced/") + name);
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        writeAll(target, outside);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        // A relative link, through a second link: the final target is the one written.
        QVERIFY(QFile::link(target, folder.filePath(QStringLiteral("hop"))));
        QVERIFY(::symlink("hop", QFile::encodeName(path).constData()) == 0);

        save(path);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(path).symLinkTarget(), folder.filePath(QStringLiteral("hop")));
        QVERIFY2(readAll(target).contains(saved), readAll(target).constData());
        QCOMPARE(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Nothing left beside either: the temporary went beside the target and was renamed over it.
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("pallo-write")).isEmpty());
    }

    // What a link in place of a file points to, and what write() does with it: a link whose
    // target isn't there (a synced folder not mounted) is never replaced, and the error says where
    // the data is expected.
    void linkStates_data()
    {
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<PrivateFiles::LinkState>("state");
        QTest::addColumn<QString>("missing");

        const Prepare nothing = [](const QDir &) {};
        const Prepare folder = [](const QDir &elsewhere) { QVERIFY(elsewhere.mkpath(QStringLiteral("Sync"))); };
        QTest::newRow("folder missing") << nothing << PrivateFiles::LinkState::targetMissing << QStringLiteral("Sync");
        QTest::newRow("file missing") << folder << PrivateFiles::LinkState::targetMissing
                                      << QStringLiteral("Sync/data.json");
        QTest::newRow("second hop missing")
            << Prepare([](const QDir &elsewhere) {
                   QVERIFY(elsewhere.mkpath(QStringLiteral("Sync")));
                   QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("Gone/data.json")),
                                       elsewhere.filePath(QStringLiteral("Sync/data.json"))));
               })
            << PrivateFiles::LinkState::targetMissing << QStringLiteral("Gone");
        QTest::newRow("present") << Prepare([](const QDir &elsewhere) {
            QVERIFY(elsewhere.mkpath(QStringLiteral("Sync")));
            writeAll(elsewhere.filePath(QStringLiteral("Sync/data.json")), "outside");
        }) << PrivateFiles::LinkState::toRegularFile << QString();
        QTest::newRow("to a folder") << Prepare([](const QDir &elsewhere) {
            QVERIFY(elsewhere.mkpath(QStringLiteral("Sync/data.json")));
        }) << PrivateFiles::LinkState::toSomethingElse << QString();
    }

    void linkStates()
    {
        QFETCH(Prepare, prepare);
        QFETCH(PrivateFiles::LinkState, state);
        QFETCH(QString, missing);
        QTemporaryDir elsewhere;
        prepare(QDir(elsewhere.path()));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("data.json"));
        const QString target = elsewhere.filePath(QStringLiteral("Sync/data.json"));
        QVERIFY(QFile::link(target, path));

        const PrivateFiles::LinkInfo info = PrivateFiles::inspectLink(path);
        QCOMPARE(info.state, state);
        QCOMPARE(PrivateFiles::inspectLink(elsewhere.path()).state, PrivateFiles::LinkState::notALink);
        if (state != PrivateFiles::LinkState::targetMissing) {
            return;
        }
        QCOMPARE(info.missing, elsewhere.filePath(missing));
        QVERIFY(QFileInfo(info.existingFolder).isDir());
        QVERIFY(elsewhere.filePath(missing).startsWith(info.existingFolder + QLatin1Char('/')));
        try {
            PrivateFiles::write(path, "saved", [](const QString &) { return true; });
            QFAIL("written over a link whose target isn't there");
        } catch (const StoreError &error) {
            QVERIFY(error.isLinkTargetMissing());
            QCOMPARE(error.missing(), elsewhere.filePath(missing));
            QVERIFY2(error.message().contains(elsewhere.filePath(missing)), qPrintable(error.message()));
        }
        // The link stays as it was, and nothing was made on either side.
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("data.json")});
        QVERIFY(!QFileInfo(elsewhere.filePath(QStringLiteral("Gone"))).exists());
    }

    // A file's stamp tells whether it is still the one last written: another writer that replaces
    // the file or changes it changes the stamp.
    void stampsTellAnotherWriter_data()
    {
        QTest::addColumn<Prepare>("change");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("exists");

        QTest::newRow("unchanged") << Prepare([](const QDir &) {}) << true << true;
        QTest::newRow("read") << Prepare([](const QDir &sync) {
            QCOMPARE(readAll(sync.filePath(QStringLiteral("data.json"))), QByteArray("ours"));
        }) << true << true;
        QTest::newRow("replaced") << Prepare([](const QDir &sync) {
            writeAll(sync.filePath(QStringLiteral("theirs")), "ours");
            QVERIFY(::rename(QFile::encodeName(sync.filePath(QStringLiteral("theirs"))).constData(),
                             QFile::encodeName(sync.filePath(QStringLiteral("data.json"))).constData()) == 0);
        }) << false << true;
        QTest::newRow("changed by another writer") << Prepare([](const QDir &sync) {
            QFile file(sync.filePath(QStringLiteral("data.json")));
            QVERIFY(file.open(QIODevice::Append));
            file.write(" and theirs");
        }) << false << true;
        // Size and modification time kept (rsync --inplace -t): the change time can't be set back.
        QTest::newRow("changed in place, size and time kept") << Prepare([](const QDir &sync) {
            const QString path = sync.filePath(QStringLiteral("data.json"));
            const qint64 changed = changeTime(path);
            QTRY_VERIFY(rewriteInPlace(path, "mine", changed));
        }) << false << true;
        QTest::newRow("removed") << Prepare([](const QDir &sync) {
            QVERIFY(QFile::remove(sync.filePath(QStringLiteral("data.json"))));
        }) << false << false;
    }

    void stampsTellAnotherWriter()
    {
        QFETCH(Prepare, change);
        QFETCH(bool, same);
        QFETCH(bool, exists);
        QTemporaryDir sync;
        writeAll(sync.filePath(QStringLiteral("data.json")), "before");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("data.json"));
        QVERIFY(QFile::link(sync.filePath(QStringLiteral("data.json")), path));

        const PrivateFiles::FileStamp written =
            PrivateFiles::write(path, "ours", [](const QString &) { return true; });
        QVERIFY(written.exists());
        QCOMPARE(PrivateFiles::stamp(path), written);
        change(QDir(sync.path()));
        QCOMPARE(PrivateFiles::stamp(path) == written, same);
        QCOMPARE(PrivateFiles::stamp(path).exists(), exists);
    }

    // A file the user made read-only is never replaced, though its folder could be written.
    void aReadOnlyFileIsNotReplaced()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("file.json"));
        writeAll(path, "kept");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(PrivateFiles::isReadOnlyFile(path));
        QVERIFY_THROWS_EXCEPTION(StoreError, PrivateFiles::write(path, "replaced"));
        QCOMPARE(readAll(path), QByteArray("kept"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file.json")});
        // Writable again, it is replaced as usual.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!PrivateFiles::isReadOnlyFile(path));
        PrivateFiles::write(path, "replaced");
        QCOMPARE(readAll(path), QByteArray("replaced"));
    }

    void temporaryNamesAreTheWritersOwn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::newRow("records") << QStringLiteral(".pallo-store.json.pallo-write-Ab12Cd") << QStringLiteral("pallo-store.json");
        QTest::newRow("photo") << QStringLiteral(".A1.jpg.pallo-write-000000") << QStringLiteral("A1.jpg");
        // What users and other programs name their copies.
        QTest::newRow("backup") << QStringLiteral("pallo-store.json.backup") << QString();
        QTest::newRow("six letters") << QStringLiteral("pallo-store.json.BACKUP") << QString();
        QTest::newRow("six digits") << QStringLiteral("pallo-store.json.201612") << QString();
        QTest::newRow("an editor's temporary") << QStringLiteral(".pallo-store.json.Ab12Cd") << QString();
        QTest::newRow("five random") << QStringLiteral(".pallo-store.json.pallo-write-Ab12C") << QString();
        QTest::newRow("not hidden") << QStringLiteral("pallo-store.json.pallo-write-Ab12Cd") << QString();
        QTest::newRow("no target") << QStringLiteral("..pallo-write-Ab12Cd") << QString();
        QTest::newRow("a letter past ASCII")
            << QStringLiteral(".pallo-store.json.pallo-write-Ab12C\u00E9") << QString();
        QTest::newRow("a line break") << QStringLiteral(".pallo\n.json.pallo-write-Ab12Cd") << QString();
        QTest::newRow("a dot in the target")
            << QStringLiteral("..hidden.pallo-write-Ab12Cd") << QStringLiteral(".hidden");
    }

    void temporaryNamesAreTheWritersOwn()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        QCOMPARE(PrivateFiles::temporaryTarget(name).value_or(QString()), target);
        if (!target.isEmpty()) {
            QVERIFY(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                           PrivateFiles::temporaryName(target).replace(QLatin1Char('X'), QLatin1Char('?'))))
                        .match(name)
                        .hasMatch());
        }
    }

    // Another process starting on the same folder (a second Pallo, a preferences store opened beside
    // the running one) sweeps while a save is under way: only a temporary no writer holds is taken.
    void aSweepLeavesAWriteUnderWayAlone_data()
    {
        QTest::addColumn<bool>("writerHolds");
        QTest::addColumn<bool>("lookAlike");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a write under way") << true << false << false;
        QTest::newRow("a killed write's") << false << false << true;
        // Of the form, 0600, held by no one, but not made by this Pallo (a user's, another
        // computer's through a synced folder).
        QTest::newRow("a look-alike") << false << true << false;
    }

    void aSweepLeavesAWriteUnderWayAlone()
    {
        QFETCH(bool, writerHolds);
        QFETCH(bool, lookAlike);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString name = PrivateFiles::ownTemporaryName(QStringLiteral("preferences.json"));
        if (lookAlike) {
            name[name.size() - 1] = name.back() == u'x' ? u'y' : u'x';
            QVERIFY(PrivateFiles::temporaryTarget(name).has_value());
        }
        const QString temporary = QDir(dir.path()).filePath(name);
        const QByteArray native = QFile::encodeName(temporary);
        const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        if (writerHolds) {
            QCOMPARE(::flock(fd, LOCK_EX), 0);
        }
        const QStringList swept = PrivateFiles::removeUnfinishedWrites(
            dir.path(), [](const QString &target) { return target == QStringLiteral("preferences.json"); });
        QCOMPARE(swept, removed ? QStringList{name} : QStringList{});
        QCOMPARE(QFileInfo::exists(temporary), !removed);
        ::close(fd);
        if (writerHolds && !lookAlike) {
            // The writer gone (its lock with it), the temporary is a killed write's.
            QCOMPARE(PrivateFiles::removeUnfinishedWrites(dir.path(), [](const QString &) { return true; }),
                     QStringList{name});
        }
    }

    // Saves while another thread sweeps the folder without pause, as a second process would: no
    // save loses its temporary to the sweep.
    void aSaveSurvivesSweepsBesideIt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = QDir(dir.path()).filePath(QStringLiteral("preferences.json"));
        std::atomic<bool> done = false;
        std::thread sweeper([&] {
            while (!done) {
                PrivateFiles::removeUnfinishedWrites(dir.path(), [](const QString &) { return true; });
            }
        });
        QString failure;
        for (int i = 0; i < 300 && failure.isEmpty(); ++i) {
            try {
                PrivateFiles::write(path, QByteArray::number(i));
            } catch (const StoreError &error) {
                failure = error.message();
            }
        }
        done = true;
        sweeper.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(readAll(path), QByteArray("299"));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_PrivateFiles.moc"
