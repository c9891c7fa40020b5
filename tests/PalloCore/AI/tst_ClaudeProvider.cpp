/*
 * Runs the real cloud provider against an HTTP server on the loopback interface, so requests pass
 * through the actual network transport. A FakeMessagesAPI holds the scripted replies, builds a
 * provider aimed at itself and records what arrives; tests then compare the request bytes, the
 * number of requests and the answer or PalloError that came back. Two kinds of repeat are kept
 * apart: one for certain HTTP statuses, after a wait, and one for a successful reply whose text
 * does not decode. The final test uses a stub transport to produce a failure that has no HTTP
 * status.
 */
#include "PalloCore/AI/AnswerSchemas.h"
#include "PalloCore/AI/ClaudeProvider.h"
#include "PalloCore/AI/Prompts.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Network/HTTPTransport.h"

#include "AITestSupport.h"
#include "LoopbackHttpServer.h"
#include "SyncWait.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Status = QHttpServerResponse::StatusCode;

// Plain data instead of a QHttpServerResponse, which cannot be copied, so that one reply can be
// served repeatedly.
struct Reply {
    Status status;
    QByteArray body;
};

// A success body whose one text block holds `text`.
QByteArray textAnswer(const QString &text, const QByteArray &stop = "end_turn")
{
    // The text often holds JSON itself, so it goes through the encoder to arrive as one string.
    // The stop reason is inserted as it is and must need no escaping.
    return R"({"id":"m","content":[{"type":"text","text":)" + JSONValue::string(text).encoded() +
           R"(}],"stop_reason":")" + stop + R"("})";
}

// A loopback Messages endpoint answering from a script (the last reply repeats) and keeping
// what it received.
struct FakeMessagesAPI {
    explicit FakeMessagesAPI(QList<Reply> script) : replies(std::move(script))
    {
        // The handler captures this, so the object has to stay in place for as long as its server
        // can answer.
        server.route(QStringLiteral("/v1/messages"), [this](const QHttpServerRequest &request) {
            bodies.append(request.body());
            // Names are lower-cased so that lookups do not depend on how the client spells them. A
            // repeated header would keep just its last value.
            QHash<QByteArray, QByteArray> headers;
            for (const auto &[name, value] : request.headers())
                headers.insert(name.toLower(), value);
            received.append(headers);
            // Replies are used up until one is left, and that one is never removed. A script of
            // 503 then 200 gives 503 once and 200 from then on; an empty script is not allowed,
            // since first() needs an element.
            const Reply reply = replies.size() > 1 ? replies.takeFirst() : replies.first();
            return QHttpServerResponse(QByteArrayLiteral("application/json"), reply.body, reply.status);
        });
    }

    // The default key has blanks around it, so tests that use it also depend on the provider
    // trimming the key.
    ClaudeProvider provider(std::optional<QString> key = QStringLiteral("  sk-test \n"),
                            QString reasoning = QStringLiteral("claude-opus-5"))
    {
        ClaudeProvider::Options options;
        options.endpoint = server.url(QStringLiteral("/v1/messages"));
        // Short, so that the rows with a re-send stay quick, yet long enough for
        // resendsOnceAfterTheWait to measure.
        options.retryDelay = 50ms;
        options.requestTimeout = 10s;
        // The lambda is not a coroutine itself. It passes the key as an argument to keyTask, whose
        // coroutine frame keeps its own copy; captures used inside a coroutine lambda would be
        // gone once the lambda object is destroyed.
        return ClaudeProvider([key]() -> QCoro::Task<std::optional<QString>> { return keyTask(key); }, reasoning,
                              QStringLiteral("claude-haiku-4-5"), std::make_shared<NetworkTransport>(), options);
    }

    static QCoro::Task<std::optional<QString>> keyTask(std::optional<QString> key) { co_return key; }

    LoopbackHttpServer server;
    QList<Reply> replies;
    // Grows in step with received, so the same index in both lists belongs to the same request.
    QList<QByteArray> bodies;
    QList<QHash<QByteArray, QByteArray>> received;
};

QByteArray jsonString(const QString &text) { return JSONValue::string(text).encoded(); }

} // namespace

class TestClaudeProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Compares one complete request, so an added, dropped or reordered key shows up at once.
    void requestHeadersAndBodyOrder()
    {
        FakeMessagesAPI api({{Status::Ok, textAnswer(QStringLiteral(R"({"summary":"S","opener":"O"})"))}});
        ClaudeProvider provider = api.provider();
        PersonContext context;
        context.name = QStringLiteral("Ann/Marie");
        QCOMPARE(syncWait(provider.briefing(context)), (Briefing{QStringLiteral("S"), QStringLiteral("O")}));

        QCOMPARE(api.bodies.size(), 1);
        // Prompt and schema come from the production functions. The test therefore pins the
        // envelope and its order, while the wording of a prompt may change freely.
        const QByteArray expected = "{\"model\":\"claude-opus-5\",\"max_tokens\":4096,\"system\":" +
                                    jsonString(Prompts::system()) +
                                    ",\"messages\":[{\"role\":\"user\",\"content\":" +
                                    jsonString(Prompts::briefing(context)) +
                                    "}],\"output_config\":{\"format\":{\"type\":\"json_schema\",\"schema\":" +
                                    AnswerSchemas::briefing().encoded() + "}},\"fallbacks\":\"default\"}";
        QCOMPARE(api.bodies.first(), expected);
        QVERIFY(api.bodies.first().contains("Ann/Marie"));
        const auto &headers = api.received.first();
        // The key arrives without the blanks and the newline that api.provider() put around it.
        QCOMPARE(headers.value("x-api-key"), QByteArrayLiteral("sk-test"));
        QCOMPARE(headers.value("anthropic-version"), QByteArrayLiteral("2023-06-01"));
        QCOMPARE(headers.value("anthropic-beta"), QByteArrayLiteral("server-side-fallback-2026-07-01"));
        QCOMPARE(headers.value("content-type"), QByteArrayLiteral("application/json"));
    }

    void modelsAndFallback_data()
    {
        QTest::addColumn<QString>("reasoning");
        QTest::addColumn<bool>("fallback");
        // A longer id that begins with a supported model's name still gets the fallback.
        QTest::newRow("opus 5 longer id") << "claude-opus-5-20260101" << true;
        QTest::newRow("fable") << "claude-fable-1" << true;
        QTest::newRow("other") << "claude-sonnet-4-5" << false;
        // The comparison respects case, so this spelling counts as another model.
        QTest::newRow("case differs") << "Claude-opus-5" << false;
    }
    // Extraction runs on the fast model (never the fallback); drafts carry no schema.
    void modelsAndFallback()
    {
        QFETCH(QString, reasoning);
        QFETCH(bool, fallback);
        // A null summary decodes as an empty profile, so the extraction succeeds at the first
        // request.
        FakeMessagesAPI api({{Status::Ok, textAnswer(QStringLiteral(R"({"summary":null})"))}});
        ClaudeProvider provider = api.provider(QStringLiteral("k"), reasoning);
        QCOMPARE(provider.modelName(), reasoning);
        syncWait(provider.extract(QStringLiteral("bio")));
        QVERIFY(api.bodies.last().startsWith("{\"model\":\"claude-haiku-4-5\""));
        QVERIFY(!api.bodies.last().contains("fallbacks"));
        QVERIFY(!api.received.last().contains("anthropic-beta"));

        // The handler reads the script afresh at each request, so it can be replaced between two
        // calls.
        api.replies = {{Status::Ok, textAnswer(QStringLiteral("Hey there"))}};
        QCOMPARE(syncWait(provider.draftMessage(PersonContext(), Channel::message, std::nullopt)), QStringLiteral("Hey there"));
        QVERIFY(api.bodies.last().startsWith("{\"model\":\"" + reasoning.toUtf8() + "\""));
        // A draft is free text; an output schema would force it into JSON.
        QVERIFY(!api.bodies.last().contains("output_config"));
        // The body field and the beta header must appear together or not at all.
        QCOMPARE(api.bodies.last().contains(",\"fallbacks\":\"default\"}"), fallback);
        QCOMPARE(api.received.last().contains("anthropic-beta"), fallback);
    }

    // A key made of blanks has to behave like no key, since trimming leaves nothing of it.
    void missingKeyStopsBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("key");
        QTest::newRow("none") << false << QString();
        QTest::newRow("blank") << true << QStringLiteral(" \n\t");
    }
    void missingKeyStopsBeforeAnyRequest()
    {
        QFETCH(bool, present);
        QFETCH(QString, key);
        FakeMessagesAPI api({{Status::Ok, textAnswer(QStringLiteral("x"))}});
        ClaudeProvider provider = api.provider(present ? std::optional<QString>(key) : std::nullopt);
        const QString message = QStringLiteral("Add your Anthropic API key in Settings → AI");
        QCOMPARE(syncWait(provider.availability()), AIAvailability::unavailable(message));
        // The operation fails with the same text that availability reports, so the user gets one
        // instruction in both places.
        QCOMPARE(failureOf(provider.briefing({})), PalloError::aiUnavailable(message));
        // Counted after both calls: neither the availability check nor the briefing may contact
        // the server without a key.
        QCOMPARE(api.server.requestCount(), 0);
    }

    void statusToError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        // Sending the same key again would not help, so this status ends the call after one
        // request.
        QTest::newRow("401, never re-sent") << 401 << QByteArray("{}") << 1 << "Invalid API key";
        // The one-entry script repeats, so the re-send meets the same status and its error is the
        // one reported.
        QTest::newRow("429 twice") << 429 << QByteArray("{}") << 2 << "Rate limited — try again shortly";
        // The message inside the API's error object wins over the raw body and is trimmed.
        QTest::newRow("503 twice, API message")
            << 503 << QByteArray(R"({"type":"error","error":{"type":"overloaded_error","message":" Overloaded \n"}})") << 2
            << "Overloaded";
        // A body that is not the API's JSON is shown itself, trimmed.
        QTest::newRow("400, plain body") << 400 << QByteArray("  bad things happened ") << 1 << "bad things happened";
        // With nothing to quote, the status number is all that is left to report.
        QTest::newRow("400, blank message, empty body") << 400 << QByteArray() << 1 << "Request failed (400)";
        // The API message is blank after trimming and is passed over, so the raw body is quoted,
        // as for a plain one.
        QTest::newRow("400, blank API message")
            << 400 << QByteArray(R"({"error":{"message":"  "}})") << 1 << R"({"error":{"message":"  "}})";
        // Of the 300 bytes sent, the first 200 are kept, which stops a long error page from
        // filling the message.
        QTest::newRow("404, long body cut at 200 bytes") << 404 << QByteArray(300, 'z') << 1 << QString(200, u'z');
    }
    void statusToError()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(QString, message);
        FakeMessagesAPI api({{Status(status), body}});
        ClaudeProvider provider = api.provider();
        QCOMPARE(failureOf(provider.draftMessage({}, Channel::email, std::nullopt)), PalloError::network(status, message));
        QCOMPARE(api.server.requestCount(), requests);
    }

    // One re-send after the injected wait, then the second answer whatever it is.
    void resendsOnceAfterTheWait()
    {
        FakeMessagesAPI api({{Status::ServiceUnavailable, "{}"}, {Status::Ok, textAnswer(QStringLiteral("second"))}});
        ClaudeProvider provider = api.provider();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(syncWait(provider.draftMessage({}, Channel::message, std::nullopt)), QStringLiteral("second"));
        // The wait is set to 50 ms; the limit of 45 leaves room for a timer that fires slightly
        // early.
        QVERIFY(clock.elapsed() >= 45);
        QCOMPARE(api.server.requestCount(), 2);
        // The re-send repeats the first body byte for byte.
        QCOMPARE(api.bodies.at(0), api.bodies.at(1));
    }

    void successBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // empty: expect `message`
        QTest::addColumn<QString>("message");
        // The tool block is skipped and the first text block is trimmed to "a"; the later "b" is
        // not appended.
        QTest::newRow("second block is the text")
            << QByteArray(R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":" a "},{"type":"text","text":"b"}]})")
            << "a" << QString();
        // The text is present but incomplete, so the stop reason has to decide before the text is
        // used. The same holds for the refusal row.
        QTest::newRow("cut off") << textAnswer(QStringLiteral("partial"), "max_tokens") << QString() << "Response was cut off";
        QTest::newRow("refusal") << textAnswer(QStringLiteral("no"), "refusal") << QString() << "The model declined this request";
        // Text that is blank after trimming counts as no text at all.
        QTest::newRow("only blanks") << textAnswer(QStringLiteral("  ")) << QString() << "Couldn't parse the model's response";
        QTest::newRow("no text block") << QByteArray(R"({"content":[]})") << QString() << "Couldn't parse the model's response";
        // A body that is not the expected JSON is quoted after the message; in the next row the
        // body is empty and the quote is left out with its colon.
        QTest::newRow("not the API's shape") << QByteArray("<html>") << QString()
                                             << "Couldn't parse the model's response: <html>";
        QTest::newRow("empty body") << QByteArray() << QString() << "Couldn't parse the model's response";
    }
    void successBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QString, message);
        FakeMessagesAPI api({{Status::Ok, body}});
        ClaudeProvider provider = api.provider();
        if (!result.isEmpty())
            QCOMPARE(syncWait(provider.draftMessage({}, Channel::message, std::nullopt)), result);
        else
            QCOMPARE(failureOf(provider.draftMessage({}, Channel::message, std::nullopt)), PalloError::aiResponseInvalid(message));
    }

    // An answer that does not decode is asked for once more; the second failure quotes it.
    void decodeRetry()
    {
        // The first reply has the right JSON inside a code fence, which does not decode; the
        // second has it bare.
        FakeMessagesAPI api({{Status::Ok, textAnswer(QStringLiteral("```json\n") + QStringLiteral(R"({"items":[]})") + QStringLiteral("\n```"))},
                             {Status::Ok, textAnswer(QStringLiteral(R"({"items":[{"id":"a","reason":"r"}]})"))}});
        ClaudeProvider provider = api.provider();
        QCOMPARE(syncWait(provider.rank(QStringLiteral("q"), {})),
                 (QList<RankedCandidate>{{QStringLiteral("a"), QStringLiteral("r")}}));
        // Both replies had status 200, so the second request comes from the failed decoding and
        // not from the re-send by status.
        QCOMPARE(api.server.requestCount(), 2);

        const QString fenced = QStringLiteral("```json\n") + QString(300, u'x');
        // A single reply repeats, so the second attempt fails as well and the error is final.
        FakeMessagesAPI twice({{Status::Ok, textAnswer(fenced)}});
        ClaudeProvider second = twice.provider();
        // The quote is cut at 200 characters of the raw answer: the 8 of the fence line, newline
        // included, and 192 of the 300 x.
        QCOMPARE(failureOf(second.extract(QStringLiteral("t"))),
                 PalloError::aiResponseInvalid(QStringLiteral("Couldn't parse the model's response: ") + fenced.left(200)));
        QCOMPARE(twice.server.requestCount(), 2);
    }

    // A connection that fails has no HTTP status, so the error carries 0 with the transport's own
    // message, and the re-send rule for statuses does not apply.
    void transportFailureIsANetworkErrorWithoutResend()
    {
        auto transport = std::make_shared<StubTransport>();
        transport->failNext(HTTPTransportError(HTTPTransportError::Kind::cannotConnect, QStringLiteral("Could not connect")));
        // No options are passed, so the provider falls back to its production endpoint. The stub
        // just records the request, and nothing reaches the network.
        ClaudeProvider provider([]() { return FakeMessagesAPI::keyTask(QStringLiteral("k")); }, QStringLiteral("m"),
                                QStringLiteral("f"), transport);
        QCOMPARE(failureOf(provider.draftMessage({}, Channel::message, std::nullopt)),
                 PalloError::network(0, QStringLiteral("Could not connect")));
        QCOMPARE(transport->requests().size(), 1);
        QCOMPARE(transport->requests().first().url, ClaudeProvider::productionEndpoint());
    }
};

QTEST_GUILESS_MAIN(TestClaudeProvider)
#include "tst_ClaudeProvider.moc"
