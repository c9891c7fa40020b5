/*
 * Posts a small JSON body to a local HTTP server whose route echoes it, then checks that the same
 * bytes come back and that one request was counted.
 */
#include "LoopbackHttpServer.h"
#include "SyncWait.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

// The loopback server that HTTP gateway tests talk to.
class TestLoopbackHttpServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersOnLoopback()
    {
        LoopbackHttpServer server;
        server.route(QStringLiteral("/v1/echo"), [](const QHttpServerRequest &request) {
            return QHttpServerResponse(QByteArrayLiteral("application/json"), request.body());
        });
        QCOMPARE(server.url().host(), QStringLiteral("127.0.0.1"));
        // Nothing between the constructor and this line starts the server, so it must already be
        // listening on a real port.
        QVERIFY(server.port() != 0);

        QNetworkAccessManager network;
        auto post = [](QNetworkAccessManager *network, QUrl url) -> QCoro::Task<QByteArray> {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            // The await ends when the reply has finished, so readAll gets the whole body; the
            // unique_ptr then deletes the reply.
            std::unique_ptr<QNetworkReply> reply(co_await network->post(request, QByteArrayLiteral("{\"a\":1}")));
            co_return reply->readAll();
        };
        QCOMPARE(syncWait(post(&network, server.url(QStringLiteral("/v1/echo")))), QByteArrayLiteral("{\"a\":1}"));
        QCOMPARE(server.requestCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackHttpServer)
#include "tst_LoopbackHttpServer.moc"
