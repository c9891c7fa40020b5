#include "PalloCore/Network/HTTPTransport.h"

#include "PalloCore/Common/Async.h"

#include "CannedHttpServer.h"
#include "LoopbackHttpServer.h"
#include "SyncWait.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// How the request failed; nothing when it got an answer or failed without saying why.
std::optional<HTTPTransportError::Kind> failureKind(HTTPTransport &transport, HTTPRequest request)
{
    try {
        syncWait(transport.send(std::move(request)));
    } catch (const HTTPTransportError &error) {
        if (!error.message().isEmpty()) {
            return error.kind();
        }
    }
    return std::nullopt;
}

struct Outcome {
    bool done = false;
    int status = 0;
    std::optional<HTTPTransportError::Kind> kind;
    QString message;
};

// Sends as the application does: from a task nobody owns (spawn), whose frames, the request's
// among them, go the moment it ends.
QCoro::Task<void> sendAndRecord(std::shared_ptr<HTTPTransport> transport, HTTPRequest request,
                                std::shared_ptr<Outcome> outcome)
{
    try {
        const HTTPResponse response = co_await transport->send(std::move(request));
        outcome->status = response.statusCode;
    } catch (const HTTPTransportError &error) {
        outcome->kind = error.kind();
        outcome->message = error.message();
    }
    outcome->done = true;
}

} // namespace

class TestHTTPTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Method, headers and body reach the server; any status is a normal answer with its body.
    void sendsOnceAndReturnsAnyStatus()
    {
        LoopbackHttpServer server;
        QByteArray seenMethod;
        QByteArray seenKey;
        QByteArray seenBody;
        server.route(QStringLiteral("/v1/messages"), [&](const QHttpServerRequest &request) {
            seenMethod = request.method() == QHttpServerRequest::Method::Post ? "POST" : "other";
            seenKey = request.value(QByteArrayLiteral("x-api-key"));
            seenBody = request.body();
            return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArrayLiteral("{\"error\":1}"),
                                       QHttpServerResponse::StatusCode::TooManyRequests);
        });
        NetworkTransport transport;
        HTTPRequest request;
        request.method = "POST";
        request.url = server.url(QStringLiteral("/v1/messages"));
        request.headers = {{"x-api-key", "k-1"}, {"content-type", "application/json"}};
        request.body = QByteArrayLiteral("{\"a\":\"/\"}");
        const HTTPResponse response = syncWait(transport.send(request));
        QCOMPARE(response.statusCode, 429);
        QCOMPARE(response.body, QByteArrayLiteral("{\"error\":1}"));
        QCOMPARE(response.header("Content-Type"), QByteArrayLiteral("application/json"));
        QCOMPARE(seenMethod, QByteArrayLiteral("POST"));
        QCOMPARE(seenKey, QByteArrayLiteral("k-1"));
        QCOMPARE(seenBody, request.body);
        QCOMPARE(server.requestCount(), 1);
    }

    void failuresAreNamed()
    {
        NetworkTransport transport;

        // A port nobody listens on.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        HTTPRequest refused;
        refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
        QCOMPARE(failureKind(transport, refused), HTTPTransportError::Kind::cannotConnect);

        // A server that accepts and never answers: the time limit ends the wait.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        HTTPRequest slow;
        slow.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
        slow.timeout = 50ms;
        QCOMPARE(failureKind(transport, slow), HTTPTransportError::Kind::timedOut);

        // An answer over the size cap is not read to its end.
        LoopbackHttpServer server;
        server.route(QStringLiteral("/big"), [](const QHttpServerRequest &) {
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArray(64 * 1024, 'x'));
        });
        HTTPRequest big;
        big.url = server.url(QStringLiteral("/big"));
        big.maximumResponseBytes = 1024;
        QCOMPARE(failureKind(transport, big), HTTPTransportError::Kind::tooLarge);
        big.maximumResponseBytes = 64 * 1024;
        QCOMPARE(syncWait(transport.send(big)).body.size(), 64 * 1024);
    }

    // A limit reached or a connection lost in the middle of the answer ends the request with its
    // error, never a truncated answer, and nothing is destroyed while it is still emitting (the
    // awaiter ends the task chain at once, as a spawned task does; run under AddressSanitizer too).
    void limitsEndTheRequest_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<qint64>("maximumBytes");
        QTest::addColumn<int>("kind");
        const int minute = 60000;
        QTest::newRow("time limit, no answer")
            << QByteArray() << false << 50 << qint64(1024) << int(HTTPTransportError::Kind::timedOut);
        QTest::newRow("time limit, answer stalls") << CannedHttpServer::headers(1000) + QByteArray(100, 'x') << false << 50
                                                   << qint64(4096) << int(HTTPTransportError::Kind::timedOut);
        QTest::newRow("size limit, announced") << CannedHttpServer::headers(64 * 1024) + QByteArray(64 * 1024, 'x') << false << minute
                                               << qint64(1024) << int(HTTPTransportError::Kind::tooLarge);
        // Qt 6.4 hands a chunked body over only once it is complete.
        QTest::newRow("size limit, chunked") << CannedHttpServer::headers(-1) +
                                                    CannedHttpServer::chunk(QByteArray(16 * 1024, 'x')).repeated(4) +
                                                    "0\r\n\r\n"
                                             << false << minute
                                                 << qint64(1024) << int(HTTPTransportError::Kind::tooLarge);
        QTest::newRow("server closes mid-answer") << CannedHttpServer::headers(100000) + QByteArray(1000, 'x') << true << minute
                                                  << qint64(1024 * 1024) << int(HTTPTransportError::Kind::interrupted);
    }

    void limitsEndTheRequest()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closes);
        QFETCH(int, timeoutMs);
        QFETCH(qint64, maximumBytes);
        QFETCH(int, kind);
        CannedHttpServer server(answer, closes);
        auto transport = std::make_shared<NetworkTransport>();
        HTTPRequest request;
        request.method = "POST";
        request.body = "{}";
        request.url = server.url(QStringLiteral("/v1/chat/completions"));
        request.timeout = std::chrono::milliseconds(timeoutMs);
        request.maximumResponseBytes = maximumBytes;
        auto outcome = std::make_shared<Outcome>();
        spawn(sendAndRecord(transport, request, outcome), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 30000);
        QCOMPARE(outcome->status, 0); // no answer passed off as one
        QCOMPARE(outcome->kind, std::optional(HTTPTransportError::Kind(kind)));
        QVERIFY(!outcome->message.isEmpty());

        // The transport serves the next request as before.
        LoopbackHttpServer healthy;
        healthy.route(QStringLiteral("/ok"), [](const QHttpServerRequest &) {
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("fine"));
        });
        HTTPRequest next;
        next.url = healthy.url(QStringLiteral("/ok"));
        QCOMPARE(syncWait(transport->send(next)).body, QByteArrayLiteral("fine"));
    }

    // A request that carries a credential or the user's text is refused at the redirect; one for
    // a server that must stay where it is follows redirects only on that server.
    void redirectsAreFollowedOnlyWhenAllowed()
    {
        LoopbackHttpServer server;
        int elsewhere = 0;
        const QUrl target = server.url(QStringLiteral("/elsewhere"));
        server.route(QStringLiteral("/start"), [target](const QHttpServerRequest &) {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.setHeader(QByteArrayLiteral("Location"), target.toEncoded());
            return response;
        });
        server.route(QStringLiteral("/elsewhere"), [&elsewhere](const QHttpServerRequest &) {
            ++elsewhere;
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("moved"));
        });
        NetworkTransport transport;
        HTTPRequest request;
        request.url = server.url(QStringLiteral("/start"));
        QCOMPARE(syncWait(transport.send(request)).body, QByteArrayLiteral("moved"));
        QCOMPARE(elsewhere, 1);

        request.redirects = HTTPRequest::Redirects::sameOrigin;
        QCOMPARE(syncWait(transport.send(request)).body, QByteArrayLiteral("moved"));
        QCOMPARE(elsewhere, 2);

        request.redirects = HTTPRequest::Redirects::none;
        QCOMPARE(failureKind(transport, request), HTTPTransportError::Kind::redirectRefused);
        QCOMPARE(elsewhere, 2);

        // Another port is another server: not followed under sameOrigin.
        LoopbackHttpServer other;
        int reachedOther = 0;
        other.route(QStringLiteral("/x"), [&reachedOther](const QHttpServerRequest &) {
            ++reachedOther;
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("other"));
        });
        const QUrl away = other.url(QStringLiteral("/x"));
        server.route(QStringLiteral("/away"), [away](const QHttpServerRequest &) {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::TemporaryRedirect);
            response.setHeader(QByteArrayLiteral("Location"), away.toEncoded());
            return response;
        });
        request.url = server.url(QStringLiteral("/away"));
        request.redirects = HTTPRequest::Redirects::sameOrigin;
        QCOMPARE(failureKind(transport, request), HTTPTransportError::Kind::redirectRefused);
        QCOMPARE(reachedOther, 0);
        request.redirects = HTTPRequest::Redirects::follow;
        QCOMPARE(syncWait(transport.send(request)).body, QByteArrayLiteral("other"));
    }

    // A request that must not be sent again is sent once, whatever the redirect: a server that
    // redirects a note to its own address gets the note once, and the request fails saying why.
    void refusedRedirectsSendOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("301") << 301;
        QTest::newRow("302") << 302;
        QTest::newRow("303") << 303;
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }
    void refusedRedirectsSendOnce()
    {
        QFETCH(int, status);
        LoopbackHttpServer server;
        const QUrl self = server.url(QStringLiteral("/v1/chat/completions"));
        QList<QByteArray> received;
        server.route(self.path(), [&](const QHttpServerRequest &request) {
            received.append(request.body());
            QHttpServerResponse response{QHttpServerResponse::StatusCode(status)};
            response.setHeader(QByteArrayLiteral("Location"), self.toEncoded());
            return response;
        });
        NetworkTransport transport;
        HTTPRequest request;
        request.method = QByteArrayLiteral("POST");
        request.url = self;
        request.body = QByteArrayLiteral("{\"note\":\"Lunch with Ada\"}");
        request.redirects = HTTPRequest::Redirects::none;
        try {
            syncWait(transport.send(request));
            QFAIL("a redirect was answered");
        } catch (const HTTPTransportError &error) {
            QCOMPARE(error.kind(), HTTPTransportError::Kind::redirectRefused);
            QCOMPARE(error.message(),
                     QStringLiteral("The server redirected the request, and Pallo doesn't send it again."));
        }
        QCOMPARE(received, QList<QByteArray>{request.body});
    }

    // Two or more queued answers are taken in turn; the last one answers every later request;
    // none gives an empty 200; every request is recorded.
    void stubAnswersInTurn()
    {
        StubTransport stub({{"first", 500}, {"second", 200}});
        HTTPRequest request;
        request.url = QUrl(QStringLiteral("https://api.example/v1/messages"));
        QCOMPARE(syncWait(stub.send(request)).statusCode, 500);
        QCOMPARE(syncWait(stub.send(request)).body, QByteArrayLiteral("second"));
        QCOMPARE(syncWait(stub.send(request)).body, QByteArrayLiteral("second"));
        QCOMPARE(stub.requests().size(), 3);
        QCOMPARE(stub.requests().first().url, request.url);

        stub.failNext(HTTPTransportError(HTTPTransportError::Kind::cannotConnect, QStringLiteral("offline")));
        QCOMPARE(failureKind(stub, request), HTTPTransportError::Kind::cannotConnect);
        QCOMPARE(syncWait(stub.send(request)).body, QByteArrayLiteral("second"));

        StubTransport empty;
        const HTTPResponse answer = syncWait(empty.send(request));
        QCOMPARE(answer.statusCode, 200);
        QVERIFY(answer.body.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHTTPTransport)
#include "tst_HTTPTransport.moc"
