/*
 * Checks which bytes the engine gives for Ann's photo and thumbnail when a stored override, the
 * repository's full image and the thumbnail she carries compete. The tests drive an engine from
 * EngineFixture over a GatedContactRepository, whose state supplies the image and counts the
 * requests for it. Photo changes go through the engine too, and photoVersion shows whether they
 * were announced. Photo reads and writes are run to their end with syncWait, except the one read
 * that must still be pending when its engine goes.
 */
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "ContactTestSupport.h"
#include "EngineFixture.h"
#include "SyncWait.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Bytes = std::optional<QByteArray>;

// The id holds a colon and a slash because neither stays in the name of the photo file:
// "src:ann/1" becomes src_ann_1.jpg. The person is handed straight to the engine; no test here
// adds it to the repository.
Person pictured(bool hasFullImage, Bytes thumbnail = QByteArray("thumb"))
{
    Person person = makePerson(QStringLiteral("src:ann/1"), QStringLiteral("Ann"));
    person.thumbnail = std::move(thumbnail);
    person.hasFullImage = hasFullImage;
    return person;
}

} // namespace

class TestProfileSyncPhotos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void thePhotoShownFollowsOverrideFullImageThumbnail_data()
    {
        QTest::addColumn<QString>("override"); // "", "data" or "removed"
        QTest::addColumn<bool>("hasFullImage");
        QTest::addColumn<QString>("gateway"); // "image", "none" or "fails"
        // An empty optional in these columns means that nothing is shown, which differs from a
        // photo of zero bytes.
        QTest::addColumn<Bytes>("photo");
        QTest::addColumn<Bytes>("thumbnail");
        QTest::addColumn<int>("gatewayCalls");

        const Bytes chosen = QByteArray("chosen");
        const Bytes full = QByteArray("full");
        const Bytes thumb = QByteArray("thumb");
        QTest::newRow("override wins")
            << QStringLiteral("data") << true << QStringLiteral("image") << chosen << chosen << 0;
        // A removal also hides the thumbnail that the person carries, and the repository is not
        // asked.
        QTest::newRow("removed shows nothing")
            << QStringLiteral("removed") << true << QStringLiteral("image") << Bytes() << Bytes() << 0;
        QTest::newRow("full image") << QStringLiteral("") << true << QStringLiteral("image") << full << thumb
                                    << 1;
        QTest::newRow("no full image: thumbnail, gateway not asked")
            << QStringLiteral("") << false << QStringLiteral("image") << thumb << thumb << 0;
        QTest::newRow("gateway has none")
            << QStringLiteral("") << true << QStringLiteral("none") << thumb << thumb << 1;
        // A failed image request counts as a call but does not reach the reader as an error: the
        // thumbnail stands in.
        QTest::newRow("gateway fails")
            << QStringLiteral("") << true << QStringLiteral("fails") << thumb << thumb << 1;
    }

    void thePhotoShownFollowsOverrideFullImageThumbnail()
    {
        QFETCH(QString, override);
        QFETCH(bool, hasFullImage);
        QFETCH(QString, gateway);
        QFETCH(Bytes, photo);
        QFETCH(Bytes, thumbnail);
        QFETCH(int, gatewayCalls);

        auto contacts = std::make_shared<GatedContactRepository>();
        // "none" and "fails" both leave the image empty; only imageFails on the next line tells
        // them apart.
        contacts->state().image = gateway == QLatin1String("image") ? Bytes(QByteArray("full")) : Bytes();
        contacts->state().imageFails = gateway == QLatin1String("fails");
        EngineFixture f(contacts);
        const Person person = pictured(hasFullImage);
        if (override == QLatin1String("data")) {
            syncWait(f.engine->setPhoto(QByteArray("chosen"), person.id));
        } else if (override == QLatin1String("removed")) {
            syncWait(f.engine->setPhoto(std::nullopt, person.id));
        }

        QCOMPARE(syncWait(f.engine->photoData(person)), photo);
        QCOMPARE(syncWait(f.engine->thumbnailData(person)), thumbnail);
        // One count covers both reads above. In the "full image" row it is 1, so only one of the
        // two reads asked the repository.
        QCOMPARE(contacts->state().imageCount, gatewayCalls);
    }

    void settingAndRemovingTheOverride()
    {
        auto contacts = std::make_shared<GatedContactRepository>();
        contacts->state().image = QByteArray("full");
        EngineFixture f(contacts);
        const Person person = pictured(true);
        QCOMPARE(f.engine->photoVersion(), 0);

        // Setting no photo is itself an override, kept as an empty file, so it can be told from
        // having no file at all.
        syncWait(f.engine->setPhoto(std::nullopt, person.id));
        QCOMPARE(f.engine->photoVersion(), 1);
        QFile file(f.photos->filePath(person.id));
        QVERIFY(file.exists());
        QCOMPARE(file.size(), 0);
        QCOMPARE(PhotoStore::fileName(person.id), QStringLiteral("src_ann_1.jpg"));

        // This drops the override along with its file, so the full image shows again.
        syncWait(f.engine->removePhoto(person.id));
        QCOMPARE(f.engine->photoVersion(), 2);
        QVERIFY(!file.exists());
        QCOMPARE(syncWait(f.engine->photoData(person)), Bytes(QByteArray("full")));

        // Removing again, with no file, still announces the change.
        syncWait(f.engine->removePhoto(person.id));
        QCOMPARE(f.engine->photoVersion(), 3);
        // Photo changes are counted apart from the data: three of them leave dataVersion at 0.
        QCOMPARE(f.engine->dataVersion(), 0);
    }

    void aFailedWriteLeavesTheVersion()
    {
        auto contacts = std::make_shared<GatedContactRepository>();
        EngineFixture f(contacts);
        // A file where the photo folder should be: the folder cannot be made.
        QVERIFY(QDir().mkpath(f.recordsFolder()));
        QFile blocker(f.photosFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 syncWait(f.engine->setPhoto(QByteArray("x"), QStringLiteral("1"))));
        // The version moves only once the write has succeeded, so a throwing setPhoto announces
        // nothing.
        QCOMPARE(f.engine->photoVersion(), 0);
    }

    void aPhotoReadThatOutlivesTheEngineStillAnswers()
    {
        auto contacts = std::make_shared<GatedContactRepository>();
        contacts->state().image = QByteArray("full");
        auto gate = contacts->holdImages();
        std::shared_ptr<Outcome> read;
        {
            EngineFixture f(contacts);
            read = track(f.engine->photoData(pictured(true)));
            // Waits until the repository has been asked, so that the engine is destroyed in the
            // middle of the read and not before it.
            QTRY_COMPARE(contacts->state().imageCount, 1);
            // The engine goes first, then the rest of the fixture at the end of the block. The
            // repository, the gate and the outcome are declared outside it and live on for the
            // read to finish.
            f.engine.reset();
        }
        gate->open();
        QTRY_VERIFY(read->succeeded());
    }
};

QTEST_GUILESS_MAIN(TestProfileSyncPhotos)
#include "tst_ProfileSyncPhotos.moc"
