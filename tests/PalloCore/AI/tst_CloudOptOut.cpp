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

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <tuple>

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

// Renee Angstrom is kept off cloud AI; her card holds one given name, a phone number, an e-mail
// address, a job title and an employer. The ways a note may name her, and notes that name nobody.
// The README's examples are notes of this list, word for word (readmeExamplesAreRows checks it).
struct NameForm {
    const char *tag;
    QString note;
    bool refused;
};

const QList<NameForm> kHerNameForms{
    {"full name", QStringLiteral("Renee Angstrom"), true},
    {"three letters of the given name", QStringLiteral("Ren Angstrom"), true},
    {"family name first", QStringLiteral("Angstrom, Renee"), true},
    {"initial", QStringLiteral("R. Angstrom"), true},
    {"initial, family name first", QStringLiteral("Angstrom, R."), true},
    {"two initials, one not on her card", QStringLiteral("R. J. Angstrom"), true},
    {"initials without spaces", QStringLiteral("R.J. Angstrom"), true},
    {"initials run together", QStringLiteral("RJ Angstrom"), true},
    {"middle initial", QStringLiteral("Renee J. Angstrom"), true},
    {"genitive without apostrophe, diacritics", QStringLiteral("Renée Ångströms paper"), true},
    {"genitive with apostrophe", QStringLiteral("Renee Angstrom's paper"), true},
    {"capitals", QStringLiteral("RENEE ANGSTRÖM"), true},
    {"soft hyphen inside the name", QStringLiteral("Lunch with Ren\u00ADee Angstrom"), true},
    {"zero-width space inside the name", QStringLiteral("Lunch with Renee Ang\u200Bstrom"), true},
    {"bidirectional marks", QStringLiteral("Lunch with \u200FRenee\u200F \u2067Angstrom\u2069"), true},
    {"oe for ö", QStringLiteral("Renee Angstroem"), true},
    {"aa for å", QStringLiteral("Renee Aangstrom"), true},
    {"her phone number beside her job and employer",
     QStringLiteral("The research lead at Uppsala Instruments, +46 70 123 4567, wants the grant draft"), true},
    {"her phone number, written nationally", QStringLiteral("070-123 45 67"), true},
    {"her phone number from abroad", QStringLiteral("Call 0046 (0)70 123.45.67 tonight"), true},
    {"her e-mail address", QStringLiteral("Mail RENEE.LAB@UU.SE the slides"), true},
    {"given name alone", QStringLiteral("Renee"), false},
    {"family name alone", QStringLiteral("Angstrom"), false},
    {"another given name", QStringLiteral("Anders Angstrom"), false},
    {"another initial", QStringLiteral("A. Angstrom"), false},
    {"a given name that is not hers", QStringLiteral("Renata Angstrom"), false},
    {"a reply about the family name", QStringLiteral("Re: Angstrom's paper"), false},
    {"someone else", QStringLiteral("Ada Lovelace called from +46 70 123 4568"), false},
    {"another address", QStringLiteral("Mail renee.lab@uu.se.example.org"), false},
};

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

    // Quick capture and enrich refuse, before anything is sent, a note naming Renee in any of the
    // forms that name her, and send the notes that name nobody.
    void herNameForms_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("refused");
        for (const NameForm &form : kHerNameForms)
            QTest::newRow(form.tag) << form.note << form.refused;
    }
    void herNameForms()
    {
        QFETCH(QString, note);
        QFETCH(bool, refused);
        Person card;
        card.id = QStringLiteral("renee");
        card.givenName = QStringLiteral("Renee");
        card.familyName = QStringLiteral("Angstrom");
        card.jobTitle = QStringLiteral("Research lead");
        card.organization = QStringLiteral("Uppsala Instruments");
        card.phones = {{QStringLiteral("mobile"), QStringLiteral("+46 70 123 4567")}};
        card.emails = {{QStringLiteral("work"), QStringLiteral("renee.lab@uu.se")}};
        PalloRecord record;
        record.aiCloudOptOut = true;
        const QList<Profile> people{m_ada, Profile(card, record)};
        for (const bool capture : {true, false}) {
            const QString answer = capture ? QStringLiteral(R"({"personName":null,"fieldUpdates":[],"tags":[]})")
                                           : QStringLiteral(R"({"school":"Uppsala"})");
            auto http = std::make_shared<StubTransport>(QList<StubTransport::Answer>{{completion(answer)}});
            SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
            settings.setAiEnabled(true);
            settings.setAiProvider(AIProviderID::onDevice);
            AIService ai(settings, std::make_shared<InMemorySecretStore>(), [http] {
                return AIService::ProviderTable{
                    {AIProviderID::onDevice, std::make_shared<LocalModelProvider>(kElsewhere, QStringLiteral("m"), http)}};
            });
            ai.setPeople([people] { return people; });
            QString failure;
            try {
                if (capture)
                    syncWait(ai.captureProposal(note, std::nullopt, QDateTime::currentDateTimeUtc()));
                else
                    syncWait(ai.enrichProposal(note, m_ada));
            } catch (const std::exception &) {
                failure = AIService::errorMessage(std::current_exception());
            }
            QCOMPARE(failure, refused ? QStringLiteral("Renee Angstrom is opted out of cloud AI") : QString());
            QCOMPARE(http->requests().size(), refused ? 0 : 1);
        }
    }

    // Every example the README gives of a refused note, and of a note that is sent, is a row of
    // herNameForms with that outcome.
    void readmeExamplesAreRows()
    {
        QFile readme(QStringLiteral(PALLO_TEST_DATA "/../../README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype refusedAt = text.indexOf(QLatin1String("these are refused:"));
        const qsizetype sentAt = text.indexOf(QLatin1String("These are sent:"), refusedAt);
        const qsizetype endAt = text.indexOf(QRegularExpression(QStringLiteral("\n(- |\n)")), sentAt);
        QVERIFY(refusedAt >= 0 && sentAt >= 0 && endAt >= 0);
        const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
        qsizetype examples = 0;
        for (const auto &[begin, end, refused] : {std::tuple(refusedAt, sentAt, true), std::tuple(sentAt, endAt, false)}) {
            for (const QRegularExpressionMatch &match : quoted.globalMatch(text.sliced(begin, end - begin).simplified())) {
                const QString example = match.captured(1);
                const bool isRow = std::any_of(kHerNameForms.cbegin(), kHerNameForms.cend(), [&](const NameForm &form) {
                    return form.note == example && form.refused == refused;
                });
                QVERIFY2(isRow, qPrintable(example));
                ++examples;
            }
        }
        QVERIFY(examples >= 10);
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
