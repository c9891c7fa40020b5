#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/EmbeddingIndex.h"
#include "PalloCore/Search/LocalEmbedder.h"

#include "ModelAnswers.h"
#include "SyncWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kElsewhere = QStringLiteral("https://models.example/v1");
const QString kHere = QStringLiteral("http://127.0.0.1:9/v1");

Profile person(const QString &id, const QString &given, const QString &family, bool optOut)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = family;
    PalloRecord record;
    record.aiCloudOptOut = optOut;
    return Profile(p, record);
}

} // namespace

// "Keep off cloud AI" at every door of AI work, with the local model server elsewhere on the
// network (so every request leaves this computer): Linus Pauling is kept off, Ada Lovelace is not.
// Nothing Pallo knows of Linus (his name, his school, his notes) may be in any request, and the
// work that is about him, names him or would answer about him is refused with the opt-out's text.
class TestCloudOptOut : public QObject {
    Q_OBJECT

private:
    Profile m_ada = person(QStringLiteral("ada"), QStringLiteral("Ada"), QStringLiteral("Lovelace"), false);
    Profile m_linus = person(QStringLiteral("linus"), QStringLiteral("Linus"), QStringLiteral("Pauling"), true);

private Q_SLOTS:
    void init()
    {
        m_linus.record.edit().details.school = QStringLiteral("Caltech");
        m_linus.record.edit().about = QStringLiteral("Nobel chemist, vitamin C");
        m_linus.person.nickname = QStringLiteral("Lin");
    }

    void everyEntryPoint_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("refusal"); // empty: the work is done without him

        const QString refused = QStringLiteral("Linus Pauling is opted out of cloud AI");
        const QString capture = QStringLiteral(R"({"personName":%1,"fieldUpdates":[],"tags":[]})");
        QTest::newRow("briefing") << "briefing" << kElsewhere << R"({"summary":"s","opener":"o"})" << refused;
        QTest::newRow("draft") << "draft" << kElsewhere << "Hi" << refused;
        QTest::newRow("ask") << "ask" << kElsewhere
                             << R"({"items":[{"id":"linus","reason":"chemist"},{"id":"ada","reason":"maths"}]})"
                             << "";
        QTest::newRow("capture for him") << "capture for him" << kElsewhere << capture.arg("null") << refused;
        QTest::newRow("capture naming him") << "capture: Met Linus Pauling at the Caltech reunion" << kElsewhere
                                            << capture.arg("null") << refused;
        QTest::newRow("capture naming him, folded") << "capture: coffee with LINUS   pauling." << kElsewhere
                                                    << capture.arg("null") << refused;
        QTest::newRow("capture by nickname") << "capture: Lin Pauling called" << kElsewhere << capture.arg("null")
                                             << refused;
        QTest::newRow("capture naming him family-first") << "capture: Lunch with Pauling, Linus" << kElsewhere
                                                         << capture.arg("null") << refused;
        QTest::newRow("capture naming him by initial") << "capture: L. Pauling sent the draft" << kElsewhere
                                                       << capture.arg("null") << refused;
        QTest::newRow("capture naming him by initial, family-first") << "capture: from Pauling, L.: the draft"
                                                                     << kElsewhere << capture.arg("null") << refused;
        QTest::newRow("capture by nickname, family-first") << "capture: PAULING, Lin called" << kElsewhere
                                                           << capture.arg("null") << refused;
        QTest::newRow("capture answered with him") << "capture: Met him at the reunion" << kElsewhere
                                                   << capture.arg("\"Linus Pauling\"") << refused;
        QTest::newRow("capture naming someone else") << "capture: Met Linus Torvalds" << kElsewhere
                                                     << capture.arg("\"Linus Torvalds\"") << "";
        QTest::newRow("capture naming him, this computer") << "capture: Met Linus Pauling" << kHere
                                                           << capture.arg("\"Linus Pauling\"") << "";
        QTest::newRow("enrich naming him") << "enrich: Linus Pauling studied at Caltech" << kElsewhere
                                           << R"({"school":"Caltech"})" << refused;
        QTest::newRow("enrich naming him family-first") << "enrich: Pauling, Linus. Caltech, chemistry" << kElsewhere
                                                        << R"({"school":"Caltech"})" << refused;
        QTest::newRow("enrich naming him by initial") << "enrich: L Pauling studied at Caltech" << kElsewhere
                                                      << R"({"school":"Caltech"})" << refused;
        QTest::newRow("enrich answered with him") << "enrich: Two prizes, one for peace" << kElsewhere
                                                  << R"({"givenName":"Linus","familyName":"Pauling"})" << refused;
        QTest::newRow("embeddings") << "embeddings" << kElsewhere
                                    << R"({"data":[{"index":0,"embedding":[1,0,0]}]})" << "";
    }
    void everyEntryPoint()
    {
        QFETCH(QString, entry);
        QFETCH(QString, base);
        QFETCH(QString, answer);
        QFETCH(QString, refusal);

        auto http = std::make_shared<StubTransport>(QList<StubTransport::Answer>{
            {entry == QLatin1String("embeddings") ? answer.toUtf8() : completion(answer)}});
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        settings.setAiEnabled(true);
        settings.setAiProvider(AIProviderID::onDevice);
        AIService ai(settings, std::make_shared<InMemorySecretStore>(), [http, base] {
            return AIService::ProviderTable{
                {AIProviderID::onDevice, std::make_shared<LocalModelProvider>(base, QStringLiteral("m"), http)}};
        });
        const QList<Profile> people{m_ada, m_linus};
        ai.setPeople([people] { return people; });

        const QString note = entry.section(QStringLiteral(": "), 1);
        QString failure;
        try {
            if (entry == QLatin1String("briefing")) {
                syncWait(ai.briefing(m_linus, QDateTime::currentDateTimeUtc()));
            } else if (entry == QLatin1String("draft")) {
                syncWait(ai.draft(m_linus, Channel::message, std::nullopt));
            } else if (entry == QLatin1String("ask")) {
                const QList<RankedCandidate> ranked = syncWait(ai.rank(QStringLiteral("who knows chemistry"), people));
                QCOMPARE(ranked, (QList<RankedCandidate>{{QStringLiteral("ada"), QStringLiteral("maths")}}));
            } else if (entry == QLatin1String("capture for him")) {
                syncWait(ai.captureProposal(QStringLiteral("Coffee"), m_linus, QDateTime::currentDateTimeUtc()));
            } else if (entry.startsWith(QLatin1String("capture"))) {
                syncWait(ai.captureProposal(note, std::nullopt, QDateTime::currentDateTimeUtc()));
            } else if (entry.startsWith(QLatin1String("enrich"))) {
                syncWait(ai.enrichProposal(note, m_ada));
            } else {
                LocalEmbedder::Options options;
                options.baseURL = base;
                options.model = QStringLiteral("embed");
                const std::shared_ptr<Embedder> embedder = syncWait(LocalEmbedder::connect(http, options));
                QVERIFY(embedder && !embedder->staysOnDevice());
                QTemporaryDir folder;
                const auto index =
                    std::make_shared<EmbeddingIndex>(embedder, folder.filePath(QStringLiteral("embeddings.json")));
                QCOMPARE(syncWait(index->reindex(people)), 1);
            }
        } catch (const std::exception &) {
            failure = AIService::errorMessage(std::current_exception());
        }
        QCOMPARE(failure, refusal);
        if (!refusal.isEmpty()) {
            QCOMPARE(ai.lastError(), refusal);
        }
        if (base == kElsewhere) {
            for (const HTTPRequest &request : http->requests()) {
                for (const char *his : {"Pauling", "Caltech", "Nobel"}) {
                    QVERIFY2(!request.body.contains(his), request.body.constData());
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCloudOptOut)
#include "tst_CloudOptOut.moc"
