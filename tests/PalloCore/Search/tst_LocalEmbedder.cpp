/*
 * Checks the client that turns texts into vectors through an HTTP embeddings endpoint: which
 * addresses it accepts, what it sends, and how it fails. Connecting first sends a probe request
 * whose answer fixes the vector dimension; embed then sends the real texts in batches. The request
 * counts in these tests therefore include the probe. Most tests talk to a server on the loopback
 * interface, while a stub transport stands in where the exact bytes or a remote address matter.
 */
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Search/LocalEmbedder.h"

#include "LoopbackEmbeddingServer.h"
#include "LoopbackHttpServer.h"
#include "SyncWait.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Waits for the connection attempt to finish and returns the embedder, or null when connecting
// failed. Tests lower the batch size to see several requests, and the timeout so that a silent
// server does not hold them up for ten seconds.
std::shared_ptr<Embedder> connectTo(const QString &baseURL, const QString &model = QStringLiteral("nomic-embed-text"),
                                    qsizetype batchSize = 64, std::chrono::milliseconds timeout = 10s)
{
    LocalEmbedder::Options options;
    options.baseURL = baseURL;
    options.model = model;
    options.batchSize = batchSize;
    options.timeout = timeout;
    return syncWait(LocalEmbedder::connect(std::make_shared<NetworkTransport>(), options));
}

} // namespace

// The local model server's embeddings endpoint, over a real loopback server.
class TestLocalEmbedder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Private text travels in the clear only on this computer.
    void endpoint_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("endpoint"); // empty: refused
        QTest::addColumn<bool>("onDevice");
        QTest::newRow("default") << QStringLiteral("http://127.0.0.1:11434/v1")
                                 << QStringLiteral("http://127.0.0.1:11434/v1/embeddings") << true;
        // The host name is compared without regard to case and comes out in lower case, and the
        // final slash does not lead to a double one before "embeddings".
        QTest::newRow("trailing slash, localhost") << QStringLiteral("http://LocalHost:8080/v1/")
                                                   << QStringLiteral("http://localhost:8080/v1/embeddings") << true;
        QTest::newRow("IPv6 loopback") << QStringLiteral("http://[::1]:9000/v1")
                                       << QStringLiteral("http://[::1]:9000/v1/embeddings") << true;
        QTest::newRow("anywhere in 127/8") << QStringLiteral("http://127.8.9.10/v1")
                                           << QStringLiteral("http://127.8.9.10/v1/embeddings") << true;
        QTest::newRow("http on the network") << QStringLiteral("http://192.168.1.20:11434/v1") << QString() << false;
        // The text begins like a loopback address but is a name that could resolve anywhere, so
        // comparing the start of the string would not be enough.
        QTest::newRow("loopback-looking name") << QStringLiteral("http://127.0.0.1.example.com/v1") << QString()
                                               << false;
        // Encrypted connections may leave the computer, but the host does not count as on the
        // device.
        QTest::newRow("https elsewhere") << QStringLiteral("https://models.example.com/v1")
                                         << QStringLiteral("https://models.example.com/v1/embeddings") << false;
        // A loopback host is not enough; the scheme has to be an accepted one too.
        QTest::newRow("another scheme") << QStringLiteral("ftp://127.0.0.1/v1") << QString() << false;
        QTest::newRow("no address") << QString() << QString() << false;
    }
    void endpoint()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, endpoint);
        QFETCH(bool, onDevice);
        const std::optional<QUrl> url = LocalEmbedder::endpoint(baseURL);
        // A refused address has no URL and is compared as an empty string, which is how the table
        // marks it.
        QCOMPARE(url ? url->toString() : QString(), endpoint);
        if (url) {
            QCOMPARE(LocalModelProvider::isLoopbackHost(url->host()), onDevice);
        }
    }

    // The first request learns the dimension, which the identifier names with the model.
    void connectLearnsTheDimension()
    {
        // 48 is given only to the server, so the embedder can know it only from the answer to its
        // probe.
        LoopbackEmbeddingServer server(48);
        const std::shared_ptr<Embedder> embedder = connectTo(server.baseURL());
        QVERIFY(embedder);
        QCOMPARE(embedder->dimension(), 48);
        QCOMPARE(embedder->identifier(), QStringLiteral("local-nomic-embed-text-48"));
        QVERIFY(embedder->staysOnDevice());
        QCOMPARE(server.lastModel(), QStringLiteral("nomic-embed-text"));

        // A model name of only spaces counts as none. The connection fails before a request is
        // made, so the count stays at the 1 of the successful connection.
        QVERIFY(!connectTo(server.baseURL(), QStringLiteral("  ")));
        QCOMPARE(server.requestCount(), 1); // no model chosen: nothing asked
        // A server that answers the probe with an error gives no embedder either.
        server.setFailure(404);
        QVERIFY(!connectTo(server.baseURL()));
    }

    void connectFailsWithoutAServer_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("nobody listens") << false;
        QTest::newRow("nobody answers") << true;
    }
    void connectFailsWithoutAServer()
    {
        QFETCH(bool, listening);
        // Listens but never replies, so a client can connect and then waits in vain.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Read before the server is closed, since a server that is not listening reports port 0.
        // Closing it leaves a port that was just free to use and now has no listener.
        const quint16 port = silent.serverPort();
        if (!listening) {
            silent.close();
        }
        // The short timeout ends the case where the connection is open but no answer comes.
        QVERIFY(!connectTo(QStringLiteral("http://127.0.0.1:%1/v1").arg(port), QStringLiteral("m"), 64, 100ms));
    }

    // Many texts per request, in order; blank texts have no vector and are not sent.
    void embedBatches()
    {
        // Ten texts, two of them blank, leave eight to send; with a batch size of 4 that is two
        // requests. Had the blank ones taken up places in the batches, there would be three.
        LoopbackEmbeddingServer server;
        const std::shared_ptr<Embedder> embedder = connectTo(server.baseURL(), QStringLiteral("m"), 4);
        QVERIFY(embedder);
        // Drops the probe's text, so that the texts counted below are those of embed alone. The
        // request count still includes the probe, hence 1 + 2.
        server.clearTexts();
        QStringList texts;
        for (int i = 0; i < 10; ++i) {
            texts.append(i == 2 || i == 7 ? QStringLiteral(" \n") : QStringLiteral("word%1 tennis").arg(i));
        }
        const QList<std::optional<EmbeddingVector>> vectors = syncWait(embedder->embed(texts));
        QCOMPARE(vectors.size(), 10);
        QCOMPARE(server.requestCount(), 1 + 2);
        QCOMPARE(server.texts().size(), 8);
        // The results keep the positions of the input, although the blank texts were left out of
        // the requests. Text 3 is sent third, for example, but its vector belongs at index 3;
        // comparing with the vector of the same text shows any shift.
        for (int i = 0; i < 10; ++i) {
            if (i == 2 || i == 7) {
                QVERIFY(!vectors[i]);
            } else {
                QCOMPARE(*vectors[i], FakeEmbedder::vector(texts[i]).value());
            }
        }
    }

    // Every failure is "unavailable", never "no vector".
    void failuresAreUnavailable_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("server error") << QStringLiteral("500");
        QTest::newRow("another dimension") << QStringLiteral("dimension");
        QTest::newRow("server gone") << QStringLiteral("gone");
    }
    void failuresAreUnavailable()
    {
        QFETCH(QString, failure);
        // Held by pointer so that the server can be destroyed while the embedder still exists. The
        // connection succeeds first in each row, and the failure is set up only afterwards.
        auto server = std::make_unique<LoopbackEmbeddingServer>();
        const std::shared_ptr<Embedder> embedder = connectTo(server->baseURL());
        QVERIFY(embedder);
        if (failure == QLatin1String("500")) {
            server->setFailure(500);
        } else if (failure == QLatin1String("dimension")) {
            // The server now answers with 33 numbers, which does not fit the dimension learned by
            // the probe.
            server->setAnswerDimension(33);
        } else {
            server.reset();
        }
        // The call as a whole throws. An empty entry in the result would say that the text has no
        // vector, as for a blank one.
        QVERIFY_THROWS_EXCEPTION(EmbedderUnavailableError, syncWait(embedder->embed({QStringLiteral("tennis")})));
    }

    // The texts are sent once: a server that redirects them to its own address gets them once,
    // and the embedder is unavailable.
    void redirectsAreNotFollowed()
    {
        LoopbackHttpServer server;
        // The redirect points back to the route that counts, so following it would show up as a
        // third post.
        const QUrl self = server.url(QStringLiteral("/v1/embeddings"));
        int posts = 0;
        server.route(self.path(), [&](const QHttpServerRequest &) {
            if (++posts == 1) { // the connection's probe learns the dimension
                return QHttpServerResponse(
                    QByteArrayLiteral("application/json"),
                    QByteArrayLiteral("{\"data\":[{\"index\":0,\"embedding\":[0.5,1]}]}"));
            }
            // Status 307 tells a client to repeat the same method and body, so following it would
            // send the texts again.
            QHttpServerResponse response(QHttpServerResponse::StatusCode::TemporaryRedirect);
            response.setHeader(QByteArrayLiteral("Location"), self.toEncoded());
            return response;
        });
        const std::shared_ptr<Embedder> embedder = connectTo(server.url(QStringLiteral("/v1")).toString());
        QVERIFY(embedder);
        QVERIFY_THROWS_EXCEPTION(EmbedderUnavailableError,
                                 syncWait(embedder->embed({QStringLiteral("tennis")})));
        // One post for the probe and one for the texts.
        QCOMPARE(posts, 2);
    }

    // The request is the OpenAI-compatible one; plain http leaves this computer never.
    void requestShape()
    {
        // Holds a single answer, enough for the probe, and records the requests it is given.
        auto stub = std::make_shared<StubTransport>(
            QList<StubTransport::Answer>{{QByteArrayLiteral("{\"data\":[{\"index\":0,\"embedding\":[0.5,1]}]}")}});
        LocalEmbedder::Options options;
        options.baseURL = QStringLiteral("https://models.example.com/v1");
        options.model = QStringLiteral("m");
        const std::shared_ptr<Embedder> embedder = syncWait(LocalEmbedder::connect(stub, options));
        QVERIFY(embedder);
        QVERIFY(!embedder->staysOnDevice());
        QCOMPARE(embedder->dimension(), 2);
        const HTTPRequest sent = stub->requests().first();
        QCOMPARE(sent.method, QByteArrayLiteral("POST"));
        QCOMPARE(sent.url, QUrl(QStringLiteral("https://models.example.com/v1/embeddings")));
        // The probe embeds the word "Pallo". The comparison is byte for byte, so the order of the
        // keys and the missing spaces count as well.
        QCOMPARE(sent.body, QByteArrayLiteral("{\"input\":[\"Pallo\"],\"model\":\"m\"}"));

        // The same host over plain http is refused before anything is handed to the transport, so
        // the stub still has one request.
        options.baseURL = QStringLiteral("http://models.example.com/v1");
        QVERIFY(!syncWait(LocalEmbedder::connect(stub, options)));
        QCOMPARE(stub->requests().size(), 1);
    }
};

// The network classes need an application object and its event loop, which this main provides
// without a GUI.
QTEST_GUILESS_MAIN(TestLocalEmbedder)
#include "tst_LocalEmbedder.moc"
