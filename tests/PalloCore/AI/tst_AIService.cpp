/*
 * Checks the rules the AI service puts around a provider: when a call is refused, what it
 * publishes about a call, when a stored briefing is reused, and how answers become proposals and
 * rankings. Most tests build a Fixture, adjust its settings or the fake's answers, run a call to
 * its end with syncWait and then read the fake's logs. The last test uses the real cloud provider
 * over a stub transport instead, because it has to look at the bytes of the requests.
 */
#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/ClaudeProvider.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/SettingsStore.h"

#include "AITestSupport.h"
#include "FakeProvider.h"
#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

// Late in the UTC evening on purpose, so that zones east and west of UTC disagree about the
// calendar day.
const QDateTime now(QDate(2026, 6, 1), QTime(23, 30), QTimeZone::utc());

// The opt-out sits in the app's own record, not in the contact, so the two parts are filled
// separately and then joined.
Profile person(const QString &id, const QString &name, bool optedOut = false)
{
    Person contact;
    contact.id = id;
    contact.givenName = name;
    PalloRecord record;
    record.aiCloudOptOut = optedOut;
    return Profile(contact, record);
}

// A service over fakes: the settings' chosen provider is `chosen`, counted on each factory call.
struct Fixture {
    // With leaves true the fake counts as a cloud provider, otherwise as a local one; zone decides
    // which calendar day a capture names.
    Fixture(bool leaves = true, QTimeZone zone = QTimeZone::utc())
        : settings(std::make_shared<InMemoryKeyValueStore>()),
          provider(std::make_shared<FakeProvider>(AIProviderID::claude, leaves)),
          service(
              settings, std::make_shared<InMemorySecretStore>(),
              [this] {
                  // The lambda reaches the fixture through this, so a Fixture must stay where it
                  // was built and must not be copied or moved.
                  ++factoryCalls;
                  AIService::ProviderTable table;
                  // The table has this single entry, so choosing any other provider id in the
                  // settings leaves the service without a provider.
                  table.insert(AIProviderID::claude, provider);
                  return table;
              },
              zone)
    {
        // Set after the service is built, so the service has to see later changes to its settings;
        // refusals depends on the same when it switches AI off.
        settings.setAiEnabled(true);
        settings.setAiProvider(AIProviderID::claude);
    }

    // Members are initialised in this order. The service comes last because its constructor takes
    // the settings and its factory uses provider and factoryCalls.
    SettingsStore settings;
    std::shared_ptr<FakeProvider> provider;
    int factoryCalls = 0;
    AIService service;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestAIService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("providerExists");
        QTest::addColumn<QString>("expected");
        // The provider exists in this row, so the refusal can come from the switch alone; the next
        // row turns that round.
        QTest::newRow("AI off") << false << true << QStringLiteral("AI is turned off");
        QTest::newRow("no provider") << true << false << QStringLiteral("No AI provider available");
    }
    // Every operation is refused before the busy flag moves; the refusal becomes lastError.
    void refusals()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, providerExists);
        QFETCH(QString, expected);
        Fixture f;
        f.settings.setAiEnabled(enabled);
        // The fixture's table has no on-device entry, so this selection gives the case without a
        // provider while the factory stays the same.
        if (!providerExists)
            f.settings.setAiProvider(AIProviderID::onDevice);
        QSignalSpy busy(&f.service, &AIService::isBusyChanged);
        const Profile bob = person(QStringLiteral("b"), QStringLiteral("Bob"));

        // If a call were accepted by mistake, failureMessage would return its "<no failure>" text,
        // and the comparison would show that instead of crashing.
        QCOMPARE(failureMessage(f.service.briefing(bob, now)), expected);
        QCOMPARE(failureMessage(f.service.testConnection()), expected);
        QCOMPARE(failureMessage(f.service.enrichProposal(QStringLiteral("t"), bob)), expected);
        QCOMPARE(failureMessage(f.service.captureProposal(QStringLiteral("t"), std::nullopt, now)), expected);
        QCOMPARE(failureMessage(f.service.draft(bob, Channel::message, std::nullopt)), expected);
        QCOMPARE(failureMessage(f.service.rank(QStringLiteral("q"), {bob})), expected);
        QCOMPARE(f.service.lastError(), expected);
        // Zero changes, not an even number: a call that went busy and came back would count two.
        QCOMPARE(busy.count(), 0);
        QVERIFY(f.provider->calls.isEmpty());
        // With AI on, the six refused operations build the table once each to look for the
        // provider. With AI off, the service stops before it calls the factory at all.
        QCOMPARE(f.factoryCalls, enabled ? 6 : 0);
        // Asked after the factory count is compared, so that looking up the provider here cannot
        // disturb the count.
        QCOMPARE(syncWait(f.service.availability()), AIAvailability::unavailable(expected));
        // The provider lookup ignores the AI switch: the row with AI off still expects a provider
        // here.
        QCOMPARE(f.service.provider() != nullptr, providerExists);

        // A cache can still be made without a provider.
        const BriefingCache cache = f.service.briefingCache({QStringLiteral("s"), QStringLiteral("o")}, bob, now);
        QCOMPARE(cache.model, providerExists ? QStringLiteral("fake-model") : QString());
        // The hash comes from the profile as it is now, which lets a later briefing call tell
        // whether the person has changed since.
        QCOMPARE(cache.contentHash, bob.contentHash());
    }

    // The opt-out depends on where the data would go: the same profile is refused four times by
    // the cloud fake and accepted by the local one.
    void optOutKeepsAPersonOffAProviderThatLeaves()
    {
        Fixture cloud(true);
        const Profile kept = person(QStringLiteral("k"), QStringLiteral("Kim"), true);
        const QString refusal = PalloError::aiOptedOut(QStringLiteral("Kim")).message();
        QCOMPARE(failureMessage(cloud.service.briefing(kept, now)), refusal);
        QCOMPARE(failureMessage(cloud.service.enrichProposal(QStringLiteral("t"), kept)), refusal);
        // The note alone would be allowed; the refusal comes from attaching the opted-out person
        // to it.
        QCOMPARE(failureMessage(cloud.service.captureProposal(QStringLiteral("t"), kept, now)), refusal);
        QCOMPARE(failureMessage(cloud.service.draft(kept, Channel::email, std::nullopt)), refusal);
        // Spelled out once, because the comparisons above build their text with the same
        // PalloError function and would follow any change of wording.
        QCOMPARE(cloud.service.lastError(), QStringLiteral("Kim is opted out of cloud AI"));
        QVERIFY(cloud.provider->calls.isEmpty());
        QVERIFY(!cloud.service.isBusy());

        Fixture local(false);
        syncWait(local.service.briefing(kept, now));
        syncWait(local.service.draft(kept, Channel::email, std::nullopt));
        // The calls do go through to the local provider, in order, so the opt-out does not block
        // them silently.
        QCOMPARE(local.provider->calls, (QStringList{QStringLiteral("briefing"), QStringLiteral("draft")}));
        QVERIFY(!local.service.lastLeftDevice());
        QCOMPARE(local.service.lastProviderName(), QStringLiteral("Local"));
    }

    // Follows lastError, lastLeftDevice, lastProviderName and the busy flag through a failing call
    // and then a successful one on the same service.
    void publishedValuesFollowTheCall()
    {
        Fixture f;
        QSignalSpy busy(&f.service, &AIService::isBusyChanged);
        const Profile bob = person(QStringLiteral("b"), QStringLiteral("Bob"));
        // This failure is thrown by the provider itself, so unlike a refusal it happens after the
        // service has gone busy.
        f.provider->failure = PalloError::network(503, QStringLiteral("Overloaded"));
        QCOMPARE(failureMessage(f.service.briefing(bob, now)), QStringLiteral("Overloaded"));
        QCOMPARE(f.service.lastError(), QStringLiteral("Overloaded"));
        // Published although the call failed, since the provider had already been given the data.
        QVERIFY(f.service.lastLeftDevice());
        QCOMPARE(f.service.lastProviderName(), QStringLiteral("Cloud"));
        // One change to busy and one back. The error path must clear the flag as well, or the
        // service would stay busy after a failure.
        QCOMPARE(busy.count(), 2);
        QVERIFY(!f.service.isBusy());

        f.provider->failure.reset();
        // The connection test runs as an ordinary extraction of a fixed text, which is why that
        // text turns up in the fake's log.
        QCOMPARE(syncWait(f.service.testConnection()), QStringLiteral("Connected"));
        QCOMPARE(f.provider->texts.last(), QStringLiteral("Pallo connection test"));
        // A successful call clears the error that the failed one left.
        QCOMPARE(f.service.lastError(), QString());
        QCOMPARE(busy.count(), 4);
    }

    // A current stored briefing is answered without a call; a change of model asks again.
    void briefingReusesACurrentCache()
    {
        Fixture f;
        Profile bob = person(QStringLiteral("b"), QStringLiteral("Bob"));
        // Current means that the content hash and the model name both match. The hash is taken
        // before the cache is stored and still matches afterwards, so contentHash must not cover
        // the cached briefing itself.
        bob.record.edit().briefingCache = BriefingCache(bob.contentHash(), QStringLiteral("cached"), QStringLiteral("hi"), now,
                                                 QStringLiteral("fake-model"), true, QStringLiteral("Cloud"));
        syncWait(f.service.testConnection()); // leaves lastLeftDevice true
        QCOMPARE(syncWait(f.service.briefing(bob, now)), (Briefing{QStringLiteral("cached"), QStringLiteral("hi")}));
        // The one logged call is the connection test's extraction; a briefing entry here would
        // mean the cache was passed over.
        QCOMPARE(f.provider->calls, QStringList{QStringLiteral("extract")});
        // Answering from the cache sends nothing, so the flag raised by the connection test has to
        // drop again.
        QVERIFY(!f.service.lastLeftDevice());

        bob.record.edit().details.company = QStringLiteral("Acme"); // the content hash changes
        QCOMPARE(syncWait(f.service.briefing(bob, now)), f.provider->briefingAnswer);
        // The new context carries the edited company, so the provider was asked about the changed
        // person and not an earlier copy.
        QCOMPARE(f.provider->contexts.last().company, QStringLiteral("Acme"));
        QVERIFY(f.service.lastLeftDevice());
    }

    // Without a person a capture yields a suggested name and no id; with one it carries the id and
    // is compared with what is already stored.
    void captureWithAndWithoutAPerson()
    {
        Fixture f(true, QTimeZone(-8 * 3600));
        f.provider->capture.personName = QStringLiteral("Dana");
        // One update gives one proposal item below, since there is no stored value it could
        // repeat.
        f.provider->capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Acme")}};
        const AIService::CaptureProposal loose = syncWait(f.service.captureProposal(QStringLiteral("met Dana"), std::nullopt, now));
        QCOMPARE(loose.suggestedName, QStringLiteral("Dana"));
        QCOMPARE(loose.proposal.personID, std::nullopt);
        QCOMPARE(loose.proposal.items.size(), 1);
        QCOMPARE(loose.proposal.source, Interaction::Source::ai(QStringLiteral("fake-model")));
        QVERIFY(loose.proposal.leftDevice);
        QCOMPARE(f.provider->captureContexts.last(), std::nullopt);
        QCOMPARE(f.provider->days.last(), QStringLiteral("2026-06-01")); // 15:30 in the service's zone

        Profile bob = person(QStringLiteral("b"), QStringLiteral("Bob"));
        // Differs from the captured "Acme" in case alone. The service treats that as no change, so
        // the proposal for Bob comes out empty.
        bob.record.edit().details.company = QStringLiteral("acme");
        const AIService::CaptureProposal tied = syncWait(f.service.captureProposal(QStringLiteral("n"), bob, now));
        QCOMPARE(tied.proposal.personID, QStringLiteral("b"));
        QVERIFY(tied.proposal.isEmpty());
        QCOMPARE(f.provider->captureContexts.last()->name, QStringLiteral("Bob"));

        // Nine hours ahead, 23:30 on 1 June is 08:30 on 2 June, so the same instant gives the
        // provider a different day.
        Fixture east(true, QTimeZone(9 * 3600));
        syncWait(east.service.captureProposal(QStringLiteral("n"), std::nullopt, now));
        QCOMPARE(east.provider->days.last(), QStringLiteral("2026-06-02"));
    }

    void enrichAndDraft()
    {
        Fixture f;
        f.provider->extraction.school = QStringLiteral("MIT");
        const Proposal proposal = syncWait(f.service.enrichProposal(QStringLiteral("bio"), person(QStringLiteral("b"), QStringLiteral("Bob"))));
        QCOMPARE(proposal.personID, QStringLiteral("b"));
        // The extraction filled one field and produced one item; the fields it left empty propose
        // nothing.
        QCOMPARE(proposal.items, QList<ProposalItem>{ProposalItem::setField(WritableField::school, std::nullopt, QStringLiteral("MIT"))});
        QCOMPARE(f.provider->texts.last(), QStringLiteral("bio"));
        // The service hands the draft on as the provider wrote it, blanks included. Trimming is
        // done in the cloud provider, not here.
        QCOMPARE(syncWait(f.service.draft(person(QStringLiteral("b"), QStringLiteral("Bob")), Channel::message, QStringLiteral("hey"))),
                 QStringLiteral("  Hi!  "));
        QCOMPARE(f.provider->texts.last(), QStringLiteral("hey"));
    }

    // Covers both directions of a ranking: which people are offered to the provider, and which of
    // its answers are believed.
    void rankOffersAndFilters()
    {
        Fixture f;
        QList<Profile> people;
        // The list runs from p0 to p44 with p1 opted out. At most 40 are offered, so p0 and p2 to
        // p40 fill the places (1 + 39), and p41 to p44 fall outside.
        for (int i = 0; i < 45; ++i)
            people.append(person(QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), i == 1));
        // p0 gets a job title, tags and a meeting story, the three parts that its candidate line
        // joins below.
        people[0].record.edit().details.jobTitle = QStringLiteral("Chef");
        people[0].record.edit().tags = {QStringLiteral("food"), QStringLiteral("friends")};
        people[0].record.edit().details.howWeMet = QStringLiteral("cooking class");
        // The note shares the word "bouldering" with the query, which makes it the evidence quoted
        // for p2.
        people[2].record.edit().insertInteraction(Interaction(QUuid::createUuid(), now, Interaction::Kind::note,
                                                       QStringLiteral("Loves bouldering on weekends"),
                                                       Interaction::Source::user()));
        people.append(person(QStringLiteral("p0"), QStringLiteral("Duplicate")));
        // Two of these six answers survive. The unknown id, the opted-out p1, the second p2 and
        // the never offered p44 are dropped, and the rest keep the provider's order.
        f.provider->ranking = {{QStringLiteral("p2"), QStringLiteral("model reason")},
                               {QStringLiteral("stranger"), QStringLiteral("x")},
                               {QStringLiteral("p1"), QStringLiteral("opted out")},
                               {QStringLiteral("p0"), QStringLiteral("chef")},
                               {QStringLiteral("p2"), QStringLiteral("again")},
                               {QStringLiteral("p44"), QStringLiteral("not offered")}};

        const QList<RankedCandidate> ranked = syncWait(f.service.rank(QStringLiteral("who likes bouldering"), people));
        QCOMPARE(f.provider->offered.size(), 40);
        QCOMPARE(f.provider->offered.at(0).line, QStringLiteral("Chef · food, friends · cooking class"));
        QCOMPARE(f.provider->offered.at(1).id, QStringLiteral("p2")); // p1 opted out
        // p2 has no title, tags or meeting story, yet the line still begins with the separator
        // before the memories.
        QVERIFY(f.provider->offered.at(1).line.startsWith(QStringLiteral(" · Saved user memories: ")));
        QCOMPARE(f.provider->offered.last().id, QStringLiteral("p40"));
        QCOMPARE(ranked.size(), 2);
        QCOMPARE(ranked.at(0).id, QStringLiteral("p2"));
        // The user's own matching note replaces the model's reason. p0 has no such note, so the
        // next check expects the model's "chef" unchanged.
        QCOMPARE(ranked.at(0).reason, QStringLiteral("You wrote: \u201CLoves bouldering on weekends\u201D"));
        QCOMPARE(ranked.at(1), (RankedCandidate{QStringLiteral("p0"), QStringLiteral("chef")}));

        // Nobody eligible: the provider is still asked, with nobody.
        f.provider->ranking.clear();
        // p1 is the opted-out person, so filtering leaves an empty candidate list.
        QVERIFY(syncWait(f.service.rank(QStringLiteral("q"), {people.at(1)})).isEmpty());
        QVERIFY(f.provider->offered.isEmpty());
        QCOMPARE(f.provider->calls.count(QStringLiteral("rank")), 2);
    }

    // With the real cloud provider over a transport that records every request: no opted-out
    // person's data is ever sent, and the key travels only in its header.
    void nothingOfAnOptedOutPersonLeaves()
    {
        // The text block holds JSON as a string, so its quotes are escaped once for the envelope
        // and again for C++. An empty items list is a valid ranking, so the provider has no reason
        // to ask a second time and the request count stays at one.
        auto transport = std::make_shared<StubTransport>(QList<StubTransport::Answer>{
            {QByteArrayLiteral("{\"content\":[{\"type\":\"text\",\"text\":\"{\\\"items\\\":[]}\"}]}"), 200}});
        auto secrets = std::make_shared<InMemorySecretStore>();
        const QString key = QStringLiteral("sk-secret-key-123");
        // Written under the account name the service itself defines, because the provider finds
        // the key by that name.
        syncWait(secrets->write(key, AIService::apiKeyAccount()));
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        settings.setAiEnabled(true);
        settings.setAiProvider(AIProviderID::claude);
        AIService service(settings, secrets, AIService::standardProviders(settings, secrets, transport));

        Profile kept = person(QStringLiteral("kept-id"), QStringLiteral("Zebulon"), true);
        // The id, name and about text are distinctive strings, so a plain search of the request
        // body is enough to find a leak.
        kept.record.edit().about = QStringLiteral("secret-about-text");
        Profile open = person(QStringLiteral("open-id"), QStringLiteral("Olivia"));

        const QString refusal = PalloError::aiOptedOut(QStringLiteral("Zebulon")).message();
        QCOMPARE(failureMessage(service.briefing(kept, now)), refusal);
        QCOMPARE(failureMessage(service.enrichProposal(QStringLiteral("bio"), kept)), refusal);
        QCOMPARE(failureMessage(service.captureProposal(QStringLiteral("note"), kept, now)), refusal);
        QCOMPARE(failureMessage(service.draft(kept, Channel::message, std::nullopt)), refusal);
        QVERIFY(transport->requests().isEmpty());

        // The opted-out person does not cause a refusal here; a ranking leaves them out and goes
        // on with the others.
        syncWait(service.rank(QStringLiteral("anyone"), {kept, open}));
        const QList<HTTPRequest> sent = transport->requests();
        // Checked before the loop, which would otherwise pass without testing anything if no
        // request had been sent.
        QCOMPARE(sent.size(), 1);
        for (const HTTPRequest &request : sent) {
            QVERIFY(!request.body.contains("Zebulon"));
            QVERIFY(!request.body.contains("kept-id"));
            QVERIFY(!request.body.contains("secret-about-text"));
            // Shows that the body does carry candidates, which gives the absence checks around it
            // their meaning.
            QVERIFY(request.body.contains("open-id"));
            QVERIFY(!request.body.contains(key.toUtf8()));
            QVERIFY(!request.url.toString().contains(key));
            QCOMPARE(request.header("x-api-key"), key.toUtf8());
            for (const auto &[name, value] : request.headers) {
                if (name != "x-api-key")
                    QVERIFY(!value.contains(key.toUtf8()));
            }
            // With redirects off, the request and its key header go to the given URL and nowhere
            // else.
            QCOMPARE(request.redirects, HTTPRequest::Redirects::none);
        }
        QVERIFY(!service.lastError().contains(key));

        // The key is read afresh for every request.
        syncWait(secrets->write(QStringLiteral("sk-new"), AIService::apiKeyAccount()));
        // The service object is the same as before, so a key held since the first request would
        // show up here as the old value.
        syncWait(service.rank(QStringLiteral("anyone"), {open}));
        QCOMPARE(transport->requests().last().header("x-api-key"), QByteArrayLiteral("sk-new"));
    }
};

// The coroutines need an application object and its event loop but no GUI. The moc include that
// follows is required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestAIService)
#include "tst_AIService.moc"
