#include "ModelAnswers.h"
#include "ProfileFixture.h"

#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/PalloStore.h"

#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroSignal>

using namespace ProfileFixture;

namespace {

// Lets a test hold a provider's answer until it opens the gate.
class Gate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
    void open()
    {
        closed = false;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// A provider that answers briefings and drafts from fields, fails when told, and holds its
// answers while its gate is closed.
class TestProvider final : public AIProvider {
public:
    TestProvider(AIProviderID id, bool leaves, QString name, QString model)
        : m_id(id), m_leaves(leaves), m_name(std::move(name)), m_model(std::move(model))
    {
    }

    AIProviderID id() const override { return m_id; }
    bool leavesDevice() const override { return m_leaves; }
    QString displayName() const override { return m_name; }
    QString modelName() const override { return m_model; }
    QCoro::Task<AIAvailability> availability() override { co_return AIAvailability::available(); }
    QCoro::Task<Briefing> briefing(PersonContext) override
    {
        calls.append(QStringLiteral("briefing"));
        co_await held();
        failIfAsked();
        co_return Briefing{summary, QStringLiteral("Ask about the cello")};
    }
    QCoro::Task<ExtractedProfile> extract(QString) override { co_return ExtractedProfile(); }
    QCoro::Task<CaptureResult> parseCapture(QString, std::optional<PersonContext>, QString) override
    {
        co_return CaptureResult();
    }
    QCoro::Task<QString> draftMessage(PersonContext, Channel channel, std::optional<QString>) override
    {
        calls.append(channel == Channel::message ? QStringLiteral("draft message") : QStringLiteral("draft email"));
        co_await held();
        failIfAsked();
        co_return QStringLiteral("Hi Ann, jazz on Friday?");
    }
    QCoro::Task<QList<RankedCandidate>> rank(QString, QList<CandidateSummary>) override
    {
        co_return QList<RankedCandidate>();
    }

    QString summary = QStringLiteral("Ann plays cello.");
    std::optional<PalloError> failure;
    QStringList calls;
    Gate gate;

private:
    QCoro::Task<void> held()
    {
        if (gate.closed)
            co_await qCoro(&gate, &Gate::opened);
    }
    void failIfAsked()
    {
        if (failure)
            throw *failure;
    }

    AIProviderID m_id;
    bool m_leaves;
    QString m_name;
    QString m_model;
};

} // namespace

class TestProfileBriefing : public PageTest {
    Q_OBJECT

private:
    std::shared_ptr<TestProvider> m_local;
    std::shared_ptr<TestProvider> m_cloud;
    // A cache of Ann's current profile, as if `model` had written it.
    void storeCache(const QString &model)
    {
        const Profile ann = *m_env->sync().profile(kAnn);
        const BriefingCache cache(ann.contentHash(), QStringLiteral("Old summary"), QStringLiteral("Old opener"),
                                  kNow.addDays(-7), model, false, QStringLiteral("Local"));
        syncWait(m_env->sync().updateRecord(kAnn, [cache](PalloRecord &r) { r.briefingCache = cache; }));
    }

private Q_SLOTS:
    void initTestCase() { pinLocaleAndZone(); }

    void init()
    {
        m_local = std::make_shared<TestProvider>(AIProviderID::onDevice, false, QStringLiteral("Local"),
                                                 QStringLiteral("local-1"));
        m_cloud = std::make_shared<TestProvider>(AIProviderID::claude, true, QStringLiteral("Claude"),
                                                 QStringLiteral("cloud-1"));
        EnvironmentParts parts;
        parts.aiProviders = [local = m_local, cloud = m_cloud] {
            return AIService::ProviderTable{{AIProviderID::onDevice, local}, {AIProviderID::claude, cloud}};
        };
        m_env = makeEnvironment(std::move(parts));
        m_env->settings().setAiEnabled(true);
        m_opener = RecordingOpener{};
    }

    void cleanup() { m_env.reset(); }

    // With AI features off there is no briefing item and nothing is asked.
    void nothingWithAIOff()
    {
        m_env->settings().setAiEnabled(false);
        ProfileViewModel &ann = model(kAnn);
        QVERIFY(ann.briefing().briefingItems().isEmpty());
        syncWait(ann.briefing().generateBriefing());
        syncWait(ann.briefing().draftMessage());
        syncWait(ann.briefing().draftEmail());
        QVERIFY(m_local->calls.isEmpty());
        QCOMPARE(ann.briefing().briefingState(), ProfileViewModel::BriefingState::idle());
    }

    // A first briefing: loading while the model works (a second request meanwhile asks nothing),
    // then idle with the briefing stored, dated when the request started.
    void firstBriefingIsStored()
    {
        ProfileViewModel &ann = model(kAnn);
        QCOMPARE(ann.briefing().briefingItems().constFirst().hint, "Write a briefing about Ann Lee");
        m_local->gate.closed = true;
        auto running = ann.briefing().generateBriefing();
        QCOMPARE(ann.briefing().briefingState(), ProfileViewModel::BriefingState::loading());
        QVERIFY(ann.briefing().briefingItems().isEmpty());
        syncWait(ann.briefing().generateBriefing());
        QCOMPARE(m_local->calls, QStringList{"briefing"});

        m_local->gate.open();
        syncWait(std::move(running));
        QCOMPARE(ann.briefing().briefingState(), ProfileViewModel::BriefingState::idle());
        const BriefingCache cache = *record(kAnn).briefingCache;
        QCOMPARE(cache.summary, "Ann plays cello.");
        QCOMPARE(cache.model, "local-1");
        QCOMPARE(cache.generatedAt, kNow);
        QCOMPARE(ann.briefing().freshBriefingCache(), std::optional<BriefingCache>(cache));
        QCOMPARE(ann.briefing().briefingItems().constFirst().hint, "Write a new briefing");
        QCOMPARE(ann.briefing().briefingProvenance(), (ProfileViewModel::Provenance{false, "Local"}));
    }

    // A fresh stored briefing is shown; asking again asks the model and replaces it. A cache of
    // another model is not fresh.
    void freshAndStaleCaches()
    {
        ProfileViewModel &ann = model(kAnn);
        storeCache(QStringLiteral("local-1"));
        QVERIFY(ann.briefing().freshBriefingCache());
        syncWait(ann.briefing().generateBriefing());
        QCOMPARE(m_local->calls, QStringList{"briefing"});
        QCOMPARE(record(kAnn).briefingCache->summary, "Ann plays cello.");

        storeCache(QStringLiteral("local-0"));
        QCOMPARE(ann.briefing().freshBriefingCache(), std::nullopt);
        QCOMPARE(ann.briefing().briefingItems().constFirst().hint, "Write a briefing about Ann Lee");
        QCOMPARE(ann.briefing().briefingProvenance(), (ProfileViewModel::Provenance{false, "Local model"}));
    }

    // A failure shows in the state with the error's text and leaves the stored briefing.
    void failureKeepsTheStoredBriefing()
    {
        ProfileViewModel &ann = model(kAnn);
        storeCache(QStringLiteral("local-0"));
        m_local->failure = PalloError::aiUnavailable(QStringLiteral("The local model server isn't running"));
        syncWait(ann.briefing().generateBriefing());
        QCOMPARE(ann.briefing().briefingState(),
                 ProfileViewModel::BriefingState::failed("The local model server isn't running"));
        QCOMPARE(ann.briefing().briefingFailure(), "The local model server isn't running");
        QCOMPARE(record(kAnn).briefingCache->summary, "Old summary");
        QCOMPARE(ann.briefing().briefingItems().constFirst().hint, "Try the briefing again");
    }

    // A briefing written by a model server elsewhere is "Sent to" that server, by its host, on the
    // page and in the stored briefing; a briefing stored before servers were named so says only
    // that it left this computer, never "Local model".
    void aServerElsewhereIsNamedByItsHost()
    {
        const QByteArray answer = completion({{QStringLiteral("summary"), QStringLiteral("Ann plays cello.")},
                                              {QStringLiteral("opener"), QStringLiteral("Cello?")}});
        auto http = std::make_shared<StubTransport>(QList<StubTransport::Answer>{{answer}});
        EnvironmentParts parts;
        parts.http = http; // the application's providers over it
        m_env = makeEnvironment(std::move(parts));
        m_env->settings().setAiEnabled(true);
        m_env->settings().setAiProvider(AIProviderID::onDevice);
        m_env->settings().setLocalModelBaseURL(QStringLiteral("https://192.0.2.2/v1"));
        m_env->settings().setLocalChatModel(QStringLiteral("qwen"));
        ProfileViewModel &ann = model(kAnn);
        const ProfileViewModel::Provenance elsewhere{true, QStringLiteral("the model server at 192.0.2.2")};
        QCOMPARE(ann.briefing().briefingProvenance(), elsewhere); // what a briefing would be sent to

        syncWait(ann.briefing().generateBriefing());
        QCOMPARE(http->requests().size(), 1);
        const BriefingCache cache = *record(kAnn).briefingCache;
        QCOMPARE(cache.summary, "Ann plays cello.");
        QVERIFY(cache.leftDevice);
        QCOMPARE(cache.providerName, elsewhere.providerName);
        QCOMPARE(ann.briefing().briefingProvenance(), elsewhere);

        BriefingCache stored = cache;
        stored.providerName = QStringLiteral("Local model");
        syncWait(m_env->sync().updateRecord(kAnn, [stored](PalloRecord &r) { r.briefingCache = stored; }));
        QVERIFY(ann.briefing().freshBriefingCache());
        QCOMPARE(ann.briefing().briefingProvenance(),
                 (ProfileViewModel::Provenance{true, QStringLiteral("a model server off this computer")}));
    }

    // A person opted out of cloud AI, with the cloud provider chosen, is offered the provider
    // choice and never sent.
    void cloudOptOutBlocks()
    {
        syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &r) { r.aiCloudOptOut = true; }));
        ProfileViewModel &ann = model(kAnn);
        QVERIFY(!ann.briefing().isBlockedFromCloudAI());
        m_env->settings().setAiProvider(AIProviderID::claude);
        QVERIFY(ann.briefing().isBlockedFromCloudAI());
        QCOMPARE(ids(ann.briefing().briefingItems()), QStringList{"briefing-provider"});
        syncWait(ann.briefing().generateBriefing());
        QCOMPARE(ann.briefing().briefingState(), ProfileViewModel::BriefingState::idle());
        QVERIFY(m_cloud->calls.isEmpty());
        syncWait(ann.briefing().draftMessage());
        QVERIFY(m_cloud->calls.isEmpty());
        QVERIFY(!bannerText().isEmpty());
    }

    // The stored briefing names the provider that answered, even when the choice changes while
    // the request runs.
    void providerIsTheOneOfTheRequest()
    {
        ProfileViewModel &ann = model(kAnn);
        m_local->gate.closed = true;
        auto running = ann.briefing().generateBriefing();
        m_env->settings().setAiProvider(AIProviderID::claude);
        m_local->gate.open();
        syncWait(std::move(running));
        const BriefingCache cache = *record(kAnn).briefingCache;
        QCOMPARE(cache.providerName, "Local");
        QCOMPARE(cache.model, "local-1");
        QCOMPARE(cache.leftDevice, false);
    }

    // The message draft lands on the clipboard; the banner's action opens the conversation and
    // logs it.
    void draftReachesTheClipboard()
    {
        ProfileViewModel &ann = m_env->profileModel(kAnn);
        ann.open = m_opener.opener();
        ann.now = [] { return kNow; };
        syncWait(ann.actions().perform(ProfileAction::draft()));
        QCOMPARE(QGuiApplication::clipboard()->text(), "Hi Ann, jazz on Friday?");
        const BannerState banner = *m_env->router().banner();
        QCOMPARE(banner.message, "Draft copied. Paste it in your messaging app.");
        QCOMPARE(banner.actionTitle, std::optional<QString>("Open your messaging app"));
        QCOMPARE(banner.actionShortcut, std::optional<QString>("Ctrl+Z"));

        QVERIFY(m_env->router().triggerBannerAction(banner.idText()));
        QTRY_COMPARE(m_opener.opened, QStringList{"sms:+15551234567"});
        QTRY_COMPARE(record(kAnn).interactions.constFirst().text, "Opened messaging app");
    }

    // A draft's link opens, but the automatic log of it cannot be stored (another copy of Pallo
    // holds the records): the banner says why, from the draft banner's action as from the palette.
    void aLogThatCannotBeStoredIsReported_data()
    {
        QTest::addColumn<bool>("email");
        QTest::newRow("message draft, then Open your messaging app") << false;
        QTest::newRow("email draft from the palette") << true;
    }

    void aLogThatCannotBeStoredIsReported()
    {
        QFETCH(bool, email);
        QTemporaryDir folder;
        PalloStore owner(folder.path());
        syncWait(owner.load());
        m_env.reset();
        EnvironmentParts parts;
        parts.name = QStringLiteral("readOnly");
        parts.directory = folder.path();
        parts.aiProviders = [local = m_local, cloud = m_cloud] {
            return AIService::ProviderTable{{AIProviderID::onDevice, local}, {AIProviderID::claude, cloud}};
        };
        m_env = AppEnvironment::makeInMemory(std::move(parts), {ann()});
        syncWait(m_env->start());
        QVERIFY(m_env->store().isReadOnly());
        m_env->settings().setAiEnabled(true);
        ProfileViewModel &ann = model(kAnn);
        ann.copy = [](const QString &) {};

        if (email) {
            ann.briefing().startDraftEmail();
        } else {
            syncWait(ann.briefing().draftMessage());
            QVERIFY(m_env->router().triggerBannerAction(m_env->router().banner()->idText()));
        }
        QTRY_COMPARE(m_opener.opened.size(), 1);
        QTRY_COMPARE(bannerText(), m_env->store().saveRefusal());
        QCOMPARE(m_env->router().banner()->style, BannerStyle::warning);
        m_env.reset(); // before the folder's owner goes
    }

    // Drafts without what they need: a message draft still copies (the handle matters only when
    // opening); an email draft asks nothing without an address; a failed draft copies nothing.
    void draftsWithoutData()
    {
        QStringList copied;
        ProfileViewModel &bob = model(kBob);
        bob.copy = [&copied](const QString &text) { copied.append(text); };
        syncWait(bob.briefing().draftMessage());
        QCOMPARE(copied, QStringList{"Hi Ann, jazz on Friday?"});
        syncWait(bob.briefing().openMessages());
        QCOMPARE(bannerText(), "No message handle for Bob Stone.");
        QVERIFY(m_opener.opened.isEmpty());

        syncWait(bob.briefing().draftEmail());
        QCOMPARE(bannerText(), "No email address for Bob Stone.");
        QCOMPARE(m_local->calls, QStringList{"draft message"});

        m_local->failure = PalloError::network(500, QStringLiteral("The model server failed"));
        syncWait(bob.briefing().draftMessage());
        QCOMPARE(copied.size(), 1);
        QCOMPARE(bannerText(), PalloError::network(500, QStringLiteral("The model server failed")).message());
    }

    // An email draft opens as a new mail with the draft as its body, and is logged.
    void emailDraftOpensInTheEmailApp()
    {
        syncWait(model(kAnn).briefing().draftEmail());
        QCOMPARE(m_opener.opened,
                 QStringList{"mailto:ann@example.org?body=Hi%20Ann,%20jazz%20on%20Friday%3F"});
        QCOMPARE(record(kAnn).interactions.constFirst().text, "Opened email");
        QCOMPARE(record(kAnn).interactions.constFirst().kind, Interaction::Kind::email);
    }
};

QTEST_MAIN(TestProfileBriefing)
#include "tst_ProfileBriefing.moc"
