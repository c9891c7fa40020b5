/*
 * Reads events from the Evolution Data Server calendars through libecal and reports when they may
 * have changed. The public methods pass a shared State to coroutines, which open the registry if
 * need be, connect a client per calendar on demand and expand events into dated snapshots. Listing
 * calendars or reading events also starts following: a view per eligible calendar, whose signals,
 * like the registry's, end in one timer that merges bursts. A coroutine holds the State and may
 * outlive the repository, so code that stores or signals after a wait first checks the owner.
 */
#include "PalloPlatform/Calendar/EdsCalendarRepository.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloCore/Moments/MomentDiscovery.h"
#include "PalloPlatform/Glib/EdsCalls.h"
#include "PalloPlatform/Glib/EdsSourceWatch.h"
#include "PalloPlatform/Glib/GAsync.h"

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>

#include <libecal/libecal.h>

#include <algorithm>
#include <optional>
#include <vector>

using std::chrono::milliseconds;

Q_LOGGING_CATEGORY(lcCalendar, "com.corvane.Pallo.calendar")

// Everything the calls in flight share; main thread only. It outlives the repository while a call
// still holds it.
struct EdsCalendarRepository::State : std::enable_shared_from_this<State> {
    // One calendar's change view. An entry that is not `waiting` is open or being opened; a
    // `waiting` one has a retry timer pending. `view` is set once the view has started, and `live`
    // follows with its first "complete" signal.
    struct Watch {
        // Names the latest attempt to open the view. A coroutine or timer that finds another
        // number here belongs to an earlier attempt and gives up.
        quint64 serial = 0;
        GRef<ECalClientView> view;
        bool live = false;
        bool waiting = false;
        milliseconds retryDelay{0};
    };

    QPointer<EdsCalendarRepository> owner;
    // Called anew at each read of events, so addresses changed in between are picked up.
    std::function<QStringList()> ownAddresses;
    milliseconds limit{0};
    milliseconds watchRetry{0};

    // Set when the registry first opens and not cleared afterwards; reach() derives its answer
    // from it.
    bool everReached = false;
    // The calendars were read: from then on each eligible calendar's view is followed. Until
    // then none is, so that an unconnected calendar costs no client, view or libical work.
    bool following = false;
    GRef<ESourceRegistry> registry;
    // The registry's calendars coming, going and changing.
    EdsSourceWatch sources;
    SingleFlight registryOpening;
    // Keyed by source uid, like the two tables below. A client stays here until its calendar is
    // forgotten, which also happens when its backend dies.
    QHash<QString, GRef<ECalClient>> clients;
    // The backend's own address of each connected calendar.
    QHash<QString, QStringList> backendAddresses;
    QHash<QString, Watch> watches;
    quint64 watchSerial = 0;
    // Weak, so that the list does not keep a finished call's cancellation alive.
    std::vector<std::weak_ptr<CallCancellation>> calls;

    // The signal handlers carry a bare pointer to this State, so they have to be disconnected
    // before its memory goes.
    ~State() { forgetRegistry(); }

    std::shared_ptr<CallCancellation> newCall()
    {
        // Expired entries are dropped at each new call, which keeps the list from growing with the
        // number of calls ever made.
        calls.erase(std::remove_if(calls.begin(), calls.end(), [](const auto &weak) { return weak.expired(); }),
                    calls.end());
        auto call = std::make_shared<CallCancellation>();
        calls.push_back(call);
        return call;
    }

    void cancelCalls()
    {
        // The list is emptied before the first cancel(), so that whatever a cancellation sets off
        // can't disturb the loop.
        for (const auto &weak : std::exchange(calls, {})) {
            if (const auto call = weak.lock())
                call->cancel();
        }
    }

    void forgetRegistry()
    {
        sources.stop();
        registry = {};
        // The keys are copied first because forgetCalendar removes from both tables. A calendar in
        // both comes up twice, and the second round finds nothing. Both are needed: a watch exists
        // before its client is connected.
        const QStringList calendars = QStringList(clients.keys()) + QStringList(watches.keys());
        for (const QString &uid : calendars)
            forgetCalendar(uid);
    }

    void forgetCalendar(const QString &uid)
    {
        // The handlers were connected with this State as their data, so they can be found by it.
        // Other holders may keep the client alive beyond this point, and it must not call back
        // into the State.
        if (const GRef<ECalClient> client = clients.take(uid))
            g_signal_handlers_disconnect_by_data(client.get(), this);
        backendAddresses.remove(uid);
        const auto it = watches.find(uid);
        if (it == watches.end())
            return;
        // Kept because the entry is erased before the signal goes out, so that a slot asking for
        // watchedCalendars() no longer sees this calendar.
        const bool wasLive = it->live;
        if (it->view)
            g_signal_handlers_disconnect_by_data(it->view.get(), this);
        watches.erase(it);
        if (wasLive && owner)
            Q_EMIT owner->watchedCalendarsChanged();
    }

    void noteChange()
    {
        if (owner)
            owner->noteChange();
    }
};

namespace {

using State = EdsCalendarRepository::State;

QString tr(const char *text) { return QCoreApplication::translate("EdsCalendarRepository", text); }

QString uidOf(ESource *source) { return QString::fromUtf8(e_source_get_uid(source)); }

// Event calendars the user may choose: not birthdays and anniversaries, subscriptions or weather.
bool isEligible(ESource *source)
{
    if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR))
        return false;
    auto *backend = E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    const char *name = e_source_backend_get_backend_name(backend);
    for (const char *excluded : {"contacts", "weather", "webcal"}) {
        // g_strcmp0 accepts a null name, so a calendar that names no backend counts as eligible.
        if (g_strcmp0(name, excluded) == 0)
            return false;
    }
    return true;
}

QList<GRef<ESource>> eligibleCalendars(ESourceRegistry *registry)
{
    QList<GRef<ESource>> calendars;
    GList *list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList *item = list; item; item = item->next) {
        // The list's reference to each source is taken over here, whether the source is kept or
        // not, so g_list_free below has just the cells to free.
        GRef<ESource> source = GRef<ESource>::adopt(E_SOURCE(item->data));
        if (isEligible(source.get()))
            calendars.append(std::move(source));
    }
    g_list_free(list);
    return calendars;
}

QStringList mailIdentities(ESourceRegistry *registry)
{
    QStringList addresses;
    GList *list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList *item = list; item; item = item->next) {
        auto *identity = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(E_SOURCE(item->data),
                                                                       E_SOURCE_EXTENSION_MAIL_IDENTITY));
        addresses.append(QString::fromUtf8(e_source_mail_identity_get_address(identity)));
    }
    // Here the references were not taken over, unlike in eligibleCalendars, so they are released
    // along with the cells.
    g_list_free_full(list, g_object_unref);
    return addresses;
}

[[noreturn]] void fail(const char *what, const GError *error)
{
    // `error` is dereferenced, so callers have to test it for null first.
    throw CalendarReadError(tr("The calendar could not be read (%1: %2).")
                                .arg(QString::fromLatin1(what), QString::fromUtf8(error->message)));
}

void throwIfTimedOut(const GAsyncOutcome &outcome)
{
    // Callers that need the answer test this before they pass the outcome's result to a finish
    // function.
    if (outcome.timedOut)
        throw CalendarReadError(tr("The calendar took too long to respond."));
}

// One GIO call limited to the repository's time limit and cancelled with the repository.
GAsyncAwaiter gioCall(const std::shared_ptr<State> &state, GAsyncStarter start)
{
    // The `::` reaches the global function that this one hides. newCall() also lists the call in
    // the State, which is how cancelCalls() finds it.
    return ::gioCall(state->newCall(), std::move(start), state->limit);
}

// --- Registry, calendars and views --------------------------------------------------------------

void watchCalendar(const std::shared_ptr<State> &state, GRef<ESource> source);

void watchEligible(const std::shared_ptr<State> &state)
{
    // Calendars already open or being opened are passed over by watchCalendar, so a repeated call
    // does no harm.
    for (const GRef<ESource> &calendar : eligibleCalendars(state->registry.get()))
        watchCalendar(state, calendar);
}

void onSourceAppeared(State *state, ESource *source)
{
    // Before following starts, an appearing calendar is just reported. Once it has started, this
    // is where calendars added or enabled later get their view.
    if (state->following && isEligible(source) && e_source_registry_check_enabled(state->registry.get(), source))
        watchCalendar(state->shared_from_this(), GRef<ESource>::share(source));
    state->noteChange();
}

// Forgetting is harmless for a source that was never connected or watched, so eligibility is not
// asked here.
void onSourceGone(State *state, ESource *source)
{
    state->forgetCalendar(uidOf(source));
    state->noteChange();
}

void onBackendDied(EClient *client, gpointer data)
{
    auto *state = static_cast<State *>(data);
    // The client is useless once its backend has died. With it out of the table, the next
    // ensureClient() connects afresh.
    state->forgetCalendar(uidOf(e_client_get_source(client)));
    state->noteChange();
}

void onViewChanged(ECalClientView *, const GSList *, gpointer data) { static_cast<State *>(data)->noteChange(); }

void onViewComplete(ECalClientView *view, const GError *, gpointer data)
{
    auto *state = static_cast<State *>(data);
    for (auto it = state->watches.begin(); it != state->watches.end(); ++it) {
        // The signal brings just the view, so the watch is searched by pointer. "complete" can
        // come more than once for a view; `live` lets the first alone announce the calendar.
        if (it->view.get() == view && !it->live) {
            it->live = true;
            if (state->owner)
                Q_EMIT state->owner->watchedCalendarsChanged();
            return;
        }
    }
}

QCoro::Task<void> openRegistry(std::shared_ptr<State> state)
{
    // A failure comes back as a null registry and is logged, not thrown. ensureRegistry() turns it
    // into an error for those who asked.
    GRef<ESourceRegistry> registry = co_await connectSourceRegistry(state->newCall(), state->limit);
    if (!registry)
        qCWarning(lcCalendar, "The calendar registry could not be reached");
    // The repository may have been destroyed during the wait; the registry is then dropped, since
    // nothing would stop its watch again.
    if (registry && state->owner) {
        state->registry = std::move(registry);
        state->everReached = true;
        State *watcher = state.get(); // the watch is the state's own: it never outlives it
        state->sources.start(state->registry, E_SOURCE_EXTENSION_CALENDAR,
                             {.appeared = [watcher](ESource *source) { onSourceAppeared(watcher, source); },
                              .gone = [watcher](ESource *source) { onSourceGone(watcher, source); },
                              .changed = [watcher](ESource *) { watcher->noteChange(); }});
        // Someone may have called follow() while the registry was still opening; the views it
        // could not start then are started now.
        if (state->following)
            watchEligible(state);
    }
}

// Follows every eligible calendar's changes from now on.
void follow(const std::shared_ptr<State> &state)
{
    // The exchange makes the first call alone do the work. Calendars that come later are taken up
    // by onSourceAppeared.
    if (!std::exchange(state->following, true) && state->registry)
        watchEligible(state); // else the registry watches them as it opens
}

QFuture<void> startOpeningRegistry(const std::shared_ptr<State> &state)
{
    return state->registryOpening.join([state] { return openRegistry(state); });
}

QCoro::Task<GRef<ESourceRegistry>> ensureRegistry(std::shared_ptr<State> state)
{
    // A failed opening leaves the registry null, so a later call asks for a new attempt instead of
    // repeating the old failure.
    if (!state->registry) {
        QFuture<void> opened = startOpeningRegistry(state);
        co_await opened;
    }
    if (!state->registry)
        throw CalendarReadError(tr("The calendar service could not be reached."));
    // The caller gets a reference of its own, which stays good across its waits even if the State
    // forgets the registry.
    co_return GRef<ESourceRegistry>(state->registry);
}

// The calendar's client, connected on first use and kept while the calendar stays enabled.
QCoro::Task<GRef<ECalClient>> ensureClient(std::shared_ptr<State> state, GRef<ESource> source)
{
    const QString uid = uidOf(source.get());
    // The quick path: no wait and no service call once the calendar is connected.
    if (const auto it = state->clients.constFind(uid); it != state->clients.cend())
        co_return GRef<ECalClient>(*it);
    auto connect = [&source](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        // A wait of 0: the connected state is not waited for (a positive wait stalls the call).
        e_cal_client_connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 0, c, ready, data);
    };
    const GAsyncOutcome outcome = co_await gioCall(state, connect);
    throwIfTimedOut(outcome);
    GError *raw = nullptr;
    EClient *connected = e_cal_client_connect_finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    if (error)
        fail("connect", error.get());
    const GRef<ECalClient> client = GRef<ECalClient>::adopt(E_CAL_CLIENT(connected));

    QStringList addresses;
    auto property = [&client](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_client_get_backend_property(E_CLIENT(client.get()), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, c, ready,
                                      data);
    };
    const GAsyncOutcome answered = co_await gioCall(state, property);
    // The address is a bonus. On a timeout or an error the list stays empty and the client is used
    // all the same; a null value reads as an empty string. "x,,y" gives x and y.
    if (!answered.timedOut) {
        gchar *value = nullptr;
        raw = nullptr;
        e_client_get_backend_property_finish(E_CLIENT(client.get()), answered.result.get(), &value, &raw);
        GErrorPtr propertyError(raw);
        addresses = QString::fromUtf8(value).split(QLatin1Char(','), Qt::SkipEmptyParts);
        g_free(value);
    }
    // Much can happen during the two waits: another caller may have stored a client for this
    // calendar, the calendar may have been disabled, or the repository destroyed. The client then
    // serves this caller alone. It is not given a handler either, because forgetCalendar()
    // disconnects just the clients in the table and the handler holds a bare State pointer.
    if (!state->clients.contains(uid) && state->registry && state->owner &&
        e_source_registry_check_enabled(state->registry.get(), source.get())) {
        g_signal_connect(client.get(), "backend-died", G_CALLBACK(onBackendDied), state.get());
        state->clients.insert(uid, client);
        state->backendAddresses.insert(uid, addresses);
    }
    co_return client;
}

void retryWatchLater(const std::shared_ptr<State> &state, GRef<ESource> source, const QString &failure);

QCoro::Task<void> openView(std::shared_ptr<State> state, GRef<ESource> source, quint64 serial)
{
    const QString uid = uidOf(source.get());
    GRef<ECalClientView> view;
    QString failure;
    try {
        const GRef<ECalClient> client = co_await ensureClient(state, source);
        auto start = [&client](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
            // "#t" is the query that matches each object, so a change to any event of the calendar
            // is noticed.
            e_cal_client_get_view(client.get(), "#t", c, ready, data);
        };
        const GAsyncOutcome outcome = co_await gioCall(state, start);
        throwIfTimedOut(outcome);
        ECalClientView *rawView = nullptr;
        GError *raw = nullptr;
        e_cal_client_get_view_finish(client.get(), outcome.result.get(), &rawView, &raw);
        // Adopted before the error is looked at, so that the reference is released on either path.
        view = GRef<ECalClientView>::adopt(rawView);
        GErrorPtr error(raw);
        if (error) {
            view = {};
            failure = QString::fromUtf8(error->message);
        }
    } catch (...) {
        view = {};
        failure = currentExceptionMessage();
    }
    // Looked up after the waits, since an iterator into the hash does not survive changes made
    // meanwhile. The serial also catches a calendar that was forgotten and then watched anew: that
    // entry belongs to another attempt.
    const auto it = state->watches.find(uid);
    if (it == state->watches.end() || it->serial != serial)
        co_return; // the calendar went away meanwhile
    if (!state->owner) {
        state->watches.erase(it);
        co_return;
    }
    if (!view) {
        retryWatchLater(state, std::move(source), failure);
        co_return;
    }
    // Only changes matter, not the events: no initial notifications. These two have no async form;
    // each is one short round trip.
    GError *raw = nullptr;
    e_cal_client_view_set_flags(view.get(), E_CAL_CLIENT_VIEW_FLAGS_NONE, &raw);
    GErrorPtr flagsError(raw);
    // Connected before the view starts, so that no notification falls between the start and the
    // handlers.
    g_signal_connect(view.get(), "objects-added", G_CALLBACK(onViewChanged), state.get());
    g_signal_connect(view.get(), "objects-modified", G_CALLBACK(onViewChanged), state.get());
    g_signal_connect(view.get(), "objects-removed", G_CALLBACK(onViewChanged), state.get());
    g_signal_connect(view.get(), "complete", G_CALLBACK(onViewComplete), state.get());
    raw = nullptr;
    e_cal_client_view_start(view.get(), &raw);
    GErrorPtr startError(raw);
    if (flagsError || startError) {
        // The view may live on a little with other holders; its handlers must not keep a State
        // pointer that nobody would disconnect later.
        g_signal_handlers_disconnect_by_data(view.get(), state.get());
        retryWatchLater(state, std::move(source), QString::fromUtf8((flagsError ? flagsError : startError)->message));
        co_return;
    }
    // Stored after both calls succeeded and with no wait since the start, so that onViewComplete,
    // which searches by this pointer, can find the watch when the event loop delivers the signal.
    it->view = view;
}

// Starts following the calendar's changes unless that is done or under way already.
void watchCalendar(const std::shared_ptr<State> &state, GRef<ESource> source)
{
    const QString uid = uidOf(source.get());
    auto it = state->watches.find(uid);
    // Present and not waiting means open or on its way, so a second view is never started beside
    // it.
    if (it != state->watches.end() && !it->waiting)
        return;
    // A waiting entry is reused rather than replaced, so its retryDelay carries over and the waits
    // go on growing; a new entry starts at 0.
    if (it == state->watches.end())
        it = state->watches.insert(uid, State::Watch{});
    // A fresh number makes the timer of an earlier wait, if one is still pending, do nothing when
    // it fires.
    it->serial = ++state->watchSerial;
    it->waiting = false;
    auto opening = openView(state, std::move(source), it->serial);
    Q_UNUSED(opening); // runs to its end on its own
}

// A calendar whose view could not be opened (its backend still starting, a calendar the service
// does not know yet) is tried again after a wait that doubles up to five minutes, while it stays
// enabled.
void retryWatchLater(const std::shared_ptr<State> &state, GRef<ESource> source, const QString &failure)
{
    const QString uid = uidOf(source.get());
    const auto it = state->watches.find(uid);
    if (it == state->watches.end())
        return;
    // The entry stays in the table while it waits, marked so that watchCalendar() may take it up
    // again before the timer does.
    it->view = {};
    it->live = false;
    it->waiting = true;
    it->retryDelay = EdsSourceWatch::nextRetryDelay(it->retryDelay, state->watchRetry, milliseconds(300000));
    qCWarning(lcCalendar).noquote() << "Not following the changes of calendar" << uid << "yet:" << failure
                                    << "- trying again in" << it->retryDelay.count() << "ms";
    // With the repository as context, the timer's function is not run once that is destroyed.
    // openView() has made sure the owner still exists. The State is held weakly, so a pending
    // retry does not keep it alive.
    QTimer::singleShot(it->retryDelay, state->owner.data(),
                       [weak = state->weak_from_this(), source = std::move(source), uid, serial = it->serial]() mutable {
                           const std::shared_ptr<State> state = weak.lock();
                           if (!state)
                               return;
                           const auto it = state->watches.find(uid);
                           // The calendar may have been forgotten, or opened by another route,
                           // since the timer was set.
                           if (it == state->watches.end() || it->serial != serial || !it->waiting)
                               return;
                           // A calendar disabled meanwhile is dropped here, which ends its series
                           // of retries.
                           if (!state->registry ||
                               !e_source_registry_check_enabled(state->registry.get(), source.get())) {
                               state->watches.erase(it);
                               return;
                           }
                           watchCalendar(state, std::move(source));
                       });
}

// --- Events -------------------------------------------------------------------------------------

// Time zones by TZID: the built-in ones and those fetched from the calendar beforehand, so that
// expanding recurrences never calls the calendar service.
struct ZoneTable {
    // The pointers are borrowed, so the table must not outlive the client. readCalendar() keeps
    // both in one frame, with the client declared first and therefore destroyed last.
    QHash<QByteArray, ICalTimezone *> fetched; // owned by the calendar's client

    ICalTimezone *find(const char *tzid) const
    {
        if (!tzid || !*tzid)
            return nullptr;
        if (g_ascii_strcasecmp(tzid, "UTC") == 0)
            return i_cal_timezone_get_utc_timezone();
        // This lookup takes the TZID of a built-in zone, the next one a plain location name such
        // as Europe/Berlin. The fetched zones come last, so a built-in definition wins over the
        // calendar's own; null means that nobody knows the name.
        if (ICalTimezone *zone = i_cal_timezone_get_builtin_timezone_from_tzid(tzid))
            return zone;
        if (ICalTimezone *zone = i_cal_timezone_get_builtin_timezone(tzid))
            return zone;
        return fetched.value(QByteArray(tzid), nullptr);
    }
};

ICalTimezone *resolveZone(const gchar *tzid, gpointer data, GCancellable *, GError **)
{
    // `data` is the ZoneTable that readCalendar() passes to the expansion. An unknown zone gives
    // null without an error being set.
    return static_cast<const ZoneTable *>(data)->find(tzid);
}

// A time as a UTC date-time: dates and floating times are local time; `tzid` names the zone of a
// time that carries none of its own.
QDateTime toUtc(ICalTime *time, const ZoneTable &zones, const char *tzid = nullptr)
{
    if (!time || i_cal_time_is_null_time(time))
        return {};
    const QDate date(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time));
    if (!date.isValid())
        return {};
    // An all-day date becomes local midnight: at two hours ahead of UTC, the 10th starts at 22:00
    // UTC on the 9th.
    if (i_cal_time_is_date(time))
        return QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC();
    const QTime clock(i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time));
    if (i_cal_time_is_utc(time))
        return QDateTime(date, clock, Qt::UTC);
    // The time's own zone comes first, then `tzid`, then local time. The name is needed because a
    // time read straight from a component may carry no zone object.
    ICalTimezone *zone = i_cal_time_get_timezone(time);
    if (!zone)
        zone = zones.find(tzid);
    if (!zone)
        return QDateTime(date, clock, Qt::LocalTime).toUTC();
    // The clock time is read in the zone with the offset valid on that day: 09:00 at two hours
    // ahead gives 07:00 UTC.
    return QDateTime::fromSecsSinceEpoch(qint64(i_cal_time_as_timet_with_zone(time, zone)), Qt::UTC);
}

CalendarAttendee::Kind kindOf(ICalParameterCutype cutype)
{
    switch (cutype) {
    case I_CAL_CUTYPE_NONE: // no CUTYPE: an individual, by RFC 5545's default
    case I_CAL_CUTYPE_INDIVIDUAL:
        return CalendarAttendee::Kind::person;
    case I_CAL_CUTYPE_GROUP:
        return CalendarAttendee::Kind::group;
    case I_CAL_CUTYPE_RESOURCE:
    case I_CAL_CUTYPE_ROOM:
        return CalendarAttendee::Kind::resource;
    default:
        return CalendarAttendee::Kind::unknown;
    }
}

// The event's own values, shared by all its occurrences.
CalendarEventSnapshot baseSnapshot(ECalComponent *comp, const QString &calendarID, const QString &sourceID,
                                   const QSet<QString> &own)
{
    CalendarEventSnapshot s;
    s.calendarID = calendarID;
    s.sourceID = sourceID;
    // A series and its detached occurrences share this uid, which is how readCalendar() matches
    // the one to the other.
    s.externalID = QString::fromUtf8(e_cal_component_get_uid(comp));
    ECalComponentText *summary = e_cal_component_get_summary(comp);
    const QString title = summary ? QString::fromUtf8(e_cal_component_text_get_value(summary)) : QString();
    if (summary)
        e_cal_component_text_free(summary);
    s.title = title.isEmpty() ? tr("Time together") : title;
    // A detached occurrence has no rule of its own but still belongs to a series, hence the second
    // test.
    s.recurring = e_cal_component_has_recurrences(comp) || e_cal_component_is_instance(comp);
    s.cancelled = e_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED;

    GSList *attendees = e_cal_component_get_attendees(comp);
    for (GSList *item = attendees; item; item = item->next) {
        auto *attendee = static_cast<ECalComponentAttendee *>(item->data);
        CalendarAttendee a;
        a.email = attendeeEmail(QString::fromUtf8(e_cal_component_attendee_get_value(attendee)));
        a.name = QString::fromUtf8(e_cal_component_attendee_get_cn(attendee));
        // `own` holds normalized addresses, and attendeeEmail() normalizes too, so a plain lookup
        // will do. An attendee without a usable address is not taken for the user.
        a.isSelf = !a.email.isEmpty() && own.contains(a.email);
        a.declined = e_cal_component_attendee_get_partstat(attendee) == I_CAL_PARTSTAT_DECLINED;
        a.kind = kindOf(e_cal_component_attendee_get_cutype(attendee));
        s.attendees.append(a);
    }
    g_slist_free_full(attendees, e_cal_component_attendee_free);

    // The organizer takes part too, unless already listed.
    if (ECalComponentOrganizer *organizer = e_cal_component_get_organizer(comp)) {
        const QString email = attendeeEmail(QString::fromUtf8(e_cal_component_organizer_get_value(organizer)));
        const bool listed = std::any_of(s.attendees.cbegin(), s.attendees.cend(),
                                        [&](const CalendarAttendee &a) { return a.email == email; });
        // The test goes by address, so an organizer who is also an attendee keeps the attendee's
        // entry with its reply and kind. One added here counts as a person who has not declined.
        if (!email.isEmpty() && !listed) {
            s.attendees.append(CalendarAttendee{email, QString::fromUtf8(e_cal_component_organizer_get_cn(organizer)),
                                                own.contains(email), false, CalendarAttendee::Kind::person});
        }
        e_cal_component_organizer_free(organizer);
    }
    return s;
}

// What onInstance needs to turn one component's occurrences into snapshots. It reaches the
// callback as a bare pointer, and `zones` and `out` are borrowed, which holds because the
// expansion is over before readCalendar() moves on to the next component.
struct Expansion {
    CalendarEventSnapshot base;
    const ZoneTable *zones = nullptr;
    // Set for a detached occurrence: the occurrence it replaces.
    std::optional<QDateTime> recurrenceID;
    // Occurrences of this event replaced by detached ones (UTC milliseconds).
    QSet<qint64> replaced;
    // The range that was asked for. The expansion runs a day wider on both sides, and onInstance
    // cuts it back to this.
    QDateTime from;
    QDateTime to;
    QList<CalendarEventSnapshot> *out = nullptr;
};

gboolean onInstance(ICalComponent *, ICalTime *start, ICalTime *end, gpointer data, GCancellable *, GError **)
{
    auto *x = static_cast<Expansion *>(data);
    const QDateTime s = toUtc(start, *x->zones);
    const QDateTime e = toUtc(end, *x->zones);
    // Both ends are inclusive: an event that ends exactly at `from` or starts exactly at `to` is
    // kept. The return value is TRUE even for a skipped occurrence, as FALSE would end the
    // expansion.
    if (!s.isValid() || !e.isValid() || e < x->from || s > x->to)
        return TRUE;
    CalendarEventSnapshot snapshot = x->base;
    snapshot.start = s;
    snapshot.end = e;
    // A weekly meeting at 10:00 with one week moved to 15:00 comes from two components. The series
    // yields 10:00 for that week, finds it in `replaced` and skips it; the detached one yields
    // 15:00 and records 10:00 as its `occurrence`, so its identity survives the move.
    if (x->recurrenceID) {
        snapshot.occurrence = x->recurrenceID;
    } else if (snapshot.recurring) {
        if (x->replaced.contains(s.toMSecsSinceEpoch()))
            return TRUE;
        snapshot.occurrence = s;
    }
    x->out->append(std::move(snapshot));
    return TRUE;
}

// Owns a list of components with their references and frees it on each way out, an exception
// included. A copy would free the same list twice, so copying is disabled.
struct ComponentList {
    explicit ComponentList(GSList *list) : items(list) {}
    ComponentList(const ComponentList &) = delete;
    ComponentList &operator=(const ComponentList &) = delete;
    ~ComponentList() { g_slist_free_full(items, g_object_unref); }
    GSList *items = nullptr;
};

QByteArray icalTimeText(const QDateTime &time)
{
    // The letters T and Z are quoted so that Qt writes them as they are instead of reading them as
    // format codes.
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

ICalTime *icalTime(const QDateTime &time)
{
    // The caller owns the returned object and has to release it. FALSE says that this is a time of
    // day, not a bare date.
    return i_cal_time_new_from_timet_with_zone(time_t(time.toSecsSinceEpoch()), FALSE,
                                               i_cal_timezone_get_utc_timezone());
}

QCoro::Task<QList<CalendarEventSnapshot>> readCalendar(std::shared_ptr<State> state, GRef<ESource> source,
                                                       QDateTime from, QDateTime to, QSet<QString> own)
{
    const QString calendarID = uidOf(source.get());
    const QString parent = QString::fromUtf8(e_source_get_parent(source.get()));
    // A calendar without a parent source stands as its own source.
    const QString sourceID = parent.isEmpty() ? calendarID : parent;
    const GRef<ECalClient> client = co_await ensureClient(state, source);
    // Read after ensureClient(), which fills this table when it connects the calendar.
    for (const QString &address : state->backendAddresses.value(calendarID))
        own.insert(normalizedEmail(address));
    if (e_source_has_extension(source.get(), E_SOURCE_EXTENSION_WEBDAV_BACKEND)) {
        auto *webdav = E_SOURCE_WEBDAV(e_source_get_extension(source.get(), E_SOURCE_EXTENSION_WEBDAV_BACKEND));
        own.insert(normalizedEmail(QString::fromUtf8(e_source_webdav_get_email_address(webdav))));
    }
    // A missing address normalizes to nothing; it is taken out so that the set holds real
    // addresses alone.
    own.remove(QString());

    // A day more on both sides: floating times are compared in the calendar service's own zone.
    const QByteArray query = "(occur-in-time-range? (make-time \"" + icalTimeText(from.addDays(-1)) +
                             "\") (make-time \"" + icalTimeText(to.addDays(1)) + "\"))";
    auto list = [&client, &query](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_cal_client_get_object_list_as_comps(client.get(), query.constData(), c, ready, data);
    };
    const GAsyncOutcome outcome = co_await gioCall(state, list);
    throwIfTimedOut(outcome);
    GSList *raw = nullptr;
    GError *rawError = nullptr;
    e_cal_client_get_object_list_as_comps_finish(client.get(), outcome.result.get(), &raw, &rawError);
    // Wrapped before the error is tested, so that a list is freed even when fail() throws.
    const ComponentList comps(raw);
    GErrorPtr error(rawError);
    if (error)
        fail("events", error.get());

    // A range query gives the series but not always its detached occurrences: ask for those by uid.
    QSet<QByteArray> series;
    for (GSList *item = comps.items; item; item = item->next) {
        auto *comp = E_CAL_COMPONENT(item->data);
        // Detached occurrences are left out here: they are what the next step looks for. The set
        // makes sure that a uid is asked for once.
        if (e_cal_component_has_recurrences(comp) && !e_cal_component_is_instance(comp))
            series.insert(QByteArray(e_cal_component_get_uid(comp)));
    }
    // Kept until the function ends, since `all` below holds plain pointers into these lists.
    std::vector<std::unique_ptr<ComponentList>> detached;
    for (const QByteArray &uid : std::as_const(series)) {
        auto members = [&client, &uid](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
            e_cal_client_get_objects_for_uid(client.get(), uid.constData(), c, ready, data);
        };
        const GAsyncOutcome found = co_await gioCall(state, members);
        throwIfTimedOut(found);
        GSList *rawMembers = nullptr;
        GError *membersRaw = nullptr;
        e_cal_client_get_objects_for_uid_finish(client.get(), found.result.get(), &rawMembers, &membersRaw);
        auto list = std::make_unique<ComponentList>(rawMembers);
        GErrorPtr membersError(membersRaw);
        // A failure here ends the whole read. Going on would show a moved occurrence at its old
        // time as well, as nothing would tell the series to skip it.
        if (membersError)
            fail("occurrences", membersError.get());
        detached.push_back(std::move(list));
    }
    // Every component once: the range's, then the detached occurrences it did not give.
    QList<ECalComponent *> all;
    QSet<QByteArray> seen;
    const auto keyOf = [](ECalComponent *comp) {
        gchar *rid = e_cal_component_get_recurid_as_string(comp);
        // The uid alone would not do, since a series and its detached occurrences share it. The
        // recurrence id is null for the series itself, which leaves that part of the key empty.
        const QByteArray key = QByteArray(e_cal_component_get_uid(comp)) + '\n' + QByteArray(rid);
        g_free(rid);
        return key;
    };
    for (GSList *item = comps.items; item; item = item->next) {
        all.append(E_CAL_COMPONENT(item->data));
        seen.insert(keyOf(all.last()));
    }
    for (const auto &list : detached) {
        for (GSList *item = list->items; item; item = item->next) {
            auto *comp = E_CAL_COMPONENT(item->data);
            // The answer for a uid holds the series too, which the range has already given. An
            // occurrence moved out of the range is still taken: onInstance drops the occurrence
            // itself, but its id has to suppress the original date.
            if (e_cal_component_is_instance(comp) && !seen.contains(keyOf(comp))) {
                seen.insert(keyOf(comp));
                all.append(comp);
            }
        }
    }
    // Zones the events name that are not built in come from the calendar, asked for beforehand.
    ZoneTable zones;
    QSet<QByteArray> missing;
    for (ECalComponent *comp : std::as_const(all)) {
        for (ECalComponentDateTime *dt : {e_cal_component_get_dtstart(comp), e_cal_component_get_dtend(comp)}) {
            if (!dt)
                continue;
            const char *tzid = e_cal_component_datetime_get_tzid(dt);
            // `fetched` is still empty here, so this asks whether the zone is built in.
            if (tzid && *tzid && !zones.find(tzid))
                missing.insert(QByteArray(tzid));
            e_cal_component_datetime_free(dt);
        }
    }
    for (const QByteArray &tzid : std::as_const(missing)) {
        auto fetch = [&client, &tzid](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
            e_cal_client_get_timezone(client.get(), tzid.constData(), c, ready, data);
        };
        const GAsyncOutcome fetched = co_await gioCall(state, fetch);
        // A zone that can't be had does not stop the read. It stays out of the table, and toUtc()
        // then takes a time that has nothing but this name as local.
        if (fetched.timedOut)
            continue;
        ICalTimezone *zone = nullptr;
        GError *zoneRaw = nullptr;
        e_cal_client_get_timezone_finish(client.get(), fetched.result.get(), &zone, &zoneRaw);
        GErrorPtr zoneError(zoneRaw);
        if (!zoneError && zone)
            zones.fetched.insert(tzid, zone);
    }

    // Detached occurrences first: they replace the occurrences they were made from.
    QHash<QString, QSet<qint64>> replaced;
    // A pass of its own, finished before any expansion, because a series may stand before its
    // detached occurrences in `all`.
    for (ECalComponent *comp : std::as_const(all)) {
        if (!e_cal_component_is_instance(comp))
            continue;
        ECalComponentRange *range = e_cal_component_get_recurid(comp);
        if (!range)
            continue;
        ECalComponentDateTime *dt = e_cal_component_range_get_datetime(range);
        // Converted to UTC by the same function as the expanded starts, so that the milliseconds
        // of both can be compared in onInstance.
        const QDateTime id = dt ? toUtc(e_cal_component_datetime_get_value(dt), zones,
                                        e_cal_component_datetime_get_tzid(dt))
                                : QDateTime();
        if (id.isValid())
            replaced[QString::fromUtf8(e_cal_component_get_uid(comp))].insert(id.toMSecsSinceEpoch());
        e_cal_component_range_free(range);
    }

    QList<CalendarEventSnapshot> snapshots;
    // As wide as the query above, so that an event found through the extra day is not lost in the
    // expansion.
    ICalTime *intervalStart = icalTime(from.addDays(-1));
    ICalTime *intervalEnd = icalTime(to.addDays(1));
    for (ECalComponent *comp : std::as_const(all)) {
        ECalComponentDateTime *dtstart = e_cal_component_get_dtstart(comp);
        if (!dtstart)
            continue;
        Expansion x;
        x.base = baseSnapshot(comp, calendarID, sourceID, own);
        // Read before the next line frees the value it comes from.
        x.base.allDay = i_cal_time_is_date(e_cal_component_datetime_get_value(dtstart));
        e_cal_component_datetime_free(dtstart);
        x.zones = &zones;
        x.from = from;
        x.to = to;
        x.out = &snapshots;
        if (e_cal_component_is_instance(comp)) {
            if (ECalComponentRange *range = e_cal_component_get_recurid(comp)) {
                ECalComponentDateTime *dt = e_cal_component_range_get_datetime(range);
                if (dt) {
                    x.recurrenceID = toUtc(e_cal_component_datetime_get_value(dt), zones,
                                           e_cal_component_datetime_get_tzid(dt));
                }
                e_cal_component_range_free(range);
            }
        } else {
            // Looked up by uid; an event with no detached occurrences gets an empty set, and none
            // of its dates is skipped.
            x.replaced = replaced.value(x.base.externalID);
        }
        // Local computation only: the zone resolver reads the table above, never the service.
        GError *expandRaw = nullptr;
        // onInstance is called for each occurrence before this returns, so passing the address of
        // the local Expansion is sound. An event that does not recur goes through here as well and
        // yields its one date.
        e_cal_recur_generate_instances_sync(e_cal_component_get_icalcomponent(comp), intervalStart, intervalEnd,
                                            onInstance, &x, resolveZone, &zones, e_cal_util_get_system_timezone(),
                                            nullptr, &expandRaw);
        GErrorPtr expandError(expandRaw);
        // One event that can't be expanded costs a warning, not the whole calendar. Occurrences it
        // had already delivered stay in the list.
        if (expandError) {
            qCWarning(lcCalendar).noquote() << "Skipped an event of calendar" << calendarID << ":"
                                            << expandError->message;
        }
    }
    g_object_unref(intervalStart);
    g_object_unref(intervalEnd);
    co_return snapshots;
}

QCoro::Task<QList<CalendarEventSnapshot>> readEvents(std::shared_ptr<State> state, QDateTime from, QDateTime to,
                                                     QSet<QString> calendarIDs)
{
    // With nothing chosen the service is not contacted, and following is not turned on.
    if (calendarIDs.isEmpty())
        co_return QList<CalendarEventSnapshot>();
    const GRef<ESourceRegistry> registry = co_await ensureRegistry(state);
    follow(state);
    QSet<QString> own;
    // Calling an empty std::function would throw, so it is tested first.
    const QStringList configured = state->ownAddresses ? state->ownAddresses() : QStringList();
    for (const QString &address : configured + mailIdentities(registry.get()))
        own.insert(normalizedEmail(address));
    QList<CalendarEventSnapshot> snapshots;
    // Every chosen calendar or none: one left out would look like meetings that never were.
    for (const GRef<ESource> &source : eligibleCalendars(registry.get())) {
        // The calendars are read one after another, each with the same base set of addresses:
        // readCalendar() takes `own` by value, so what one backend adds does not reach the next.
        if (calendarIDs.contains(uidOf(source.get())))
            snapshots += co_await readCalendar(state, source, from, to, own);
    }
    co_return snapshots;
}

QCoro::Task<QStringList> listOwnAddresses(std::shared_ptr<State> state)
{
    // These are the addresses of the enabled mail identities, without those the owner configured.
    // The registry is all this needs, so following is not started. A service that can't be reached
    // gives an empty list instead of an error.
    try {
        const GRef<ESourceRegistry> registry = co_await ensureRegistry(state);
        QStringList addresses;
        for (const QString &address : mailIdentities(registry.get())) {
            if (!address.isEmpty())
                addresses.append(address);
        }
        co_return addresses;
    } catch (const CalendarReadError &) {
        co_return QStringList();
    }
}

QCoro::Task<QList<ObservedCalendar>> listCalendars(std::shared_ptr<State> state)
{
    const GRef<ESourceRegistry> registry = co_await ensureRegistry(state);
    // Done after the registry is there, so the views can start at once.
    follow(state);
    QList<ObservedCalendar> calendars;
    for (const GRef<ESource> &source : eligibleCalendars(registry.get()))
        calendars.append({uidOf(source.get()), QString::fromUtf8(e_source_get_display_name(source.get()))});
    co_return calendars;
}

QCoro::Task<CalendarAccess> reach(std::shared_ptr<State> state, bool throwing)
{
    try {
        co_await ensureRegistry(state);
    } catch (...) {
        // requestAccess() passes the failure on, while authorizationStatus() swallows it and
        // answers notDetermined if the registry has never opened.
        if (throwing)
            throw;
    }
    co_return state->everReached ? CalendarAccess::fullAccess : CalendarAccess::notDetermined;
}

} // namespace

EdsCalendarRepository::EdsCalendarRepository(std::function<QStringList()> ownAddresses,
                                             milliseconds callTimeout, milliseconds changeCoalescing,
                                             milliseconds watchRetry, QObject *parent)
    : CalendarRepository(parent), m_state(std::make_shared<State>())
{
    m_state->owner = this;
    m_state->ownAddresses = std::move(ownAddresses);
    m_state->limit = callTimeout;
    // Keeps the first retry wait above zero, whatever the caller passes.
    m_state->watchRetry = std::max(watchRetry, milliseconds{1});
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(changeCoalescing);
    QObject::connect(&m_changeTimer, &QTimer::timeout, this, &CalendarRepository::calendarsChanged);
    // Reached at once: the calendars coming and going are followed from the start, their events
    // once they were read.
    startOpeningRegistry(m_state);
}

EdsCalendarRepository::~EdsCalendarRepository()
{
    // The order matters. The owner is cleared first, so that neither a cancelled call nor
    // forgetRegistry() signals through an object being destroyed. The calls are cancelled next,
    // and last the handlers go, along with clients and views. Coroutines still suspended keep the
    // State alive until they end.
    m_state->owner = nullptr;
    m_state->cancelCalls();
    m_state->forgetRegistry();
}

QCoro::Task<CalendarAccess> EdsCalendarRepository::authorizationStatus() { return reach(m_state, false); }

QCoro::Task<CalendarAccess> EdsCalendarRepository::requestAccess() { return reach(m_state, true); }

QCoro::Task<QList<ObservedCalendar>> EdsCalendarRepository::calendars() { return listCalendars(m_state); }

QCoro::Task<QList<CalendarEventSnapshot>> EdsCalendarRepository::events(QDateTime from, QDateTime to,
                                                                        QSet<QString> calendarIDs)
{
    return readEvents(m_state, std::move(from), std::move(to), std::move(calendarIDs));
}

QCoro::Task<QStringList> EdsCalendarRepository::knownOwnAddresses() { return listOwnAddresses(m_state); }

bool EdsCalendarRepository::followsEvents() const { return m_state->following; }

QStringList EdsCalendarRepository::watchedCalendars() const
{
    QStringList calendars;
    for (auto it = m_state->watches.cbegin(); it != m_state->watches.cend(); ++it) {
        // A calendar whose view is still opening or waiting for a retry is left out.
        if (it->live)
            calendars.append(it.key());
    }
    // QHash has no fixed order, so sorting makes two answers comparable.
    calendars.sort();
    return calendars;
}

void EdsCalendarRepository::noteChange()
{
    // A running timer is not restarted, so steady changes can't put the signal off for good. With
    // an interval of 500 ms, changes at 0, 200 and 400 ms give one signal at 500.
    if (!m_changeTimer.isActive())
        m_changeTimer.start();
}
