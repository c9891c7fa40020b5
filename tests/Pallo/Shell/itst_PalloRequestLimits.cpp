#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include "CannedHttpServer.h"
#include "LoopbackEmbeddingServer.h"
#include "TestSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

// The real `pallo` against a local model server that answers too late or too much: the request
// ends at its limit (short limits through pallo's hidden test options) and pallo keeps running.
// The request is the semantic index's first one at launch, a task nobody awaits, as most of
// pallo's requests are.
class TestPalloRequestLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void limitsLeavePalloRunning_data()
    {
        QTest::addColumn<bool>("tooLate"); // else too large
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reported");
        QTest::newRow("time limit") << true
                                    << QStringList{QStringLiteral("--request-time-limit"),
                                                   QStringLiteral("300")}
                                    << "The server took too long to answer.";
        QTest::newRow("size limit") << false
                                    << QStringList{QStringLiteral("--response-size-limit"),
                                                   QStringLiteral("65536")}
                                    << "The server's answer was too large.";
    }

    void limitsLeavePalloRunning()
    {
        QFETCH(bool, tooLate);
        QFETCH(QStringList, arguments);
        QFETCH(QString, reported);
        // A server that keeps the request and never answers, or the embeddings server answering
        // vectors of 100,000 numbers (about 1 MB).
        std::unique_ptr<CannedHttpServer> silent;
        std::unique_ptr<LoopbackEmbeddingServer> verbose;
        QString baseURL;
        if (tooLate) {
            silent = std::make_unique<CannedHttpServer>(QByteArray(), false);
            baseURL = silent->url(QStringLiteral("/v1")).toString();
        } else {
            verbose = std::make_unique<LoopbackEmbeddingServer>();
            verbose->setAnswerDimension(100000);
            baseURL = verbose->baseURL();
        }
        QFile::remove(JsonFileKeyValueStore::defaultPath());
        {
            SettingsStore settings(
                std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath()));
            settings.setHasCompletedOnboarding(true);
            settings.setOnboardingVersion(3);
            settings.setSkipsMoveToApplications(true);
            settings.setSemanticSearchEnabled(true);
            settings.setLocalModelBaseURL(baseURL);
            settings.setLocalEmbeddingModel(QStringLiteral("test-embedder"));
        }

        QProcess pallo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.corvane.Pallo.*=true"));
        // Freed memory scribbled over: an object used after its deletion crashes pallo at once.
        environment.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
        pallo.setProcessEnvironment(environment);
        QByteArray output;
        connect(&pallo, &QProcess::readyReadStandardError, this,
                [&] { output += pallo.readAllStandardError(); });
        pallo.start(QStringLiteral(PALLO_EXECUTABLE), arguments);
        QVERIFY2(pallo.waitForStarted(), qPrintable(pallo.errorString()));

        // The request reached its limit and its failure was handled...
        QTRY_VERIFY2_WITH_TIMEOUT(output.contains(reported.toUtf8()), output.constData(), 60000);
        if (silent) {
            QCOMPARE(silent->requestCount(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(silent->abandonedCount(), 1, 30000);
        } else {
            QVERIFY(verbose->requestCount() >= 1);
        }
        // ... and pallo goes on: it answers on the bus and quits in order when told to.
        const QDBusMessage ping = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("com.corvane.Pallo"), QStringLiteral("/"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(pallo.state(), QProcess::Running);
        QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--quit")}), 0);
        QVERIFY(pallo.waitForFinished(30000));
        QCOMPARE(pallo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pallo.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPalloRequestLimits)
#include "itst_PalloRequestLimits.moc"
