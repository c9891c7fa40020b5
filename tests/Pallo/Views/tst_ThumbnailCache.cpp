#include "Pallo/Views/ThumbnailCache.h"

#include "../../PalloCore/Contacts/ContactTestSupport.h"
#include "../../PalloCore/Contacts/EngineFixture.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

namespace {

Profile profileOf(const QString &id)
{
    return Profile(makePerson(id, id), PalloRecord{});
}

// A photo source whose answers are held at gates until the test opens them, counting calls.
struct HeldPhotos {
    QHash<QString, std::optional<QByteArray>> photos;
    QHash<QString, std::shared_ptr<Gate>> gates;
    int calls = 0;

    ThumbnailCache::Fetch fetch()
    {
        return [this](Person person) { return answer(this, std::move(person)); };
    }

    static QCoro::Task<std::optional<QByteArray>> answer(HeldPhotos *self, Person person)
    {
        ++self->calls;
        const std::optional<QByteArray> photo = self->photos.value(person.id);
        if (const std::shared_ptr<Gate> gate = self->gates.value(person.id)) {
            co_await gate->wait();
        }
        co_return photo;
    }
};

QSet<ThumbnailCache::Key> keys(const ThumbnailCache &cache)
{
    QSet<ThumbnailCache::Key> out;
    for (auto it = cache.entries().cbegin(); it != cache.entries().cend(); ++it) {
        out.insert(it.key());
    }
    return out;
}

} // namespace

class tst_ThumbnailCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Loaded once per key: a photo is stored, an absence is remembered, and neither is fetched again.
    void loadsOncePerKey()
    {
        ThumbnailCache cache;
        HeldPhotos source;
        source.photos.insert(QStringLiteral("ada"), QByteArray("ada-1"));
        QSignalSpy changed(&cache, &ThumbnailCache::entriesChanged);

        syncWait(cache.load(profileOf(QStringLiteral("ada")), 1, source.fetch()));
        syncWait(cache.load(profileOf(QStringLiteral("bob")), 1, source.fetch()));
        syncWait(cache.load(profileOf(QStringLiteral("ada")), 1, source.fetch()));
        syncWait(cache.load(profileOf(QStringLiteral("bob")), 1, source.fetch()));

        QCOMPARE(source.calls, 2);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(cache.thumbnail(QStringLiteral("ada"), 1), QByteArray("ada-1"));
        QCOMPARE(cache.thumbnail(QStringLiteral("bob"), 1), QByteArray());
        QVERIFY(cache.entries().contains({QStringLiteral("bob"), 1}));
        // Another version of a stored id is not found.
        QCOMPARE(cache.thumbnail(QStringLiteral("ada"), 2), QByteArray());
    }

    // The first store under a newer version removes every person's older entries.
    void newerVersionSweepsOlder()
    {
        ThumbnailCache cache;
        HeldPhotos source;
        source.photos.insert(QStringLiteral("ada"), QByteArray("ada"));
        source.photos.insert(QStringLiteral("bob"), QByteArray("bob"));
        syncWait(cache.load(profileOf(QStringLiteral("ada")), 4, source.fetch()));
        syncWait(cache.load(profileOf(QStringLiteral("bob")), 4, source.fetch()));

        syncWait(cache.load(profileOf(QStringLiteral("bob")), 5, source.fetch()));

        QCOMPARE(keys(cache), (QSet<ThumbnailCache::Key>{{QStringLiteral("bob"), 5}}));
        QCOMPARE(cache.thumbnail(QStringLiteral("ada"), 4), QByteArray());
    }

    // A load of an old version that finishes after newer photos were stored leaves them in place,
    // and stores nothing of its own.
    void lateOlderResultIsDropped()
    {
        ThumbnailCache cache;
        HeldPhotos source;
        const auto held = std::make_shared<Gate>();
        source.photos.insert(QStringLiteral("ada"), QByteArray("ada-old"));
        source.gates.insert(QStringLiteral("ada"), held);
        const std::shared_ptr<Outcome> late = track(cache.load(profileOf(QStringLiteral("ada")), 1, source.fetch()));
        QVERIFY(!late->done);

        // The photo changed meanwhile: rows ask again under the new version.
        source.gates.clear();
        source.photos.insert(QStringLiteral("ada"), QByteArray("ada-new"));
        source.photos.insert(QStringLiteral("bob"), QByteArray("bob-new"));
        syncWait(cache.load(profileOf(QStringLiteral("ada")), 2, source.fetch()));
        syncWait(cache.load(profileOf(QStringLiteral("bob")), 2, source.fetch()));
        QSignalSpy changed(&cache, &ThumbnailCache::entriesChanged);

        held->open();
        QVERIFY(late->succeeded());

        QCOMPARE(changed.count(), 0);
        QCOMPARE(keys(cache), (QSet<ThumbnailCache::Key>{{QStringLiteral("ada"), 2}, {QStringLiteral("bob"), 2}}));
        QCOMPARE(cache.thumbnail(QStringLiteral("ada"), 2), QByteArray("ada-new"));
        QCOMPARE(cache.thumbnail(QStringLiteral("bob"), 2), QByteArray("bob-new"));
    }

    // Two overlapping loads of one key both fetch; the later answer stays.
    void overlappingLoadsKeepTheLaterAnswer()
    {
        ThumbnailCache cache;
        HeldPhotos source;
        const auto first = std::make_shared<Gate>();
        source.photos.insert(QStringLiteral("ada"), QByteArray("first"));
        source.gates.insert(QStringLiteral("ada"), first);
        const std::shared_ptr<Outcome> a = track(cache.load(profileOf(QStringLiteral("ada")), 1, source.fetch()));
        const auto second = std::make_shared<Gate>();
        source.photos.insert(QStringLiteral("ada"), QByteArray("second"));
        source.gates.insert(QStringLiteral("ada"), second);
        const std::shared_ptr<Outcome> b = track(cache.load(profileOf(QStringLiteral("ada")), 1, source.fetch()));
        QCOMPARE(source.calls, 2);

        first->open();
        second->open();
        QVERIFY(a->succeeded() && b->succeeded());
        QCOMPARE(cache.thumbnail(QStringLiteral("ada"), 1), QByteArray("second"));
    }

    // An old version asked for while a newer one is held fetches nothing.
    void olderRequestFetchesNothing()
    {
        ThumbnailCache cache;
        HeldPhotos source;
        syncWait(cache.load(profileOf(QStringLiteral("ada")), 3, source.fetch()));
        syncWait(cache.load(profileOf(QStringLiteral("bob")), 2, source.fetch()));
        QCOMPARE(source.calls, 1);
        QCOMPARE(keys(cache), (QSet<ThumbnailCache::Key>{{QStringLiteral("ada"), 3}}));
    }

    // Through the real engine: the photo override wins over the address book's thumbnail, and a
    // new override is seen under the engine's next photo version.
    void loadsThroughTheEngine()
    {
        Person ada = makePerson(QStringLiteral("ada"), QStringLiteral("Ada"));
        ada.thumbnail = QByteArray("book");
        auto repository = std::make_shared<InMemoryContactRepository>(QList<Person>{ada});
        EngineFixture fixture(repository);
        syncWait(fixture.engine->start());
        ThumbnailCache cache;

        const qint64 first = fixture.engine->photoVersion();
        syncWait(cache.load(Profile(ada, {}), first, fixture.engine.get()));
        QCOMPARE(cache.thumbnail(ada.id, first), QByteArray("book"));

        syncWait(fixture.engine->setPhoto(QByteArray("chosen"), ada.id));
        const qint64 second = fixture.engine->photoVersion();
        QVERIFY(second > first);
        syncWait(cache.load(Profile(ada, {}), second, fixture.engine.get()));
        QCOMPARE(cache.thumbnail(ada.id, second), QByteArray("chosen"));
        QCOMPARE(keys(cache), (QSet<ThumbnailCache::Key>{{ada.id, second}}));
    }
};

QTEST_GUILESS_MAIN(tst_ThumbnailCache)
#include "tst_ThumbnailCache.moc"
