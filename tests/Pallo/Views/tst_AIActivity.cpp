#include "Pallo/Views/AIActivity.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/SettingsStore.h"

#include "../../PalloCore/AI/FakeProvider.h"
#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The service over one fake provider for each choice: the cloud one leaves this computer.
struct Fixture {
    Fixture()
        : settings(std::make_shared<InMemoryKeyValueStore>()),
          cloud(std::make_shared<FakeProvider>(AIProviderID::claude, true)),
          local(std::make_shared<FakeProvider>(AIProviderID::onDevice, false)),
          service(settings, std::make_shared<InMemorySecretStore>(), [this] {
              AIService::ProviderTable table;
              table.insert(AIProviderID::claude, cloud);
              table.insert(AIProviderID::onDevice, local);
              return table;
          })
    {
        settings.setAiEnabled(true);
        settings.setAiProvider(AIProviderID::claude);
    }

    void briefing()
    {
        Person person;
        person.id = QStringLiteral("p");
        person.givenName = QStringLiteral("Ann");
        syncWait(service.briefing(Profile(person, PalloRecord()), QDateTime::currentDateTimeUtc()));
    }

    SettingsStore settings;
    std::shared_ptr<FakeProvider> cloud;
    std::shared_ptr<FakeProvider> local;
    AIService service;
};

} // namespace

// The top bar's AI mark: working while busy, "sent" for a while after a cloud call.
class TestAIActivity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cloudCallShowsSentForAWhile()
    {
        Fixture f;
        AIActivity activity(f.service, f.settings, 80ms);
        QCOMPARE(activity.providerName(), QStringLiteral("Claude"));
        QSignalSpy changed(&activity, &AIActivity::changed);
        f.briefing();
        QVERIFY(changed.count() >= 2); // working, then sent
        QVERIFY(!activity.working());
        QVERIFY(activity.sent());
        QCOMPARE(activity.providerName(), f.service.lastProviderName());
        QTRY_VERIFY(!activity.sent());
    }

    // A cloud provider that refuses before it sends (no API key, an address it may not use)
    // sent nothing: no "sent" badge, and the service says the last call stayed here. A failure
    // after sending (the server's error) was sent.
    void refusalBeforeSendingShowsNothing_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::newRow("no key") << false;
        QTest::newRow("server failed") << true;
    }
    void refusalBeforeSendingShowsNothing()
    {
        QFETCH(bool, sent);
        Fixture f;
        f.cloud->failure = sent ? PalloError::network(500, QStringLiteral("Server error"))
                                : PalloError::aiUnavailable(QStringLiteral("Add your Anthropic API key"));
        AIActivity activity(f.service, f.settings, 80ms);
        QVERIFY_THROWS_EXCEPTION(PalloError, f.briefing());
        QCOMPARE(f.service.lastLeftDevice(), sent);
        QCOMPARE(activity.sent(), sent);
    }

    void localCallShowsNothing()
    {
        Fixture f;
        f.settings.setAiProvider(AIProviderID::onDevice);
        AIActivity activity(f.service, f.settings, 80ms);
        f.briefing();
        QVERIFY(!activity.sent());
        QVERIFY(!activity.working());
    }

    // A local call ending while the badge shows keeps it for the rest of its time; a new cloud
    // call's end restarts it.
    void badgeKeepsItsTime()
    {
        Fixture f;
        AIActivity activity(f.service, f.settings, 150ms);
        f.briefing();
        QVERIFY(activity.sent());
        f.settings.setAiProvider(AIProviderID::onDevice);
        f.briefing();
        QVERIFY(activity.sent());
        QTRY_VERIFY(!activity.sent());
    }

    void nameFollowsTheSettingsBeforeAnyCall()
    {
        Fixture f;
        f.settings.setAiProvider(AIProviderID::onDevice);
        AIActivity activity(f.service, f.settings);
        QCOMPARE(activity.providerName(), QStringLiteral("Local model"));
        // A model server elsewhere is named by its host, never "Local model".
        QSignalSpy changed(&activity, &AIActivity::changed);
        f.settings.setLocalModelBaseURL(QStringLiteral("https://192.0.2.2/v1"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(activity.providerName(), QStringLiteral("the model server at 192.0.2.2"));
    }
};

QTEST_GUILESS_MAIN(TestAIActivity)
#include "tst_AIActivity.moc"
