#include "PalloCore/Network/HTTPTransport.h"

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

    // A request that carries a credential gets the redirect itself as its answer.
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

        request.followRedirects = false;
        QCOMPARE(syncWait(transport.send(request)).statusCode, 302);
        QCOMPARE(elsewhere, 1);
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
