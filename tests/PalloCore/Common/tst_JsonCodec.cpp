/*
 * Checks a strict JSON layer from bytes to typed values and back. Most tests parse a short
 * document, pass the value to one of the require functions, and compare the result or expect a
 * DecodeError. Readers can be passed to other readers, which is how optional members, lists and
 * nested objects are decoded and how an error gets the path of the value that failed. The last
 * tests cover the limits of the parser and the exact bytes written out.
 */
#include "PalloCore/Common/JsonCodec.h"

#include <QtTest>

#include <algorithm>

using JsonCodec::Json;

namespace {

Json parsed(const char *text) { return JsonCodec::parse(QByteArray(text)); }

// `depth` objects and arrays inside each other: {"a":[{"a":[…]}]}.
QByteArray nested(int depth)
{
    QByteArray open;
    QByteArray close;
    // An object level opens with five bytes and an array level with one, so five per level is
    // enough and the buffer does not grow in the loop.
    open.reserve(depth * 5);
    close.reserve(depth);
    for (int level = 0; level < depth; ++level) {
        open += level % 2 == 0 ? "{\"a\":" : "[";
        close += level % 2 == 0 ? '}' : ']';
    }
    // Closers were collected from the outermost level inwards but must be written innermost first.
    // For depth 2 the loop gives {"a":[ and }], and the reversal turns the latter into ]}, so the
    // result is {"a":[1]}.
    std::reverse(close.begin(), close.end());
    return open + "1" + close;
}

} // namespace

class tst_JsonCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requireInt_data();
    void requireInt();
    void requireInt32Range();
    void scalarTypesAreStrict_data();
    void scalarTypesAreStrict();
    void datesAndUuids_data();
    void datesAndUuids();
    void members();
    void errorPathsNameTheFailingValue();
    void malformedDocumentFails_data();
    void malformedDocumentFails();
    void nestingUpToTheLimitParses();
    void dumpSortsKeys();
    void textRoundTripsAsUtf8();
};

// Rows marked invalid carry 0 only to fill the column; the test does not compare it.
void tst_JsonCodec::requireInt_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");

    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("negative") << QByteArray("-42") << true << qint64(-42);
    QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true
                               << std::numeric_limits<qint64>::max();
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << true
                               << std::numeric_limits<qint64>::min();
    // What counts is the value and not the notation: 2.0 and 1e3 are parsed as floating point but
    // have no fraction, so they are accepted.
    QTest::newRow("integral with fraction") << QByteArray("2.0") << true << qint64(2);
    QTest::newRow("integral exponent") << QByteArray("1e3") << true << qint64(1000);
    QTest::newRow("fraction 2.7") << QByteArray("2.7") << false << qint64(0);
    QTest::newRow("negative fraction") << QByteArray("-0.5") << false << qint64(0);
    // Has no fractional part either, so a check for whole numbers alone would let it through; the
    // range has to be checked too.
    QTest::newRow("1e300") << QByteArray("1e300") << false << qint64(0);
    // The largest qint64, 2^63-1, has no exact double and rounds up to 2^63. A check of the form
    // "value <= max" done in doubles would accept this row, so the upper bound has to exclude
    // 2^63.
    QTest::newRow("2^63 as float") << QByteArray("9223372036854775808.0") << false << qint64(0);
    // Fits an unsigned 64-bit integer but not a signed one. A bare cast would wrap it to the
    // smallest qint64, and the next row to -1, instead of failing.
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("2^64-1") << QByteArray("18446744073709551615") << false << qint64(0);
    QTest::newRow("beyond uint64") << QByteArray("18446744073709551616") << false << qint64(0);
    QTest::newRow("true") << QByteArray("true") << false << qint64(0);
    QTest::newRow("string") << QByteArray("\"2\"") << false << qint64(0);
    QTest::newRow("null") << QByteArray("null") << false << qint64(0);
    QTest::newRow("array") << QByteArray("[2]") << false << qint64(0);
}

void tst_JsonCodec::requireInt()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const Json parsedValue = JsonCodec::parse(json);
    if (valid)
        QCOMPARE(JsonCodec::requireInt(parsedValue), value);
    else
        QVERIFY_THROWS_EXCEPTION(DecodeError, JsonCodec::requireInt(parsedValue));
}

void tst_JsonCodec::requireInt32Range()
{
    QCOMPARE(JsonCodec::requireInt32(parsed("2147483647")), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int: the direct literal would
    // have a wider type than the int it is compared with.
    QCOMPARE(JsonCodec::requireInt32(parsed("-2147483648")), -2147483647 - 1);
    QVERIFY_THROWS_EXCEPTION(DecodeError, JsonCodec::requireInt32(parsed("2147483648")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, JsonCodec::requireInt32(parsed("-2147483649")));
}

void tst_JsonCodec::scalarTypesAreStrict_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("isBool");
    QTest::addColumn<bool>("isString");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<bool>("isStringList");

    QTest::newRow("true") << QByteArray("true") << true << false << false << false;
    QTest::newRow("one") << QByteArray("1") << false << false << true << false;
    QTest::newRow("text") << QByteArray("\"x\"") << false << true << false << false;
    // Text that spells a boolean stays text; nothing is converted between kinds.
    QTest::newRow("text true") << QByteArray("\"true\"") << false << true << false << false;
    QTest::newRow("float") << QByteArray("2.5") << false << false << true << false;
    QTest::newRow("null") << QByteArray("null") << false << false << false << false;
    QTest::newRow("list of texts") << QByteArray("[\"a\",\"b\"]") << false << false << false << true;
    // With no element of the wrong kind, an empty array passes as a list of texts, whereas one
    // number or null among the texts refuses the whole list.
    QTest::newRow("empty list") << QByteArray("[]") << false << false << false << true;
    QTest::newRow("list with a number") << QByteArray("[\"a\",1]") << false << false << false << false;
    QTest::newRow("list with null") << QByteArray("[\"a\",null]") << false << false << false << false;
    QTest::newRow("object") << QByteArray("{}") << false << false << false << false;
}

void tst_JsonCodec::scalarTypesAreStrict()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, isBool);
    QFETCH(bool, isString);
    QFETCH(bool, isNumber);
    QFETCH(bool, isStringList);
    const Json value = JsonCodec::parse(json);

    // Turns a read into a yes or no so that it can be compared with the row's flag. Only
    // DecodeError counts as a refusal; any other exception passes through and is not mistaken for
    // one.
    auto succeeds = [](auto &&read) {
        try {
            read();
            return true;
        } catch (const DecodeError &) {
            return false;
        }
    };
    // Each value goes through all four readers, so a row proves the refusals as well as the one
    // success. The null and object rows expect four refusals.
    QCOMPARE(succeeds([&] { JsonCodec::requireBool(value); }), isBool);
    QCOMPARE(succeeds([&] { JsonCodec::requireString(value); }), isString);
    QCOMPARE(succeeds([&] { JsonCodec::requireDouble(value); }), isNumber);
    QCOMPARE(succeeds([&] { JsonCodec::requireStringList(value); }), isStringList);
}

void tst_JsonCodec::datesAndUuids_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("isDate");
    QTest::addColumn<bool>("isUuid");

    QTest::newRow("iso date") << QByteArray("\"2024-03-05T07:08:09Z\"") << true << false;
    // The half second is accepted when read and dropped when written, so this row ends in the same
    // text as the one above.
    QTest::newRow("iso date with fraction") << QByteArray("\"2024-03-05T07:08:09.5Z\"") << true << false;
    // A number is not taken as seconds since the epoch; only text can be a date.
    QTest::newRow("number of seconds") << QByteArray("1700000000") << false << false;
    // Without a zone the text does not fix a moment in time, so it is refused instead of being
    // read as local time or UTC.
    QTest::newRow("date without zone") << QByteArray("\"2024-03-05T07:08:09\"") << false << false;
    QTest::newRow("uuid") << QByteArray("\"abcdef01-2345-6789-abcd-ef0123456789\"") << false << true;
    // QUuid itself reads the form in braces, so the refusal has to come from a check on the text
    // and not from QUuid's parser.
    QTest::newRow("uuid in braces") << QByteArray("\"{abcdef01-2345-6789-abcd-ef0123456789}\"") << false
                                    << false;
}

void tst_JsonCodec::datesAndUuids()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, isDate);
    QFETCH(bool, isUuid);
    const Json value = JsonCodec::parse(json);
    if (isDate) {
        const QDateTime date = JsonCodec::requireDate(value);
        QVERIFY(date.isValid());
        // Written back as whole seconds in UTC.
        QCOMPARE(JsonCodec::date(date).get<std::string>(), std::string("2024-03-05T07:08:09Z"));
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodeError, JsonCodec::requireDate(value));
    }
    if (isUuid) {
        const QUuid uuid = JsonCodec::requireUuid(value);
        // Read in lower case, written in upper case: the output has one fixed form whatever the
        // input's case was.
        QCOMPARE(JsonCodec::uuid(uuid).get<std::string>(),
                 std::string("ABCDEF01-2345-6789-ABCD-EF0123456789"));
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodeError, JsonCodec::requireUuid(value));
    }
}

void tst_JsonCodec::members()
{
    const Json object = parsed(R"({"a": 1, "n": null})");
    QVERIFY(JsonCodec::member(object, "a"));
    // A key holding null looks the same as a key that is absent, here and in the optional readers
    // below.
    QVERIFY(!JsonCodec::member(object, "n"));
    QVERIFY(!JsonCodec::member(object, "missing"));
    QVERIFY(!JsonCodec::member(object, "A")); // keys are case-sensitive

    // The fallback 7 differs from the stored 1, so the result shows which of the two was used.
    QCOMPARE(JsonCodec::optionalOr(object, "a", JsonCodec::requireInt, qint64(7)), qint64(1));
    QCOMPARE(JsonCodec::optionalOr(object, "n", JsonCodec::requireInt, qint64(7)), qint64(7));
    QCOMPARE(JsonCodec::optionalOr(object, "missing", JsonCodec::requireInt, qint64(7)), qint64(7));
    QVERIFY(!JsonCodec::optional(object, "n", JsonCodec::requireInt).has_value());
    QCOMPARE(JsonCodec::required(object, "a", JsonCodec::requireInt), qint64(1));

    try {
        JsonCodec::required(object, "missing", JsonCodec::requireInt);
        QFAIL("a missing required key must fail");
    } catch (const DecodeError &error) {
        QVERIFY(error.description().contains(QStringLiteral("missing")));
    }
    try {
        // The required reader does not treat null as a value either. The path names the key whose
        // value was refused.
        JsonCodec::required(object, "n", JsonCodec::requireInt);
        QFAIL("a null required value must fail");
    } catch (const DecodeError &error) {
        QCOMPARE(error.path(), QStringLiteral("n"));
    }
    // Member access on something that is not an object fails rather than asserting.
    QVERIFY_THROWS_EXCEPTION(DecodeError, JsonCodec::member(parsed("[1]"), "a"));
    QVERIFY_THROWS_EXCEPTION(DecodeError, JsonCodec::requireMember(parsed("3"), "a"));
}

void tst_JsonCodec::errorPathsNameTheFailingValue()
{
    const Json document = parsed(R"({"people": [{"age": 1}, {"age": "old"}]})");
    try {
        // Each layer adds its part of the path: the key people, the index [1], the key age. The
        // first person decodes without error, so the index also shows that counting starts at 0.
        JsonCodec::required(document, "people", [](const Json &people) {
            return JsonCodec::requireArrayOf(people, [](const Json &person) {
                return JsonCodec::required(person, "age", JsonCodec::requireInt);
            });
        });
        QFAIL("a text age must fail");
    } catch (const DecodeError &error) {
        QCOMPARE(error.path(), QStringLiteral("people[1].age"));
        QVERIFY(error.message().startsWith(QStringLiteral("people[1].age: ")));
        QCOMPARE(QString::fromUtf8(error.what()), error.message());
    }
}

void tst_JsonCodec::malformedDocumentFails_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray("{\"a\": ");
    QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}");
    QTest::newRow("two documents") << QByteArray("{} {}");
    // C3 opens a two-byte sequence, but 28 is an opening parenthesis and not a continuation byte.
    QTest::newRow("invalid UTF-8") << QByteArray("\"\xC3\x28\"");
    // What the library itself accepts or throws other exceptions for.
    QTest::newRow("number beyond a double") << QByteArray(R"({"a": [1e400]})");
    QTest::newRow("negative number beyond a double") << QByteArray("-1e400");
    QTest::newRow("key given twice") << QByteArray(R"({"schema": 2, "schema": 3})");
    QTest::newRow("nested key given twice") << QByteArray(R"({"records": {"a": {}, "a": {}}})");
    // One level past the limit. The row's name holds only while the limit is 64, so change both
    // together.
    QTest::newRow("65 levels") << nested(JsonCodec::maxNestingDepth + 1);
    // About 4 MB of brackets. Code that recursed once for each level would be likely to run out of
    // stack here, so the refusal must not depend on such recursion.
    QTest::newRow("1,000,000 levels") << nested(1000000);
}

void tst_JsonCodec::malformedDocumentFails()
{
    QFETCH(QByteArray, bytes);
    try {
        JsonCodec::parse(bytes);
        QFAIL("parsed");
    } catch (const DecodeError &error) {
        // The project's own words, never the library's ("[json.exception.parse_error.101] …").
        QVERIFY2(!error.message().contains(QLatin1String("json.exception")), qPrintable(error.message()));
        QVERIFY(error.message().startsWith(QLatin1String("The ")));
    }
}

void tst_JsonCodec::nestingUpToTheLimitParses()
{
    // The limit itself is still allowed; together with the row one level deeper this pins the
    // boundary. Level 0 is an object, hence the check below.
    const Json value = JsonCodec::parse(nested(JsonCodec::maxNestingDepth));
    QVERIFY(value.is_object());
}

void tst_JsonCodec::dumpSortsKeys()
{
    Json object = Json::object();
    // Keys go in out of order at both levels, so the expected bytes show that sorting reaches
    // nested objects too.
    object["zeta"] = 1;
    object["alpha"] = Json::object();
    object["alpha"]["b"] = true;
    object["alpha"]["a"] = nullptr;

    QCOMPARE(JsonCodec::dump(object), QByteArray(R"({"alpha":{"a":null,"b":true},"zeta":1})"));
    QCOMPARE(JsonCodec::dump(object, JsonCodec::Layout::compact, true),
             QByteArray(R"({"alpha":{"a":null,"b":true},"zeta":1})"));
    // The pretty form indents by two spaces a level and ends without a newline.
    QCOMPARE(JsonCodec::dump(object, JsonCodec::Layout::pretty, true),
             QByteArray("{\n  \"alpha\": {\n    \"a\": null,\n    \"b\": true\n  },\n  \"zeta\": 1\n}"));
}

void tst_JsonCodec::textRoundTripsAsUtf8()
{
    const QString text = QStringLiteral("Zoë \U0001F98A \u201Cquoted\u201D \"esc\" \\ \n");
    const QByteArray bytes = JsonCodec::dump(JsonCodec::string(text));
    QVERIFY(bytes.contains("Zo\xC3\xAB")); // written as UTF-8, not \u escapes
    QCOMPARE(JsonCodec::requireString(JsonCodec::parse(bytes)), text);

    // A leading U+FEFF is part of a text, in values and keys alike (QString::fromUtf8 drops it).
    const QString marked = QStringLiteral("\uFEFFmarked");
    Json object = Json::object();
    // Json keys are UTF-8 in a std::string, so the key is converted by hand here and read back
    // through JsonCodec::text below.
    object[marked.toUtf8().toStdString()] = JsonCodec::string(marked);
    const Json reread = JsonCodec::parse(JsonCodec::dump(object));
    QCOMPARE(JsonCodec::text(reread.begin().key()), marked);
    QCOMPARE(JsonCodec::requireString(reread.begin().value()), marked);
}

QTEST_GUILESS_MAIN(tst_JsonCodec)
#include "tst_JsonCodec.moc"
