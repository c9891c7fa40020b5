#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "SearchModelServices.h"
#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroSignal>

using namespace std::chrono_literals;

namespace {

// A provider whose ranking answers when the test releases it, or fails.
class GatedRanker final : public QObject, public AIProvider {
    Q_OBJECT
public:
    GatedRanker(bool leaves) : m_leaves(leaves) {}

    AIProviderID id() const override { return m_leaves ? AIProviderID::claude : AIProviderID::onDevice; }
    bool leavesDevice() const override { return m_leaves; }
    QString displayName() const override { return QStringLiteral("Test"); }
    QString modelName() const override { return QStringLiteral("test-model"); }
    QCoro::Task<AIAvailability> availability() override { co_return AIAvailability::available(); }
    QCoro::Task<Briefing> briefing(PersonContext) override { co_return Briefing{}; }
    QCoro::Task<ExtractedProfile> extract(QString) override { co_return ExtractedProfile{}; }
    QCoro::Task<CaptureResult> parseCapture(QString, std::optional<PersonContext>, QString) override
    {
        co_return CaptureResult{};
    }
    QCoro::Task<QString> draftMessage(PersonContext, Channel, std::optional<QString>) override { co_return {}; }
    QCoro::Task<QList<RankedCandidate>> rank(QString query, QList<CandidateSummary> candidates) override
    {
        questions.append(query);
        offered = candidates;
        Q_EMIT asked();
        if (gated) {
            co_await qCoro(this, &GatedRanker::released);
        }
        if (fail) {
            throw PalloError::aiUnavailable(QStringLiteral("The model is asleep."));
        }
        co_return QList<RankedCandidate>(answer);
    }

    bool gated = false;
    bool fail = false;
    QList<RankedCandidate> answer;
    QStringList questions;
    QList<CandidateSummary> offered;

Q_SIGNALS:
    void asked();
    void released();

private:
    bool m_leaves;
};

Person person(const QString &id, const QString &given, const QString &family)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = family;
    return p;
}

QStringList offeredIDs(const QList<CandidateSummary> &offered)
{
    QStringList ids;
    for (const CandidateSummary &c : offered) {
        ids.append(c.id);
    }
    return ids;
}

QStringList profileIDs(const QList<Profile> &profiles)
{
    QStringList ids;
    for (const Profile &p : profiles) {
        ids.append(p.person->id);
    }
    return ids;
}

Interaction memory(const QString &text)
{
    Interaction entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime(QDate(2026, 11, 1), QTime(9, 0), Qt::UTC);
    entry.text = text;
    return entry;
}

} // namespace

class TestSearchAsk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_local = std::make_shared<GatedRanker>(false);
        m_cloud = std::make_shared<GatedRanker>(true);
        EnvironmentParts parts;
        parts.name = QStringLiteral("ask");
        parts.aiProviders = [local = m_local, cloud = m_cloud] {
            return AIService::ProviderTable{{AIProviderID::onDevice, local}, {AIProviderID::claude, cloud}};
        };
        QList<Person> people;
        // Zed first in the address book, but the list is by display name.
        people.append(person(QStringLiteral("zed"), QStringLiteral("Zed"), QStringLiteral("Young")));
        for (int i = 0; i < 60; ++i) {
            people.append(person(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Person"),
                                 QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0'))));
        }
        people.append(person(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee")));
        m_env = AppEnvironment::makeInMemory(std::move(parts), people);
        m_env->settings().setAiEnabled(true);
        m_env->settings().setAiProvider(AIProviderID::onDevice);
        syncWait(m_env->start());
        m_model = std::make_unique<SearchViewModel>(searchServices(*m_env), 0ms);
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->reload();
        QVERIFY(applied.wait());
    }

    void cleanup()
    {
        m_model.reset();
        m_env.reset();
    }

    // On screen first, then memory matches (more shared words first, ties by id), then the rest
    // by display name; at most 40; the cloud opt-outs only when the cloud provider is chosen.
    void candidateOrder()
    {
        syncWait(m_env->sync().updateRecord(QStringLiteral("zed"), [](PalloRecord &r) {
            r.interactions = {memory(QStringLiteral("Loves sailing boats on the lake"))};
        }));
        syncWait(m_env->sync().updateRecord(QStringLiteral("p50"), [](PalloRecord &r) {
            r.interactions = {memory(QStringLiteral("sailing club"))};
        }));
        syncWait(m_env->sync().updateRecord(QStringLiteral("p40"), [](PalloRecord &r) {
            r.interactions = {memory(QStringLiteral("went sailing"))};
        }));
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(QStringLiteral("sailing boats"));
        QVERIFY(applied.wait());
        // An earlier answer on screen leads.
        m_model->showRanked(m_model->rankedRows({{QStringLiteral("p30"), QStringLiteral("Earlier")}}));

        QStringList expected{QStringLiteral("p30"), QStringLiteral("zed"), QStringLiteral("p40"), QStringLiteral("p50")};
        for (const Profile &p : m_env->sync().profiles()) {
            if (!expected.contains(p.person->id)) {
                expected.append(p.person->id);
            }
        }
        QCOMPARE(expected.at(4), QStringLiteral("ann")); // by display name
        QCOMPARE(profileIDs(m_model->askCandidates()), expected.mid(0, SearchViewModel::askLimit));

        // Opted out: still sent to the local model, never to the cloud.
        syncWait(m_env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &r) { r.aiCloudOptOut = true; }));
        m_model->reload();
        QVERIFY(profileIDs(m_model->askCandidates()).contains(QStringLiteral("ann")));
        m_env->settings().setAiProvider(AIProviderID::claude);
        QVERIFY(!profileIDs(m_model->askCandidates()).contains(QStringLiteral("ann")));
    }

    // The answer becomes the one ranked section in the service's order, unknown ids skipped,
    // its first row selected; Escape brings the query's own sections back.
    void answerIsShownRanked()
    {
        m_model->setQuery(QStringLiteral("who likes boats"));
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        QVERIFY(applied.wait());
        m_local->answer = {{QStringLiteral("p07"), QStringLiteral("Sails")},
                           {QStringLiteral("ghost"), QStringLiteral("?")},
                           {QStringLiteral("ann"), QStringLiteral("Rows")}};
        const QStringList sent = profileIDs(m_model->askCandidates());
        syncWait(m_model->ask());
        QCOMPARE(m_local->questions, QStringList{QStringLiteral("who likes boats")});
        QCOMPARE(offeredIDs(m_local->offered), sent);
        QVERIFY(m_model->isShowingRanked());
        QCOMPARE(m_model->sections().size(), 1);
        QCOMPARE(m_model->sections().first().section, SearchSection::ranked);
        const QList<SearchRowItem> rows = m_model->flat();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).id, QStringLiteral("ranked:p07"));
        QCOMPARE(rows.at(0).subtitle, std::optional<QString>(QStringLiteral("Sails")));
        QCOMPARE(rows.at(1).profileID, std::optional<QString>(QStringLiteral("ann")));
        QCOMPARE(m_model->selectedID(), std::optional<QString>(QStringLiteral("ranked:p07")));
        QCOMPARE(m_model->countLabel(), std::optional<QString>(QStringLiteral("2 results")));
        QVERIFY(!m_model->isAsking());

        // Leaving runs the search at once: a ranking that is quick enough applies before the key
        // returns.
        applied.clear();
        QCOMPARE(m_model->handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(!applied.isEmpty() || applied.wait());
        QVERIFY(!m_model->isShowingRanked());
        QCOMPARE(m_model->query(), QStringLiteral("who likes boats"));
    }

    // Nothing is asked with AI off, a blank question, or while an Ask is out.
    void askDoesNothing()
    {
        m_model->setQuery(QStringLiteral("   "));
        syncWait(m_model->ask());
        m_env->settings().setAiEnabled(false);
        m_model->setQuery(QStringLiteral("boats"));
        syncWait(m_model->ask());
        QVERIFY(m_local->questions.isEmpty());

        m_env->settings().setAiEnabled(true);
        m_local->gated = true;
        QSignalSpy asked(m_local.get(), &GatedRanker::asked);
        QCOMPARE(m_model->handleKey(KeyEvent::ofKey(Qt::Key_Return, Qt::ControlModifier)), KeyResult::handled);
        QVERIFY(asked.size() == 1 || asked.wait());
        QVERIFY(m_model->isAsking());
        syncWait(m_model->ask()); // a second Ask while one is out
        QCOMPARE(m_local->questions.size(), 1);
        Q_EMIT m_local->released();
        QTRY_VERIFY(!m_model->isAsking());
    }

    // An answer outlived by its question is dropped without a word; one outlived by the people
    // says so; a failure shows the service's text as a warning. The list keeps what it had.
    void lateOrFailedAnswers_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("style");
        QTest::newRow("typed on") << "type" << QString() << -1;
        QTest::newRow("people changed") << "records" << SearchViewModel::askOutdatedText() << int(BannerStyle::info);
        QTest::newRow("failed") << "fail" << QStringLiteral("The model is asleep.") << int(BannerStyle::warning);
    }
    void lateOrFailedAnswers()
    {
        QFETCH(QString, change);
        QFETCH(QString, banner);
        QFETCH(int, style);
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(QStringLiteral("ann"));
        QVERIFY(applied.wait());
        m_local->gated = true;
        m_local->answer = {{QStringLiteral("p01"), QStringLiteral("Because")}};
        QSignalSpy asked(m_local.get(), &GatedRanker::asked);
        QCoro::Task<void> asking = m_model->ask();
        QVERIFY(asked.size() == 1 || asked.wait());
        if (change == QLatin1String("type")) {
            m_model->setQuery(QStringLiteral("ann l"));
            QVERIFY(applied.wait());
        } else if (change == QLatin1String("records")) {
            syncWait(m_env->sync().updateRecord(QStringLiteral("p02"), [](PalloRecord &r) { r.about = QStringLiteral("x"); }));
        } else {
            m_local->fail = true;
        }
        const QList<SearchRowItem> before = m_model->flat();
        Q_EMIT m_local->released();
        syncWait(std::move(asking));
        QVERIFY(!m_model->isShowingRanked());
        QVERIFY(!m_model->isAsking());
        QCOMPARE(m_model->flat(), before);
        const std::optional<BannerState> shown = m_env->router().banner();
        QCOMPARE(shown.has_value(), !banner.isEmpty());
        if (shown) {
            QCOMPARE(shown->message, banner);
            QCOMPARE(int(shown->style), style);
        }
    }

    void footerHints()
    {
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_env->settings().setAiEnabled(false);
        m_model->setQuery(QStringLiteral("zzzz"));
        QVERIFY(applied.wait());
        const auto labels = [this] {
            QStringList result;
            for (const auto &[label, key] : m_model->footerHints()) {
                result.append(label + QLatin1Char(' ') + key);
            }
            return result.join(QStringLiteral(", "));
        };
        QCOMPARE(labels(), QStringLiteral("Navigate ↑↓, Open ↩, Actions ⌘K"));
        m_env->settings().setPrimaryAction(SettingsStore::PrimaryAction::call);
        m_env->settings().setAiEnabled(true);
        m_model->setQuery(QStringLiteral("ann"));
        QVERIFY(applied.wait());
        QCOMPARE(labels(), QStringLiteral("Navigate ↑↓, Open ↩, Call ⌘P, Actions ⌘K, Ask Pallo ⌘↩"));
        QCOMPARE(m_model->footerHintsValue().at(4).toMap().value(QStringLiteral("key")).toString(),
                 QStringLiteral("Ctrl+Enter"));
    }

private:
    std::shared_ptr<GatedRanker> m_local;
    std::shared_ptr<GatedRanker> m_cloud;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<SearchViewModel> m_model;
};

QTEST_GUILESS_MAIN(TestSearchAsk)
#include "tst_SearchAsk.moc"
