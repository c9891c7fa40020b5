#include "PalloCore/Moments/MomentService.h"

#include "PalloCore/Moments/MomentDiscovery.h"

#include "MomentFixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

namespace {
// A task nobody awaits, with its outcome kept for the test.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

std::shared_ptr<Outcome> start(QCoro::Task<void> task)
{
    auto outcome = std::make_shared<Outcome>();
    auto tracked = track(std::move(task), outcome);
    Q_UNUSED(tracked);
    return outcome;
}

template <typename E> E thrownBy(QCoro::Task<void> task)
{
    try {
        syncWait(std::move(task));
    } catch (const E &error) {
        return error;
    }
    throw std::runtime_error("expected a failure");
}
} // namespace

// The moment service over the in-memory calendar: connection, refresh and expiry, capture.
class TestMomentService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newServiceIsQuiet()
    {
        MomentFixture f;
        QVERIFY(f.service->pending().isEmpty());
        QCOMPARE(f.service->access(), CalendarAccess::notDetermined);
        QVERIFY(!f.service->error());
        QVERIFY(!f.local->isLoaded());
        QCOMPARE(f.calendar->calendarsCalls(), 0);
    }

    void connectOutcomes()
    {
        MomentFixture f;
        f.calendar->setSnapshots({meeting("uid")});
        auto gate = std::make_shared<Gate>();
        f.calendar->requestAccessGate = [gate] { return waitAt(gate); };
        const auto first = start(f.service->connect());
        const auto second = start(f.service->connect());
        QVERIFY(second->succeeded());
        QVERIFY(f.service->isConnecting());
        QCOMPARE(f.calendar->requestAccessCalls(), 1);
        f.settings.setCalendarIDs({"work"});
        gate->open();
        QTRY_VERIFY(first->succeeded());
        QVERIFY(!f.service->isConnecting());
        QVERIFY(f.settings.calendarConnected());
        QVERIFY(f.settings.momentsEnabled());
        QCOMPARE(f.service->calendars().size(), 2);
        QCOMPARE(f.pendingTitles(), QStringList{"Coffee"});
    }

    void disconnectWhileConnecting()
    {
        MomentFixture f;
        f.calendar->setAuthorization(CalendarAccess::notDetermined);
        auto gate = std::make_shared<Gate>();
        f.calendar->requestAccessGate = [gate] { return waitAt(gate); };
        const auto connecting = start(f.service->connect());
        f.service->disconnect(fixedNow());
        gate->open();
        QTRY_VERIFY(connecting->succeeded());
        QCOMPARE(f.service->access(), CalendarAccess::notDetermined);
        QVERIFY(!f.settings.calendarConnected());
        QVERIFY(!f.settings.momentsEnabled());
        QVERIFY(!f.service->isConnecting());
    }

    void reloadAccessAndCalendars()
    {
        MomentFixture f;
        // Full access, not connected: no calendar list asked for.
        QVERIFY(!syncWait(f.service->reloadAccessAndCalendars()));
        QCOMPARE(f.service->access(), CalendarAccess::fullAccess);
        QCOMPARE(f.calendar->calendarsCalls(), 0);

        f.connectWork();
        QVERIFY(syncWait(f.service->reloadAccessAndCalendars()));
        QCOMPARE(f.service->calendars().size(), 2);

        // A failing list keeps the calendars and says so.
        f.calendar->setUnavailable(true);
        QVERIFY(!syncWait(f.service->reloadAccessAndCalendars()));
        QCOMPARE(f.service->calendars().size(), 2);
        QCOMPARE(f.service->error(), MomentService::calendarUnavailableText());
        f.calendar->setUnavailable(false);

        // Losing access empties what was learnt, but not the file.
        f.calendar->setSnapshots({meeting("uid")});
        f.refresh();
        f.service->setDraft(f.service->pending().first().id, "note");
        f.calendar->setAuthorization(CalendarAccess::denied);
        QVERIFY(!syncWait(f.service->reloadAccessAndCalendars()));
        QVERIFY(f.service->pending().isEmpty());
        QVERIFY(f.service->calendars().isEmpty());
        QVERIFY(f.service->drafts().isEmpty());
        QCOMPARE(f.local->state().pending.size(), 1);
    }

    void refreshPublishesAndKeepsDrafts()
    {
        MomentFixture f;
        f.connectWork();
        CalendarEventSnapshot first = meeting("uid");
        f.calendar->setSnapshots({first, meeting("elsewhere", 1h, "home")});
        f.refresh();
        QCOMPARE(f.pendingTitles(), QStringList{"Coffee"});
        QCOMPARE(f.calendar->lastEventsCalendarIDs(), QSet<QString>{"work"});
        QVERIFY(QFileInfo::exists(f.momentFile()));
        const MomentCandidate offered = f.service->pending().first();
        f.service->setDraft(offered.id, "remember this");

        // Seen again under the local identifier only: the same moment, draft and all.
        CalendarEventSnapshot again = first;
        again.externalID.clear();
        again.localID = QStringLiteral("local");
        first.localID = QStringLiteral("local");
        f.calendar->setSnapshots({first});
        f.refresh();
        f.calendar->setSnapshots({again});
        f.refresh();
        QCOMPARE(f.service->pending().size(), 1);
        QCOMPARE(f.service->pending().first().id, offered.id);
        QCOMPARE(f.service->pending().first().createdAt, offered.createdAt);
        QCOMPARE(f.service->draft(offered.id), QStringLiteral("remember this"));

        // Nothing found: the pending list empties, and its drafts go.
        f.calendar->setSnapshots({});
        f.refresh();
        QVERIFY(f.service->pending().isEmpty());
        QVERIFY(f.local->state().pending.isEmpty());
        QVERIFY(f.service->drafts().isEmpty());
    }

    void refreshEndsEarly()
    {
        MomentFixture f;
        f.calendar->setSnapshots({meeting("uid")});
        // Not connected: nothing asked.
        f.refresh();
        QCOMPARE(f.calendar->eventsCalls(), 0);
        QVERIFY(!f.local->isLoaded());

        f.connectWork();
        f.refresh();
        QCOMPARE(f.service->pending().size(), 1);
        // Off but connected: emptied without a query.
        f.settings.setMomentsEnabled(false);
        f.refresh();
        QVERIFY(f.service->pending().isEmpty());
        QCOMPARE(f.calendar->eventsCalls(), 1);

        // Chosen calendars that no longer exist: the file's pending list empties without a query.
        f.settings.setMomentsEnabled(true);
        f.settings.setCalendarIDs({"gone"});
        f.refresh();
        QCOMPARE(f.calendar->eventsCalls(), 1);
        QVERIFY(f.local->state().pending.isEmpty());

        // A failing calendar list keeps what was offered and says so.
        f.settings.setCalendarIDs({"work"});
        f.refresh();
        QCOMPARE(f.service->pending().size(), 1);
        f.calendar->setUnavailable(true);
        f.refresh();
        QCOMPARE(f.service->error(), MomentService::calendarUnavailableText());
        QCOMPARE(f.service->pending().size(), 1);
    }

    void failingQueryKeepsPending()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({meeting("uid")});
        f.refresh();
        // The list answers, the event query fails.
        auto gate = std::make_shared<Gate>();
        f.calendar->eventsGate = [gate] { return waitAt(gate); };
        const auto running = start(f.service->refresh(fixedNow()));
        f.calendar->setUnavailable(true);
        gate->open();
        QTRY_VERIFY(running->succeeded());
        QCOMPARE(f.service->error(), MomentService::refreshFailedText());
        QCOMPARE(f.service->pending().size(), 1);
        f.calendar->setUnavailable(false);
        f.calendar->eventsGate = {};
        f.refresh();
        QVERIFY(!f.service->error());
    }

    void refreshBeforeProfilesLoadLeavesPending()
    {
        MomentFixture f(samplePeople(), false);
        f.connectWork();
        f.calendar->setSnapshots({meeting("uid")});
        f.refresh();
        QCOMPARE(f.calendar->eventsCalls(), 0);
        QVERIFY(f.service->pending().isEmpty());
    }

    void requestsDuringARefreshCostOneMore()
    {
        MomentFixture f;
        f.connectWork();
        auto gate = std::make_shared<Gate>();
        f.calendar->eventsGate = [gate] { return waitAt(gate); };
        const auto running = start(f.service->refresh(fixedNow()));
        QTRY_COMPARE(f.calendar->eventsCalls(), 1);
        for (int i = 0; i < 3; ++i)
            QVERIFY(start(f.service->refresh(fixedNow()))->succeeded());
        f.calendar->eventsGate = {};
        gate->open();
        QTRY_VERIFY(running->succeeded());
        QTRY_COMPARE(f.calendar->eventsCalls(), 2);
        QTRY_VERIFY(!f.service->isRefreshing());
        QCOMPARE(f.calendar->eventsCalls(), 2);
    }

    void changesDuringTheQuery()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({meeting("w"), meeting("h", 2h, "home")});
        auto gate = std::make_shared<Gate>();
        f.calendar->eventsGate = [gate] { return waitAt(gate); };
        const auto running = start(f.service->refresh(fixedNow()));
        QTRY_COMPARE(f.calendar->eventsCalls(), 1);
        // Another choice of calendars: this result is dropped and a second refresh asks anew.
        f.settings.setCalendarIDs({"home"});
        f.calendar->eventsGate = {};
        gate->open();
        QTRY_COMPARE(f.calendar->eventsCalls(), 2);
        QTRY_VERIFY(!f.service->isRefreshing());
        QCOMPARE(f.calendar->lastEventsCalendarIDs(), QSet<QString>{"home"});
        QCOMPARE(f.service->pending().size(), 1);
        QCOMPARE(f.service->pending().first().calendarID, QStringLiteral("home"));

        // Turned off while the query runs: nothing is published afterwards.
        auto second = std::make_shared<Gate>();
        f.calendar->eventsGate = [second] { return waitAt(second); };
        f.calendar->setSnapshots({meeting("w2", 1h, "home")});
        const auto stopped = start(f.service->refresh(fixedNow()));
        QTRY_COMPARE(f.calendar->eventsCalls(), 3);
        f.service->disableMoments();
        second->open();
        QTRY_VERIFY(stopped->succeeded());
        QVERIFY(f.service->pending().isEmpty());
        QVERIFY(f.local->state().pending.isEmpty());
    }

    void handledEventsStayHandled()
    {
        MomentFixture f;
        f.connectWork();
        const CalendarEventSnapshot logged = meeting("logged");
        const auto ids = MomentDiscovery::identity(logged);
        // Already in the timeline: never offered, even with no moment file.
        syncWait(f.sync->mutateRecord("ada", [&](PalloRecord &record) {
            record.insertInteraction(Interaction(QUuid::createUuid(), logged.end, Interaction::Kind::met, "x",
                                                 Interaction::Source::user(), ids->id));
        }));
        const QDateTime first = fixedNow().addSecs(-7 * 3600);
        const QDateTime second = fixedNow().addSecs(-3 * 3600);
        f.calendar->setSnapshots({logged, weekly("series", first), weekly("series", second)});
        f.refresh();
        QCOMPARE(f.service->pending().size(), 2);
        QCOMPARE(f.local->state().suppressed.value(ids->id), MomentStatus::saved);

        // Stopping the series takes every occurrence and counts once, however often it is stopped.
        f.service->stopSeries(f.service->pending().first());
        QVERIFY(f.service->pending().isEmpty());
        QCOMPARE(f.service->excludedSeriesCount(), 1);
        f.refresh();
        QVERIFY(f.service->pending().isEmpty());
        f.service->clearExcludedSeries();
        QCOMPARE(f.service->excludedSeriesCount(), 0);
        f.refresh();
        QCOMPARE(f.service->pending().size(), 2);

        // A single event has no series to stop.
        f.calendar->setSnapshots({meeting("single")});
        f.refresh();
        f.service->stopSeries(f.service->pending().first());
        QCOMPARE(f.service->pending().size(), 1);
        QCOMPARE(f.service->excludedSeriesCount(), 0);
    }

    // What another writer saved in the moment file reaches the published state with the next change.
    void anotherWritersChangesArePublished()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({meeting("single"), weekly("series", fixedNow().addSecs(-3 * 3600))});
        f.refresh();
        QCOMPARE(f.service->pending().size(), 2);
        const MomentCandidate single = f.service->pending().at(f.service->pending().at(0).seriesAliases.isEmpty() ? 0 : 1);
        const auto otherComputer = [&f](const MomentStore::Change &change) {
            MomentStore other(f.momentFile());
            other.update(change);
        };
        // Stops the series there, leaving its moment in the file's pending list.
        otherComputer([](MomentStore::State &state) {
            for (const MomentCandidate &candidate : std::as_const(state.pending)) {
                if (!candidate.seriesAliases.isEmpty())
                    state.excludedSeries.append(candidate.seriesAliases);
            }
        });

        f.service->dismiss(single);
        QVERIFY(f.service->pending().isEmpty());
        QCOMPARE(f.service->excludedSeriesCount(), 1);

        otherComputer([](MomentStore::State &state) { state.excludedSeries.append({"elsewhere"}); });
        f.service->clearExcludedSeries();
        QCOMPARE(f.local->state().excludedSeries, (QList<QSet<QString>>{{"elsewhere"}}));
        QCOMPARE(f.service->excludedSeriesCount(), 1);
    }

    void excludedCountIsKnownWhileOff()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({weekly("series", fixedNow().addSecs(-3 * 3600))});
        f.refresh();
        f.service->stopSeries(f.service->pending().first());
        // A later launch with Moments off still shows how many series are stopped.
        MomentFixture later;
        later.connectWork();
        later.settings.setMomentsEnabled(false);
        auto local = std::make_shared<MomentStore>(f.momentFile());
        MomentService service(later.calendar, local, later.settings, *later.sync, *later.store);
        QVERIFY(syncWait(service.reloadAccessAndCalendars()));
        QCOMPARE(service.excludedSeriesCount(), 1);
    }

    // A refresh reads the moment file on the store's worker, never on this (the main) thread.
    void theFileIsReadOffThisThread()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({weekly("series", fixedNow().addSecs(-3 * 3600))});
        f.refresh();
        QCOMPARE(f.service->pending().size(), 1);
        QThread *readOn = nullptr;
        auto local = std::make_shared<MomentStore>(f.momentFile(), MomentStore::defaultMaximumFileBytes,
                                                   [&readOn] { readOn = QThread::currentThread(); });
        MomentService service(f.calendar, local, f.settings, *f.sync, *f.store, [] { return fixedNow(); });
        syncWait(service.refresh(fixedNow()));
        QVERIFY(readOn && readOn != QThread::currentThread());
        QCOMPARE(service.pending(), f.service->pending());
    }

    void expiry()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({meeting("uid")});
        f.refresh();
        const MomentCandidate offered = f.service->pending().first();
        f.service->setDraft(offered.id, "draft");
        f.service->expirePending(offered.expiresAt.addSecs(-1));
        QCOMPARE(f.service->pending().size(), 1);
        // A contact no longer listed, or a calendar no longer chosen, hides it without expiring it.
        f.settings.setCalendarIDs({"home"});
        f.service->expirePending(offered.expiresAt.addSecs(-1));
        QVERIFY(f.service->pending().isEmpty());
        QCOMPARE(f.local->state().pending.size(), 1);
        f.settings.setCalendarIDs({"work"});
        f.service->expirePending(offered.expiresAt);
        QVERIFY(f.service->pending().isEmpty());
        QVERIFY(f.service->drafts().isEmpty());
        QCOMPARE(f.local->state().suppressed.value(offered.id), MomentStatus::expired);
    }

    void saveMemory()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({meeting("uid")});
        f.refresh();
        MomentCandidate candidate = f.service->pending().first();
        f.service->setDraft(candidate.id, "typed");

        QCOMPARE(thrownBy<MomentError>(f.service->saveMemory(candidate, " \n ", fixedNow())), MomentError::empty());
        QCOMPARE(thrownBy<MomentError>(f.service->saveMemory(candidate, "x", candidate.expiresAt)),
                 MomentError::unavailable());
        MomentCandidate stranger = candidate;
        stranger.profileID = QStringLiteral("nobody");
        QCOMPARE(thrownBy<MomentError>(f.service->saveMemory(stranger, "x", fixedNow())), MomentError::unavailable());

        const auto saving = start(f.service->saveMemory(candidate, "  Talked about\nbooks \n", fixedNow()));
        QCOMPARE(thrownBy<MomentError>(f.service->saveMemory(candidate, "again", fixedNow())), MomentError::busy());
        QTRY_VERIFY(saving->succeeded());
        QVERIFY(!f.service->isSaving());
        QVERIFY(f.service->pending().isEmpty());
        QVERIFY(f.service->drafts().isEmpty());

        const QList<Interaction> timeline = f.sync->profile("ada")->record->interactions;
        QCOMPARE(timeline.size(), 1);
        const Interaction &saved = timeline.first();
        QCOMPARE(saved.text, QStringLiteral("Talked about\nbooks"));
        QCOMPARE(saved.date, candidate.endDate);
        QCOMPARE(saved.kind, Interaction::Kind::met);
        QCOMPARE(saved.source, Interaction::Source::user());
        QCOMPARE(saved.calendarEventHash(), std::optional<QString>(candidate.id));
        QCOMPARE(saved.calendarEventAliases(), std::optional<QStringList>(candidate.sortedAliases()));

        // Saving again edits the same entry; dismissing afterwards keeps "saved".
        candidate.aliases.insert(QStringLiteral("extra"));
        syncWait(f.service->saveMemory(candidate, "Newer", fixedNow()));
        const QList<Interaction> after = f.sync->profile("ada")->record->interactions;
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().text, QStringLiteral("Newer"));
        QVERIFY(after.first().calendarEventAliases()->contains("extra"));
        QCOMPARE(after.first().id, saved.id);
        f.service->dismiss(candidate);
        QCOMPARE(f.local->state().suppressed.value("extra"), MomentStatus::saved);
    }

    void dismissedMomentsCannotBeSaved()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({meeting("uid")});
        f.refresh();
        const MomentCandidate candidate = f.service->pending().first();
        f.service->setDraft(candidate.id, "typed");
        f.service->dismiss(candidate);
        QVERIFY(f.service->pending().isEmpty());
        QVERIFY(f.service->drafts().isEmpty());
        QCOMPARE(thrownBy<MomentError>(f.service->saveMemory(candidate, "x", fixedNow())),
                 MomentError::unavailable());
        f.refresh();
        QVERIFY(f.service->pending().isEmpty());
    }

    void disconnectForgets()
    {
        MomentFixture f;
        f.connectWork();
        f.calendar->setSnapshots({weekly("series", fixedNow().addSecs(-3 * 3600))});
        f.refresh();
        f.service->stopSeries(f.service->pending().first());
        f.service->disconnect(fixedNow());
        QVERIFY(!QFileInfo::exists(f.momentFile()));
        QCOMPARE(f.service->excludedSeriesCount(), 0);
        QVERIFY(f.settings.calendarIDs().isEmpty());
        QCOMPARE(f.settings.calendarSince(), double(fixedNow().toSecsSinceEpoch()));
        QVERIFY(f.service->calendars().isEmpty());
        // Reconnected: events that ended before the disconnect are not offered.
        syncWait(f.service->connect());
        f.settings.setCalendarIDs({"work"});
        f.refresh();
        QVERIFY(f.service->pending().isEmpty());
        f.calendar->setSnapshots({meeting("later", 0s)});
        f.settings.setMomentDelayMinutes(0);
        f.refresh();
        QCOMPARE(f.service->pending().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMomentService)
#include "tst_MomentService.moc"
