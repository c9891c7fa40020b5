/*
 * Checks how SettingsStore loads, saves and announces its settings, using a recording store that
 * lists the writes and a JSON file in a temporary directory. One table of settings drives the
 * tests that cover the whole set: an entry's property is read and written by name through Qt's
 * meta-object system, and the result is compared with the key and value that reached the store.
 * Other tests pin down which stored values are accepted, how an old onboarding record is taken
 * over, and what happens when a second writer changes the file. A load check builds a fresh
 * SettingsStore on a store that already holds data, so the order is always fill the store,
 * construct, then read.
 */
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/LegacyOnboardingState.h"
#include "PalloCore/Records/SettingsStore.h"

#include "RecordingKeyValueStore.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using PanelWidth = SettingsStore::PanelWidth;
using Appearance = SettingsStore::Appearance;
using PrimaryAction = SettingsStore::PrimaryAction;

namespace {

// Looks the property up by its exact name. An unknown name gives index -1 and so an invalid
// QMetaProperty, whose reads return an invalid QVariant and whose writes return false, so a
// misspelt table entry shows up as a failed check rather than a crash.
QMetaProperty metaProperty(const char *name)
{
    const QMetaObject &meta = SettingsStore::staticMetaObject;
    return meta.property(meta.indexOfProperty(name));
}

// Every setting: its property, its key, its default, and another value with its stored form.
struct Setting {
    // Must match the declared property name exactly. It also serves as the row name in the test
    // output.
    const char *name;
    const char *key;
    QVariant defaultValue;
    // Has to differ from defaultValue, because the tests expect exactly one change signal when the
    // property goes from the default to this value.
    QVariant other;
    // What the store holds after other is assigned. For an enumeration this is its raw string, not
    // the enum: PanelWidth::compact is stored as the text "560". For the remaining settings it
    // equals other.
    QVariant stored;
};

// The values in other are picked to expose lossy handling. 1 << 40 is 1099511627776, which does
// not fit in 32 bits, 1700000000.25 has a fraction, " my-model " would change if it were trimmed,
// and the list "b", "a" would change if it were sorted. A new setting needs an entry here and one
// in wrongTypes(). The update notification records are left out, which lets the last test use them
// as the one key it assigns itself.
QList<Setting> allSettings()
{
    return {
        {"panelWidth", "pallo.settings.panelWidth", QVariant::fromValue(PanelWidth::regular),
         QVariant::fromValue(PanelWidth::compact), QStringLiteral("560")},
        {"appearance", "pallo.settings.appearance", QVariant::fromValue(Appearance::system),
         QVariant::fromValue(Appearance::dark), QStringLiteral("dark")},
        {"primaryAction", "pallo.settings.primaryAction", QVariant::fromValue(PrimaryAction::message),
         QVariant::fromValue(PrimaryAction::mail), QStringLiteral("mail")},
        {"autoLogInteractions", "pallo.settings.autoLogInteractions", true, false, false},
        {"openLinksInBackground", "pallo.settings.openLinksInBackground", false, true, true},
        {"aiEnabled", "pallo.settings.aiEnabled", false, true, true},
        {"aiProvider", "pallo.settings.aiProvider", QVariant::fromValue(AIProviderID::onDevice),
         QVariant::fromValue(AIProviderID::claude), QStringLiteral("claude")},
        {"semanticSearchEnabled", "pallo.settings.semanticSearchEnabled", true, false, false},
        {"claudeReasoningModel", "pallo.settings.claudeReasoningModel", QStringLiteral("claude-opus-5"),
         QStringLiteral(" my-model "), QStringLiteral(" my-model ")},
        {"claudeFastModel", "pallo.settings.claudeFastModel", QStringLiteral("claude-haiku-4-5"),
         QStringLiteral("fast"), QStringLiteral("fast")},
        {"localModelBaseURL", "pallo.settings.localModelBaseURL", QStringLiteral("http://127.0.0.1:11434/v1"),
         QStringLiteral("https://models.example/v1"), QStringLiteral("https://models.example/v1")},
        {"localChatModel", "pallo.settings.localChatModel", QString(), QStringLiteral("llama3.2"),
         QStringLiteral("llama3.2")},
        {"localEmbeddingModel", "pallo.settings.localEmbeddingModel", QString(), QStringLiteral("nomic-embed-text"),
         QStringLiteral("nomic-embed-text")},
        {"hasCompletedOnboarding", "pallo.settings.hasCompletedOnboarding", false, true, true},
        {"hasSkippedOnboarding", "pallo.settings.hasSkippedOnboarding", false, true, true},
        {"onboardingVersion", "pallo.settings.onboardingVersion", qint64(0), qint64(-3), qint64(-3)},
        {"skipsMoveToApplications", "pallo.settings.skipsMoveToApplications", false, true, true},
        {"automaticallyChecksForUpdates", "pallo.updates.automaticChecks", false, true, true},
        {"updateFeedURL", "pallo.updates.feedURL", QStringLiteral("https://updates.corvane.com/pallo/appcast.xml"),
         QStringLiteral("https://example.org/feed.xml"), QStringLiteral("https://example.org/feed.xml")},
        {"calendarConnected", "pallo.calendar.connected", false, true, true},
        {"momentsEnabled", "pallo.calendar.enabled", false, true, true},
        {"calendarIDs", "pallo.calendar.ids", QStringList(),
         QStringList{QStringLiteral("b"), QStringLiteral("a")},
         QStringList{QStringLiteral("b"), QStringLiteral("a")}},
        {"momentDelayMinutes", "pallo.calendar.delay", qint64(20), qint64(1) << 40, qint64(1) << 40},
        {"calendarSince", "pallo.calendar.since", 0.0, 1700000000.25, 1700000000.25},
        {"calendarOwnAddresses", "pallo.calendar.ownAddresses", QStringList(),
         QStringList{QStringLiteral("me@example.org")}, QStringList{QStringLiteral("me@example.org")}},
    };
}

// A stored value of the wrong kind for each key.
QList<QPair<const char *, QVariant>> wrongTypes()
{
    // Some entries have the right type but an unacceptable value, such as "wide", "Dark" or a
    // model name made only of whitespace. Others would give something other than the default if
    // they were converted loosely: "30" would become a delay of 30 instead of 20, and 0 would turn
    // autoLogInteractions off. The keys must stay in step with allSettings(), because a key
    // missing here would simply load its default and prove nothing.
    return {
        {"pallo.settings.panelWidth", QStringLiteral("wide")},
        {"pallo.settings.appearance", QStringLiteral("Dark")},
        {"pallo.settings.primaryAction", qint64(1)},
        {"pallo.settings.autoLogInteractions", qint64(0)},
        {"pallo.settings.openLinksInBackground", QStringLiteral("true")},
        {"pallo.settings.aiEnabled", 1.0},
        {"pallo.settings.aiProvider", QStringLiteral("Claude")},
        {"pallo.settings.semanticSearchEnabled", QStringList{QStringLiteral("false")}},
        {"pallo.settings.claudeReasoningModel", QStringLiteral(" \n\t")},
        {"pallo.settings.claudeFastModel", QByteArray("fast")},
        {"pallo.settings.localModelBaseURL", qint64(11434)},
        {"pallo.settings.localChatModel", QStringList{QStringLiteral("llama3.2")}},
        {"pallo.settings.localEmbeddingModel", true},
        {"pallo.settings.hasCompletedOnboarding", qint64(1)},
        {"pallo.settings.hasSkippedOnboarding", QStringLiteral("yes")},
        {"pallo.settings.onboardingVersion", 2.0},
        {"pallo.settings.skipsMoveToApplications", qint64(1)},
        {"pallo.updates.automaticChecks", QStringLiteral("yes")},
        {"pallo.updates.feedURL", QStringList{QStringLiteral("https://example.org/feed.xml")}},
        {"pallo.calendar.connected", QByteArray("\x01")},
        {"pallo.calendar.enabled", qint64(1)},
        {"pallo.calendar.ids", QStringLiteral("a,b")},
        {"pallo.calendar.ownAddresses", QStringLiteral("me@example.org")},
        {"pallo.calendar.delay", QStringLiteral("30")},
        {"pallo.calendar.since", qint64(5)},
    };
}

// Returns the value as the property system delivers it, so an enumeration arrives as its enum type
// and can be compared directly with the defaultValue and other columns.
QVariant read(const SettingsStore &settings, const char *name) { return metaProperty(name).read(&settings); }

} // namespace

// Qt Test runs the private slots as test functions, and a slot whose name ends in _data supplies
// the rows for the slot with the same name without that ending, so the two must be renamed
// together. The class has no fields: each test builds its own store, and no test depends on what
// another left behind.
class TestSettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyStoreLoadsDefaultsAndWritesNothing();
    void assigningWritesEveryTimeAndAnnouncesOnlyChanges_data();
    void assigningWritesEveryTimeAndAnnouncesOnlyChanges();
    void loadingRules_data();
    void loadingRules();
    void typesSurviveTheFile();
    void wrongTypesInTheFileLoadDefaults();
    void emptyModelNameIsWrittenButLoadsTheDefault();
    void editingCalendarIDsInPlaceWritesTheWholeListAndAnnounces();
    void onboardingMigratesOnce();
    void onboardingRecordsThatAreNotMigrated_data();
    void onboardingRecordsThatAreNotMigrated();
    void enumerations();
    void settingsAnotherWriterSavedAreTakenInAndAnnounced();
};

void TestSettingsStore::emptyStoreLoadsDefaultsAndWritesNothing()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    SettingsStore settings(store);
    for (const Setting &setting : allSettings()) {
        QCOMPARE(read(settings, setting.name), setting.defaultValue);
    }
    // The width in pixels comes from the enum value: the default, regular, gives 640.
    QCOMPARE(width(settings.panelWidth()), 640);
    // Loading a default must not save it, so a key that was absent stays absent until something
    // assigns it.
    QVERIFY(store->writes.isEmpty());
}

// A row carries only an index, and the test function calls allSettings() again to fetch the entry.
// This works because the table is built in the same order on every call.
void TestSettingsStore::assigningWritesEveryTimeAndAnnouncesOnlyChanges_data()
{
    QTest::addColumn<int>("index");
    const QList<Setting> settings = allSettings();
    for (int i = 0; i < settings.size(); ++i) {
        QTest::newRow(settings.at(i).name) << i;
    }
}

void TestSettingsStore::assigningWritesEveryTimeAndAnnouncesOnlyChanges()
{
    QFETCH(int, index);
    const Setting setting = allSettings().at(index);
    auto store = std::make_shared<RecordingKeyValueStore>();
    SettingsStore settings(store);
    const QMetaProperty meta = metaProperty(setting.name);
    QVERIFY(meta.hasNotifySignal());
    // The spy listens to the signal declared as the property's NOTIFY, so a setter that emits some
    // other signal would fail here.
    QSignalSpy changed(&settings, meta.notifySignal());

    // An equal value is written and not announced.
    QVERIFY(meta.write(&settings, setting.defaultValue));
    QCOMPARE(changed.count(), 0);
    // The whole list of written keys is compared, so a setter that also touched a second key would
    // fail.
    QCOMPARE(store->writtenKeys(), QStringList{QString::fromLatin1(setting.key)});

    // A different value is written once and announced once; no other key is touched.
    QVERIFY(meta.write(&settings, setting.other));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(read(settings, setting.name), setting.other);
    QCOMPARE(store->writes.size(), 2);
    QCOMPARE(store->writes.last().first, QString::fromLatin1(setting.key));
    QCOMPARE(store->writes.last().second, setting.stored);

    // Assigning the current value again adds a third write but no signal. Over the three
    // assignments the writes go 1, 2, 3 while the announcements go 0, 1, 1.
    QVERIFY(meta.write(&settings, setting.other));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store->writes.size(), 3);

    // A second SettingsStore on the same store shows that the written form can be read back, for
    // instance "560" turning into PanelWidth::compact again.
    SettingsStore reloaded(store);
    QCOMPARE(read(reloaded, setting.name), setting.other);
}

void TestSettingsStore::loadingRules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");

    // Takes the stored key and value first, then the property name and the value expected from it.
    // A rejected value is expected to load as the default in allSettings(), so a changed default
    // has to be changed in these rows as well.
    const auto row = [](const char *tag, const char *key, const QVariant &stored, const char *name,
                        const QVariant &expected) {
        QTest::newRow(tag) << QString::fromLatin1(key) << stored << QString::fromLatin1(name) << expected;
    };
    // The accepted form of a width is its pixel count as text. "760" loads as wide, while the case
    // name "wide" and the integer 760 both fall back to regular.
    row("width raw value", "pallo.settings.panelWidth", QStringLiteral("760"), "panelWidth",
        QVariant::fromValue(PanelWidth::wide));
    row("width case name", "pallo.settings.panelWidth", QStringLiteral("wide"), "panelWidth",
        QVariant::fromValue(PanelWidth::regular));
    row("width other case", "pallo.settings.panelWidth", QStringLiteral("Wide"), "panelWidth",
        QVariant::fromValue(PanelWidth::regular));
    row("width as number", "pallo.settings.panelWidth", qint64(760), "panelWidth",
        QVariant::fromValue(PanelWidth::regular));
    row("appearance light", "pallo.settings.appearance", QStringLiteral("light"), "appearance",
        QVariant::fromValue(Appearance::light));
    row("action call", "pallo.settings.primaryAction", QStringLiteral("call"), "primaryAction",
        QVariant::fromValue(PrimaryAction::call));
    row("action with space", "pallo.settings.primaryAction", QStringLiteral("call "), "primaryAction",
        QVariant::fromValue(PrimaryAction::message));
    row("provider claude", "pallo.settings.aiProvider", QStringLiteral("claude"), "aiProvider",
        QVariant::fromValue(AIProviderID::claude));
    row("provider Claude", "pallo.settings.aiProvider", QStringLiteral("Claude"), "aiProvider",
        QVariant::fromValue(AIProviderID::onDevice));
    row("provider cloud", "pallo.settings.aiProvider", QStringLiteral("cloud"), "aiProvider",
        QVariant::fromValue(AIProviderID::onDevice));
    // An integer setting accepts qint64 and int but converts nothing else: the text "30", the
    // double 30.0 and the boolean true all load as the default of 20.
    row("delay as string", "pallo.calendar.delay", QStringLiteral("30"), "momentDelayMinutes", qint64(20));
    row("delay as integer", "pallo.calendar.delay", qint64(30), "momentDelayMinutes", qint64(30));
    row("delay as int", "pallo.calendar.delay", int(30), "momentDelayMinutes", qint64(30));
    row("delay as whole double", "pallo.calendar.delay", 30.0, "momentDelayMinutes", qint64(20));
    row("delay as bool", "pallo.calendar.delay", true, "momentDelayMinutes", qint64(20));
    row("bool as integer", "pallo.settings.aiEnabled", qint64(1), "aiEnabled", false);
    // This default is true, so the row shows that a stored false is honoured and not mistaken for
    // an absent key.
    row("bool stored false", "pallo.settings.autoLogInteractions", false, "autoLogInteractions", false);
    // The strictness also runs the other way: a setting held as a double refuses the integer 5 and
    // loads 0.0.
    row("since as integer", "pallo.calendar.since", qint64(5), "calendarSince", 0.0);
    // A generic list is accepted when its elements are strings. One element of another type
    // rejects the whole list, so "x" followed by 1 gives an empty list and not just "x".
    row("ids as variant list", "pallo.calendar.ids", QVariantList{QStringLiteral("x")}, "calendarIDs",
        QStringList{QStringLiteral("x")});
    row("ids with a number", "pallo.calendar.ids", QVariantList{QStringLiteral("x"), 1}, "calendarIDs",
        QStringList());
    // Whitespace matters only in deciding whether a name is blank. "   " loads the default, while
    // " m " is kept with its spaces.
    row("blank model", "pallo.settings.claudeFastModel", QStringLiteral("   "), "claudeFastModel",
        QStringLiteral("claude-haiku-4-5"));
    row("model with spaces", "pallo.settings.claudeFastModel", QStringLiteral(" m "), "claudeFastModel",
        QStringLiteral(" m "));
    row("completed as string", "pallo.settings.hasCompletedOnboarding", QStringLiteral("true"),
        "hasCompletedOnboarding", false);
}

void TestSettingsStore::loadingRules()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    auto store = std::make_shared<RecordingKeyValueStore>();
    // Seeding places a value in the store without recording it as a write, which is what lets the
    // last check prove that loading alone writes nothing, even when the stored value was rejected.
    store->seed(key, stored);
    SettingsStore settings(store);
    // The pointer from qPrintable lives only until the end of the full expression, so it is used
    // inside the call and must not be kept in a variable.
    QCOMPARE(read(settings, qPrintable(name)), expected);
    QVERIFY(store->writes.isEmpty());
}

void TestSettingsStore::typesSurviveTheFile()
{
    QTemporaryDir dir;
    // The Pallo subdirectory does not exist yet, so this also requires the file store to create
    // missing parent directories.
    const QString path = dir.filePath(QStringLiteral("Pallo/preferences.json"));
    {
        SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(path));
        for (const Setting &setting : allSettings()) {
            QVERIFY(metaProperty(setting.name).write(&settings, setting.other));
        }
    }
    // A new store object on the same path can get its values only from disk. It is kept in a
    // variable so that the loop can compare both the typed property and the raw value under its
    // key.
    auto reopened = std::make_shared<JsonFileKeyValueStore>(path);
    SettingsStore settings(reopened);
    for (const Setting &setting : allSettings()) {
        QCOMPARE(read(settings, setting.name), setting.other);
        QCOMPARE(reopened->object(QString::fromLatin1(setting.key)), setting.stored);
    }
}

void TestSettingsStore::wrongTypesInTheFileLoadDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        JsonFileKeyValueStore file(path);
        for (const auto &[key, value] : wrongTypes()) {
            // Note the argument order: set() takes the value first and then the key, whereas
            // seed() on the recording store takes the key first.
            file.set(value, QString::fromLatin1(key));
        }
    }
    SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(path));
    // Going through the file adds a demand that the in-memory rows lack: 2.0 must not come back as
    // the integer 2, nor the integer 5 as a double, or onboardingVersion and calendarSince would
    // load them instead of their defaults.
    for (const Setting &setting : allSettings()) {
        QCOMPARE(read(settings, setting.name), setting.defaultValue);
    }
}

void TestSettingsStore::emptyModelNameIsWrittenButLoadsTheDefault()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    SettingsStore settings(store);
    settings.setClaudeReasoningModel(QString());
    // The running object keeps the empty name as it was given. The fallback is applied only on
    // loading, so the same store yields the default model name for the next SettingsStore.
    QCOMPARE(settings.claudeReasoningModel(), QString());
    QCOMPARE(store->object(QStringLiteral("pallo.settings.claudeReasoningModel")), QVariant(QString()));
    QCOMPARE(SettingsStore(store).claudeReasoningModel(), QStringLiteral("claude-opus-5"));
}

void TestSettingsStore::editingCalendarIDsInPlaceWritesTheWholeListAndAnnounces()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(QStringLiteral("pallo.calendar.ids"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    SettingsStore settings(store);
    QSignalSpy changed(&settings, &SettingsStore::calendarIDsChanged);

    // The callback edits the list through a reference, and the full result is then saved under the
    // single key: "a", "b" becomes "a", "b", "c" with one write and one signal.
    settings.modifyCalendarIDs([](QStringList &ids) { ids.append(QStringLiteral("c")); });
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store->writes.size(), 1);
    QCOMPARE(store->writes.last().second,
             QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // No comparison: an edit that changes nothing is still written and announced.
    settings.modifyCalendarIDs([](QStringList &ids) { ids.removeAll(QStringLiteral("zzz")); });
    QCOMPARE(changed.count(), 2);
    QCOMPARE(store->writes.size(), 2);
}

void TestSettingsStore::onboardingMigratesOnce()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    // The raw string contains a line break and indentation, which JSON allows between members. The
    // record is seeded as a QByteArray because the same text held as a QString is refused, as a
    // row further down shows.
    const QByteArray legacy = R"({"hasCompletedOnboarding": true, "hasSkippedOnboarding": false,
                                 "lastOnboardingVersion": 2})";
    store->seed(QStringLiteral("pallo.onboarding.state"), legacy);
    {
        SettingsStore settings(store);
        QCOMPARE(settings.hasCompletedOnboarding(), true);
        QCOMPARE(settings.hasSkippedOnboarding(), false);
        QCOMPARE(settings.onboardingVersion(), qint64(2));
    }
    // Migration writes exactly three keys in a fixed order: completed, skipped, version. The false
    // value is written too, so later starts find all three keys present.
    QCOMPARE(store->writes.size(), 3);
    QCOMPARE(store->writes.at(0),
             qMakePair(QStringLiteral("pallo.settings.hasCompletedOnboarding"), QVariant(true)));
    QCOMPARE(store->writes.at(1),
             qMakePair(QStringLiteral("pallo.settings.hasSkippedOnboarding"), QVariant(false)));
    QCOMPARE(store->writes.at(2),
             qMakePair(QStringLiteral("pallo.settings.onboardingVersion"), QVariant(qint64(2))));
    // The old record is left in the store unchanged, so something other than its absence has to
    // prevent a second migration.
    QCOMPARE(store->object(QStringLiteral("pallo.onboarding.state")), QVariant(legacy));

    // Later starts read the three keys and never the old record again.
    store->seed(QStringLiteral("pallo.onboarding.state"), LegacyOnboardingState{false, true, 9}.encode());
    // The version key now holds 3, the old record 9, and the first migration gave 2. Reading 3
    // below therefore shows that the value came from the key, and the write count staying at 3
    // shows that nothing was migrated again.
    store->seed(QStringLiteral("pallo.settings.onboardingVersion"), qint64(3));
    SettingsStore later(store);
    QCOMPARE(later.hasCompletedOnboarding(), true);
    QCOMPARE(later.hasSkippedOnboarding(), false);
    QCOMPARE(later.onboardingVersion(), qint64(3));
    QCOMPARE(store->writes.size(), 3);
}

// Migration is all or nothing. The records here with a missing, fractional, null or wrongly typed
// field still contain at least one usable true, yet the test expects every onboarding setting to
// load its default.
void TestSettingsStore::onboardingRecordsThatAreNotMigrated_data()
{
    QTest::addColumn<QVariant>("completed");
    QTest::addColumn<QVariant>("record");

    QTest::newRow("no version") << QVariant()
                                << QVariant(QByteArray(
                                       R"({"hasCompletedOnboarding": true, "hasSkippedOnboarding": true})"));
    QTest::newRow("version as fraction")
        << QVariant()
        << QVariant(QByteArray(
               R"({"hasCompletedOnboarding": true, "hasSkippedOnboarding": true, "lastOnboardingVersion": 2.5})"));
    QTest::newRow("bool as number")
        << QVariant()
        << QVariant(QByteArray(
               R"({"hasCompletedOnboarding": 1, "hasSkippedOnboarding": true, "lastOnboardingVersion": 2})"));
    QTest::newRow("null field")
        << QVariant()
        << QVariant(QByteArray(
               R"({"hasCompletedOnboarding": null, "hasSkippedOnboarding": true, "lastOnboardingVersion": 2})"));
    QTest::newRow("not JSON") << QVariant() << QVariant(QByteArray("{"));
    QTest::newRow("record as text")
        << QVariant()
        << QVariant(QStringLiteral(
               R"({"hasCompletedOnboarding": true, "hasSkippedOnboarding": true, "lastOnboardingVersion": 2})"));
    // Here the completed key already exists. Its mere presence stops the migration, even though it
    // holds a string that cannot be used as a boolean, so the setting loads as false instead of
    // taking true from the record.
    QTest::newRow("completed key holds a string")
        << QVariant(QStringLiteral("true")) << QVariant(LegacyOnboardingState{true, true, 2}.encode());
}

void TestSettingsStore::onboardingRecordsThatAreNotMigrated()
{
    QFETCH(QVariant, completed);
    QFETCH(QVariant, record);
    auto store = std::make_shared<RecordingKeyValueStore>();
    // An invalid variant means that the key is to stay absent. That differs from a key holding an
    // unusable value, which is the case in the last row.
    if (completed.isValid()) {
        store->seed(QStringLiteral("pallo.settings.hasCompletedOnboarding"), completed);
    }
    store->seed(QStringLiteral("pallo.onboarding.state"), record);
    SettingsStore settings(store);
    QCOMPARE(settings.hasCompletedOnboarding(), false);
    QCOMPARE(settings.hasSkippedOnboarding(), false);
    QCOMPARE(settings.onboardingVersion(), qint64(0));
    // A refused record must not cause the defaults to be written in its place.
    QVERIFY(store->writes.isEmpty());
}

void TestSettingsStore::enumerations()
{
    // Compared as a list, so the order of the cases is fixed as well as their number.
    QCOMPARE(allPanelWidths(),
             (QList<PanelWidth>{PanelWidth::compact, PanelWidth::regular, PanelWidth::wide}));
    QCOMPARE(rawValue(PanelWidth::compact), QStringLiteral("560"));
    QCOMPARE(width(PanelWidth::wide), 760);
    // Parsing takes only the exact raw string and gives nullopt otherwise: "640" matches, while
    // the case name "regular", "Dark" and "ondevice" do not. These strings are what saved settings
    // contain, so changing one would make existing values load as the default.
    QCOMPARE(panelWidthFromRawValue(QStringLiteral("640")), std::optional(PanelWidth::regular));
    QCOMPARE(panelWidthFromRawValue(QStringLiteral("regular")), std::nullopt);
    QCOMPARE(appearanceFromRawValue(QStringLiteral("Dark")), std::nullopt);
    QCOMPARE(appearanceFromRawValue(QStringLiteral("dark")), std::optional(Appearance::dark));
    QCOMPARE(primaryActionFromRawValue(QStringLiteral("mail")), std::optional(PrimaryAction::mail));
    QCOMPARE(allAIProviderIDs(), (QList<AIProviderID>{AIProviderID::onDevice, AIProviderID::claude}));
    QCOMPARE(rawValue(AIProviderID::onDevice), QStringLiteral("onDevice"));
    QCOMPARE(aiProviderIDFromRawValue(QStringLiteral("ondevice")), std::nullopt);
    QCOMPARE(displayName(AIProviderID::onDevice), QStringLiteral("Local model"));
    QCOMPARE(displayName(AIProviderID::claude), QStringLiteral("Claude"));
    // The hash of a provider is the hash of its raw string, with the same default seed on both
    // sides.
    QCOMPARE(qHash(AIProviderID::claude), qHash(QStringLiteral("claude")));
}

// Pallo on another computer saved the preferences file through a synced folder: the next
// assignment here reads it first, keeps its own key, and every setting the other one changed
// shows and is announced once.
void TestSettingsStore::settingsAnotherWriterSavedAreTakenInAndAnnounced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pallo/preferences.json"));
    SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(path));
    // The first assignment creates the file, and this object then holds "mine" in memory while the
    // second writer below replaces that value on disk.
    settings.setUpdateNotificationRecords({QStringLiteral("mine")});
    {
        JsonFileKeyValueStore other(path);
        for (const Setting &setting : allSettings()) {
            other.set(setting.stored, QString::fromLatin1(setting.key));
        }
        other.set(QStringList{QStringLiteral("theirs")}, QStringLiteral("pallo.updates.notifications"));
    }
    const QList<Setting> every = allSettings();
    // QSignalSpy cannot be copied or moved, so the vector holds the spies through pointers. They
    // are created after the other writer has finished and before the next assignment, because that
    // assignment is what brings the changes in.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const Setting &setting : every) {
        spies.push_back(std::make_unique<QSignalSpy>(&settings, metaProperty(setting.name).notifySignal()));
    }
    QSignalSpy records(&settings, &SettingsStore::updateNotificationRecordsChanged);

    // One assignment has two effects: it takes in the other writer's values from disk and saves
    // its own list over "theirs".
    settings.setUpdateNotificationRecords({QStringLiteral("mine"), QStringLiteral("again")});
    for (std::size_t i = 0; i < spies.size(); ++i) {
        // The spies were created in the order of every, so the same index gives the matching
        // setting. Passing its name to QVERIFY2 tells which property failed.
        const Setting &setting = every.at(qsizetype(i));
        QCOMPARE(read(settings, setting.name), setting.other);
        QVERIFY2(spies[i]->count() == 1, setting.name);
    }
    // A single signal for the list assigned here: "theirs" is never announced as a value of its
    // own.
    QCOMPARE(records.count(), 1);
    QCOMPARE(settings.updateNotificationRecords(),
             (QStringList{QStringLiteral("mine"), QStringLiteral("again")}));
    // A third store reads the result from disk. Finding "dark" next to the new records shows that
    // the save merged with the other writer's file and did not overwrite it with the older values
    // this object had in memory.
    const JsonFileKeyValueStore reread(path);
    QCOMPARE(reread.object(QStringLiteral("pallo.updates.notifications")),
             QVariant(QStringList{QStringLiteral("mine"), QStringLiteral("again")}));
    QCOMPARE(reread.object(QStringLiteral("pallo.settings.appearance")), QVariant(QStringLiteral("dark")));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc file has to be included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_SettingsStore.moc"
