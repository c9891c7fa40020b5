#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include "RecordingKeyValueStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

const QString kKey = QStringLiteral("pallo.tags.catalog.v1");

// A scripted random source: answers the queued positions (0 when none is queued) and remembers
// every count it was asked for.
struct ScriptedRandom {
    std::shared_ptr<QList<int>> counts = std::make_shared<QList<int>>();
    std::shared_ptr<QList<int>> answers = std::make_shared<QList<int>>();

    TagCatalog::RandomSource source() const
    {
        return [counts = counts, answers = answers](int count) {
            counts->append(count);
            return answers->isEmpty() ? 0 : answers->takeFirst();
        };
    }
};

QByteArray catalogJson(const QList<Tag> &tags, bool seeded)
{
    QJsonArray entries;
    for (const Tag &tag : tags) {
        entries.append(QJsonObject{{QStringLiteral("id"), tag.id},
                                   {QStringLiteral("displayName"), tag.name},
                                   {QStringLiteral("colorIndex"), tag.colorIndex},
                                   {QStringLiteral("isDefault"), tag.isDefault}});
    }
    return QJsonDocument(
               QJsonObject{{QStringLiteral("tags"), entries}, {QStringLiteral("hasSeededDefaults"), seeded}})
        .toJson(QJsonDocument::Compact);
}

QList<Tag> defaults()
{
    return {
        Tag{QStringLiteral("family"), QStringLiteral("Family"), 3, true},
        Tag{QStringLiteral("friends"), QStringLiteral("Friends"), 2, true},
        Tag{QStringLiteral("movie lover"), QStringLiteral("Movie lover"), 4, true},
        Tag{QStringLiteral("school"), QStringLiteral("School"), 1, true},
        Tag{QStringLiteral("work"), QStringLiteral("Work"), 0, true},
    };
}

QStringList names(const QList<Tag> &tags)
{
    QStringList list;
    for (const Tag &tag : tags) {
        list.append(tag.name);
    }
    return list;
}

// The catalog as stored, read back independently of the catalog's own decoder.
QList<Tag> storedTags(const RecordingKeyValueStore &store, bool *seeded = nullptr)
{
    const QJsonObject document = QJsonDocument::fromJson(store.object(kKey).toByteArray()).object();
    if (seeded) {
        *seeded = document.value(QStringLiteral("hasSeededDefaults")).toBool();
    }
    QList<Tag> tags;
    for (const QJsonValue &value : document.value(QStringLiteral("tags")).toArray()) {
        const QJsonObject entry = value.toObject();
        tags.append(Tag{entry.value(QStringLiteral("id")).toString(),
                        entry.value(QStringLiteral("displayName")).toString(),
                        entry.value(QStringLiteral("colorIndex")).toInt(-1),
                        entry.value(QStringLiteral("isDefault")).toBool()});
    }
    return tags;
}

// Circles using the colours `colors`, named so that they sort after every default.
QList<Tag> circlesWithColors(const QList<int> &colors)
{
    QList<Tag> tags;
    for (const int color : colors) {
        tags.append(Tag{QStringLiteral("zz%1").arg(color), QStringLiteral("Zz%1").arg(color), color, false});
    }
    return tags;
}

} // namespace

class TestTagCatalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartSeedsTheDefaultsOnce();
    void unseededCatalogKeepsTheUsersOwnCircle();
    void circlesInPreferencesNotThereYetAreNeverReplacedByTheDefaults();
    void circlesAnotherInstallationSavedJoinTheseByTheirIds();
    void unreadableCatalogIsKeptAsideBeforeTheDefaultsReplaceIt_data();
    void unreadableCatalogIsKeptAsideBeforeTheDefaultsReplaceIt();
    void ensureTagCleansTheNameAndSavesOnlyNewCircles();
    void colourPicks_data();
    void colourPicks();
    void ensureTagsAddsMissingIdsAndSavesOnce();
    void renaming();
    void deletingAndRecolouring();
    void suggestions_data();
    void suggestions();
};

void TestTagCatalog::firstStartSeedsTheDefaultsOnce()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    ScriptedRandom random;
    {
        TagCatalog catalog(store, random.source());
        QCOMPARE(catalog.tags(), defaults());
        QCOMPARE(store->writtenKeys(), QStringList{kKey});
        bool seeded = false;
        QCOMPARE(storedTags(*store, &seeded), defaults());
        QVERIFY(seeded);
        catalog.remove(QStringLiteral("work"));
        QCOMPARE(store->writes.size(), 2);
    }
    QVERIFY(random.counts->isEmpty());

    TagCatalog restarted(store, random.source());
    QCOMPARE(names(restarted.tags()), (QStringList{QStringLiteral("Family"), QStringLiteral("Friends"),
                                                   QStringLiteral("Movie lover"), QStringLiteral("School")}));
    QCOMPARE(store->writes.size(), 2); // a seeded catalog is not written back
}

void TestTagCatalog::unseededCatalogKeepsTheUsersOwnCircle()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    const Tag own{QStringLiteral("work"), QStringLiteral("Day job"), 7, false};
    store->seed(kKey, catalogJson({own}, false));
    TagCatalog catalog(store, ScriptedRandom().source());
    QCOMPARE(catalog.tags().size(), 5);
    QCOMPARE(catalog.tag(QStringLiteral("work")), std::optional<Tag>(own));
    QCOMPARE(names(catalog.tags()).first(), QStringLiteral("Day job"));
    QCOMPARE(store->writes.size(), 1);
    QCOMPARE(storedTags(*store), catalog.tags());
}

// The preferences kept in a synced folder not mounted yet: the default circles show meanwhile,
// and once the folder is back the user's own circles do, in the file as they were.
void TestTagCatalog::circlesInPreferencesNotThereYetAreNeverReplacedByTheDefaults()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Synced/preferences.json"));
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    QVERIFY(QFile::link(target, path));
    auto preferences = std::make_shared<JsonFileKeyValueStore>(path);
    TagCatalog catalog(preferences, ScriptedRandom().source());
    QCOMPARE(catalog.tags(), defaults());

    const QList<Tag> own{Tag{QStringLiteral("day job"), QStringLiteral("Day job"), 7, false}};
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    {
        JsonFileKeyValueStore file(target);
        file.set(catalogJson(own, true), kKey);
    }
    QSignalSpy changed(&catalog, &TagCatalog::tagsChanged);
    preferences->checkFile();
    QCOMPARE(catalog.tags(), own);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(JsonFileKeyValueStore(target).object(kKey), QVariant(catalogJson(own, true)));
}

// Another installation saves its own preferences where these are (a synced folder): the circles
// only it holds are added, a circle both hold stays as it is here, none goes; after a restart too.
void TestTagCatalog::circlesAnotherInstallationSavedJoinTheseByTheirIds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    auto preferences = std::make_shared<JsonFileKeyValueStore>(path);
    TagCatalog catalog(preferences, ScriptedRandom().source());
    catalog.ensureTag(QStringLiteral("Day job"));
    const std::optional<Tag> ours = catalog.tag(QStringLiteral("day job"));
    QVERIFY(ours);

    const Tag renamed{QStringLiteral("day job"), QStringLiteral("Office"), (ours->colorIndex + 1) % 10, false};
    const Tag climbing{QStringLiteral("climbing"), QStringLiteral("Climbing"), 6, false};
    const QString theirs = dir.filePath(QStringLiteral("theirs.json"));
    {
        JsonFileKeyValueStore other(theirs);
        other.set(catalogJson({renamed, climbing}, true), kKey);
    }
    QVERIFY(std::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(path).constData()) == 0);
    QSignalSpy changed(&catalog, &TagCatalog::tagsChanged);
    preferences->checkFile();

    QTRY_COMPARE(catalog.tag(QStringLiteral("climbing")), std::optional<Tag>(climbing));
    QCOMPARE(catalog.tag(QStringLiteral("day job")), ours);
    for (const Tag &tag : defaults()) {
        QCOMPARE(catalog.tag(tag.id), std::optional<Tag>(tag));
    }
    QCOMPARE(catalog.tags().size(), 7);
    QCOMPARE(changed.count(), 1);
    TagCatalog reopened(std::make_shared<JsonFileKeyValueStore>(path), ScriptedRandom().source());
    QCOMPARE(reopened.tags(), catalog.tags());
}

void TestTagCatalog::unreadableCatalogIsKeptAsideBeforeTheDefaultsReplaceIt_data()
{
    QTest::addColumn<QVariant>("stored");
    const Tag tag{QStringLiteral("climbing"), QStringLiteral("Climbing"), 6, false};
    QTest::newRow("not JSON") << QVariant(QByteArray("{\"tags\": ["));
    QTest::newRow("no seeded flag") << QVariant(QByteArray(
        R"({"tags": [{"id": "climbing", "displayName": "Climbing", "colorIndex": 6, "isDefault": false}]})"));
    QTest::newRow("entry without colour") << QVariant(QByteArray(
        R"({"tags": [{"id": "climbing", "displayName": "Climbing", "isDefault": false}], "hasSeededDefaults": true})"));
    QTest::newRow("fractional colour") << QVariant(QByteArray(
        R"({"tags": [{"id": "climbing", "displayName": "Climbing", "colorIndex": 6.5, "isDefault": false}], "hasSeededDefaults": true})"));
    QTest::newRow("name instead of displayName") << QVariant(QByteArray(
        R"({"tags": [{"id": "climbing", "name": "Climbing", "colorIndex": 6, "isDefault": false}], "hasSeededDefaults": true})"));
    QTest::newRow("text instead of bytes") << QVariant(QString::fromUtf8(catalogJson({tag}, true)));
    QTest::newRow("a number") << QVariant(qint64(3));
}

void TestTagCatalog::unreadableCatalogIsKeptAsideBeforeTheDefaultsReplaceIt()
{
    QFETCH(QVariant, stored);
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kKey, stored);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("circle catalog cannot be read")));
    TagCatalog catalog(store, ScriptedRandom().source());
    QCOMPARE(catalog.tags(), defaults());

    // First the unreadable value goes under a backup key, then the catalog is replaced.
    QCOMPARE(store->writes.size(), 2);
    QVERIFY(store->writes.at(0).first.startsWith(kKey + QStringLiteral(".unreadable.")));
    QCOMPARE(store->writes.at(0).second, stored);
    QCOMPARE(store->object(store->writes.at(0).first), stored);
    QCOMPARE(store->writes.at(1).first, kKey);
    QCOMPARE(storedTags(*store), defaults());
}

void TestTagCatalog::ensureTagCleansTheNameAndSavesOnlyNewCircles()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    ScriptedRandom random;
    TagCatalog catalog(store, random.source());
    QSignalSpy changed(&catalog, &TagCatalog::tagsChanged);
    store->writes.clear();

    random.answers->append(2); // the free colours are 5 to 9
    const Tag created = catalog.ensureTag(QStringLiteral("  Book \t  Club "));
    QCOMPARE(created, (Tag{QStringLiteral("book club"), QStringLiteral("Book Club"), 7, false}));
    QCOMPARE(*random.counts, QList<int>{5});
    QCOMPARE(names(catalog.tags()).first(), QStringLiteral("Book Club"));
    QCOMPARE(store->writes.size(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(storedTags(*store), catalog.tags());

    QCOMPARE(catalog.ensureTag(QStringLiteral("book club")), created);
    QCOMPARE(catalog.ensureTag(QStringLiteral("BOOK CLUB")).name, QStringLiteral("Book Club"));
    QCOMPARE(store->writes.size(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(random.counts->size(), 1);
}

void TestTagCatalog::colourPicks_data()
{
    QTest::addColumn<QList<int>>("usedColors");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("expectedCounts");
    QTest::addColumn<int>("expectedColor");

    const QString id = QStringLiteral("new circle");
    const int hashColor = int(Hashing::fnv1a64Hex(id).left(8).toUInt(nullptr, 16) % 10);

    QTest::newRow("only the defaults' colours in use") << QList<int>{} << 0 << QList<int>{5} << 5;
    QTest::newRow("last free position") << QList<int>{} << 4 << QList<int>{5} << 9;
    QTest::newRow("colours 0 to 8 in use") << QList<int>{5, 6, 7, 8} << 0 << QList<int>{1} << 9;
    QTest::newRow("gaps are taken in order") << QList<int>{6, 8} << 1 << QList<int>{3} << 7;
    QTest::newRow("all ten in use") << QList<int>{5, 6, 7, 8, 9} << 0 << QList<int>{} << hashColor;
}

void TestTagCatalog::colourPicks()
{
    QFETCH(QList<int>, usedColors);
    QFETCH(int, answer);
    QFETCH(QList<int>, expectedCounts);
    QFETCH(int, expectedColor);

    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kKey, catalogJson(defaults() + circlesWithColors(usedColors), true));
    ScriptedRandom random;
    random.answers->append(answer);
    TagCatalog catalog(store, random.source());
    QCOMPARE(catalog.ensureTag(QStringLiteral("New circle")).colorIndex, expectedColor);
    QCOMPARE(*random.counts, expectedCounts);
}

void TestTagCatalog::ensureTagsAddsMissingIdsAndSavesOnce()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    ScriptedRandom random;
    TagCatalog catalog(store, random.source());
    store->writes.clear();

    catalog.ensureTags({QStringLiteral("hiking"), QString(), QStringLiteral("work")});
    QCOMPARE(catalog.tag(QStringLiteral("hiking")),
             std::optional(Tag{QStringLiteral("hiking"), QStringLiteral("Hiking"), 5, false}));
    QCOMPARE(catalog.tags().size(), 6);
    QCOMPARE(store->writes.size(), 1);

    catalog.ensureTags({QStringLiteral("hiking"), QStringLiteral("family")});
    QCOMPARE(store->writes.size(), 1);

    // Ids are kept as given; names come from the words; each pick sees the circles added before it.
    random.answers->append({0, 0});
    catalog.ensureTags(
        {QStringLiteral("movie  buffs"), QStringLiteral("#Chess club"), QStringLiteral("\u00dfki")});
    QCOMPARE(catalog.tag(QStringLiteral("#Chess club"))->name, QStringLiteral("#Chess Club"));
    QCOMPARE(catalog.tag(QStringLiteral("movie  buffs"))->name, QStringLiteral("Movie Buffs"));
    QCOMPARE(catalog.tag(QStringLiteral("\u00dfki"))->name, QStringLiteral("SSki"));
    QCOMPARE(*random.counts, (QList<int>{5, 4, 3, 2}));
    // Created in text order: "#Chess club", "movie  buffs", "ßki".
    QCOMPARE(catalog.tag(QStringLiteral("#Chess club"))->colorIndex, 6);
    QCOMPARE(catalog.tag(QStringLiteral("movie  buffs"))->colorIndex, 7);
    QCOMPARE(catalog.tag(QStringLiteral("\u00dfki"))->colorIndex, 8);
    QCOMPARE(store->writes.size(), 2);
    QCOMPARE(storedTags(*store), catalog.tags());
}

void TestTagCatalog::renaming()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    TagCatalog catalog(store, ScriptedRandom().source());
    store->writes.clear();

    QCOMPARE(catalog.rename(QStringLiteral("work"), QStringLiteral("  WORK ")), QStringLiteral("work"));
    QCOMPARE(catalog.tag(QStringLiteral("work")),
             std::optional(Tag{QStringLiteral("work"), QStringLiteral("WORK"), 0, true}));
    QCOMPARE(store->writes.size(), 1);

    const QList<Tag> before = catalog.tags();
    try {
        catalog.rename(QStringLiteral("work"), QStringLiteral(" Family"));
        QFAIL("renaming onto an existing circle succeeded");
    } catch (const PalloError &error) {
        QCOMPARE(error, PalloError::duplicateTag(QStringLiteral("Family")));
    }
    QCOMPARE(catalog.tags(), before);
    QCOMPARE(store->writes.size(), 1);

    QCOMPARE(catalog.rename(QStringLiteral("work"), QStringLiteral("Office   crew")),
             QStringLiteral("office crew"));
    QVERIFY(!catalog.tag(QStringLiteral("work")));
    QCOMPARE(catalog.tag(QStringLiteral("office crew")),
             std::optional(Tag{QStringLiteral("office crew"), QStringLiteral("Office crew"), 0, true}));
    QCOMPARE(names(catalog.tags()),
             (QStringList{QStringLiteral("Family"), QStringLiteral("Friends"), QStringLiteral("Movie lover"),
                          QStringLiteral("Office crew"), QStringLiteral("School")}));
    QCOMPARE(store->writes.size(), 2);

    QCOMPARE(catalog.rename(QStringLiteral("nobody"), QStringLiteral("Anything")), QStringLiteral("nobody"));
    QCOMPARE(store->writes.size(), 2);
}

void TestTagCatalog::deletingAndRecolouring()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    TagCatalog catalog(store, ScriptedRandom().source());
    QSignalSpy changed(&catalog, &TagCatalog::tagsChanged);
    store->writes.clear();

    catalog.setColor(QStringLiteral("family"), 10);
    catalog.setColor(QStringLiteral("family"), -1);
    catalog.setColor(QStringLiteral("nobody"), 5);
    catalog.remove(QStringLiteral("nobody"));
    QVERIFY(store->writes.isEmpty());
    QCOMPARE(changed.count(), 0);

    catalog.setColor(QStringLiteral("family"), 9);
    QCOMPARE(catalog.tag(QStringLiteral("family"))->colorIndex, 9);
    catalog.remove(QStringLiteral("school"));
    QVERIFY(!catalog.tag(QStringLiteral("school")));
    QCOMPARE(store->writes.size(), 2);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(storedTags(*store), catalog.tags());
}

void TestTagCatalog::suggestions_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("excluding");
    QTest::addColumn<QStringList>("expected");

    const QStringList all{QStringLiteral("Family"), QStringLiteral("Friends"), QStringLiteral("Old friends")};
    QTest::newRow("prefix first") << QStringLiteral("fr") << QStringList()
                                  << QStringList{QStringLiteral("Friends"), QStringLiteral("Old friends")};
    QTest::newRow("trimmed and lower-cased")
        << QStringLiteral("  FR\n") << QStringList()
        << QStringList{QStringLiteral("Friends"), QStringLiteral("Old friends")};
    QTest::newRow("contains only") << QStringLiteral("mil") << QStringList()
                                   << QStringList{QStringLiteral("Family")};
    QTest::newRow("ids are not searched") << QStringLiteral("pals") << QStringList() << QStringList();
    QTest::newRow("empty") << QString() << QStringList() << all;
    QTest::newRow("blank") << QStringLiteral(" \t") << QStringList{QStringLiteral("friends")}
                           << QStringList{QStringLiteral("Family"), QStringLiteral("Old friends")};
    QTest::newRow("left out") << QStringLiteral("fr") << QStringList{QStringLiteral("friends")}
                              << QStringList{QStringLiteral("Old friends")};
}

void TestTagCatalog::suggestions()
{
    QFETCH(QString, query);
    QFETCH(QStringList, excluding);
    QFETCH(QStringList, expected);
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kKey, catalogJson({Tag{QStringLiteral("pals"), QStringLiteral("Old friends"), 5, false},
                                   Tag{QStringLiteral("friends"), QStringLiteral("Friends"), 2, true},
                                   Tag{QStringLiteral("family"), QStringLiteral("Family"), 3, true}},
                                  true));
    TagCatalog catalog(store, ScriptedRandom().source());
    const QSet<QString> left(excluding.cbegin(), excluding.cend());
    QCOMPARE(names(catalog.suggestions(query, left)), expected);
}

QTEST_GUILESS_MAIN(TestTagCatalog)
#include "tst_TagCatalog.moc"
