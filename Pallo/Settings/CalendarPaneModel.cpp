/*
 * Presents the state of MomentService and SettingsStore to the calendar pane and turns its
 * controls into calls on them. Nearly everything is computed at each read, and one signal,
 * changed(), tells the view to read it all again. Actions that alter what the service should find
 * end with requestRefresh(). Kept here are only the last failed action, the last address error and
 * the accounts' own addresses, which appeared() reads asynchronously.
 */
#include "Pallo/Settings/CalendarPaneModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Moments/CalendarRepository.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QPointer>
#include <QVariantMap>

CalendarPaneModel::CalendarPaneModel(MomentService &moments, SettingsStore &settings,
                                     std::shared_ptr<CalendarRepository> calendar, AppRouter &router, Clock clock,
                                     QObject *parent)
    : QObject(parent), m_moments(moments), m_settings(settings), m_calendar(std::move(calendar)), m_router(router),
      m_clock(std::move(clock))
{
    // The clock is read at each call, not once here, so every refresh uses the time at which it
    // was asked for.
    requestRefresh = [this] { spawn(m_moments.refresh(m_clock()), this); };
    connect(&moments, &MomentService::accessChanged, this, &CalendarPaneModel::changed);
    connect(&moments, &MomentService::calendarsChanged, this, &CalendarPaneModel::changed);
    connect(&moments, &MomentService::errorChanged, this, &CalendarPaneModel::changed);
    connect(&moments, &MomentService::isConnectingChanged, this, &CalendarPaneModel::changed);
    connect(&moments, &MomentService::excludedSeriesCountChanged, this, &CalendarPaneModel::changed);
    connect(&settings, &SettingsStore::calendarConnectedChanged, this, &CalendarPaneModel::changed);
    connect(&settings, &SettingsStore::momentsEnabledChanged, this, &CalendarPaneModel::changed);
    connect(&settings, &SettingsStore::calendarIDsChanged, this, &CalendarPaneModel::changed);
    connect(&settings, &SettingsStore::calendarOwnAddressesChanged, this, &CalendarPaneModel::changed);
    connect(&settings, &SettingsStore::momentDelayMinutesChanged, this, &CalendarPaneModel::changed);
}

CalendarPaneModel::~CalendarPaneModel() = default;

QString CalendarPaneModel::actionFailedText() { return tr("Could not update Calendar preferences. Try again."); }

QString CalendarPaneModel::accessLabel() const
{
    switch (m_moments.access()) {
    case CalendarAccess::notDetermined:
        return tr("Not connected");
    case CalendarAccess::denied:
        return tr("Access denied");
    case CalendarAccess::restricted:
        return tr("Restricted by this computer's administrator");
    case CalendarAccess::writeOnly:
        return tr("Full access needed to read events");
    case CalendarAccess::fullAccess:
        // Access granted by the system and the user's choice to connect are separate: full access
        // without the stored connection still reads "Not connected".
        return isConnected() ? tr("Allowed — Pallo only reads") : tr("Not connected");
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new one is added.
    return QString();
}

bool CalendarPaneModel::isConnected() const { return m_settings.calendarConnected(); }

bool CalendarPaneModel::showsConnect() const
{
    // Denied, restricted and write-only access offer no connect button; accessLabel() explains
    // those states instead.
    const CalendarAccess access = m_moments.access();
    return access == CalendarAccess::notDetermined || (access == CalendarAccess::fullAccess && !isConnected());
}

bool CalendarPaneModel::showsMomentsSwitch() const { return showsCalendars(); }

bool CalendarPaneModel::showsCalendars() const
{
    return m_moments.access() == CalendarAccess::fullAccess && isConnected();
}

bool CalendarPaneModel::isConnecting() const { return m_moments.isConnecting(); }

bool CalendarPaneModel::momentsEnabled() const { return m_settings.momentsEnabled(); }

QVariantList CalendarPaneModel::calendarsValue() const
{
    const QStringList chosen = m_settings.calendarIDs();
    QVariantList list;
    for (const ObservedCalendar &calendar : m_moments.calendars()) {
        list.append(QVariantMap{{QStringLiteral("id"), calendar.id},
                                {QStringLiteral("title"), calendar.title},
                                {QStringLiteral("chosen"), chosen.contains(calendar.id)}});
    }
    return list;
}

bool CalendarPaneModel::hasNoCalendars() const { return m_moments.calendars().isEmpty(); }

// Looks at the stored IDs alone, so an ID whose calendar is no longer listed still counts as
// chosen.
bool CalendarPaneModel::hasNoneChosen() const { return m_settings.calendarIDs().isEmpty(); }

int CalendarPaneModel::delayIndex() const
{
    // With the options 0, 20 and 60, a stored 20 gives 1 and a stored 45 gives -1.
    return int(delayOptions().indexOf(m_settings.momentDelayMinutes()));
}

QString CalendarPaneModel::allowanceTitle() const
{
    const qint64 count = m_moments.excludedSeriesCount();
    return count >= 1 ? tr("Allow suggestions from excluded series (%1)").arg(count) : QString();
}

QString CalendarPaneModel::message() const
{
    // A failed action hides the service's own error until setActionError() clears it.
    if (m_actionError) {
        return *m_actionError;
    }
    return m_moments.error().value_or(QString());
}

QStringList CalendarPaneModel::ownAddresses() const { return m_settings.calendarOwnAddresses(); }

void CalendarPaneModel::appeared()
{
    // The service is passed as a parameter, not captured: the lambda object is gone at the end of
    // this statement, while a coroutine's parameters live on in its frame.
    spawn([](MomentService *moments) -> QCoro::Task<void> { co_await moments->reloadAccessAndCalendars(); }(
              &m_moments),
          this);
    // The read can finish after the pane is gone, so it holds a guarded pointer to the pane and a
    // share of the repository.
    spawn(
        [](QPointer<CalendarPaneModel> self, std::shared_ptr<CalendarRepository> calendar) -> QCoro::Task<void> {
            const QStringList known = co_await calendar->knownOwnAddresses();
            // The stored value is absent before the first read, and absent differs from an empty
            // list. A first answer of no addresses is therefore stored and announced too, which
            // needsOwnAddress() relies on.
            if (self && known != self->m_knownOwnAddresses) {
                self->m_knownOwnAddresses = known;
                Q_EMIT self->changed();
            }
        }(this, m_calendar),
        this);
}

bool CalendarPaneModel::needsOwnAddress() const
{
    // Stays false until the accounts' addresses have been read, so the hint does not flash up
    // while the answer is still unknown.
    return showsCalendars() && ownAddresses().isEmpty() && m_knownOwnAddresses && m_knownOwnAddresses->isEmpty();
}

void CalendarPaneModel::connectCalendar()
{
    if (!isConnecting()) {
        spawn(m_moments.connect(), this);
    }
}

void CalendarPaneModel::notNow() { m_settings.setMomentsEnabled(false); }

void CalendarPaneModel::setMomentsEnabled(bool enabled)
{
    // Switching on is a plain settings write followed by a refresh; switching off goes through the
    // service and can fail.
    if (enabled) {
        m_settings.setMomentsEnabled(true);
        requestRefresh();
        return;
    }
    try {
        m_moments.disableMoments();
        setActionError(std::nullopt);
    } catch (...) {
        setActionError(actionFailedText());
    }
    // Sent even when nothing was stored: after a repeated failure setActionError() sees the same
    // text and stays silent, yet the switch must return to the stored value.
    Q_EMIT changed();
}

void CalendarPaneModel::setCalendarChosen(const QString &calendarID, bool chosen)
{
    // Removing first keeps an ID from being listed twice. Choosing "a" in [a, b] gives [b, a], so
    // the order follows the last choice.
    m_settings.modifyCalendarIDs([&calendarID](QStringList &ids) { ids.removeAll(calendarID); });
    if (chosen) {
        m_settings.modifyCalendarIDs([&calendarID](QStringList &ids) { ids.append(calendarID); });
    }
    requestRefresh();
}

void CalendarPaneModel::setDelayIndex(int index)
{
    const QList<qint64> options = delayOptions();
    if (index < 0 || index >= options.size()) {
        return;
    }
    const qint64 before = m_settings.momentDelayMinutes();
    m_settings.setMomentDelayMinutes(options.at(index));
    // Choosing the delay already stored does not cause a refresh.
    if (before != options.at(index)) {
        requestRefresh();
    }
}

void CalendarPaneModel::allowExcludedSeries()
{
    try {
        m_moments.clearExcludedSeries();
        setActionError(std::nullopt);
    } catch (...) {
        setActionError(actionFailedText());
    }
    requestRefresh();
}

void CalendarPaneModel::disconnectCalendar()
{
    try {
        m_moments.disconnect(m_clock());
    } catch (...) {
        // On failure the router keeps its place; the panel is reset only once the calendar is
        // really disconnected.
        setActionError(actionFailedText());
        return;
    }
    m_router.reset();
    setActionError(std::nullopt);
}

void CalendarPaneModel::tryAgain()
{
    setActionError(std::nullopt);
    requestRefresh();
}

bool CalendarPaneModel::addOwnAddress(const QString &address)
{
    const QString text = Text::trimmed(address);
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    QString error;
    // A light check of form: "@x" fails with the sign at 0, "x@" with it at the last position, and
    // text without one gives -1. "a@b" passes.
    if (at <= 0 || at == text.size() - 1 || text.contains(QLatin1Char(' '))) {
        error = tr("Enter an e-mail address, like name@example.com.");
    } else {
        for (const QString &known : ownAddresses()) {
            if (known.compare(text, Qt::CaseInsensitive) == 0) {
                error = tr("That address is already listed.");
            }
        }
    }
    // Runs for a good address too, where the empty text clears the earlier error.
    if (error != m_addressError) {
        m_addressError = error;
        Q_EMIT changed();
    }
    if (!error.isEmpty()) {
        return false;
    }
    m_settings.setCalendarOwnAddresses(ownAddresses() << text);
    requestRefresh();
    return true;
}

void CalendarPaneModel::removeOwnAddress(int index)
{
    QStringList list = ownAddresses();
    if (index < 0 || index >= list.size()) {
        return;
    }
    list.removeAt(index);
    m_settings.setCalendarOwnAddresses(list);
    requestRefresh();
}

void CalendarPaneModel::setActionError(const std::optional<QString> &error)
{
    if (error != m_actionError) {
        m_actionError = error;
        Q_EMIT changed();
    }
}
