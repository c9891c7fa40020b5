#include "PalloCore/AI/GenerationSchemas.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/AI/Prompts.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Network/HTTPTransport.h"

#include "AITestSupport.h"
#include "LoopbackHttpServer.h"
#include "ModelAnswers.h"
#include "SyncWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Status = QHttpServerResponse::StatusCode;

// A small OpenAI-compatible model server: a models list and chat completions from a script
// (the last answer repeats). It honours the schema only as far as the script says.
struct FakeModelServer {
    FakeModelServer()
    {
        server.route(QStringLiteral("/v1/models"), [this](const QHttpServerRequest &) {
            return QHttpServerResponse(QByteArrayLiteral("application/json"), models, modelsStatus);
        });
        server.route(QStringLiteral("/v1/chat/completions"), [this](const QHttpServerRequest &request) {
            requests.append(QJsonDocument::fromJson(request.body()).object());
            const auto [status, body] = answers.size() > 1 ? answers.takeFirst() : answers.first();
            return QHttpServerResponse(QByteArrayLiteral("application/json"), body, status);
        });
    }

    LocalModelProvider provider(QString model = QStringLiteral("llama3.2"))
    {
        LocalModelProvider::Options options;
        options.requestTimeout = 10s;
        options.availabilityTimeout = 5s;
        return LocalModelProvider(server.url(QStringLiteral("/v1/")).toString(), model,
                                  std::make_shared<NetworkTransport>(), options);
    }

    LoopbackHttpServer server;
    QByteArray models = R"({"object":"list","data":[{"id":"llama3.2:latest","object":"model"},{"id":"qwen3"}]})";
    Status modelsStatus = Status::Ok;
    QList<std::pair<Status, QByteArray>> answers{{Status::Ok, completion(QStringLiteral("{}"))}};
    QList<QJsonObject> requests;
};

} // namespace

class TestLocalModelProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("name");
        const QString local = QStringLiteral("Local model");
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:11434/v1" << false << true << local;
        QTest::newRow("127.8.9.10") << "http://127.8.9.10/v1" << false << true << local;
        QTest::newRow("::1") << "http://[::1]:8080/v1" << false << true << local;
        QTest::newRow("localhost") << "http://LocalHost:1234/v1" << false << true << local;
        QTest::newRow("https elsewhere") << "https://models.example/v1" << true << true
                                         << "the model server at models.example";
        QTest::newRow("https elsewhere, with a login") << " https://ann:s3cret@192.0.2.2:8443/v1 " << true << true
                                                       << "the model server at 192.0.2.2";
        QTest::newRow("https elsewhere, IPv6") << "https://[2001:db8::2]/v1" << true << true
                                               << "the model server at 2001:db8::2";
        QTest::newRow("http elsewhere") << "http://models.example/v1" << true << false
                                        << "the model server at models.example";
        QTest::newRow("localhost lookalike") << "http://localhost.example/v1" << true << false
                                             << "the model server at localhost.example";
        QTest::newRow("not an address") << "::::" << true << false << local;
    }
    // Only a loopback host stays on this computer; anything else must be https, or no request is
    // made. A server elsewhere is named by its host, which is where the "Sent to" texts say data went.
    void loopbackHosts()
    {
        QFETCH(QString, base);
        QFETCH(bool, leaves);
        QFETCH(bool, usable);
        QFETCH(QString, name);
        auto transport = std::make_shared<StubTransport>(
            QList<StubTransport::Answer>{{completion(QStringLiteral("hi")), 200}});
        LocalModelProvider provider(base, QStringLiteral("m"), transport);
        QCOMPARE(provider.leavesDevice(), leaves);
        QCOMPARE(provider.displayName(), name);
        QCOMPARE(LocalModelProvider::serverName(base), name);
        if (usable) {
            QCOMPARE(syncWait(provider.draftMessage({}, Channel::message, std::nullopt)), QStringLiteral("hi"));
            QCOMPARE(transport->requests().size(), 1);
        } else {
            QCOMPARE(failureOf(provider.draftMessage({}, Channel::message, std::nullopt)).kind(),
                     PalloError::Case::aiUnavailable);
            QVERIFY(!syncWait(provider.availability()).isAvailable);
            QVERIFY(transport->requests().isEmpty());
        }
    }

    void availability()
    {
        FakeModelServer fake;
        QCOMPARE(syncWait(fake.provider().availability()), AIAvailability::available()); // "name" matches "name:latest"
        QCOMPARE(syncWait(fake.provider(QStringLiteral("qwen3")).availability()), AIAvailability::available());
        QCOMPARE(syncWait(fake.provider(QStringLiteral("mistral")).availability()),
                 AIAvailability::unavailable(QStringLiteral("The local model isn't installed yet")));
        QCOMPARE(syncWait(fake.provider(QStringLiteral("  ")).availability()),
                 AIAvailability::unavailable(QStringLiteral("Choose a local model in Settings")));
        fake.models = "not json";
        QCOMPARE(syncWait(fake.provider().availability()), AIAvailability::unavailable(QStringLiteral("Local model unavailable")));
        fake.modelsStatus = Status::InternalServerError;
        QCOMPARE(syncWait(fake.provider().availability()), AIAvailability::unavailable(QStringLiteral("Local model unavailable")));

        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        LocalModelProvider down(QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort), QStringLiteral("m"),
                                std::make_shared<NetworkTransport>());
        QCOMPARE(syncWait(down.availability()),
                 AIAvailability::unavailable(QStringLiteral("The local model server isn't running")));
        QCOMPARE(failureOf(down.briefing({})).kind(), PalloError::Case::aiResponseInvalid);
    }

    // The request: the chat model, the system prompt, the prompt with the schema in it, and the
    // schema as the response format; one request, no streaming.
    void structuredRequest()
    {
        FakeModelServer fake;
        fake.answers = {{Status::Ok, completion(QStringLiteral(R"({"summary":" S ","opener":"O","extra":1})"))}};
        PersonContext context;
        context.name = QStringLiteral("Ann");
        QCOMPARE(syncWait(fake.provider().briefing(context)), (Briefing{QStringLiteral(" S "), QStringLiteral("O")}));
        QCOMPARE(fake.requests.size(), 1);
        const QJsonObject request = fake.requests.first();
        QCOMPARE(request.value(QStringLiteral("model")).toString(), QStringLiteral("llama3.2"));
        QCOMPARE(request.value(QStringLiteral("stream")), QJsonValue(false));
        const QJsonArray messages = request.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), Prompts::system());
        const QString prompt = messages.at(1).toObject().value(QStringLiteral("content")).toString();
        QVERIFY(prompt.startsWith(Prompts::briefing(context)));
        const QByteArray schema = GenerationSchemas::briefing().schema.encoded();
        QVERIFY(prompt.endsWith(QString::fromUtf8(schema)));
        QVERIFY(prompt.contains(QStringLiteral("One natural thing the user could say")));
        const QJsonObject format = request.value(QStringLiteral("response_format")).toObject();
        QCOMPARE(format.value(QStringLiteral("type")).toString(), QStringLiteral("json_schema"));
        const QJsonObject named = format.value(QStringLiteral("json_schema")).toObject();
        QCOMPARE(named.value(QStringLiteral("name")).toString(), QStringLiteral("BriefingGen"));
        QCOMPARE(QJsonDocument(named.value(QStringLiteral("schema")).toObject()).toJson(QJsonDocument::Compact),
                 QJsonDocument::fromJson(schema).toJson(QJsonDocument::Compact));
    }

    // Servers that ignore the schema may leave optional parts out; lists default to empty.
    void answersWithAndWithoutTheSchemaHonoured()
    {
        FakeModelServer fake;
        fake.answers = {{Status::Ok, completion(QStringLiteral(R"({"personName":"Dana","interactionKind":""})"))}};
        const CaptureResult capture = syncWait(fake.provider().parseCapture(QStringLiteral("n"), std::nullopt, QStringLiteral("2026-01-01")));
        QCOMPARE(capture.personName, QStringLiteral("Dana"));
        QCOMPARE(capture.interactionKind, QString());
        QVERIFY(capture.fieldUpdates.isEmpty());
        QCOMPARE(fake.requests.last().value(QStringLiteral("response_format")).toObject().value(QStringLiteral("json_schema"))
                     .toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("CaptureGen"));

        fake.answers = {{Status::Ok, completion(QStringLiteral(R"({"givenName":"Ann","tags":["A","B","C","D"]})"))}};
        const ExtractedProfile extracted = syncWait(fake.provider().extract(QStringLiteral("bio")));
        QCOMPARE(extracted.tags.size(), 4);
        QVERIFY(extracted.links.isEmpty());

        fake.answers = {{Status::Ok, completion(QStringLiteral("{}"))}};
        QVERIFY(syncWait(fake.provider().rank(QStringLiteral("q"), {})).isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("garbage answer") << 200 << completion(QStringLiteral("Sure! Here you go")) << "Couldn't parse the model's response";
        QTest::newRow("fenced JSON") << 200 << completion(QStringLiteral("```json\n{}\n```")) << "Couldn't parse the model's response";
        QTest::newRow("missing required") << 200 << completion(QStringLiteral(R"({"summary":"s"})")) << "Couldn't parse the model's response";
        QTest::newRow("not a completion") << 200 << QByteArray("<html>") << "Couldn't parse the model's response";
        QTest::newRow("cut off") << 200 << completion(QStringLiteral("{\"sum"), QStringLiteral("length")) << "Response was cut off";
        QTest::newRow("model missing (Ollama)") << 404 << QByteArray("{\"error\":\"model \\\"llama3.2\\\" not found, try pulling it first\"}")
                                                << "model \"llama3.2\" not found, try pulling it first";
        QTest::newRow("OpenAI error shape") << 400 << QByteArray(R"({"error":{"message":"bad schema","type":"invalid"}})") << "bad schema";
        QTest::newRow("bare status") << 500 << QByteArray() << "Request failed (500)";
    }
    // Every failure is one request and an invalid-response error with the server's words.
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        FakeModelServer fake;
        fake.answers = {{Status(status), body}};
        QCOMPARE(failureOf(fake.provider().briefing({})), PalloError::aiResponseInvalid(message));
        QCOMPARE(fake.requests.size(), 1);
    }

    void draftAndRanking()
    {
        FakeModelServer fake;
        fake.answers = {{Status::Ok, completion(QStringLiteral("\n\n  Hey Ann!  \n"))}};
        QCOMPARE(syncWait(fake.provider().draftMessage({}, Channel::email, QStringLiteral("thanks"))), QStringLiteral("Hey Ann!"));
        QVERIFY(!fake.requests.last().contains(QStringLiteral("response_format")));

        QList<CandidateSummary> candidates;
        for (int i = 0; i < 55; ++i)
            candidates.append({QStringLiteral("id-%1").arg(i), QStringLiteral("Name %1").arg(i), QString(300, QChar(u'a' + i % 26))});
        fake.answers = {{Status::Ok, completion(QStringLiteral(R"({"items":[{"id":"id-54","reason":"r"},{"id":"id-1","reason":"s"}]})"))}};
        const QList<RankedCandidate> ranked = syncWait(fake.provider().rank(QStringLiteral("q"), candidates));
        QCOMPARE(ranked.size(), 2); // passed on as generated; the service filters
        const QString prompt = fake.requests.last().value(QStringLiteral("messages")).toArray().at(1).toObject()
                                   .value(QStringLiteral("content")).toString();
        QVERIFY(prompt.contains(QStringLiteral("id-39 | Name 39 | ") + QString(120, QChar(u'a' + 39 % 26)) + u'\n'));
        QVERIFY(!prompt.contains(QStringLiteral("id-40")));
    }

    // A redirect never takes the request to another server: what is sent is said to stay where
    // the base URL points. (Redirects on the same server are the transport's test.)
    void redirectsStayOnTheServer()
    {
        FakeModelServer elsewhere; // another port: another server
        elsewhere.answers = {{Status::Ok, completion(QStringLiteral("Hi from elsewhere"))}};
        LoopbackHttpServer local;
        const QUrl target = elsewhere.server.url(QStringLiteral("/v1/chat/completions"));
        local.route(QStringLiteral("/v1/chat/completions"), [target](const QHttpServerRequest &) {
            QHttpServerResponse response(Status::TemporaryRedirect);
            response.setHeader(QByteArrayLiteral("Location"), target.toEncoded());
            return response;
        });
        LocalModelProvider provider(local.url(QStringLiteral("/v1")).toString(), QStringLiteral("llama3.2"),
                                    std::make_shared<NetworkTransport>());
        QCOMPARE(failureMessage(provider.draftMessage({}, Channel::message, std::nullopt)),
                 QStringLiteral("The server redirected the request, and Pallo doesn't send it again."));
        QVERIFY(elsewhere.requests.isEmpty());
    }

    // What the user wrote is sent once: a server that redirects a request to its own address
    // gets it once, and the answer fails with a clear message.
    void redirectsToItselfAreNotFollowed()
    {
        LoopbackHttpServer server;
        const QUrl self = server.url(QStringLiteral("/v1/chat/completions"));
        int posts = 0;
        server.route(self.path(), [&](const QHttpServerRequest &) {
            ++posts;
            QHttpServerResponse response(Status::TemporaryRedirect);
            response.setHeader(QByteArrayLiteral("Location"), self.toEncoded());
            return response;
        });
        LocalModelProvider provider(server.url(QStringLiteral("/v1")).toString(), QStringLiteral("llama3.2"),
                                    std::make_shared<NetworkTransport>());
        QCOMPARE(failureMessage(provider.parseCapture(QStringLiteral("Lunch with Ada"), std::nullopt,
                                                      QStringLiteral("2026-06-01"))),
                 QStringLiteral("The server redirected the request, and Pallo doesn't send it again."));
        QCOMPARE(posts, 1);
    }
};

QTEST_GUILESS_MAIN(TestLocalModelProvider)
#include "tst_LocalModelProvider.moc"
