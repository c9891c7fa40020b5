#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

class AppRouter;
class CalendarRepository;
class MomentService;
class SettingsStore;

// The Calendar pane: connecting the calendar to Moments, the Moments switch, the calendars read,
// the delay before a Moment is offered, stopped series allowed again, disconnecting, and the
// user's own e-mail addresses (a participant with one of them is the user). Everything shown
// follows the moment service's published state and the settings. Main thread; the pane owns it.
class CalendarPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString accessLabel READ accessLabel NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool showsConnect READ showsConnect NOTIFY changed)
    Q_PROPERTY(bool showsMomentsSwitch READ showsMomentsSwitch NOTIFY changed)
    Q_PROPERTY(bool showsCalendars READ showsCalendars NOTIFY changed)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(bool momentsEnabled READ momentsEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList calendars READ calendarsValue NOTIFY changed)
    Q_PROPERTY(bool hasNoCalendars READ hasNoCalendars NOTIFY changed)
    Q_PROPERTY(bool hasNoneChosen READ hasNoneChosen NOTIFY changed)
    Q_PROPERTY(int delayIndex READ delayIndex NOTIFY changed)
    Q_PROPERTY(QString allowanceTitle READ allowanceTitle NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QStringList ownAddresses READ ownAddresses NOTIFY changed)
    Q_PROPERTY(QString addressError READ addressError NOTIFY changed)
    Q_PROPERTY(bool needsOwnAddress READ needsOwnAddress NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;

    // The delay options in minutes, in the order shown.
    static QList<qint64> delayOptions() { return {0, 20, 60}; }
    static QString actionFailedText();

    // `calendar` tells the accounts' own addresses; `router` is the panel's, reset when the
    // calendar is disconnected.
    CalendarPaneModel(MomentService &moments, SettingsStore &settings, std::shared_ptr<CalendarRepository> calendar,
                      AppRouter &router, Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~CalendarPaneModel() override;

    // Asks the moment service for a refresh at the current time (replaceable in tests).
    std::function<void()> requestRefresh;

    QString accessLabel() const;
    bool isConnected() const;
    bool showsConnect() const;
    bool showsMomentsSwitch() const;
    bool showsCalendars() const;
    bool isConnecting() const;
    bool momentsEnabled() const;
    QVariantList calendarsValue() const;
    bool hasNoCalendars() const;
    bool hasNoneChosen() const;
    // The position of the stored delay among delayOptions(); -1 for any other stored value.
    int delayIndex() const;
    // Empty while no series is excluded.
    QString allowanceTitle() const;
    // The pane's own failure, else the moment service's error; empty when none.
    QString message() const;
    std::optional<QString> actionError() const { return m_actionError; }
    QStringList ownAddresses() const;
    QString addressError() const { return m_addressError; }
    // Connected, yet no address of the user is known (none typed here, none the desktop's accounts
    // tell, as last read): no invitation can be told to be the user's, so no Moment appears.
    bool needsOwnAddress() const;

    // The pane was shown: reads access, calendars and the accounts' own addresses again.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void connectCalendar();
    Q_INVOKABLE void notNow();
    Q_INVOKABLE void setMomentsEnabled(bool enabled);
    Q_INVOKABLE void setCalendarChosen(const QString &calendarID, bool chosen);
    Q_INVOKABLE void setDelayIndex(int index);
    Q_INVOKABLE void allowExcludedSeries();
    Q_INVOKABLE void disconnectCalendar();
    Q_INVOKABLE void tryAgain();
    // Adds an address (trimmed; refused when it is not an address or already listed).
    Q_INVOKABLE bool addOwnAddress(const QString &address);
    Q_INVOKABLE void removeOwnAddress(int index);

Q_SIGNALS:
    void changed();

private:
    void setActionError(const std::optional<QString> &error);

    MomentService &m_moments;
    SettingsStore &m_settings;
    const std::shared_ptr<CalendarRepository> m_calendar;
    AppRouter &m_router;
    Clock m_clock;
    std::optional<QString> m_actionError;
    QString m_addressError;
    // The own addresses the calendar gateway last told; absent until read.
    std::optional<QStringList> m_knownOwnAddresses;
};
