#include "Pallo/Settings/CalendarPaneModel.h"

#include "SettingsFixtures.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QList<ObservedCalendar> kCalendars = {{QStringLiteral("a"), QStringLiteral("Work")},
                                            {QStringLiteral("b"), QStringLiteral("Home")}};

struct Pane {
    SettingsFixture f;
    CalendarPaneModel model{f.env->moments(), f.env->settings(), f.env->sharedCalendar(), f.env->router()};
    int refreshes = 0;
    Pane()
    {
        model.requestRefresh = [this] { ++refreshes; };
    }
    void reload() { syncWait(f.env->moments().reloadAccessAndCalendars()); }
};

} // namespace

Q_DECLARE_METATYPE(CalendarAccess)

class TestCalendarPaneModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shapeFollowsAccessAndConnection_data()
    {
        QTest::addColumn<CalendarAccess>("access");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("showsConnect");
        QTest::addColumn<bool>("showsCalendars");

        QTest::newRow("not determined") << CalendarAccess::notDetermined << false << "Not connected" << true << false;
        QTest::newRow("full, not connected") << CalendarAccess::fullAccess << false << "Not connected" << true << false;
        QTest::newRow("full, connected") << CalendarAccess::fullAccess << true << "Allowed — Pallo only reads" << false
                                         << true;
        QTest::newRow("denied, connected") << CalendarAccess::denied << true << "Access denied" << false << false;
        QTest::newRow("write only") << CalendarAccess::writeOnly << false << "Full access needed to read events"
                                    << false << false;
        QTest::newRow("restricted") << CalendarAccess::restricted << false
                                    << "Restricted by this computer's administrator" << false << false;
    }

    void shapeFollowsAccessAndConnection()
    {
        QFETCH(CalendarAccess, access);
        QFETCH(bool, connected);
        QFETCH(QString, label);
        QFETCH(bool, showsConnect);
        QFETCH(bool, showsCalendars);
        Pane pane;
        pane.f.calendar->setAuthorization(access);
        pane.f.env->settings().setCalendarConnected(connected);
        pane.reload();
        QCOMPARE(pane.model.accessLabel(), label);
        QCOMPARE(pane.model.showsConnect(), showsConnect);
        QCOMPARE(pane.model.showsCalendars(), showsCalendars);
        QCOMPARE(pane.model.showsMomentsSwitch(), showsCalendars);
    }

    void calendarChoiceKeepsEachIdOnceInSwitchOnOrder()
    {
        Pane pane;
        pane.f.calendar->setAuthorization(CalendarAccess::fullAccess);
        pane.f.calendar->setCalendars(kCalendars);
        pane.f.env->settings().setCalendarConnected(true);
        pane.reload();
        QVERIFY(pane.model.hasNoneChosen());
        pane.model.setCalendarChosen(QStringLiteral("a"), true);
        pane.model.setCalendarChosen(QStringLiteral("b"), true);
        pane.model.setCalendarChosen(QStringLiteral("a"), false);
        pane.model.setCalendarChosen(QStringLiteral("a"), true);
        QCOMPARE(pane.f.env->settings().calendarIDs(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(pane.refreshes, 4);
        QCOMPARE(pane.model.calendarsValue().size(), 2);
        QVERIFY(!pane.model.hasNoneChosen());
    }

    void delayAllowanceAndNotNow()
    {
        Pane pane;
        QCOMPARE(pane.model.delayIndex(), 1);
        pane.model.setDelayIndex(2);
        QCOMPARE(pane.f.env->settings().momentDelayMinutes(), 60);
        QCOMPARE(pane.refreshes, 1);
        pane.model.setDelayIndex(2); // the option already chosen
        QCOMPARE(pane.refreshes, 1);
        pane.f.env->settings().setMomentDelayMinutes(45);
        QCOMPARE(pane.model.delayIndex(), -1);

        QCOMPARE(pane.model.allowanceTitle(), QString());
        pane.f.env->settings().setMomentsEnabled(true);
        pane.model.notNow();
        QVERIFY(!pane.f.env->settings().momentsEnabled());
        QVERIFY(pane.model.showsConnect());
    }

    void disconnectResetsThePanelAndTryAgainClearsTheMessage()
    {
        Pane pane;
        pane.f.calendar->setAuthorization(CalendarAccess::fullAccess);
        pane.f.env->settings().setCalendarConnected(true);
        pane.reload();
        pane.f.env->router().push(Route::diagnostics());
        pane.model.disconnectCalendar();
        QVERIFY(!pane.f.env->settings().calendarConnected());
        QCOMPARE(pane.f.env->router().current().kind(), Route::Kind::search);
        QCOMPARE(pane.model.message(), QString());
        pane.model.tryAgain();
        QCOMPARE(pane.refreshes, 1);
    }

    void ownAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("added");
        QTest::newRow("address") << "  me@example.com " << true;
        QTest::newRow("same, other case") << "ME@example.com" << false;
        QTest::newRow("no at") << "me.example.com" << false;
        QTest::newRow("nothing before at") << "@example.com" << false;
        QTest::newRow("blank") << "   " << false;
    }

    void ownAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(bool, added);
        Pane pane;
        pane.f.env->settings().setCalendarOwnAddresses({QStringLiteral("me@example.com")});
        if (typed.trimmed() == QStringLiteral("me@example.com")) {
            pane.f.env->settings().setCalendarOwnAddresses({});
        }
        const int before = int(pane.model.ownAddresses().size());
        QCOMPARE(pane.model.addOwnAddress(typed), added);
        QCOMPARE(int(pane.model.ownAddresses().size()), before + (added ? 1 : 0));
        QCOMPARE(pane.model.addressError().isEmpty(), added);
        if (added) {
            QCOMPARE(pane.model.ownAddresses().constLast(), QStringLiteral("me@example.com"));
            pane.model.removeOwnAddress(0);
            QVERIFY(pane.model.ownAddresses().isEmpty());
        }
    }

    // Connected without any address of the user (none typed, none the accounts tell): the pane says
    // Moments need one. An address typed here or told by an account makes the note go.
    void needsOwnAddress_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<bool>("needs");
        QTest::newRow("none known") << QStringList() << QStringList() << true;
        QTest::newRow("typed") << QStringList{QStringLiteral("me@example.com")} << QStringList() << false;
        QTest::newRow("from an account") << QStringList() << QStringList{QStringLiteral("me@example.com")} << false;
    }

    void needsOwnAddress()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, accounts);
        QFETCH(bool, needs);
        Pane pane;
        pane.f.calendar->setAuthorization(CalendarAccess::fullAccess);
        pane.f.calendar->setKnownOwnAddresses(accounts);
        pane.f.env->settings().setCalendarConnected(true);
        pane.f.env->settings().setCalendarOwnAddresses(typed);
        QSignalSpy changed(&pane.model, &CalendarPaneModel::changed);
        pane.model.appeared();
        QTRY_VERIFY(pane.model.showsCalendars());
        QTRY_COMPARE(pane.model.needsOwnAddress(), needs);
        if (needs) {
            QVERIFY(pane.model.addOwnAddress(QStringLiteral("me@example.com")));
            QVERIFY(!pane.model.needsOwnAddress());
        }
        // Not connected: nothing to say.
        pane.f.env->settings().setCalendarConnected(false);
        pane.f.env->settings().setCalendarOwnAddresses({});
        QVERIFY(!pane.model.needsOwnAddress());
    }
};

QTEST_GUILESS_MAIN(TestCalendarPaneModel)
#include "tst_CalendarPaneModel.moc"
