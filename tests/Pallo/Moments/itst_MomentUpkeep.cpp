/*
 * Runs the moment upkeep against a live Evolution Data Server calendar and checks that one new
 * event leads to one refresh. The test first lets the calendar repository read the calendars and
 * waits until it watches some, then starts the upkeep and waits for it to go idle. Only then does
 * a coroutine add a finished meeting through its own libecal client, so the change reaches the
 * repository from outside. Each asynchronous libecal step is awaited with a 30 s limit, and its
 * failure is thrown as an exception.
 */
#include "Pallo/Moments/MomentMaintenance.h"
#include "PalloPlatform/Calendar/EdsCalendarRepository.h"
#include "PalloPlatform/Glib/GAsync.h"

#include "../../PalloCore/Moments/MomentFixture.h"
#include "TestSession.h"

#include <QSignalSpy>
#include <QTest>

#include <libecal/libecal.h>

using namespace std::chrono_literals;

namespace {
// Checks the timeout before touching the result, then lets the caller's finish function fill a raw
// GError. GErrorPtr takes that error over before throwIfGError may throw, so it is freed on either
// path.
template <typename Finish>
void finishOrThrow(const GAsyncOutcome &outcome, const char *what, Finish finish)
{
    if (outcome.timedOut)
        throw std::runtime_error(what);
    GError *raw = nullptr;
    finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, what);
}

// The private session's own calendar, with one meeting of the user and Ada added to it.
QCoro::Task<QString> addMeeting(QDateTime end)
{
    const GAsyncOutcome opened = co_await gAsync(
        [](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { e_source_registry_new(c, cb, d); }, 30s);
    GRef<ESourceRegistry> registry;
    finishOrThrow(opened, "registry", [&](GAsyncResult *result, GError **error) {
        registry = GRef<ESourceRegistry>::adopt(e_source_registry_new_finish(result, error));
    });
    const GRef<ESource> source = GRef<ESource>::adopt(e_source_registry_ref_builtin_calendar(registry.get()));
    const GAsyncOutcome connected = co_await gAsync(
        [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            e_cal_client_connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 0, c, cb, d);
        },
        30s);
    GRef<ECalClient> client;
    finishOrThrow(connected, "connect", [&](GAsyncResult *result, GError **error) {
        client = GRef<ECalClient>::adopt(E_CAL_CLIENT(e_cal_client_connect_finish(result, error)));
    });
    // The Z is a quoted literal, not a conversion, so the time passed in must already be UTC.
    const auto text = [](const QDateTime &t) { return t.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1(); };
    const QByteArray ical = "BEGIN:VEVENT\r\nUID:upkeep\r\nSUMMARY:Lunch\r\nDTSTART:" + text(end.addSecs(-3600)) +
                            "\r\nDTEND:" + text(end) +
                            "\r\nORGANIZER:mailto:me@example.org\r\nATTENDEE:mailto:ada@example.org\r\nEND:VEVENT\r\n";
    ICalComponent *comp = i_cal_component_new_from_string(ical.constData());
    const GAsyncOutcome created = co_await gAsync(
        [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            e_cal_client_create_object(client.get(), comp, E_CAL_OPERATION_FLAG_NONE, c, cb, d);
        },
        30s);
    // Released once the call has completed but before the outcome is checked, so a throw there
    // can't leak it.
    g_object_unref(comp);
    finishOrThrow(created, "create", [&](GAsyncResult *result, GError **error) {
        // Stays null if the create fails, which g_free accepts.
        gchar *uid = nullptr;
        e_cal_client_create_object_finish(client.get(), result, &uid, error);
        g_free(uid);
    });
    co_return QString::fromUtf8(e_source_get_uid(source.get()));
}
} // namespace

// A change to the system calendar reaches the moments through the upkeep: one refresh.
class TestMomentUpkeep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void aCalendarChangeRefreshesOnce()
    {
        MomentFixture f;
        auto calendar = std::make_shared<EdsCalendarRepository>([] { return QStringList{"me@example.org"}; });
        // Whole seconds in UTC, matching what the event's DTSTART and DTEND text can hold.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        MomentService service(calendar, f.local, f.settings, *f.sync, *f.store, [now] { return now; });
        MomentMaintenance upkeep(service, f.settings, *f.sync, [] { return true; }, {20ms, 1h, 900s});
        f.settings.setCalendarConnected(true);
        f.settings.setMomentsEnabled(true);
        f.settings.setMomentDelayMinutes(0);
        syncWait(calendar->calendars()); // read once: their events are followed from then on
        QTRY_VERIFY_WITH_TIMEOUT(!calendar->watchedCalendars().isEmpty(), 20000);
        f.settings.setCalendarIDs(calendar->watchedCalendars());
        upkeep.start();
        // The refreshes caused by starting must be over before the spy is attached, or their
        // signals would be counted too.
        QTRY_VERIFY(!upkeep.isScheduled() && !service.isRefreshing());
        QVERIFY(service.pending().isEmpty());

        QSignalSpy refreshing(&service, &MomentService::isRefreshingChanged);
        // The meeting runs from 4200 s to 600 s before the service's fixed clock, so it is already
        // over when it appears.
        syncWait(addMeeting(now.addSecs(-600)));
        QTRY_COMPARE_WITH_TIMEOUT(service.pending().size(), 1, 20000);
        // The moment can show up before the refresh has ended; without this wait the second signal
        // might be missing from the count.
        QTRY_VERIFY(!upkeep.isScheduled() && !service.isRefreshing());
        QCOMPARE(refreshing.count(), 2); // one refresh: started and ended
        QCOMPARE(service.pending().first().eventTitle, QStringLiteral("Lunch"));
    }
};

QTEST_GUILESS_MAIN(TestMomentUpkeep)
#include "itst_MomentUpkeep.moc"
