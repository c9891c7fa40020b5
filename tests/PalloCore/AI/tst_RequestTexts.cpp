#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/ClaudeProvider.h"
#include "PalloCore/AI/JSONValue.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/EmbeddingIndex.h"
#include "PalloCore/Search/LocalEmbedder.h"

#include "LoopbackEmbeddingServer.h"
#include "LoopbackHttpServer.h"
#include "ModelAnswers.h"
#include "SyncWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

const QString kNul(QChar(0));
const QString kBel(QChar(7));

// Ada's record as an earlier version stored it: NUL, BEL, an override with its pop, an isolate and
// a line separator in her notes, details and a memory; her card's name holds a BEL too. Her notes,
// her school and a memory also hold direction marks, which are kept where they are stored and shown.
Profile adaWithControls()
{
    Person card;
    card.id = QStringLiteral("ada");
    card.givenName = QStringLiteral("Ada") + kBel;
    card.familyName = QStringLiteral("Lovelace");
    card.jobTitle = QStringLiteral("Analyst\u202E");
    PalloRecord record;
    record.about = QStringLiteral("Writes ") + kNul +
                   QStringLiteral("notes on \u202Eenigne\u202C and \u2066Bach\u2069") + kBel +
                   QStringLiteral("\u2028then tea\u200E with \u200FMo\u061C");
    record.details.howWeMet = QStringLiteral("Chess\u2069 club") + kBel;
    record.details.mutuals = QStringLiteral("Ch") + kNul + QStringLiteral("arles");
    record.details.school = QStringLiteral("\u202AKing's\u202C\u200F");
    record.insertInteraction(Interaction(QUuid::createUuid(), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC),
                                         Interaction::Kind::note,
                                         QStringLiteral("Plays") + kNul + QStringLiteral(" cello") + kBel +
                                             QStringLiteral(" with \u202Eadneb\u202C\u2028and \u2066Bach\u2069"),
                                         Interaction::Source::user()));
    record.insertInteraction(Interaction(QUuid::createUuid(), QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC),
                                         Interaction::Kind::met,
                                         QStringLiteral("Met at the\u2029concert\u200E") + kBel,
                                         Interaction::Source::user()));
    return Profile(card, record);
}

// What the user typed with the same characters (a pasted text carries them as easily).
const QString kTyped = QStringLiteral("Ask \u202Eher\u202C about ") + kNul + QStringLiteral("\u2066Bach\u2069") + kBel +
                       QStringLiteral(" and cello\u2028soon\u200F\u200E");

// One answer every structured operation decodes: the keys of each answer type side by side.
const QString kAnswer = QStringLiteral(
    R"({"summary":"Plays cello.","opener":"How was Bach?","personName":null,"fieldUpdates":[],)"
    R"("interactionKind":null,"interactionText":null,"interactionDate":null,"tags":[],"aboutAppend":null,)"
    R"("givenName":null,"familyName":null,"jobTitle":null,"company":null,"team":null,"school":null,)"
    R"("major":null,"graduationYear":null,"currentCity":null,"hometown":null,"email":null,"phone":null,)"
    R"("links":[],"items":[{"id":"ada","reason":"Plays cello"}]})");

// A hidden control or a direction mark, or one written as a JSON escape inside a text (the person
// context is JSON within the prompt, where "\u0000" is plain letters to the request but a NUL to
// the model).
const QRegularExpression kEscapedControl(
    QStringLiteral(R"(\\(u(00[01][0-9a-f]|007f|00[89][0-9a-f]|202[89a-e]|206[6-9]|200[ef]|061c)|[bfr]))"),
    QRegularExpression::CaseInsensitiveOption);

bool leavesOut(QChar c)
{
    const char16_t unit = c.unicode();
    return Text::isHiddenControl(unit) || unit == 0x200E || unit == 0x200F || unit == 0x061C;
}

void collectTexts(const QJsonValue &value, QStringList &texts)
{
    if (value.isString()) {
        texts.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collectTexts(element, texts);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            texts.append(it.key());
            collectTexts(it.value(), texts);
        }
    }
}

// The first text of `texts` that holds a hidden control or a direction mark or an escape of one,
// with where.
QString firstHidden(const QStringList &texts)
{
    for (const QString &text : texts) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (leavesOut(text.at(i)))
                return QStringLiteral("U+%1 at %2 in: %3")
                    .arg(text.at(i).unicode(), 4, 16, QLatin1Char('0'))
                    .arg(i)
                    .arg(text);
        }
        if (const QRegularExpressionMatch escape = kEscapedControl.match(text); escape.hasMatch())
            return QStringLiteral("%1 in: %2").arg(escape.captured(), text);
    }
    return {};
}

// A loopback server with the cloud Messages endpoint and the local model's chat endpoint, both
// answering kAnswer and keeping the request bodies.
struct ModelServers {
    ModelServers()
    {
        server.route(QStringLiteral("/v1/messages"), [this](const QHttpServerRequest &request) {
            bodies.append(request.body());
            const QByteArray answer = R"({"content":[{"type":"text","text":)" + JSONValue::string(kAnswer).encoded() +
                                      R"(}],"stop_reason":"end_turn"})";
            return QHttpServerResponse(QByteArrayLiteral("application/json"), answer);
        });
        server.route(QStringLiteral("/v1/chat/completions"), [this](const QHttpServerRequest &request) {
            bodies.append(request.body());
            return QHttpServerResponse(QByteArrayLiteral("application/json"), completion(kAnswer));
        });
    }

    AIService::ProviderTable providers() const
    {
        const auto http = std::make_shared<NetworkTransport>();
        ClaudeProvider::Options cloud;
        cloud.endpoint = server.url(QStringLiteral("/v1/messages"));
        cloud.requestTimeout = 10s;
        LocalModelProvider::Options local;
        local.requestTimeout = 10s;
        return {{AIProviderID::claude,
                 std::make_shared<ClaudeProvider>(
                     []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("sk-test"); },
                     QStringLiteral("claude-opus-5"), QStringLiteral("claude-haiku-4-5"), http, cloud)},
                {AIProviderID::onDevice,
                 std::make_shared<LocalModelProvider>(server.url(QStringLiteral("/v1")).toString(),
                                                      QStringLiteral("m"), http, local)}};
    }

    LoopbackHttpServer server;
    QList<QByteArray> bodies;
};

using Operation = std::function<void(AIService &, const Profile &)>;

} // namespace

Q_DECLARE_METATYPE(Operation)

// Records stored by an earlier version may hold hidden controls, and any text may hold direction
// marks: nothing of them, nor of what the user typed, leaves this computer with one, whichever
// request carries it and whichever provider or embeddings server it goes to.
class TestRequestTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptsLeaveWithoutHiddenControls_data()
    {
        QTest::addColumn<AIProviderID>("provider");
        QTest::addColumn<Operation>("operation");
        const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
        const QList<std::pair<const char *, Operation>> operations{
            {"briefing", [now](AIService &ai, const Profile &ada) { syncWait(ai.briefing(ada, now)); }},
            {"capture", [now](AIService &ai, const Profile &ada) { syncWait(ai.captureProposal(kTyped, ada, now)); }},
            {"enrich", [](AIService &ai, const Profile &ada) { syncWait(ai.enrichProposal(kTyped, ada)); }},
            {"draft", [](AIService &ai, const Profile &ada) { syncWait(ai.draft(ada, Channel::message, kTyped)); }},
            {"ask", [](AIService &ai, const Profile &ada) { syncWait(ai.rank(kTyped, {ada})); }},
        };
        for (const auto &[name, operation] : operations) {
            QTest::addRow("cloud %s", name) << AIProviderID::claude << operation;
            QTest::addRow("local model %s", name) << AIProviderID::onDevice << operation;
        }
    }
    void promptsLeaveWithoutHiddenControls()
    {
        QFETCH(AIProviderID, provider);
        QFETCH(Operation, operation);
        ModelServers servers;
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        settings.setAiEnabled(true);
        settings.setAiProvider(provider);
        AIService ai(settings, std::make_shared<InMemorySecretStore>(), [&servers] { return servers.providers(); });

        operation(ai, adaWithControls());

        QCOMPARE(servers.bodies.size(), 1);
        const QJsonDocument body = QJsonDocument::fromJson(servers.bodies.first());
        QVERIFY(body.isObject());
        QStringList texts;
        collectTexts(body.object(), texts);
        const QString hidden = firstHidden(texts);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden));
        // What was cleaned went out: the text around the controls is there.
        QVERIFY(servers.bodies.first().contains("Bach"));
    }

    // The semantic index's documents and memory texts, and the question searched for, reach the
    // embeddings server without them; a memory of nothing but controls is not sent at all.
    void embeddingsLeaveWithoutHiddenControls()
    {
        LoopbackEmbeddingServer server;
        LocalEmbedder::Options options;
        options.baseURL = server.baseURL();
        options.model = QStringLiteral("m");
        options.timeout = 10s;
        const std::shared_ptr<Embedder> embedder =
            syncWait(LocalEmbedder::connect(std::make_shared<NetworkTransport>(), options));
        QVERIFY(embedder);
        server.clearTexts();
        Profile ada = adaWithControls();
        ada.record.edit().insertInteraction(Interaction(QUuid::createUuid(),
                                                        QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC),
                                                        Interaction::Kind::note, QStringLiteral("\u202E\u200E") + kBel +
                                                            kNul + QStringLiteral("\u2066\u200F\u2069"),
                                                        Interaction::Source::user()));
        const auto index = std::make_shared<EmbeddingIndex>(embedder, QString());

        QCOMPARE(syncWait(index->reindex({ada})), 1);
        syncWait(index->search(kTyped, 8));

        const QStringList texts = server.texts();
        QVERIFY(texts.size() >= 4); // the document, two memories, the question
        const QString hidden = firstHidden(texts);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden));
        QVERIFY(!texts.contains(QString()));
        QVERIFY(texts.join(u'\n').contains(QStringLiteral("with adneb\nand Bach")));
        QVERIFY(texts.join(u'\n').contains(QStringLiteral("then tea with Mo")));
    }
};

QTEST_GUILESS_MAIN(TestRequestTexts)
#include "tst_RequestTexts.moc"
