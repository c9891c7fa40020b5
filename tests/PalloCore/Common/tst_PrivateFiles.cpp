// Saving a private file: the records, preferences and embeddings files are replaced where they
// stand, never written through a symbolic link to whatever it points to.
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Search/EmbeddingIndex.h"

#include "SyncWait.h"
#include "tests/PalloCore/Search/SearchTestPeople.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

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

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSymbolicLinkIsReplacedNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("outside");
        QTest::addColumn<Save>("save");

        QTest::newRow("write") << QStringLiteral("notes.json") << QByteArray("someone else's file")
                               << Save([](const QString &path) { PrivateFiles::write(path, "saved"); });
        // The linked file is a records file of its own: it loads, and the save leaves it as it was.
        QTest::newRow("records") << QString::fromLatin1(PalloStore::fileName)
                                 << QByteArray(R"({"schema":2,"records":{"a":{"about":"outside"}}})")
                                 << Save([](const QString &path) {
                                        PalloStore store(QFileInfo(path).absolutePath());
                                        QCOMPARE(syncWait(store.load()).value(QStringLiteral("a"))->about,
                                                 QStringLiteral("outside"));
                                        store.upsert(PalloRecord(QDateTime::currentDateTimeUtc()),
                                                     QStringLiteral("b"));
                                        syncWait(store.flush());
                                    });
        QTest::newRow("preferences") << QStringLiteral("preferences.json") << QByteArray("{}")
                                     << Save([](const QString &path) {
                                            JsonFileKeyValueStore preferences(path);
                                            preferences.set(true, QStringLiteral("pallo.settings.aiEnabled"));
                                        });
        QTest::newRow("embeddings") << QStringLiteral("embeddings.json") << QByteArray("not an index")
                                    << Save([](const QString &path) {
                                           const auto index = std::make_shared<EmbeddingIndex>(
                                               std::make_shared<FakeEmbedder>(), path);
                                           syncWait(index->load());
                                           QCOMPARE(syncWait(index->reindex({makeProfile(
                                                        QStringLiteral("a"), QStringLiteral("Ada"))})),
                                                    1);
                                       });
    }

    void aSymbolicLinkIsReplacedNotWrittenThrough()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, outside);
        QFETCH(Save, save);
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
        QVERIFY(!saved.isSymLink());
        QVERIFY(saved.isFile());
        QVERIFY(readAll(path) != outside);
        QCOMPARE(saved.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_PrivateFiles.moc"
