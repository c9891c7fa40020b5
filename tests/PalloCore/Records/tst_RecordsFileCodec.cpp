// The records file's fast codec (simdjson reading, streaming writing) against the general JSON
// library's reading and writing of the same envelope: the same bytes written, the same records,
// unreadable records and errors read.
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/LargeBuffers.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/StoreFile.h"

#include "SampleRecords.h"

#include <QRandomGenerator>
#include <QUuid>
#include <QtTest>

#include <limits>

namespace {

// Texts that stress the writer's escaping and the readers' decoding.
QString randomText(QRandomGenerator &random)
{
    static const QStringList pieces{
        QStringLiteral("Anna"), QStringLiteral("Zoë Núñez"), QStringLiteral("\""), QStringLiteral("\\"),
        QStringLiteral("/"), QStringLiteral("\n"), QStringLiteral("\t\r\b\f"), QStringLiteral("\u0001"),
        QStringLiteral("\u001F"), QStringLiteral("\u007F"), QStringLiteral("\u2028"), QStringLiteral("🧗"),
        QStringLiteral("أحمد"), QStringLiteral("王伟"), QString(QChar(0)), QString(QChar(0xD800)),
        QString(QChar(0xDFFF)), QStringLiteral("\uFFFF"), QStringLiteral("\uE000"), QStringLiteral(" ")};
    QString text;
    if (random.bounded(10) == 0)
        text += QChar(0xFEFF); // a leading byte-order mark is text, kept on reading
    const int count = int(random.bounded(5));
    for (int i = 0; i < count; ++i)
        text += pieces.at(int(random.bounded(quint32(pieces.size()))));
    return text;
}

std::optional<QString> maybeText(QRandomGenerator &random)
{
    return random.bounded(2) ? std::optional<QString>(randomText(random)) : std::nullopt;
}

QDateTime randomDate(QRandomGenerator &random)
{
    switch (random.bounded(8)) {
    case 0:
        return QDateTime(); // written as the epoch
    case 1: // before year 1, after year 9999
        return QDateTime(QDate(random.bounded(2) ? -44 : 12026, 3, 15), QTime(12, 0, 1, 999), Qt::UTC);
    default: // up to a few centuries either side of 1970, with milliseconds
        return QDateTime::fromMSecsSinceEpoch(qint64(random.bounded(20'000'000'000'000.0)) - 10'000'000'000'000,
                                              Qt::UTC);
    }
}

QUuid randomUuid(QRandomGenerator &random)
{
    QUuid id;
    id.data1 = random.generate();
    id.data2 = quint16(random.generate());
    id.data3 = quint16(random.generate());
    for (uchar &byte : id.data4)
        byte = uchar(random.generate());
    return id;
}

Interaction::Source randomSource(QRandomGenerator &random)
{
    switch (random.bounded(3)) {
    case 0:
        return Interaction::Source::user();
    case 1:
        return Interaction::Source::auto_();
    default:
        return Interaction::Source::ai(randomText(random));
    }
}

PalloRecord randomRecord(QRandomGenerator &random)
{
    PalloRecord record(randomDate(random));
    record.schema = random.bounded(4) ? PalloRecord::currentSchema : qint64(random.generate64());
    for (int i = int(random.bounded(3)); i > 0; --i)
        record.tags.append(randomText(random));
    for (int i = int(random.bounded(3)); i > 0; --i)
        record.links.append(QuickLink{randomUuid(random), QuickLink::Kind(random.bounded(4)), randomText(random),
                                      randomText(random)});
    Details &details = record.details;
    for (CompactOptional<QString> *field :
         {&details.company, &details.jobTitle, &details.team, &details.workLocation, &details.school, &details.major,
          &details.graduationYear, &details.howWeMet, &details.mutuals, &details.hometown, &details.currentCity,
          &details.email})
        *field = maybeText(random);
    if (random.bounded(2)) {
        const auto component = [&random]() -> std::optional<int> {
            return random.bounded(3) ? std::optional<int>(int(random.generate())) : std::nullopt;
        };
        record.birthday = DateComponents{component(), component(), component()};
    }
    record.messageHandle = maybeText(random);
    record.findMyURL = maybeText(random);
    record.gmailTemplate = maybeText(random);
    record.about = randomText(random);
    for (int i = int(random.bounded(4)); i > 0; --i) {
        Interaction interaction(randomUuid(random), randomDate(random), Interaction::Kind(random.bounded(6)),
                                randomText(random), randomSource(random), maybeText(random));
        if (random.bounded(2))
            interaction.setCalendarEventAliases(QStringList{randomText(random), randomText(random)});
        record.interactions.append(interaction);
    }
    for (int i = int(random.bounded(3)); i > 0; --i)
        record.changes.append(FieldChange(randomUuid(random), randomDate(random), randomText(random),
                                          maybeText(random), maybeText(random), randomSource(random)));
    record.aiCloudOptOut = random.bounded(2);
    if (random.bounded(2))
        record.briefingCache = BriefingCache(randomText(random), randomText(random), randomText(random),
                                             randomDate(random), randomText(random), random.bounded(2),
                                             randomText(random));
    return record;
}

// Ids that sort differently by UTF-16 unit and by UTF-8 byte ("\uFF01" before "😀" in a QMap,
// after it in the file), and plain ones.
QString randomId(QRandomGenerator &random, int n)
{
    static const QStringList prefixes{QStringLiteral("eds:"), QStringLiteral("\uFF01"), QStringLiteral("😀"),
                                      QStringLiteral("a\"b"), QStringLiteral("")};
    return prefixes.at(int(random.bounded(quint32(prefixes.size())))) + QString::number(n);
}

struct Outcome {
    QString error;
    StoreFile::Contents contents;
};

template <typename Decode> Outcome outcome(Decode decode, const QByteArray &bytes)
{
    try {
        return {QString(), decode(bytes)};
    } catch (const DecodeError &error) {
        return {error.message(), {}};
    }
}

// `bytes` with room for the parser's padding past their end, as a load reads a file, the room
// holding bytes that would complete many a cut document: the fast reader parses such bytes where
// they are, and what lies past the end must not count.
QByteArray withPadding(const QByteArray &bytes)
{
    QByteArray padded;
    padded.reserve(bytes.size() + JsonCodec::parsePadding);
    padded.append(bytes);
    padded.append(QByteArray(JsonCodec::parsePadding, '}').replace(0, 12, "\"]}],\"x\":0}}"));
    padded.chop(JsonCodec::parsePadding);
    return padded;
}

// `records` with every stored time inside [from, to] set to `from`: a record without a stored
// time reads as the time it is read, which two readers may see a second apart.
RecordCodec::RecordMap withReadTimesAlike(RecordCodec::RecordMap records, const QDateTime &from,
                                          const QDateTime &to)
{
    for (auto it = records.begin(); it != records.end(); ++it) {
        if ((*it)->updatedAt >= from && (*it)->updatedAt <= to) {
            PalloRecord record = *it.value();
            record.updatedAt = from;
            it.value() = SharedRecord(std::move(record));
        }
    }
    return records;
}

// Both readers give the same verdict on `bytes`, and the fast one on them read with padding.
void compareReaders(const QByteArray &bytes)
{
    const QDateTime readFrom = Text::wholeSeconds(QDateTime::currentDateTimeUtc());
    const Outcome general = outcome(StoreFile::decodeContentsThroughDocument, bytes);
    const QByteArray padded = withPadding(bytes);
    QVERIFY(LargeBuffers::roomAfter(padded) >= JsonCodec::parsePadding);
    for (const QByteArray &read : {bytes, padded}) {
        const Outcome fast = outcome(StoreFile::decodeContents, read);
        QCOMPARE(fast.error, general.error);
        QCOMPARE(fast.contents.schema, general.contents.schema);
        QCOMPARE(fast.contents.lineage, general.contents.lineage);
        QCOMPARE(fast.contents.records.keys(), general.contents.records.keys());
        const QDateTime readTo = QDateTime::currentDateTimeUtc();
        QVERIFY(withReadTimesAlike(fast.contents.records, readFrom, readTo) ==
                withReadTimesAlike(general.contents.records, readFrom, readTo));
        QCOMPARE(fast.contents.unreadable, general.contents.unreadable);
    }
}

// The end of the JSON value that starts at `start`.
qsizetype valueEnd(const QByteArray &text, qsizetype start)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"') {
                inString = false;
                if (depth == 0)
                    return i + 1;
            }
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
        } else if (c == ',' && depth == 0)
            return i;
    }
    return text.size();
}

// Where each member value of the document starts, with its key; strings skipped.
QList<std::pair<qsizetype, QByteArray>> memberValues(const QByteArray &text)
{
    QList<std::pair<qsizetype, QByteArray>> starts;
    bool inString = false;
    qsizetype stringStart = 0;
    QByteArray lastString;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                lastString = text.mid(stringStart, i - stringStart);
            }
        } else if (c == '"') {
            inString = true;
            stringStart = i + 1;
        } else if (c == ':') {
            starts.append({i + 1, lastString});
        }
    }
    return starts;
}

// Both readers agree on `bytes` with the value at `start` (under `key`) replaced; false, with
// the replacement named, when they do not.
bool readersAgreeWithValueReplaced(const QByteArray &bytes, qsizetype start, const QByteArray &key,
                                   const QByteArray &replacement)
{
    QByteArray altered = bytes;
    altered.replace(start, valueEnd(bytes, start) - start, replacement);
    compareReaders(altered);
    if (QTest::currentTestFailed()) {
        qWarning() << "replacing the value of" << key << "with" << replacement;
        return false;
    }
    return true;
}

} // namespace

class tst_RecordsFileCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writersWriteTheSameBytes();
    void readersReadRandomRecordsAlike();
    void readersAgreeOnAlteredValues();
    void readersAgreeOnDatesAndIdentifiers();
    void writersAgreeOnLongTexts();
    void readersAgreeOnWholeDocuments_data();
    void readersAgreeOnWholeDocuments();
    void readersSetAsideOnlyTheRecordAtFault_data();
    void readersSetAsideOnlyTheRecordAtFault();
    void readersKeepLeadingByteOrderMarks_data();
    void readersKeepLeadingByteOrderMarks();
    void writtenFormReadsAsTheGeneralReaders_data();
    void writtenFormReadsAsTheGeneralReaders();
};

void tst_RecordsFileCodec::writersWriteTheSameBytes()
{
    QRandomGenerator random(30);
    RecordCodec::RecordMap records;
    StoreFile::UnreadableRecords unreadable;
    for (int n = 0; n < 300; ++n)
        records.insert(randomId(random, n), randomRecord(random));
    // Unreadable records kept beside them; one under the id of a readable record, which wins.
    unreadable.insert(QStringLiteral("\uFF01-kept"), {R"({"schema":"two","tags":[1.5,2.0,-0]})", QStringLiteral("x")});
    unreadable.insert(QStringLiteral("😀-kept"), {R"({"z":null,"a":{"b":[]}})", QStringLiteral("y")});
    unreadable.insert(records.firstKey(), {R"({"schema":[]})", QStringLiteral("z")});

    QCOMPARE(StoreFile::encode({}, StoreFile::Style::compact),
             StoreFile::encodeThroughDocument({}, StoreFile::Style::compact));
    QCOMPARE(StoreFile::encode({}, StoreFile::Style::compact, unreadable),
             StoreFile::encodeThroughDocument({}, StoreFile::Style::compact, unreadable));
    QCOMPARE(StoreFile::encode(records, StoreFile::Style::compact, unreadable),
             StoreFile::encodeThroughDocument(records, StoreFile::Style::compact, unreadable));
    const RecordCodec::RecordMap sample = sampleRecords(200, 20);
    QCOMPARE(StoreFile::encode(sample, StoreFile::Style::compact),
             StoreFile::encodeThroughDocument(sample, StoreFile::Style::compact));

    // The writes a file descends from, first in the envelope; read back by every reader. The
    // export document carries none.
    const QStringList lineage{QStringLiteral("6f1c2b8e-8f0a-4d4e-9a51-1f0c3e2d7b10"),
                              QStringLiteral("é\"\\")};
    const QByteArray withLineage =
        StoreFile::encode(sample, StoreFile::Style::compact, unreadable, 0, lineage);
    QCOMPARE(withLineage,
             StoreFile::encodeThroughDocument(sample, StoreFile::Style::compact, unreadable, lineage));
    QVERIFY(withLineage.startsWith(R"({"lineage":["6f1c2b8e-8f0a-4d4e-9a51-1f0c3e2d7b10",)"));
    QCOMPARE(StoreFile::decodeContents(withLineage).lineage, lineage);
    QCOMPARE(StoreFile::decodeContentsThroughDocument(withLineage).lineage, lineage);
    QVERIFY(!StoreFile::encode(sample, StoreFile::Style::prettySorted, {}, 0, lineage).contains("lineage"));
}

void tst_RecordsFileCodec::readersReadRandomRecordsAlike()
{
    QRandomGenerator random(31);
    RecordCodec::RecordMap records;
    for (int n = 0; n < 300; ++n)
        records.insert(randomId(random, n), randomRecord(random));
    StoreFile::UnreadableRecords unreadable;
    unreadable.insert(QStringLiteral("broken"), {R"({"links":[{"id":"nope"}]})", QString()});
    const QByteArray bytes = StoreFile::encode(records, StoreFile::Style::compact, unreadable);
    compareReaders(bytes);
    const StoreFile::Contents contents = StoreFile::decodeContents(bytes);
    QVERIFY2(contents.unreadable.size() == 1, qPrintable(contents.unreadable.last().reason));
    QCOMPARE(contents.records.size(), 300);
    QCOMPARE(contents.unreadable.keys(), QStringList{"broken"});
    // What is read writes back to the same bytes.
    QCOMPARE(StoreFile::encode(contents.records, StoreFile::Style::compact, contents.unreadable), bytes);
}

// One member value at a time replaced with a value of another type, an out-of-range number, a bad
// date, UUID or raw value: both readers keep or set aside the same records with the same reasons.
void tst_RecordsFileCodec::readersAgreeOnAlteredValues()
{
    QRandomGenerator random(32);
    RecordCodec::RecordMap records;
    for (int n = 0; n < 12; ++n)
        records.insert(QStringLiteral("id-%1").arg(n), randomRecord(random));
    const QByteArray bytes = StoreFile::encode(records, StoreFile::Style::compact);
    QList<std::pair<qsizetype, QByteArray>> values = memberValues(bytes);
    // A record without a stored time reads as the time it is read, which the two readers may
    // see a second apart.
    values.removeIf([](const auto &value) { return value.second == "updatedAt"; });
    static const QList<QByteArray> replacements{
        "null", "true", "0", "-0", "2", "2.0", "2.5", "1E3", "-1e2", "1e400", "1e-400", "9223372036854775807",
        "9223372036854775808", "18446744073709551615", "99999999999999999999", "2147483648", "-2147483649",
        R"("")", R"("x")", R"("2026-02-30T00:00:00Z")", R"("2026-01-01T24:00:00Z")", R"("2026-01-01t10:00:00z")",
        R"("2026-01-01T10:00:00.5+01:30")", R"("+12026-01-01T00:00:00Z")", R"("0000-01-01T00:00:00Z")",
        R"("ABCDEF01-2345-6789-ABCD-EF0123456789")", R"("abcdef01-2345-6789-abcd-ef012345678")", R"("ai")",
        R"("user")", R"("instagram")", R"("\ud83d\ude00")", R"("\u0000")", "[]", "[1,\"a\"]", "{}",
        R"({"kind":"ai"})", R"({"kind":"ai","model":"m"})", R"({"year":1.0})"};
    for (int round = 0; round < 600; ++round) {
        const auto &[start, key] = values.at(int(random.bounded(quint32(values.size()))));
        const QByteArray replacement = replacements.at(int(random.bounded(quint32(replacements.size()))));
        if (!readersAgreeWithValueReplaced(bytes, start, key, replacement))
            return;
    }
}

// Every date and identifier of a file replaced in turn with texts near the written forms, which
// the fast reader reads from the bytes and the general one from the text.
void tst_RecordsFileCodec::readersAgreeOnDatesAndIdentifiers()
{
    QRandomGenerator random(33);
    RecordCodec::RecordMap records;
    for (int n = 0; n < 3; ++n)
        records.insert(QStringLiteral("id-%1").arg(n), randomRecord(random));
    const QByteArray bytes = StoreFile::encode(records, StoreFile::Style::compact);
    static const QList<QByteArray> replacements{
        R"("2026-02-28T23:59:59Z")", R"("2024-02-29T00:00:00z")", R"("2023-02-29T00:00:00Z")",
        R"("2026-01-01T10:00:60Z")", R"("2026-13-01T10:00:00Z")", R"("2026-0a-01T10:00:00Z")",
        R"("2026-01-01 10:00:00Z")", R"("2026-01-01T10:00:00+")", R"("+026-01-01T10:00:00Z")",
        R"("2026-01-01T10:00:00.123Z")", R"("2026-01-01T10:00:00-00:30")", R"("0001-01-01T00:00:00Z")",
        R"("abcdef01-2345-6789-abcd-ef0123456789")", R"("ABCDEF01-2345-6789-ABCD-EF0123456789")",
        R"("GBCDEF01-2345-6789-ABCD-EF0123456789")", R"("ABCDEF0123456-789-ABCD-EF0123456789")",
        R"("ABCDEF01-2345-6789-ABCD-EF012345678g")", R"("{ABCDEF01-2345-6789-ABCD-EF0123456789}")",
        R"("ABCDEF01-2345-6789-ABCD-EF01234567\u00389")", R"("00000000-0000-0000-0000-000000000000")"};
    for (const auto &[start, key] : memberValues(bytes)) {
        if (key != "id" && key != "date" && key != "generatedAt")
            continue;
        for (const QByteArray &replacement : replacements) {
            if (!readersAgreeWithValueReplaced(bytes, start, key, replacement))
                return;
        }
    }
}

// Texts far longer than the room the writer sets aside per record, plain and in need of escapes.
void tst_RecordsFileCodec::writersAgreeOnLongTexts()
{
    RecordCodec::RecordMap records;
    PalloRecord plain(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    plain.about = QString(100'000, u'a');
    records.insert(QStringLiteral("plain"), plain);
    PalloRecord escaped = plain;
    escaped.about = QStringLiteral("\"\\\n\u0001é王🧗").repeated(20'000) + QChar(0xD800);
    records.insert(QStringLiteral("escaped"), escaped);
    const QByteArray bytes = StoreFile::encode(records, StoreFile::Style::compact);
    QCOMPARE(bytes, StoreFile::encodeThroughDocument(records, StoreFile::Style::compact));
    QCOMPARE(StoreFile::decode(bytes).value(QStringLiteral("plain")), plain);
}

void tst_RecordsFileCodec::readersAgreeOnWholeDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const auto nested = [](int depth) {
        return R"({"records":{"a":{"deep":)" + QByteArray(depth - 3, '[') + QByteArray(depth - 3, ']') +
               R"(}},"schema":2})";
    };
    QTest::newRow("empty records") << QByteArray(R"({"records":{},"schema":2})");
    QTest::newRow("lineage") << QByteArray(R"({"lineage":["b","a"],"records":{},"schema":2})");
    QTest::newRow("lineage last") << QByteArray(R"({"records":{},"schema":2,"lineage":["b","a"]})");
    QTest::newRow("lineage not an array") << QByteArray(R"({"lineage":"b","records":{},"schema":2})");
    QTest::newRow("lineage holding a number") << QByteArray(R"({"lineage":["b",1],"records":{},"schema":2})");
    QTest::newRow("lineage beside a record not JSON")
        << QByteArray(R"({"lineage":["b"],"records":{"a":{"about":"\ud800"},"c":{}},"schema":2})");
    QTest::newRow("spaces and unknown members") << QByteArray(" {\"x\" : [1, {}], \"records\" : { } , \"schema\" : 3 }\n");
    QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBF{\"records\":{},\"schema\":2}");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{\"records\":{},");
    QTest::newRow("trailing bytes") << QByteArray(R"({"records":{},"schema":2} x)");
    QTest::newRow("two documents") << QByteArray(R"({"records":{},"schema":2}{})");
    QTest::newRow("top level array") << QByteArray("[]");
    QTest::newRow("no schema") << QByteArray(R"({"records":{}})");
    QTest::newRow("schema 2.0") << QByteArray(R"({"records":{},"schema":2.0})");
    QTest::newRow("schema text") << QByteArray(R"({"records":{},"schema":"2"})");
    QTest::newRow("schema too large") << QByteArray(R"({"records":{},"schema":18446744073709551615})");
    QTest::newRow("schema beyond 64 bits") << QByteArray(R"({"records":{},"schema":99999999999999999999})");
    QTest::newRow("number beyond a double") << QByteArray(R"({"records":{},"schema":1e400})");
    QTest::newRow("records null") << QByteArray(R"({"records":null,"schema":2})");
    QTest::newRow("records an array") << QByteArray(R"({"records":[],"schema":2})");
    QTest::newRow("record not an object") << QByteArray(R"({"records":{"a":1,"b":{}},"schema":2})");
    QTest::newRow("key twice in a record") << QByteArray(R"({"records":{"a":{"about":"x","about":"y"}},"schema":2})");
    QTest::newRow("id twice") << QByteArray(R"({"records":{"a":{},"a":{}},"schema":2})");
    QTest::newRow("key twice in the envelope") << QByteArray(R"({"records":{},"schema":2,"schema":2})");
    QTest::newRow("key twice in a large object")
        << QByteArray(R"({"records":{"a":{"x":{"1":0,"2":0,"3":0,"4":0,"5":0,"6":0,"7":0,"8":0,"9":0,)"
                      R"("10":0,"11":0,"12":0,"13":0,"14":0,"15":0,"16":0,"17":0,"3":0}}},"schema":2})");
    QTest::newRow("nested as deep as allowed") << nested(64);
    QTest::newRow("nested one deeper") << nested(65);
    QTest::newRow("nested far deeper") << nested(2000);
    QTest::newRow("control character unescaped") << QByteArray("{\"records\":{\"a\":{\"about\":\"a\x01\"}},\"schema\":2}");
    QTest::newRow("lone surrogate escaped") << QByteArray(R"({"records":{"a":{"about":"\ud800"}},"schema":2})");
    QTest::newRow("reversed surrogates escaped")
        << QByteArray(R"({"records":{"a":{"about":"\udc00\ud800"}},"schema":2})");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"records\":{\"a\":{\"about\":\"\xC3\x28\"}},\"schema\":2}");
    QTest::newRow("overlong UTF-8") << QByteArray("{\"records\":{\"a\":{\"about\":\"\xC0\xAF\"}},\"schema\":2}");
    QTest::newRow("id with a byte-order mark") << QByteArray("{\"records\":{\"\xEF\xBB\xBFid\":{}},\"schema\":2}");
    QTest::newRow("escaped id") << QByteArray(R"({"records":{"\u00e9\"":{"about":"\u00e9"}},"schema":2})");
    QTest::newRow("unreadable record beside readable ones")
        << QByteArray(R"({"records":{"a":{"tags":[1e2]},"b":{"about":"b"}},"schema":2})");
    QTest::newRow("number beyond a double in a record")
        << QByteArray(R"({"records":{"a":{"x":[1e400]},"b":{"about":"b"}},"schema":2})");
    QTest::newRow("number beyond a double as a record")
        << QByteArray(R"({"records":{"a":-1e400,"b":{}},"schema":2})");
    QTest::newRow("two records not JSON") << QByteArray("{\"records\":{\"a\":{\"about\":\"\xFF\"},\"b\":{},"
                                                        "\"c\":{\"x\":1,\"x\":2}},\"schema\":2}");
    QTest::newRow("bad record in a file with a byte-order mark")
        << QByteArray("\xEF\xBB\xBF {\"records\":{\"a\":{\"about\":\"\\udfff\"},\"b\":{}},\"schema\":2}");
    QTest::newRow("bad record and a bad envelope member")
        << QByteArray(R"({"x":1e999,"records":{"a":{"about":"\ud800"},"b":{}},"schema":2})");
    QTest::newRow("bad record and an id given twice")
        << QByteArray(R"({"records":{"a":{"about":"\ud800"},"b":{},"b":{}},"schema":2})");
    QTest::newRow("bad record and cut off") << QByteArray(R"({"records":{"a":{"about":"\ud800"},"b":{})");
    QTest::newRow("bad record and brackets crossed")
        << QByteArray(R"({"records":{"a":{"about":"\ud800"},"b":[}]},"schema":2})");
    QTest::newRow("bad record and no schema") << QByteArray(R"({"records":{"a":{"about":"\ud800"}}})");
    QTest::newRow("bad id") << QByteArray(R"({"records":{"\ud800":{},"b":{}},"schema":2})");
    QTest::newRow("date beyond the date type")
        << QByteArray(R"({"records":{"a":{"updatedAt":"+300000000-01-01T00:00:00Z"},"b":{}},"schema":2})");
    QTest::newRow("date before the date type") << QByteArray(
        R"({"records":{"a":{"interactions":[{"id":"6F1C3E0A-2B4D-4C6E-8F10-1A2B3C4D5E6F",)"
        R"("date":"-300000000-01-01T00:00:00Z","kind":"call","text":"","source":{"kind":"user"}}]}},)"
        R"("schema":2})");
    for (int marks = 1; marks <= 3; ++marks) {
        QByteArray bom;
        for (int i = 0; i < marks; ++i)
            bom += "\xEF\xBB\xBF";
        QTest::addRow("%d byte-order marks in an id and a text", marks)
            << "{\"records\":{\"" + bom + "id\":{\"about\":\"" + bom + "x\",\"tags\":[\"" + bom +
                   "\"]}},\"schema\":2}";
    }
}

// Where the file's structure is whole, a record that is not JSON the readers take, or holds a date
// the date type cannot, is set aside alone (verbatim when it is not JSON); the others read.
void tst_RecordsFileCodec::readersSetAsideOnlyTheRecordAtFault_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("verbatim");
    QTest::newRow("number beyond a double") << QByteArray(R"({"about":"b","x":1e400})") << true;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"about\":\"\xC3\x28\"}") << true;
    QTest::newRow("lone surrogate") << QByteArray(R"({"about":"\ud800"})") << true;
    QTest::newRow("nested one deeper than allowed")
        << QByteArray(R"({"x":)") + QByteArray(62, '[') + QByteArray(62, ']') + "}" << true;
    QTest::newRow("key given twice") << QByteArray(R"({"about":"b", "about":"c"})") << true;
    QTest::newRow("date beyond the date type")
        << QByteArray(R"({"about":"b","updatedAt":"+300000000-01-01T00:00:00Z"})") << false;
}

void tst_RecordsFileCodec::readersSetAsideOnlyTheRecordAtFault()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, verbatim);
    const QByteArray bytes =
        R"({"records":{"a":{"about":"a"},"b":)" + record + R"(,"c":{"about":"c"}},"schema":2})";
    compareReaders(bytes);
    const StoreFile::Contents contents = StoreFile::decodeContents(bytes);
    QCOMPARE(contents.records.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    QCOMPARE(contents.unreadable.keys(), QStringList{QStringLiteral("b")});
    const StoreFile::UnreadableRecord unreadable = contents.unreadable.value(QStringLiteral("b"));
    QVERIFY2(unreadable.reason.startsWith(QLatin1String("records.b")), qPrintable(unreadable.reason));
    QCOMPARE(unreadable.verbatim, verbatim);
    if (verbatim)
        QCOMPARE(unreadable.json, record);
    // Written back as it stood, by either writer; read again, it is set aside again.
    const QByteArray written =
        StoreFile::encode(contents.records, StoreFile::Style::compact, contents.unreadable);
    QCOMPARE(written, StoreFile::encodeThroughDocument(contents.records, StoreFile::Style::compact,
                                                       contents.unreadable));
    const StoreFile::Contents reread = StoreFile::decodeContents(written);
    QCOMPARE(reread.unreadable, contents.unreadable);
    QVERIFY(reread.records == contents.records);
}

void tst_RecordsFileCodec::readersKeepLeadingByteOrderMarks_data()
{
    QTest::addColumn<int>("marks");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

// Texts and ids that begin with byte-order marks read back with every one of them.
void tst_RecordsFileCodec::readersKeepLeadingByteOrderMarks()
{
    QFETCH(int, marks);
    const QString bom(marks, QChar(0xFEFF));
    PalloRecord record(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    record.about = bom + QStringLiteral("about");
    record.tags = {bom, bom + QStringLiteral("circle")};
    record.details.company = bom + bom;
    const RecordCodec::RecordMap records{{bom + QStringLiteral("id"), record}};
    const QByteArray bytes = StoreFile::encode(records, StoreFile::Style::compact);
    QVERIFY(bytes.contains(bom.toUtf8() + "id"));
    compareReaders(bytes);
    QVERIFY(StoreFile::decodeContents(bytes).records == records);
    QVERIFY(StoreFile::decodeContentsThroughDocument(bytes).records == records);
    QVERIFY(StoreFile::decode(StoreFile::encode(records, StoreFile::Style::prettySorted)) == records);
}

void tst_RecordsFileCodec::readersAgreeOnWholeDocuments()
{
    QFETCH(QByteArray, bytes);
    compareReaders(bytes);
}

namespace {

// A record with every field in use, texts the writer escapes or passes through.
PalloRecord fullRecord()
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    PalloRecord record(at);
    record.schema = -123456789012345678;
    record.tags = {QStringLiteral("work"), QString(), QString(QChar(0xFEFF)) + QStringLiteral("circle")};
    record.links = {QuickLink{QUuid::createUuid(), QuickLink::Kind::linkedin, QStringLiteral("Lin\"ked\"In"),
                              QStringLiteral("https://example.org/a?b=c&d=%22")},
                    QuickLink{QUuid::createUuid(), QuickLink::Kind::custom, QString(), QString()}};
    Details &details = record.details;
    int n = 0;
    for (CompactOptional<QString> *field :
         {&details.company, &details.jobTitle, &details.team, &details.workLocation, &details.school,
          &details.major, &details.graduationYear, &details.howWeMet, &details.mutuals, &details.hometown,
          &details.currentCity, &details.email})
        *field = QStringLiteral("Zürich \\u%1 王伟 🧗").arg(n++);
    record.details.team = QString(); // present and empty
    record.birthday = DateComponents{std::numeric_limits<int>::min(), std::nullopt, 0};
    record.messageHandle = QStringLiteral("\t\n\r\b\f\u0001\u001F\u007F\u2028/\"");
    record.gmailTemplate = QString(QChar(0)) + QStringLiteral("after a zero");
    record.about = QString(2, QChar(0xFEFF)) + QStringLiteral("about أحمد");
    record.insertInteraction(Interaction(
        QUuid::createUuid(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), Interaction::Kind::met,
        QStringLiteral("year one"), Interaction::Source::ai(QStringLiteral("claude")), QStringLiteral("hash"),
        QStringList{QStringLiteral("a"), QString()}));
    record.insertInteraction(Interaction(QUuid(), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
                                         Interaction::Kind::other, QString(), Interaction::Source::auto_(),
                                         std::nullopt, QStringList()));
    record.insertInteraction(Interaction(QUuid::createUuid(), QDateTime(), Interaction::Kind::email,
                                         QStringLiteral("no date: the epoch"), Interaction::Source::user()));
    record.recordChange(QStringLiteral("company"), std::nullopt, QStringLiteral("Acme"),
                        Interaction::Source::user(), at);
    record.recordChange(QStringLiteral("about"), QStringLiteral("old"), std::nullopt,
                        Interaction::Source::ai(QStringLiteral("m")), at.addDays(-40000));
    record.aiCloudOptOut = true;
    record.briefingCache = BriefingCache(QStringLiteral("h"), QStringLiteral("s\"s"), QString(), at,
                                         QStringLiteral("model"), true, QStringLiteral("provider"));
    return record;
}

// The bytes with the first `from` replaced by `to` (which must be there).
QByteArray replaced(const QByteArray &bytes, const QByteArray &from, const QByteArray &to)
{
    const qsizetype at = bytes.indexOf(from);
    Q_ASSERT(at >= 0);
    return QByteArray(bytes).replace(at, from.size(), to);
}

} // namespace

// The one-pass reader of the writer's own form gives what the general readers give; any other
// form it leaves to them, and the file still reads as before.
void tst_RecordsFileCodec::writtenFormReadsAsTheGeneralReaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("taken"); // by the one-pass reader

    RecordCodec::RecordMap varied{
        {QStringLiteral("\uFF01 sorts after 😀 in the file"), fullRecord()},
        {QString(QChar(0xFEFF)) + QStringLiteral("id"), PalloRecord(QDateTime())},
        {QString(), PalloRecord(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC))},
        {QStringLiteral("😀"), fullRecord()},
        {QStringLiteral("a\"b\\c"), PalloRecord::empty()}};
    const QByteArray full = StoreFile::encode(varied, StoreFile::Style::compact);
    const QByteArray one =
        StoreFile::encode({{QStringLiteral("a"), fullRecord()}}, StoreFile::Style::compact);

    QTest::newRow("no records") << StoreFile::encode({}, StoreFile::Style::compact) << true;
    const QStringList lineage{QStringLiteral("6f1c2b8e-8f0a-4d4e-9a51-1f0c3e2d7b10"), QStringLiteral("a")};
    QTest::newRow("lineage") << StoreFile::encode(varied, StoreFile::Style::compact, {}, 0, lineage) << true;
    QTest::newRow("lineage of no records")
        << StoreFile::encode({}, StoreFile::Style::compact, {}, 0, lineage) << true;
    QTest::newRow("lineage empty") << replaced(one, R"({"records")", R"({"lineage":[],"records")") << true;
    QTest::newRow("lineage escaped") << replaced(one, R"({"records")", R"({"lineage":["\u00e9\/"],"records")")
                                     << true;
    QTest::newRow("lineage holding a number")
        << replaced(one, R"({"records")", R"({"lineage":[1],"records")") << false;
    QTest::newRow("lineage not an array")
        << replaced(one, R"({"records")", R"({"lineage":"a","records")") << false;
    QTest::newRow("sample records") << StoreFile::encode(sampleRecords(40, 20), StoreFile::Style::compact)
                                    << true;
    QTest::newRow("every field, odd texts and ids") << full << true;
    QTest::newRow("schema beyond this version") << replaced(one, R"("schema":2})", R"("schema":77})") << true;
    QTest::newRow("escaped id and texts")
        << replaced(replaced(one, R"({"a":)", R"({"\u0061":)"), "year one", R"(\ud83d\ude00 \u00e9\/)")
        << true;
    QTest::newRow("date in another form")
        << replaced(one, "\"2026-03-04T05:06:07Z\"", "\"2026-03-04T05:06:07.999+01:30\"") << true;
    QTest::newRow("identifier in lower case")
        << replaced(one, "\"id\":\"00000000-0000-0000-0000-000000000000\"",
                    "\"id\":\"00000000-0000-0000-0000-00000000abcd\"")
        << true;

    QTest::newRow("byte-order mark first") << "\xEF\xBB\xBF" + one << false;
    QTest::newRow("spaces") << replaced(one, R"("about":)", R"("about" : )") << false;
    QTest::newRow("line feed at the end") << one + '\n' << false;
    QTest::newRow("keys in another order")
        << replaced(one, R"({"kind":"ai","model":"claude"})", R"({"model":"claude","kind":"ai"})") << false;
    QTest::newRow("key given twice") << replaced(one, R"("aiCloudOptOut":true)",
                                                 R"("aiCloudOptOut":true,"about":"")")
                                     << false;
    QTest::newRow("unknown key") << replaced(one, R"({"about")", R"({"x":1,"about")") << false;
    QTest::newRow("null where a text is")
        << replaced(one, R"("company":)", R"("company":null,"x":)") << false;
    QTest::newRow("integer written 2.0") << replaced(one, R"("schema":2})", R"("schema":2.0})") << false;
    QTest::newRow("integer with a leading zero") << replaced(one, R"("day":0)", R"("day":00)") << false;
    QTest::newRow("integer of 19 digits")
        << replaced(one, R"("schema":2})", R"("schema":1000000000000000000})") << false;
    QTest::newRow("integer of 40 digits")
        << replaced(one, R"("schema":2})", R"("schema":-1234567890123456789012345678901234567890})") << false;
    QTest::newRow("beyond 32 bits") << replaced(one, R"("year":-2147483648)", R"("year":-2147483649)")
                                    << false;
    QTest::newRow("unknown kind") << replaced(one, R"("kind":"met")", R"("kind":"fax")") << false;
    QTest::newRow("unknown source") << replaced(one, R"("source":{"kind":"auto"})",
                                                R"("source":{"kind":"bot"})")
                                    << false;
    QTest::newRow("user source with a model")
        << replaced(one, R"("source":{"kind":"auto"})", R"("source":{"kind":"user","model":"m"})") << false;
    QTest::newRow("date beyond the date type")
        << replaced(one, "\"2026-03-04T05:06:07Z\"", "\"+300000000-01-01T00:00:00Z\"") << false;
    QTest::newRow("identifier not one")
        << replaced(one, "00000000-0000-0000-0000-000000000000", "nope") << false;
    QTest::newRow("lone surrogate escaped") << replaced(one, "year one", R"(\ud800)") << false;
    QTest::newRow("reversed surrogates escaped") << replaced(one, "year one", R"(\udc00\ud800)") << false;
    QTest::newRow("control character unescaped") << replaced(one, "year one", "\x01") << false;
    QTest::newRow("invalid UTF-8") << replaced(one, "year one", "\xC3\x28") << false;
    QTest::newRow("cut off") << one.chopped(1) << false;
    QTest::newRow("ids out of order") << replaced(full, R"({"":)", R"({"zz":)") << false;
    QTest::newRow("id twice") << replaced(full, R"({"":)", R"({"a\"b\\c":)") << false;
    StoreFile::UnreadableRecords kept;
    kept.insert(QStringLiteral("kept"), {R"({"about":"\ud800"})", QStringLiteral("x"), true});
    QTest::newRow("a record kept verbatim")
        << StoreFile::encode({{QStringLiteral("a"), fullRecord()}}, StoreFile::Style::compact, kept) << false;
}

void tst_RecordsFileCodec::writtenFormReadsAsTheGeneralReaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    compareReaders(bytes); // decodeContents, which tries the one-pass reader first
    if (QTest::currentTestFailed())
        return;
    const std::optional<StoreFile::Contents> written = StoreFile::decodeWrittenForm(bytes);
    QCOMPARE(written.has_value(), taken);
    if (!written)
        return;
    const StoreFile::Contents general = StoreFile::decodeContentsThroughDocument(bytes);
    QVERIFY(general.unreadable.isEmpty());
    QCOMPARE(written->schema, general.schema);
    QCOMPARE(written->lineage, general.lineage);
    QCOMPARE(written->records.keys(), general.records.keys());
    for (auto it = general.records.cbegin(); it != general.records.cend(); ++it) {
        const PalloRecord record = written->records.value(it.key());
        QVERIFY2(record == *it, qPrintable(it.key()));
        // The same dates to the last detail, not only the same instants.
        QCOMPARE(record.updatedAt.timeSpec(), (*it)->updatedAt.timeSpec());
        for (qsizetype i = 0; i < (*it)->interactions.size(); ++i)
            QCOMPARE(record.interactions.at(i).date.toMSecsSinceEpoch(),
                     (*it)->interactions.at(i).date.toMSecsSinceEpoch());
    }
}

QTEST_GUILESS_MAIN(tst_RecordsFileCodec)
#include "tst_RecordsFileCodec.moc"
