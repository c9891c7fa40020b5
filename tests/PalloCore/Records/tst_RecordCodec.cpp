/*
 * Checks how records, record maps, tags and labeled values are written as JSON and read back.
 * fullRecord() supplies a record with its optional parts filled in, which is used for round trips
 * and for exact checks of the written keys and values. Reading a record is tested from two sides:
 * absent, null or unknown keys are tolerated, while values of the wrong type or form must raise a
 * DecodeError whose path names the place. Dates are kept in whole seconds of UTC, so a record that
 * has been read once survives further writes and reads unchanged.
 */
#include "PalloCore/Records/RecordCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The written form is checked with QJsonDocument, independently of the codec's own JSON library.
namespace {

QUuid uuid(const char *text) { return QUuid::fromString(QLatin1String(text)); }

// Whole seconds in UTC, the precision the codec keeps; a date with milliseconds could not pass a
// round-trip comparison.
QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

// Bad JSON stops the whole program through qFatal(), because a failed QVERIFY in a helper would
// only leave the helper and let the calling test go on.
QJsonObject objectOf(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("not a JSON object: %s", json.constData());
    return document.object();
}

// Comparing the full key list shows that nothing is missing and also that nothing extra was
// written.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Builds the sample that the written-form test spells out value by value, so a change here needs
// the same change there. The entries are chosen to cover the optional parts in their different
// states.
PalloRecord fullRecord()
{
    PalloRecord record(at(1700000000));
    record.schema = 2;
    record.tags = {QStringLiteral("work"), QStringLiteral("movie lover")};
    record.links = {
        QuickLink{uuid("11111111-1111-1111-1111-111111111111"), QuickLink::Kind::instagram, "Instagram",
                  "https://instagram.com/ana"},
        QuickLink{uuid("22222222-2222-2222-2222-222222222222"), QuickLink::Kind::custom, "Blog",
                  "https://ana.example"},
    };
    // A reference into the record: the assignments below fill record.details itself. All twelve
    // members are set, which the written-form test counts.
    Details &d = record.details;
    d.company = "Acme";
    d.jobTitle = "Engineer";
    d.team = "Core";
    d.workLocation = "Oslo";
    d.school = "MIT";
    d.major = "CS";
    d.graduationYear = "2027";
    d.howWeMet = "Conference";
    d.mutuals = "Bo";
    d.hometown = "Bergen";
    d.currentCity = "Paris";
    d.email = "ana@example.com";
    record.birthday = DateComponents{1990, 5, 17};
    record.messageHandle = "+4712345678";
    record.findMyURL = "https://find.example/ana";
    record.gmailTemplate = "https://mail.example/?to={email}";
    record.about = QStringLiteral("Likes tea ☕ and \"quotes\"\nSecond line");
    // The three entries differ in their calendar data: a hash with two aliases, no hash with an
    // empty alias list, and neither given. The last date lies before 1970, so negative seconds are
    // covered too.
    record.interactions = {
        Interaction(uuid("aaaaaaaa-0000-0000-0000-000000000003"), at(1700000300), Interaction::Kind::call,
                    "Called", Interaction::Source::ai("claude-x"), QStringLiteral("ev1"),
                    QStringList{"ev1-alias", "ev2"}),
        Interaction(uuid("aaaaaaaa-0000-0000-0000-000000000002"), at(1700000200), Interaction::Kind::note, "",
                    Interaction::Source::auto_(), std::nullopt, QStringList()),
        Interaction(uuid("aaaaaaaa-0000-0000-0000-000000000001"), at(-86400), Interaction::Kind::met, "Met",
                    Interaction::Source::user()),
    };
    // One change has no old value and the other has no new value, so both one-sided forms are
    // covered.
    record.changes = {
        FieldChange(uuid("bbbbbbbb-0000-0000-0000-000000000002"), at(1700000100), "company", std::nullopt,
                    QStringLiteral("Acme"), Interaction::Source::ai("m")),
        FieldChange(uuid("bbbbbbbb-0000-0000-0000-000000000001"), at(1700000050), "team",
                    QStringLiteral("Old"), std::nullopt, Interaction::Source::user()),
    };
    record.aiCloudOptOut = true;
    record.briefingCache =
        BriefingCache("0123456789abcdef", "Summary", "Opener", at(1700000400), "model-1", true, "Cloud");
    return record;
}

} // namespace

class tst_RecordCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyFieldRoundTrips();
    void writtenFormOfAFullRecord();
    void writtenFormOfTheEmptyRecord();
    void absentKeysReadAsDefaults();
    void nullKeysReadAsDefaults();
    void readsLeniently_data();
    void readsLeniently();
    void malformedRecordsFail_data();
    void malformedRecordsFail();
    void unknownSourceKindDescription_data();
    void unknownSourceKindDescription();
    void fractionalSecondsReadAsWholeSeconds();
    void recordMaps();
    void tagJson();
    void labeledValueJson();
};

// Full and empty records must come back equal. Comparing the bytes of a second write also catches
// differences in the output that record equality would not show.
void tst_RecordCodec::everyFieldRoundTrips()
{
    const PalloRecord record = fullRecord();
    const PalloRecord read = RecordCodec::decodeRecord(RecordCodec::encodeRecord(record));
    QCOMPARE(read, record);
    // Written again, byte for byte the same.
    QCOMPARE(RecordCodec::encodeRecord(read), RecordCodec::encodeRecord(record));

    const PalloRecord empty = PalloRecord::empty();
    QCOMPARE(RecordCodec::decodeRecord(RecordCodec::encodeRecord(empty)), empty);
}

void tst_RecordCodec::writtenFormOfAFullRecord()
{
    const QJsonObject o = objectOf(RecordCodec::encodeRecord(fullRecord()));
    // The record has 14 top-level keys, the same ones that the empty-record test lists by name.
    QCOMPARE(o.size(), 14);
    QCOMPARE(o["schema"].toInteger(), 2);
    // 1700000000 seconds is 22:13:20 on 14 November 2023, written with Z and without a fraction.
    QCOMPARE(o["updatedAt"].toString(), QStringLiteral("2023-11-14T22:13:20Z"));
    QCOMPARE(o["birthday"].toObject(), (QJsonObject{{"year", 1990}, {"month", 5}, {"day", 17}}));
    QCOMPARE(o["details"].toObject().size(), 12);
    QCOMPARE(o["aiCloudOptOut"].toBool(), true);

    const QJsonObject link = o["links"].toArray().at(0).toObject();
    QCOMPARE(link, (QJsonObject{{"id", "11111111-1111-1111-1111-111111111111"},
                                {"kind", "instagram"},
                                {"title", "Instagram"},
                                {"url", "https://instagram.com/ana"}}));

    const QJsonArray interactions = o["interactions"].toArray();
    const QJsonObject first = interactions.at(0).toObject();
    // The id was given in lower case and must be written in capitals. The link id above consists
    // of digits, so it could not show this.
    QCOMPARE(first["id"].toString(), QStringLiteral("AAAAAAAA-0000-0000-0000-000000000003"));
    // 300 seconds after updatedAt: 22:13:20 plus five minutes is 22:18:20.
    QCOMPARE(first["date"].toString(), QStringLiteral("2023-11-14T22:18:20Z"));
    QCOMPARE(first["kind"].toString(), QStringLiteral("call"));
    QCOMPARE(first["source"].toObject(), (QJsonObject{{"kind", "ai"}, {"model", "claude-x"}}));
    QCOMPARE(first["calendarEventAliases"].toArray(), (QJsonArray{"ev1-alias", "ev2"}));
    QCOMPARE(first["calendarEventHash"].toString(), QStringLiteral("ev1"));
    const QJsonObject second = interactions.at(1).toObject();
    QCOMPARE(second["source"].toObject(), (QJsonObject{{"kind", "auto"}}));
    QVERIFY(second.contains("calendarEventAliases")); // an empty list is written
    // A missing hash leaves its key out altogether instead of writing null.
    QVERIFY(!second.contains("calendarEventHash"));
    const QJsonObject third = interactions.at(2).toObject();
    // With neither hash nor aliases given, both calendar keys are absent. The entry before it had
    // an empty alias list, which is a different state and is written.
    QCOMPARE(sortedKeys(third), (QStringList{"date", "id", "kind", "source", "text"}));
    // Minus 86400 seconds is exactly one day before the start of 1970.
    QCOMPARE(third["date"].toString(), QStringLiteral("1969-12-31T00:00:00Z"));
    QCOMPARE(third["source"].toObject(), (QJsonObject{{"kind", "user"}}));

    const QJsonArray changes = o["changes"].toArray();
    // The first change has no "old" key and the second no "new" key; a missing side is left out,
    // not written as null.
    QCOMPARE(sortedKeys(changes.at(0).toObject()), (QStringList{"date", "field", "id", "new", "source"}));
    QCOMPARE(sortedKeys(changes.at(1).toObject()), (QStringList{"date", "field", "id", "old", "source"}));

    QCOMPARE(o["briefingCache"].toObject(), (QJsonObject{{"contentHash", "0123456789abcdef"},
                                                         {"summary", "Summary"},
                                                         {"opener", "Opener"},
                                                         {"generatedAt", "2023-11-14T22:20:00Z"},
                                                         {"model", "model-1"},
                                                         {"leftDevice", true},
                                                         {"providerName", "Cloud"}}));
}

// An empty record still writes all 14 keys. Unset top-level values appear as null, whereas unset
// members inside details are left out.
void tst_RecordCodec::writtenFormOfTheEmptyRecord()
{
    const QJsonObject o = objectOf(RecordCodec::encodeRecord(PalloRecord::empty()));
    QCOMPARE(sortedKeys(o), (QStringList{"about", "aiCloudOptOut", "birthday", "briefingCache", "changes",
                                         "details", "findMyURL", "gmailTemplate", "interactions", "links",
                                         "messageHandle", "schema", "tags", "updatedAt"}));
    // isNull() is false for a key that is absent, so null really has to be written here.
    for (const char *key : {"birthday", "messageHandle", "findMyURL", "gmailTemplate", "briefingCache"})
        QVERIFY2(o[QLatin1String(key)].isNull(), key);
    QCOMPARE(o["details"].toObject(), QJsonObject());
    // toObject() also returns an empty object for null or a wrong type, so the comparison above
    // needs this type check. The string and array checks below have the same reason.
    QVERIFY(o["details"].isObject());
    QCOMPARE(o["about"].toString(), QString());
    QVERIFY(o["about"].isString());
    for (const char *key : {"tags", "links", "interactions", "changes"}) {
        QVERIFY2(o[QLatin1String(key)].isArray(), key);
        QVERIFY2(o[QLatin1String(key)].toArray().isEmpty(), key);
    }
    // The default of true makes a missing or non-Boolean value fail; with the usual default of
    // false it would pass unnoticed.
    QCOMPARE(o["aiCloudOptOut"].toBool(true), false);
    QCOMPARE(o["updatedAt"].toString(), QStringLiteral("0001-01-01T00:00:00Z"));
}

void tst_RecordCodec::absentKeysReadAsDefaults()
{
    // Cut to whole seconds because the decoder's date has no milliseconds. With 10.7 as the lower
    // bound, a correct result of 10.0 would count as too early.
    const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const PalloRecord record = RecordCodec::decodeRecord("{}");
    const QDateTime after = QDateTime::currentDateTimeUtc();

    // The current time cannot be known beforehand, so the expected record borrows the date that
    // was read. The range check below tests that date separately.
    PalloRecord expected(record.updatedAt);
    QCOMPARE(record, expected);
    QVERIFY(record.updatedAt >= before && record.updatedAt <= after);
    QCOMPARE(record.updatedAt.time().msec(), 0);
    QCOMPARE(record.schema, qint64(2));
}

// A null behaves like an absent key for all 14 keys, those holding lists, text, numbers and
// Booleans included.
void tst_RecordCodec::nullKeysReadAsDefaults()
{
    const PalloRecord record = RecordCodec::decodeRecord(R"({
        "schema": null, "tags": null, "links": null, "details": null, "birthday": null,
        "messageHandle": null, "findMyURL": null, "gmailTemplate": null, "about": null,
        "interactions": null, "changes": null, "aiCloudOptOut": null, "briefingCache": null,
        "updatedAt": null})");
    QCOMPARE(record, PalloRecord(record.updatedAt));
    QVERIFY(record.updatedAt.isValid());
    // A null date must not turn into the distant past; a later date has to be filled in.
    QVERIFY(record.updatedAt > PalloRecord::distantPast());
}

// The check column names a branch in readsLeniently(). A new row needs a branch of the same name
// there, or it ends in the "unknown check" failure.
void tst_RecordCodec::readsLeniently_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("check");

    QTest::newRow("schema 7 is kept") << QByteArray(R"({"schema": 7})") << "schema7";
    // Keys are matched with case: "Tags" is just another unknown key, so its number does no harm
    // and "tags" is used.
    QTest::newRow("unknown keys are ignored")
        << QByteArray(R"({"Tags": 5, "extra": {"x": 1}, "tags": ["a"]})") << "tagsA";
    QTest::newRow("duplicate circles are kept") << QByteArray(R"({"tags": ["a", "a"]})") << "tagsAA";
    QTest::newRow("details null") << QByteArray(R"({"details": null})") << "noDetails";
    QTest::newRow("details members null")
        << QByteArray(R"({"details": {"company": null, "team": "T"}})") << "teamOnly";
    QTest::newRow("briefing without the optional keys")
        << QByteArray(R"({"briefingCache": {"contentHash": "h", "summary": "s", "opener": "o",
                         "generatedAt": "2024-01-01T00:00:00Z", "model": "m"}})")
        << "briefingDefaults";
    // A model belongs to ai sources. For a user source it is accepted when read but not kept.
    QTest::newRow("user source with a model keeps no model")
        << QByteArray(R"({"interactions": [{"id": "aaaaaaaa-0000-0000-0000-000000000001",
                         "date": "2024-01-01T00:00:00Z", "kind": "met", "text": "",
                         "source": {"kind": "user", "model": "ignored"}}]})")
        << "userSource";
    // The older entry comes first in the input and must stay there, so the decoder may not sort by
    // date.
    QTest::newRow("interactions keep the stored order") << QByteArray(R"({"interactions": [
            {"id": "aaaaaaaa-0000-0000-0000-000000000001", "date": "2020-01-01T00:00:00Z", "kind": "met",
             "text": "old", "source": {"kind": "user"}},
            {"id": "aaaaaaaa-0000-0000-0000-000000000002", "date": "2024-01-01T00:00:00Z", "kind": "met",
             "text": "new", "source": {"kind": "user"}}]})")
                                                        << "unsorted";
    QTest::newRow("date with an offset")
        << QByteArray(R"({"updatedAt": "2024-01-01T02:00:00+02:00"})") << "offset";
    // 29 February needs no year to be accepted, and the calendar member is skipped.
    QTest::newRow("birthday without a year, unknown component ignored")
        << QByteArray(R"({"birthday": {"month": 2, "day": 29, "calendar": {"identifier": "gregorian"}}})")
        << "birthdayNoYear";
}

void tst_RecordCodec::readsLeniently()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, check);
    const PalloRecord record = RecordCodec::decodeRecord(json);
    // Written again at once, so a branch can check both what was understood and what would be
    // stored.
    const QJsonObject written = objectOf(RecordCodec::encodeRecord(record));

    if (check == u"schema7") {
        QCOMPARE(record.schema, qint64(7));
        // A higher schema number survives the rewrite; it is not lowered to 2.
        QCOMPARE(written["schema"].toInteger(), 7);
    } else if (check == u"tagsA") {
        QCOMPARE(record.tags, QStringList{"a"});
    } else if (check == u"tagsAA") {
        QCOMPARE(record.tags, (QStringList{"a", "a"}));
    } else if (check == u"noDetails") {
        QVERIFY(record.details.isEmpty());
    } else if (check == u"teamOnly") {
        Details expected;
        expected.team = "T";
        QCOMPARE(record.details, expected);
        // The null company is gone when written, not carried over as null.
        QCOMPARE(written["details"].toObject(), (QJsonObject{{"team", "T"}}));
    } else if (check == u"briefingDefaults") {
        QVERIFY(record.briefingCache);
        QCOMPARE(record.briefingCache->leftDevice, false);
        QCOMPARE(record.briefingCache->providerName, QString());
        // 1704067200 is midnight UTC at the start of 2024, the reference for the dates in these
        // tests.
        QCOMPARE(record.briefingCache->generatedAt, at(1704067200));
    } else if (check == u"userSource") {
        QCOMPARE(record.interactions.first().source, Interaction::Source::user());
        QCOMPARE(written["interactions"].toArray().at(0).toObject()["source"].toObject(),
                 (QJsonObject{{"kind", "user"}}));
    } else if (check == u"unsorted") {
        QCOMPARE(record.interactions.at(0).text, QStringLiteral("old"));
        QCOMPARE(record.interactions.at(1).text, QStringLiteral("new"));
    } else if (check == u"offset") {
        // 02:00 at an offset of +02:00 is 00:00 UTC. The offset is applied when reading, so the
        // date is written back in Z form.
        QCOMPARE(record.updatedAt, at(1704067200));
        QCOMPARE(written["updatedAt"].toString(), QStringLiteral("2024-01-01T00:00:00Z"));
    } else if (check == u"birthdayNoYear") {
        QCOMPARE(record.birthday, std::optional(DateComponents{std::nullopt, 2, 29}));
        QCOMPARE(written["birthday"].toObject(), (QJsonObject{{"month", 2}, {"day", 29}}));
    } else {
        QFAIL("unknown check");
    }
}

// The path column follows one pattern. A value of the wrong type or form is reported at its own
// key, such as birthday.year, while a missing required key is reported at the object that lacks
// it, such as interactions[1].
void tst_RecordCodec::malformedRecordsFail_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path"); // where the failure is reported

    // The head fragments hold valid members without a trailing comma, so the text added to them
    // has to begin with one.
    const QByteArray entryHead =
        R"("id": "aaaaaaaa-0000-0000-0000-000000000001", "date": "2024-01-01T00:00:00Z")";
    // Puts a valid interaction in front, so the one under test has index 1. This shows that the
    // path carries the real position and not a fixed 0.
    auto interaction = [&](const QByteArray &rest) {
        return QByteArray(R"({"interactions": [{"id": "aaaaaaaa-0000-0000-0000-000000000009",
            "date": "2024-01-01T00:00:00Z", "kind": "met", "text": "", "source": {"kind": "user"}}, {)") +
               rest + "}]}";
    };
    auto link = [](const QByteArray &rest) { return QByteArray(R"({"links": [{)") + rest + "}]}"; };
    auto change = [](const QByteArray &rest) { return QByteArray(R"({"changes": [{)") + rest + "}]}"; };
    auto briefing = [](const QByteArray &rest) { return QByteArray(R"({"briefingCache": {)") + rest + "}}"; };
    const QByteArray userSource = R"("source": {"kind": "user"})";
    const QByteArray briefingHead = R"("contentHash": "h", "summary": "s", "opener": "o")";

    // Failures of the document as a whole have an empty path, since there is no key to name.
    QTest::newRow("not an object") << QByteArray("[]") << "";
    QTest::newRow("not JSON") << QByteArray("{schema: 2}") << "";
    QTest::newRow("schema as text") << QByteArray(R"({"schema": "2"})") << "schema";
    // Fractions are refused, not cut to 2.
    QTest::newRow("schema 2.7") << QByteArray(R"({"schema": 2.7})") << "schema";
    QTest::newRow("schema true") << QByteArray(R"({"schema": true})") << "schema";
    // 1e300 is a whole number but far outside 64 bits. The row after it, 2^64-1, fits an unsigned
    // 64-bit integer but not the signed one that schema uses.
    QTest::newRow("schema 1e300") << QByteArray(R"({"schema": 1e300})") << "schema";
    QTest::newRow("schema 2^64-1") << QByteArray(R"({"schema": 18446744073709551615})") << "schema";
    QTest::newRow("tags as text") << QByteArray(R"({"tags": "work"})") << "tags";
    // The bad element is the second, and the path counts from 0, hence tags[1].
    QTest::newRow("tag as number") << QByteArray(R"({"tags": ["a", 1]})") << "tags[1]";
    QTest::newRow("details as text") << QByteArray(R"({"details": "x"})") << "details";
    QTest::newRow("details company 5") << QByteArray(R"({"details": {"company": 5}})") << "details.company";
    QTest::newRow("birthday as number") << QByteArray(R"({"birthday": 5})") << "birthday";
    QTest::newRow("birthday year as text")
        << QByteArray(R"({"birthday": {"year": "1990"}})") << "birthday.year";
    QTest::newRow("birthday month 2.5") << QByteArray(R"({"birthday": {"month": 2.5}})") << "birthday.month";
    QTest::newRow("message handle number") << QByteArray(R"({"messageHandle": 5})") << "messageHandle";
    QTest::newRow("Find My link Boolean") << QByteArray(R"({"findMyURL": true})") << "findMyURL";
    QTest::newRow("template list") << QByteArray(R"({"gmailTemplate": []})") << "gmailTemplate";
    QTest::newRow("about number") << QByteArray(R"({"about": 1})") << "about";
    // 1 is not taken as true, nor is the text "true"; a Boolean has to be a JSON Boolean.
    QTest::newRow("opt-out 1") << QByteArray(R"({"aiCloudOptOut": 1})") << "aiCloudOptOut";
    QTest::newRow("opt-out text") << QByteArray(R"({"aiCloudOptOut": "true"})") << "aiCloudOptOut";
    // Dates are read from text only, so a plain number of seconds is refused.
    QTest::newRow("updatedAt number") << QByteArray(R"({"updatedAt": 1700000000})") << "updatedAt";
    QTest::newRow("updatedAt not a date") << QByteArray(R"({"updatedAt": "yesterday"})") << "updatedAt";

    QTest::newRow("interactions object") << QByteArray(R"({"interactions": {}})") << "interactions";
    QTest::newRow("interaction unknown kind")
        << interaction(entryHead + R"(, "kind": "meeting", "text": "", )" + userSource)
        << "interactions[1].kind";
    // Kinds are compared with case: "Met" is as unknown as "meeting".
    QTest::newRow("interaction kind in capitals")
        << interaction(entryHead + R"(, "kind": "Met", "text": "", )" + userSource) << "interactions[1].kind";
    QTest::newRow("interaction without text")
        << interaction(entryHead + R"(, "kind": "met", )" + userSource) << "interactions[1]";
    QTest::newRow("interaction without source")
        << interaction(entryHead + R"(, "kind": "met", "text": "")") << "interactions[1]";
    // Unlike at the top level of a record, null does not stand for a default here, and the path
    // names the member because the key is present.
    QTest::newRow("interaction null text")
        << interaction(entryHead + R"(, "kind": "met", "text": null, )" + userSource)
        << "interactions[1].text";
    QTest::newRow("interaction bad id")
        << interaction(R"("id": "nope", "date": "2024-01-01T00:00:00Z", "kind": "met", "text": "", )" +
                       userSource)
        << "interactions[1].id";
    QTest::newRow("interaction date as number")
        << interaction(
               R"("id": "aaaaaaaa-0000-0000-0000-000000000001", "date": 5, "kind": "met", "text": "", )" +
               userSource)
        << "interactions[1].date";
    QTest::newRow("interaction aliases as text")
        << interaction(entryHead + R"(, "kind": "met", "text": "", "calendarEventAliases": "a", )" +
                       userSource)
        << "interactions[1].calendarEventAliases";
    QTest::newRow("interaction hash as number")
        << interaction(entryHead + R"(, "kind": "met", "text": "", "calendarEventHash": 1, )" + userSource)
        << "interactions[1].calendarEventHash";
    // An ai source needs its model. As that key is missing, the path ends at the source object,
    // whereas an unknown kind further down is reported at source.kind.
    QTest::newRow("ai source without model")
        << interaction(entryHead + R"(, "kind": "met", "text": "", "source": {"kind": "ai"})")
        << "interactions[1].source";
    QTest::newRow("source without kind")
        << interaction(entryHead + R"(, "kind": "met", "text": "", "source": {"model": "m"})")
        << "interactions[1].source";
    QTest::newRow("source as text") << interaction(entryHead +
                                                   R"(, "kind": "met", "text": "", "source": "user")")
                                    << "interactions[1].source";
    QTest::newRow("unknown source kind")
        << interaction(entryHead + R"(, "kind": "met", "text": "", "source": {"kind": "robot"})")
        << "interactions[1].source.kind";

    // A valid id shared by the link rows, so that the kind, the title or the url is what makes
    // them fail.
    const QByteArray linkId = R"("id": "11111111-1111-1111-1111-111111111111")";
    QTest::newRow("link unknown kind")
        << link(linkId + R"(, "kind": "facebook", "title": "", "url": "")") << "links[0].kind";
    QTest::newRow("link without title") << link(linkId + R"(, "kind": "x", "url": "")") << "links[0]";
    QTest::newRow("link url number") << link(linkId + R"(, "kind": "x", "title": "", "url": 1)")
                                     << "links[0].url";

    const QByteArray changeHead =
        R"("id": "bbbbbbbb-0000-0000-0000-000000000001", "date": "2024-01-01T00:00:00Z")";
    QTest::newRow("change without id")
        << change(R"("date": "2024-01-01T00:00:00Z", "field": "f", )" + userSource) << "changes[0]";
    QTest::newRow("change without date")
        << change(R"("id": "bbbbbbbb-0000-0000-0000-000000000001", "field": "f", )" + userSource)
        << "changes[0]";
    QTest::newRow("change without field") << change(changeHead + ", " + userSource) << "changes[0]";
    QTest::newRow("change without source") << change(changeHead + R"(, "field": "f")") << "changes[0]";
    QTest::newRow("change old as number")
        << change(changeHead + R"(, "field": "f", "old": 5, )" + userSource) << "changes[0].old";
    // "AI" in capitals is not the same as "ai", and the path leads through the change to its
    // source.
    QTest::newRow("change unknown source")
        << change(changeHead + R"(, "field": "f", "source": {"kind": "AI"})") << "changes[0].source.kind";

    // The optional briefing keys leftDevice and providerName may be absent, but model and
    // generatedAt may not.
    QTest::newRow("briefing without model")
        << briefing(briefingHead + R"(, "generatedAt": "2024-01-01T00:00:00Z")") << "briefingCache";
    QTest::newRow("briefing without generatedAt")
        << briefing(briefingHead + R"(, "model": "m")") << "briefingCache";
    // leftDevice may be left out, yet if it is there it has to be a Boolean.
    QTest::newRow("briefing leftDevice text")
        << briefing(briefingHead +
                    R"(, "generatedAt": "2024-01-01T00:00:00Z", "model": "m", "leftDevice": "no")")
        << "briefingCache.leftDevice";
    QTest::newRow("briefing bad date")
        << briefing(briefingHead + R"(, "generatedAt": "soon", "model": "m")") << "briefingCache.generatedAt";
    QTest::newRow("briefing as list") << QByteArray(R"({"briefingCache": []})") << "briefingCache";
}

void tst_RecordCodec::malformedRecordsFail()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    try {
        RecordCodec::decodeRecord(json);
        QFAIL("the record must not read");
    } catch (const DecodeError &error) {
        // A deeper place is accepted as well: for "birthday" the path may also be birthday.year.
        // The dot is part of the comparison, so "tags" does not match tags[1].
        QVERIFY2(error.path() == path || error.path().startsWith(path + u'.'), qPrintable(error.message()));
        QVERIFY(!error.description().isEmpty());
    }
}

// The offending word must appear in the description exactly as given, capitals included.
void tst_RecordCodec::unknownSourceKindDescription_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("capitals") << "AI";
    // With an empty kind the description simply ends after the colon and space.
    QTest::newRow("empty") << "";
    QTest::newRow("other word") << "system";
}

void tst_RecordCodec::unknownSourceKindDescription()
{
    QFETCH(QString, kind);
    // The rest of the change is valid, model included, so the kind is the one thing that can fail.
    const QByteArray json = QStringLiteral(R"({"changes": [{"id": "bbbbbbbb-0000-0000-0000-000000000001",
        "date": "2024-01-01T00:00:00Z", "field": "f", "source": {"kind": "%1", "model": "m"}}]})")
                                .arg(kind)
                                .toUtf8();
    try {
        RecordCodec::decodeRecord(json);
        QFAIL("an unknown source kind must fail");
    } catch (const DecodeError &error) {
        QCOMPARE(error.description(), QStringLiteral("Unknown Interaction.Source kind: ") + kind);
        QCOMPARE(error.path(), QStringLiteral("changes[0].source.kind"));
    }
}

// Fractions are cut off, not rounded: 00:00:00.999 reads as 00:00:00. All four places that hold a
// date are covered.
void tst_RecordCodec::fractionalSecondsReadAsWholeSeconds()
{
    const PalloRecord record = RecordCodec::decodeRecord(R"({
        "updatedAt": "2024-01-01T00:00:00.999Z",
        "interactions": [{"id": "aaaaaaaa-0000-0000-0000-000000000001", "date": "2024-01-01T00:00:05.5Z",
                          "kind": "met", "text": "", "source": {"kind": "user"}}],
        "changes": [{"id": "bbbbbbbb-0000-0000-0000-000000000001", "date": "2024-01-01T00:00:07.25Z",
                     "field": "f", "source": {"kind": "user"}}],
        "briefingCache": {"contentHash": "h", "summary": "s", "opener": "o",
                          "generatedAt": "2024-01-01T00:00:09.001Z", "model": "m"}})");
    QCOMPARE(record.updatedAt, at(1704067200));
    // 5.5 seconds past midnight gives 1704067205; rounding up would give 1704067206.
    QCOMPARE(record.interactions.first().date, at(1704067205));
    QCOMPARE(record.changes.first().date, at(1704067207));
    QCOMPARE(record.briefingCache->generatedAt, at(1704067209));
    // What was read is what a second write-and-read gives: nothing is lost at the next restart.
    QCOMPARE(RecordCodec::decodeRecord(RecordCodec::encodeRecord(record)), record);

    // A date set directly with a fraction is written as whole seconds.
    PalloRecord direct(at(0));
    // Bypasses the decoder, so the 750 milliseconds reach the encoder and have to be dropped
    // there.
    direct.updatedAt = QDateTime::fromMSecsSinceEpoch(1704067200750, Qt::UTC);
    QCOMPARE(objectOf(RecordCodec::encodeRecord(direct))["updatedAt"].toString(),
             QStringLiteral("2024-01-01T00:00:00Z"));
}

// A map is one JSON object with the contact keys as its member names.
void tst_RecordCodec::recordMaps()
{
    RecordCodec::RecordMap records;
    records.insert(QStringLiteral("book:1"), fullRecord());
    records.insert(QStringLiteral("book:2"), PalloRecord(at(5)));
    const QByteArray bytes = RecordCodec::encodeRecords(records);
    QCOMPARE(RecordCodec::decodeRecords(bytes), records);
    QCOMPARE(sortedKeys(objectOf(bytes)), (QStringList{"book:1", "book:2"}));
    QVERIFY(RecordCodec::decodeRecords("{}").isEmpty());

    // One unreadable record fails the whole map, and the error names its contact.
    try {
        // The first record is fine, as {} reads as defaults, but the second has text for its tags.
        // The path therefore starts with the map key, book:2, followed by the place inside that
        // record.
        RecordCodec::decodeRecords(R"({"book:1": {}, "book:2": {"tags": "work"}})");
        QFAIL("a bad record must fail the map");
    } catch (const DecodeError &error) {
        QCOMPARE(error.path(), QStringLiteral("book:2.tags"));
    }
    QVERIFY_THROWS_EXCEPTION(DecodeError, RecordCodec::decodeRecords("[]"));
    // A member that is not an object is refused as well, so a number cannot pass for an empty
    // record.
    QVERIFY_THROWS_EXCEPTION(DecodeError, RecordCodec::decodeRecords(R"({"a": 5})"));
}

// Unlike a record, a tag has no defaults to fall back on: leaving out isDefault or giving a null
// name is an error.
void tst_RecordCodec::tagJson()
{
    const Tag tag{QStringLiteral("movie lover"), QStringLiteral("Movie Lover"), 7, true};
    const QByteArray bytes = RecordCodec::encodeTag(tag);
    QCOMPARE(objectOf(bytes),
             (QJsonObject{
                 {"id", "movie lover"}, {"name", "Movie Lover"}, {"colorIndex", 7}, {"isDefault", true}}));
    QCOMPARE(RecordCodec::decodeTag(bytes), tag);

    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             RecordCodec::decodeTag(R"({"id": "a", "name": "A", "colorIndex": 1})"));
    // Numbers and Booleans are not converted: the text "1", the fraction 1.5 and a 0 for isDefault
    // must all fail.
    QVERIFY_THROWS_EXCEPTION(
        DecodeError,
        RecordCodec::decodeTag(R"({"id": "a", "name": "A", "colorIndex": "1", "isDefault": false})"));
    QVERIFY_THROWS_EXCEPTION(
        DecodeError,
        RecordCodec::decodeTag(R"({"id": "a", "name": "A", "colorIndex": 1.5, "isDefault": false})"));
    QVERIFY_THROWS_EXCEPTION(
        DecodeError, RecordCodec::decodeTag(R"({"id": "a", "name": "A", "colorIndex": 1, "isDefault": 0})"));
    QVERIFY_THROWS_EXCEPTION(
        DecodeError,
        RecordCodec::decodeTag(R"({"id": "a", "name": null, "colorIndex": 1, "isDefault": false})"));
}

// Both members are required, and both must be text.
void tst_RecordCodec::labeledValueJson()
{
    const LabeledValue value{QStringLiteral("home"), QStringLiteral("ana@example.com")};
    const QByteArray bytes = RecordCodec::encodeLabeledValue(value);
    QCOMPARE(objectOf(bytes), (QJsonObject{{"label", "home"}, {"value", "ana@example.com"}}));
    QCOMPARE(RecordCodec::decodeLabeledValue(bytes), value);
    QVERIFY_THROWS_EXCEPTION(DecodeError, RecordCodec::decodeLabeledValue(R"({"label": "home"})"));
    QVERIFY_THROWS_EXCEPTION(DecodeError, RecordCodec::decodeLabeledValue(R"({"label": 1, "value": "v"})"));
}

// The record tests need no GUI either, so a core application is enough to run them.
QTEST_GUILESS_MAIN(tst_RecordCodec)
#include "tst_RecordCodec.moc"
