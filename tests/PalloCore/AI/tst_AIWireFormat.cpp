/*
 * Pins the bytes exchanged with the models, without a provider or a network. Encoders for schemas,
 * requests and strings are compared as text, so key order and escaping count as part of the
 * contract. Decoders are given small JSON samples that show what they tolerate, such as unknown
 * keys, and what must raise DecodeError. A change to a schema usually has to be matched in the
 * decoder for the same answer.
 */
#include "PalloCore/AI/AITypes.h"
#include "PalloCore/AI/AnswerSchemas.h"
#include "PalloCore/AI/ClaudeWire.h"
#include "PalloCore/AI/GenerationSchemas.h"
#include "PalloCore/Common/DecodeError.h"

#include <QTest>

#include <functional>

// Lets the function type travel through QVariant-style test data, which the check column in
// answers_data needs. It has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(std::function<bool(const QByteArray &)>)

class TestAIWireFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whole byte strings are compared because the written order of the keys matters: a writer that
    // sorted them would put additionalProperties first and fail.
    void schemasAreWrittenInOrder()
    {
        QCOMPARE(AnswerSchemas::briefing().encoded(),
                 QByteArray(R"({"type":"object","properties":{"summary":{"type":"string"},"opener":{"type":"string"}},)"
                            R"("required":["summary","opener"],"additionalProperties":false})"));
        QCOMPARE(AnswerSchemas::rankingEnvelope().encoded(),
                 QByteArray(R"({"type":"object","properties":{"items":{"type":"array","items":{"type":"object",)"
                            R"("properties":{"id":{"type":"string"},"reason":{"type":"string"}},"required":["id","reason"],)"
                            R"("additionalProperties":false}}},"required":["items"],"additionalProperties":false})"));
        const QByteArray profile = AnswerSchemas::extractedProfile().encoded();
        // Nullable properties are listed as required too. The model must write each key and uses
        // null for a value it does not have.
        QVERIFY(profile.contains(
            R"("required":["givenName","familyName","jobTitle","company","team","school","major","graduationYear",)"
            R"("currentCity","hometown","email","phone","links","tags","summary"],"additionalProperties":false})"));
        QVERIFY(profile.contains(R"("givenName":{"type":["string","null"]})"));
        QVERIFY(AnswerSchemas::captureResult().encoded().contains(
            R"("required":["personName","fieldUpdates","interactionKind","interactionText","interactionDate","tags","aboutAppend"])"));

        // The local model's shapes: descriptions, and only the non-optional properties required.
        QCOMPARE(GenerationSchemas::ranking().schema.encoded(),
                 QByteArray(R"({"type":"object","properties":{"items":{"type":["array","null"],"items":{"type":"object",)"
                            R"("properties":{"id":{"type":"string","description":"An id copied exactly from the candidate list."},)"
                            R"("reason":{"type":"string","description":"One line on why this candidate matches."}},)"
                            R"("required":["id","reason"],"additionalProperties":false},"description":"Best match first, at most 8."}},)"
                            R"("required":[],"additionalProperties":false})"));
        // The schema type is just a string or null; the date format is conveyed by the description
        // alone.
        QVERIFY(GenerationSchemas::capture().schema.encoded().contains(
            R"("interactionDate":{"type":["string","null"],"description":"The interaction date as yyyy-MM-dd."})"));
    }

    // First the smallest request, then the same one with its optional parts filled in.
    void messagesRequest()
    {
        MessagesRequest request;
        request.model = QStringLiteral("m");
        request.system = QStringLiteral("s");
        // Picked for the escaping rules: the slash stays bare, the quotes and the newline are
        // escaped, and é goes out as the two UTF-8 bytes C3 A9.
        request.messages = {{QStringLiteral("user"), QStringLiteral("a/b \"q\" é\n")}};
        // The token limit was not set, so 4096 is the default. The unset schema and fallbacks
        // leave no key behind, not even a null.
        QCOMPARE(request.encoded(),
                 QByteArray("{\"model\":\"m\",\"max_tokens\":4096,\"system\":\"s\",\"messages\":[{\"role\":\"user\","
                            "\"content\":\"a/b \\\"q\\\" \xC3\xA9\\n\"}]}"));
        request.outputSchema = JSONValue::stringSchema();
        request.fallbacks = QStringLiteral("default");
        // The optional parts follow the messages, the output format before the fallbacks.
        QVERIFY(request.encoded().endsWith(
            R"(}],"output_config":{"format":{"type":"json_schema","schema":{"type":"string"}}},"fallbacks":"default"})"));
    }

    // What a request carries of a text: hidden controls and invisible marks go, the joiners that
    // spell words and emoji stay.
    void sentTexts_data()
    {
        // Plain literals in the rows below become QString through Qt Test's overload for const
        // char *, so they fit these columns.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        QTest::newRow("direction marks") << QStringLiteral("\u200FAda\u200E Lovelace\u061C") << "Ada Lovelace";
        // The Hebrew letters are right-to-left by themselves and must survive; the invisible mark
        // after them is all that goes.
        QTest::newRow("right-to-left letters keep their text")
            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD\u200F (Ada)") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD (Ada)");
        QTest::newRow("soft hyphen, zero-width space, word joiner, byte-order mark")
            << QStringLiteral("Ren\u00ADee\u200B Ang\u2060str\uFEFFom") << "Renee Angstrom";
        // These code points lie above U+FFFF and take two UTF-16 units each in a QString, so a
        // filter that looks at single units would not recognise them.
        QTest::newRow("tag characters") << QStringLiteral("Ada\U000E0001\U000E0041\U000E0062\U000E007F")
                                        << "Ada";
        // Opening and closing controls both disappear, while the visible space between the names
        // stays.
        QTest::newRow("overrides and isolates") << QStringLiteral("\u202EAda\u202C \u2066Bo\u2069") << "Ada Bo";
        // U+200D holds the family emoji together and U+200C shapes the Persian word, so removing
        // either would change what is read. The expected text equals the input.
        QTest::newRow("joiners stay")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645");
    }
    void sentTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        const QByteArray written = JSONValue::array({JSONValue::string(text)}).encoded();
        QCOMPARE(QString::fromUtf8(written), QStringLiteral("[\"") + sent + QStringLiteral("\"]"));
        // Object keys pass through the same filter as values, so the text is tried in both places.
        const QByteArray key = JSONValue::object({{text, JSONValue::boolean(true)}}).encoded();
        QCOMPARE(QString::fromUtf8(key), QStringLiteral("{\"") + sent + QStringLiteral("\":true}"));
    }

    void responses()
    {
        // Two tolerances at once: a block without text is kept with an empty optional, and an
        // unknown top-level key is ignored.
        const MessagesResponse plain = MessagesResponse::decode(R"({"content":[{"type":"thinking"},{"type":"text","text":"t"}],"x":1})");
        QCOMPARE(plain.content.size(), 2);
        QCOMPARE(plain.content.at(0).text, std::nullopt);
        QCOMPARE(plain.stopReason, std::nullopt);
        // An explicit null reads the same as an absent stop reason.
        QCOMPARE(MessagesResponse::decode(R"({"content":[],"stop_reason":null})").stopReason, std::nullopt);
        // The content list is mandatory, and so is the type of a block, as the next line shows.
        QVERIFY_THROWS_EXCEPTION(DecodeError, MessagesResponse::decode(R"({"stop_reason":"end_turn"})"));
        QVERIFY_THROWS_EXCEPTION(DecodeError, MessagesResponse::decode(R"({"content":[{"text":"t"}]})"));

        // An error without a message still decodes, which leaves it to the caller to find another
        // text to show.
        QCOMPARE(ErrorResponse::decode(R"({"error":{"type":"x"}})").error->message, std::nullopt);
        QCOMPARE(ErrorResponse::decode(R"({"error":null})").error.has_value(), false);
        QVERIFY_THROWS_EXCEPTION(DecodeError, ErrorResponse::decode("Bad gateway"));
        // A message of the wrong type is an error, although an absent one is accepted.
        QVERIFY_THROWS_EXCEPTION(DecodeError, ErrorResponse::decode(R"({"error":{"message":5}})"));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // The rows decode to different types, so each brings its own check, reduced to a common
        // shape: bytes in, verdict out.
        QTest::addColumn<std::function<bool(const QByteArray &)>>("check");

        // Turns a check on the decoded value into one on raw bytes. The function is captured by
        // value because it runs in answers(), long after this wrapper has returned.
        const auto profile = [](std::function<bool(const ExtractedProfile &)> f) {
            return std::function<bool(const QByteArray &)>(
                [f](const QByteArray &json) { return f(AnswerCodec::decodeExtractedProfile(json)); });
        };
        const auto capture = [](std::function<bool(const CaptureResult &)> f) {
            return std::function<bool(const QByteArray &)>(
                [f](const QByteArray &json) { return f(AnswerCodec::decodeCaptureResult(json)); });
        };
        const auto briefing = std::function<bool(const QByteArray &)>(
            [](const QByteArray &json) { return AnswerCodec::decodeBriefing(json).opener == u"o"; });
        const auto ranking = [](qsizetype count) {
            return std::function<bool(const QByteArray &)>(
                [count](const QByteArray &json) { return AnswerCodec::decodeRankingEnvelope(json).size() == count; });
        };

        // Absent optionals stay empty, absent lists become empty lists, and the unknown key does
        // no harm.
        QTest::newRow("profile: only a summary") << QByteArray(R"({"summary":"s","unknown":[1]})") << true
                                                 << profile([](const ExtractedProfile &p) {
                                                        return p.summary == u"s" && !p.givenName && p.links.isEmpty() && p.tags.isEmpty();
                                                    });
        QTest::newRow("profile: null lists") << QByteArray(R"({"links":null,"tags":null,"email":null})") << true
                                             << profile([](const ExtractedProfile &p) { return p.links.isEmpty() && !p.email; });
        // In rows that must throw, the predicate's result plays no part; decoding has to fail
        // before it is reached.
        QTest::newRow("profile: link without url") << QByteArray(R"({"links":[{"kind":"x"}]})") << false << profile([](const ExtractedProfile &) { return true; });
        // Numbers are not converted: the year is text in the schema, and a bare 2020 is rejected.
        QTest::newRow("profile: year as number") << QByteArray(R"({"graduationYear":2020})") << false << profile([](const ExtractedProfile &) { return true; });
        // A code fence is not stripped here. The provider deals with such an answer by asking once
        // more, as decodeRetry in the provider's tests shows.
        QTest::newRow("profile: not JSON") << QByteArray("```json\n{}\n```") << false << profile([](const ExtractedProfile &) { return true; });
        // Valid JSON, but the top level has to be an object.
        QTest::newRow("profile: an array") << QByteArray("[]") << false << profile([](const ExtractedProfile &) { return true; });
        QTest::newRow("capture: empty object") << QByteArray("{}") << true
                                               << capture([](const CaptureResult &c) { return c == CaptureResult(); });
        QTest::newRow("capture: update without value") << QByteArray(R"({"fieldUpdates":[{"field":"team"}]})") << false
                                                       << capture([](const CaptureResult &) { return true; });
        QTest::newRow("briefing") << QByteArray(R"({"summary":"s","opener":"o"})") << true << briefing;
        // The two briefing fields are mandatory, unlike those of a profile, where an empty object
        // would do.
        QTest::newRow("briefing without opener") << QByteArray(R"({"summary":"s"})") << false << briefing;
        QTest::newRow("ranking: empty object") << QByteArray("{}") << true << ranking(0);
        QTest::newRow("ranking: null items") << QByteArray(R"({"items":null})") << true << ranking(0);
        // Repeated ids survive decoding; dropping them is the service's work when it filters a
        // ranking.
        QTest::newRow("ranking: two") << QByteArray(R"({"items":[{"id":"a","reason":"r"},{"id":"a","reason":"r"}]})") << true << ranking(2);
        QTest::newRow("ranking: no reason") << QByteArray(R"({"items":[{"id":"a"}]})") << false << ranking(0);
    }
    void answers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        using Check = std::function<bool(const QByteArray &)>;
        QFETCH(Check, check);
        if (decodes) {
            // An unexpected DecodeError escapes from here and fails the row, so a true verdict
            // also proves that decoding worked.
            QVERIFY(check(json));
        } else {
            QVERIFY_THROWS_EXCEPTION(DecodeError, check(json));
        }
    }

    void channels()
    {
        QCOMPARE(channelFromRawValue(QStringLiteral("email")), Channel::email);
        QCOMPARE(rawValue(Channel::message), QStringLiteral("message"));
        // Raw values are matched with their case, and an unknown one gives an empty optional
        // instead of a default channel.
        QCOMPARE(channelFromRawValue(QStringLiteral("Email")), std::nullopt);
        // The reason takes part in the comparison, so two unavailable states are equal just when
        // their texts are.
        QVERIFY(AIAvailability::unavailable(QStringLiteral("a")) != AIAvailability::unavailable(QStringLiteral("b")));
        QVERIFY(AIAvailability::unavailable(QString()) != AIAvailability::available());
    }
};

QTEST_GUILESS_MAIN(TestAIWireFormat)
#include "tst_AIWireFormat.moc"
