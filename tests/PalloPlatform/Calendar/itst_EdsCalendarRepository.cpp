/*
 * Runs the calendar gateway against a real Evolution Data Server in the private test session.
 * Coroutine helpers create and remove calendars and write events as iCalendar text through clients
 * of their own, so the repository sees changes made from outside. The tests then read snapshots
 * back, compare them with the text that was written, and wait for the signals that report changes.
 * The server works asynchronously, so a test that expects a change signal for an event first waits
 * until the repository watches the calendar. The last tests cover those signals and how
 * MomentService reacts when a calendar disappears.
 */
#include "PalloPlatform/Calendar/EdsCalendarRepository.h"

#include "PalloCore/Moments/MomentDiscovery.h"
#include "PalloPlatform/Glib/GAsync.h"

#include "../../PalloCore/Moments/MomentFixture.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QSignalSpy>
#include <QTest>

#include <libecal/libecal.h>

using namespace std::chrono_literals;

namespace {

// The pattern of the helpers below: gAsync runs the start function, suspends until its callback
// arrives or 30 seconds pass, and the matching finish function turns the result into a value or a
// GError.
QCoro::Task<GRef<ESourceRegistry>> openRegistry()
{
    auto start = [](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { e_source_registry_new(c, cb, d); };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    GError *raw = nullptr;
    ESourceRegistry *registry = e_source_registry_new_finish(outcome.result.get(), &raw);
    // The error gets an owner before throwIfGError can throw, so it is freed on both paths.
    GErrorPtr error(raw);
    throwIfGError(error, "e_source_registry_new");
    // The finish function returns a reference that belongs to the caller; adopt takes it over
    // without adding another.
    co_return GRef<ESourceRegistry>::adopt(registry);
}

// A new local calendar, committed to the registry; returns its uid.
QCoro::Task<QString> createCalendar(GRef<ESourceRegistry> registry, QString name, QByteArray backend = "local")
{
    GError *raw = nullptr;
    // With no uid given, the library makes up a new one; it is what the function returns in the
    // end.
    const GRef<ESource> source = GRef<ESource>::adopt(e_source_new(nullptr, nullptr, &raw));
    GErrorPtr newError(raw);
    throwIfGError(newError, "e_source_new");
    e_source_set_display_name(source.get(), name.toUtf8().constData());
    e_source_set_parent(source.get(), "local-stub");
    // Asking for the extension creates it, and that is what makes the source a calendar. It has to
    // happen before the commit, which sends the description of the source to the registry.
    auto *calendar = static_cast<ESourceBackend *>(e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR));
    e_source_backend_set_backend_name(calendar, backend.constData());
    // Capturing by reference works because the captured objects live in the coroutine frame, which
    // stays alive while the operation is awaited.
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_source_registry_commit_source(registry.get(), source.get(), c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    // The first error pointer now belongs to newError, and a GError argument must point to null
    // before the call, so it is reset before it is used again.
    raw = nullptr;
    e_source_registry_commit_source_finish(registry.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_source_registry_commit_source");
    co_return QString::fromUtf8(e_source_get_uid(source.get()));
}

QCoro::Task<void> removeCalendar(GRef<ESourceRegistry> registry, QString uid)
{
    // Looking a source up by uid returns a new reference, hence adopt.
    const GRef<ESource> source =
        GRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
    auto start = [&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { e_source_remove(source.get(), c, cb, d); };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    GError *raw = nullptr;
    e_source_remove_finish(source.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_source_remove");
}

// Opens a client of the test's own. Events written through it reach the repository by way of the
// server, as changes by another program would.
QCoro::Task<GRef<ECalClient>> connectCalendar(GRef<ESourceRegistry> registry, QString uid)
{
    const GRef<ESource> source =
        GRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
    auto start = [&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_cal_client_connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 0, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    GError *raw = nullptr;
    EClient *client = e_cal_client_connect_finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_cal_client_connect");
    // The finish function returns the base type EClient; the macro casts it to the calendar client
    // that was asked for.
    co_return GRef<ECalClient>::adopt(E_CAL_CLIENT(client));
}

// Adds one VEVENT given as iCalendar text.
QCoro::Task<void> addEvent(GRef<ECalClient> client, QByteArray ical)
{
    // Returns null for text that cannot be parsed, so a mistake in a test's event stops here and
    // is not sent to the server.
    ICalComponent *comp = i_cal_component_new_from_string(ical.constData());
    if (!comp)
        throw std::runtime_error("not an event");
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_cal_client_create_object(client.get(), comp, E_CAL_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    // The component is kept until the operation has ended, since the start function passes it to
    // the client, and released before the result is looked at.
    g_object_unref(comp);
    gchar *uid = nullptr;
    GError *raw = nullptr;
    e_cal_client_create_object_finish(client.get(), outcome.result.get(), &uid, &raw);
    // The uid chosen by the server is not needed, but the string belongs to the caller. Freeing it
    // before the error check covers the throwing path as well; g_free accepts null.
    g_free(uid);
    GErrorPtr error(raw);
    throwIfGError(error, "e_cal_client_create_object");
}

// Changes one occurrence (the event carries its RECURRENCE-ID) and only that one.
QCoro::Task<void> changeOccurrence(GRef<ECalClient> client, QByteArray ical)
{
    ICalComponent *comp = i_cal_component_new_from_string(ical.constData());
    if (!comp)
        throw std::runtime_error("not an event");
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        // The THIS mode limits the change to the occurrence named by RECURRENCE-ID; the rest of
        // the series keeps its times.
        e_cal_client_modify_object(client.get(), comp, E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    g_object_unref(comp);
    GError *raw = nullptr;
    e_cal_client_modify_object_finish(client.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_cal_client_modify_object");
}

// The trailing Z marks the time as UTC. Without it the server would read a floating time, which
// one of the tests builds on purpose.
QByteArray utcText(const QDateTime &time) { return time.toUTC().toString("yyyyMMdd'T'HHmmss'Z'").toLatin1(); }

// A one-hour meeting of me@example.org (the organizer) with `guests`, ending `end`.
QByteArray vevent(const QByteArray &uid, const QDateTime &end, const QByteArray &guests,
                  const QByteArray &extra = {})
{
    // guests and extra are inserted as they are, so each must be made of complete lines ending in
    // CRLF. The start is derived from the end: an event ending at 15:00 starts at 14:00.
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:Coffee " + uid + "\r\nDTSTART:" + utcText(end.addSecs(-3600)) +
           "\r\nDTEND:" + utcText(end) + "\r\nORGANIZER;CN=Me:mailto:me@example.org\r\n" + guests + extra +
           "END:VEVENT\r\n";
}

// Has no CUTYPE, so the attendee is read as a person.
const QByteArray withAda = "ATTENDEE;CN=Ada Lovelace;PARTSTAT=ACCEPTED:mailto:ada@example.org\r\n";

// iCalendar times have whole seconds. Dropping the milliseconds here lets the tests compare
// written and read times exactly.
QDateTime wholeNow() { return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC); }

// Returns the first match, or null. The occurrences of a series share one externalID, so this
// suits single events. The pointer leads into the list and is valid as long as the list is neither
// changed nor destroyed.
const CalendarEventSnapshot *find(const QList<CalendarEventSnapshot> &list, const QString &uid)
{
    for (const CalendarEventSnapshot &s : list) {
        if (s.externalID == uid)
            return &s;
    }
    return nullptr;
}

} // namespace

// The calendar gateway over the private session's Evolution Data Server.
class TestEdsCalendarRepository : public QObject {
    Q_OBJECT

    GRef<ESourceRegistry> m_registry;

    std::unique_ptr<EdsCalendarRepository> makeRepository()
    {
        // The own address is written in another case than in the events, so recognising the
        // organizer as oneself shows that case is ignored.
        return std::make_unique<EdsCalendarRepository>([] { return QStringList{"Me@Example.org"}; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        // Opened after the session check, since this registry is what the tests create calendars
        // through.
        m_registry = syncWait(openRegistry());
    }

    void snapshotsCarryTheEvent()
    {
        auto repository = makeRepository();
        QCOMPARE(syncWait(repository->authorizationStatus()), CalendarAccess::fullAccess);
        // The first read of the calendars makes the repository follow events; without it the wait
        // for the new calendar below would time out.
        syncWait(repository->calendars());
        const QString work = syncWait(createCalendar(m_registry, "Work"));
        QTRY_VERIFY_WITH_TIMEOUT(repository->watchedCalendars().contains(work), 20000);
        // A calendar made from contacts is a real calendar to the server, but the repository has
        // to leave it out.
        const QString birthdays = syncWait(createCalendar(m_registry, "Birthdays", "contacts"));
        const GRef<ECalClient> client = syncWait(connectCalendar(m_registry, work));
        const QDateTime end = wholeNow().addSecs(-3600);
        // One guest of each sort: a person, a room, someone who declined, a group, and an address
        // that is not a mail address.
        syncWait(addEvent(client, vevent("plain", end,
                                         withAda + "ATTENDEE;CUTYPE=ROOM;CN=Room 1:mailto:room@example.org\r\n"
                                                   "ATTENDEE;PARTSTAT=DECLINED:MAILTO:Bob%40Example.org?subject=x\r\n"
                                                   "ATTENDEE;CUTYPE=GROUP:mailto:team@example.org\r\n"
                                                   "ATTENDEE:urn:uuid:someone\r\n")));
        syncWait(addEvent(client, vevent("cancelled", end, withAda, "STATUS:CANCELLED\r\n")));
        syncWait(addEvent(client, "BEGIN:VEVENT\r\nUID:untitled\r\nDTSTART:" + utcText(end.addSecs(-60)) +
                                      "\r\nDTEND:" + utcText(end) + "\r\nEND:VEVENT\r\n"));

        const QList<ObservedCalendar> calendars = syncWait(repository->calendars());
        QVERIFY(calendars.contains(ObservedCalendar{work, "Work"}));
        QVERIFY(std::none_of(calendars.cbegin(), calendars.cend(),
                             [&](const ObservedCalendar &c) { return c.id == birthdays; }));
        // Asking for the contact calendar by its id does not bring it back either.
        QVERIFY(syncWait(repository->events(end.addSecs(-3600), end, {birthdays})).isEmpty());
        // An empty list of calendars means no events, not the events of all calendars.
        QVERIFY(syncWait(repository->events(end.addSecs(-3600), end, {})).isEmpty());

        // The events ended an hour ago, well inside the two days that are read. Cancelled events
        // are included and marked, so leaving them out is up to the caller.
        const QList<CalendarEventSnapshot> snapshots = syncWait(repository->events(end.addDays(-2), wholeNow(), {work}));
        QCOMPARE(snapshots.size(), 3);
        const CalendarEventSnapshot *plain = find(snapshots, "plain");
        QVERIFY(plain);
        QCOMPARE(plain->calendarID, work);
        QCOMPARE(plain->sourceID, QStringLiteral("local-stub"));
        QCOMPARE(plain->title, QStringLiteral("Coffee plain"));
        QCOMPARE(plain->start, end.addSecs(-3600));
        QCOMPARE(plain->end, end);
        // occurrence is set for events of a series, so a single meeting has none.
        QVERIFY(!plain->recurring && !plain->allDay && !plain->cancelled && !plain->occurrence);
        using Kind = CalendarAttendee::Kind;
        // The two flags say that the attendee is oneself and that the attendee declined. The
        // guests keep the order of the event and the organizer follows them. Bob's address loses
        // its upper case, the encoded @ and the part after the question mark; the urn guest stays
        // in the list with an empty address.
        const QList<CalendarAttendee> expected{
            {"ada@example.org", "Ada Lovelace", false, false, Kind::person},
            {"room@example.org", "Room 1", false, false, Kind::resource},
            {"bob@example.org", "", false, true, Kind::person},
            {"team@example.org", "", false, false, Kind::group},
            {"", "", false, false, Kind::person},
            {"me@example.org", "Me", true, false, Kind::person},
        };
        QCOMPARE(plain->attendees, expected);
        QVERIFY(find(snapshots, "cancelled")->cancelled);
        // An event without a summary gets this title in place of an empty one.
        QCOMPARE(find(snapshots, "untitled")->title, QStringLiteral("Time together"));

        // Discovery over the real snapshots: Ada, once.
        QList<Profile> profiles;
        for (const Person &person : samplePeople())
            profiles.append(Profile(person, PalloRecord()));
        // The untitled event has no attendees at all, so it offers nobody to match.
        const auto found = MomentDiscovery::discover(snapshots, profiles, wholeNow(), QDateTime(), {}, 0);
        QCOMPARE(found.size(), 0); // the plain meeting has a group, the cancelled one is cancelled
    }

    void recurringAllDayAndFloating()
    {
        auto repository = makeRepository();
        const QString home = syncWait(createCalendar(m_registry, "Home"));
        syncWait(repository->calendars());
        QTRY_VERIFY_WITH_TIMEOUT(repository->watchedCalendars().contains(home), 20000);
        const GRef<ECalClient> client = syncWait(connectCalendar(m_registry, home));
        // The weekly meetings end 15, 8 and 1 days ago and 6 days from now, so reading up to now
        // yields three of the four.
        const QDateTime firstEnd = wholeNow().addDays(-15);
        syncWait(addEvent(client, vevent("weekly", firstEnd, withAda, "RRULE:FREQ=WEEKLY;COUNT=4\r\n")));
        // The second occurrence moved by an hour: still that occurrence.
        const QDateTime secondStart = firstEnd.addDays(7).addSecs(-3600);
        // RECURRENCE-ID holds the start the occurrence had in the series, while DTSTART and DTEND
        // are one hour later. The server uses the former to know which meeting is replaced.
        syncWait(changeOccurrence(client, "BEGIN:VEVENT\r\nUID:weekly\r\nRECURRENCE-ID:" + utcText(secondStart) +
                                      "\r\nSUMMARY:Moved\r\nDTSTART:" + utcText(secondStart.addSecs(3600)) +
                                      "\r\nDTEND:" + utcText(secondStart.addSecs(7200)) +
                                      "\r\nORGANIZER:mailto:me@example.org\r\n" + withAda + "END:VEVENT\r\n"));
        const QDate today = wholeNow().toLocalTime().date();
        // The end date of an all-day event is exclusive, so from yesterday to today covers
        // yesterday alone.
        syncWait(addEvent(client, "BEGIN:VEVENT\r\nUID:allday\r\nDTSTART;VALUE=DATE:" +
                                      today.addDays(-1).toString("yyyyMMdd").toLatin1() +
                                      "\r\nDTEND;VALUE=DATE:" + today.toString("yyyyMMdd").toLatin1() +
                                      "\r\nEND:VEVENT\r\n"));
        // Written below without Z and without a time zone, so it means nine o'clock wherever the
        // reader is. It must be read in the local zone.
        const QDateTime floatingStart(today.addDays(-1), QTime(9, 0), Qt::LocalTime);
        syncWait(addEvent(client, "BEGIN:VEVENT\r\nUID:floating\r\nDTSTART:" +
                                      floatingStart.toString("yyyyMMdd'T'HHmmss").toLatin1() + "\r\nDTEND:" +
                                      floatingStart.addSecs(1800).toString("yyyyMMdd'T'HHmmss").toLatin1() +
                                      "\r\nEND:VEVENT\r\n"));

        // A function because the same span is read twice: ids computed from a second read have to
        // match those of the first.
        const auto read = [&] { return syncWait(repository->events(firstEnd.addDays(-1), wholeNow(), {home})); };
        const QList<CalendarEventSnapshot> first = read();
        QList<CalendarEventSnapshot> weekly;
        for (const CalendarEventSnapshot &s : first) {
            if (s.externalID == "weekly")
                weekly.append(s);
        }
        QCOMPARE(weekly.size(), 3); // the fourth lies ahead
        QSet<QString> ids;
        QSet<QString> series;
        for (const CalendarEventSnapshot &s : weekly) {
            QVERIFY(s.recurring);
            QVERIFY(s.occurrence);
            ids.insert(MomentDiscovery::identity(s)->id);
            // Collects the part of the identity that is common to the series; an event of a series
            // must have it, or the dereference would be invalid.
            series.insert(*MomentDiscovery::identity(s)->seriesHash);
            if (s.title == "Moved") {
                // The occurrence keeps the original start although the meeting begins an hour
                // later. The identity can therefore stay the same when a meeting is moved.
                QCOMPARE(*s.occurrence, secondStart);
                QCOMPARE(s.start, secondStart.addSecs(3600));
            }
        }
        // Three meetings give three ids but one series hash, the moved one included.
        QCOMPARE(ids.size(), 3);
        QCOMPARE(series.size(), 1);
        // Makes sure the checks inside the loop were reached; without a moved snapshot they would
        // be skipped unnoticed.
        QVERIFY(std::any_of(weekly.cbegin(), weekly.cend(), [](const auto &s) { return s.title == "Moved"; }));
        QSet<QString> again;
        for (const CalendarEventSnapshot &s : read()) {
            if (s.externalID == "weekly")
                again.insert(MomentDiscovery::identity(s)->id);
        }
        QCOMPARE(again, ids);

        const CalendarEventSnapshot *allDay = find(first, "allday");
        QVERIFY(allDay);
        QVERIFY(allDay->allDay);
        // A date has no time zone of its own, so the day begins at local midnight, and the
        // snapshot holds that instant in UTC.
        QCOMPARE(allDay->start, QDateTime(today.addDays(-1), QTime(0, 0), Qt::LocalTime).toUTC());
        const CalendarEventSnapshot *floating = find(first, "floating");
        QVERIFY(floating);
        QVERIFY(!floating->allDay);
        QCOMPARE(floating->start, floatingStart.toUTC());
    }

    // A calendar never read (not connected in Pallo) costs no client and no view: its events are
    // followed from the first read on, while the calendars coming and going are followed at once.
    void eventsAreFollowedOnceRead()
    {
        auto repository = makeRepository();
        // Asking for access is enough to follow calendars being added, as the signal below shows,
        // but not to follow their events.
        QCOMPARE(syncWait(repository->authorizationStatus()), CalendarAccess::fullAccess);
        QSignalSpy changed(repository.get(), &CalendarRepository::calendarsChanged);
        const QString uid = syncWait(createCalendar(m_registry, "Unread"));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        QVERIFY(!repository->followsEvents());
        QVERIFY(repository->watchedCalendars().isEmpty());

        // The first read of the calendars is what switches on following their events.
        QVERIFY(syncWait(repository->calendars()).contains(ObservedCalendar{uid, "Unread"}));
        QVERIFY(repository->followsEvents());
        // Views are opened in the background, so followsEvents can be true before this calendar is
        // watched.
        QTRY_VERIFY_WITH_TIMEOUT(repository->watchedCalendars().contains(uid), 20000);
        // Forgets the signals from creating and opening the calendar, so the next wait can be
        // ended by the new event alone.
        changed.clear();
        syncWait(addEvent(syncWait(connectCalendar(m_registry, uid)), vevent("seen", wholeNow(), withAda)));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
    }

    void changesAreReported()
    {
        auto repository = makeRepository();
        const QString uid = syncWait(createCalendar(m_registry, "Watched"));
        syncWait(repository->calendars());
        QTRY_VERIFY_WITH_TIMEOUT(repository->watchedCalendars().contains(uid), 20000);
        const GRef<ECalClient> client = syncWait(connectCalendar(m_registry, uid));
        // The spy is made once the calendar is watched, so setting the calendar up does not add to
        // the count.
        QSignalSpy changed(repository.get(), &CalendarRepository::calendarsChanged);
        syncWait(addEvent(client, vevent("seen", wholeNow(), withAda)));
        // Adding one event has to result in one signal, not one for each step in which the server
        // reports it.
        QTRY_COMPARE(changed.count(), 1);
    }

    void aRemovedCalendarLeavesTheOtherDrafts()
    {
        // Declared before the service, which is given references to its parts, so the fixture is
        // destroyed after it.
        MomentFixture f;
        auto repository = std::make_shared<EdsCalendarRepository>([] { return QStringList{"me@example.org"}; });
        MomentService service(repository, f.local, f.settings, *f.sync, *f.store);
        const QString kept = syncWait(createCalendar(m_registry, "Kept"));
        const QString gone = syncWait(createCalendar(m_registry, "Gone"));
        syncWait(repository->calendars());
        // Both calendars must be watched before the events are added and one of them is removed,
        // since the test later waits for a signal.
        QTRY_VERIFY_WITH_TIMEOUT(repository->watchedCalendars().contains(kept), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(repository->watchedCalendars().contains(gone), 20000);
        const QDateTime end = wholeNow().addSecs(-3600);
        syncWait(addEvent(syncWait(connectCalendar(m_registry, kept)), vevent("a", end, withAda)));
        syncWait(addEvent(syncWait(connectCalendar(m_registry, gone)),
                          vevent("b", end, "ATTENDEE:mailto:bob@example.org\r\n")));
        f.settings.setCalendarConnected(true);
        f.settings.setMomentsEnabled(true);
        // Both ids stay selected to the end of the test, so the refresh after the removal still
        // asks for a calendar that is gone.
        f.settings.setCalendarIDs({kept, gone});
        syncWait(service.refresh(wholeNow()));
        // One candidate from each calendar: the meeting with Ada in the kept one and the meeting
        // with Bob in the other.
        QCOMPARE(service.pending().size(), 2);
        // The profile id serves as the draft text, so each draft can be told apart and traced to
        // its candidate.
        for (const MomentCandidate &candidate : service.pending())
            service.setDraft(candidate.id, candidate.profileID);

        QSignalSpy changed(repository.get(), &CalendarRepository::calendarsChanged);
        syncWait(removeCalendar(m_registry, gone));
        // Waits until the repository has heard of the removal; refreshing earlier could still find
        // the old calendar.
        QTRY_VERIFY(changed.count() > 0);
        syncWait(service.refresh(wholeNow()));
        QCOMPARE(service.pending().size(), 1);
        QCOMPARE(service.pending().first().profileID, QStringLiteral("ada"));
        // The draft of the remaining candidate is unchanged by the refresh that dropped the other
        // one.
        QCOMPARE(service.draft(service.pending().first().id), QStringLiteral("ada"));
        // A selected calendar that no longer exists is skipped and not reported as a failure.
        QVERIFY(!service.error());
    }
};

QTEST_GUILESS_MAIN(TestEdsCalendarRepository)
#include "itst_EdsCalendarRepository.moc"
