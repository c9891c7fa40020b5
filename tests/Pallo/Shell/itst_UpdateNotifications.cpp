/*
 * Drives UpdateNotifications against a FakeNotificationServer and checks both ends: what the
 * server shows or was asked to close, and what the settings and callbacks record. Posting, clicks
 * and failures travel asynchronously, so most checks poll with QTRY macros, which keep the event
 * loop turning until the state arrives. The update records in SettingsStore link one launch to the
 * next: a posted notification has a record there until it is clicked, dismissed, withdrawn or
 * swept. Each test builds its own in-memory settings, declared before the launch that uses them so
 * that they outlive it.
 */
#include "Pallo/Shell/UpdateNotifications.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include "FakeNotificationServer.h"
#include "TestSession.h"

#include <QTest>

namespace {

// Key of the "Update" button's action; a click on it and the "default" action both have to end in
// onOpen.
const QString kOpen = QStringLiteral("com.corvane.Pallo.update.open");

QString title(const QString &version) { return QStringLiteral("Pallo %1 is available.").arg(version); }

// Joins the ids on screen with the stored notices, in the order of shown(). An id without a notice
// adds no title, so comparing with a one-element list also rules out a second notification whose
// notice is known.
QStringList shownTitles(const FakeNotificationServer &server)
{
    QStringList titles;
    for (const uint id : server.shown()) {
        for (const auto &notice : server.notices) {
            if (notice.id == id) {
                titles << notice.summary;
                break;
            }
        }
    }
    return titles;
}

// Matches the complete title, so the version must be spelled as it was posted. Returns 0 when
// there is no such notice, an id notification servers never assign, so callers first wait until
// the post has arrived.
uint idOf(const FakeNotificationServer &server, const QString &version)
{
    for (const auto &notice : server.notices) {
        if (notice.summary == title(version)) {
            return notice.id;
        }
    }
    return 0;
}

// One launch's notifications over preferences that outlive it.
struct Launch {
    // The callbacks are set before activate(), so nothing reported from then on is missed. They
    // capture this, so a Launch must stay where it was built and not be copied or moved.
    explicit Launch(SettingsStore &settings) : notifications(settings)
    {
        notifications.onOpen = [this] { ++opened; };
        notifications.onPostFailed = [this](const QString &version) { failures << version; };
        notifications.activate();
    }
    UpdateNotifications notifications;
    int opened = 0;
    QStringList failures;
};

} // namespace

class itst_UpdateNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void postsAndOpens()
    {
        FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body")});
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        Launch launch(settings);
        launch.notifications.post(QStringLiteral("2.0"));
        QTRY_COMPARE(shownTitles(server), QStringList{title("2.0")});
        const auto &notice = server.notices.at(0);
        QCOMPARE(notice.body, QStringLiteral("Choose Update to see what's new."));
        // The list is flat pairs of key and label: "default" with an empty label, then kOpen
        // labelled "Update".
        QCOMPARE(notice.actions, (QStringList{"default", "", kOpen, "Update"}));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.corvane.Pallo"));
        QTRY_COMPARE(settings.updateNotificationRecords().size(), 1); // found again by the next launch

        server.invoke(notice.id, kOpen, QStringLiteral("token"));
        QTRY_COMPARE(launch.opened, 1);
        QTRY_VERIFY(settings.updateNotificationRecords().isEmpty()); // closed after its action

        // A click on the notification itself opens too.
        launch.notifications.post(QStringLiteral("2.1"));
        QTRY_COMPARE(shownTitles(server), QStringList{title("2.1")});
        server.invoke(idOf(server, QStringLiteral("2.1")), QStringLiteral("default"), {});
        QTRY_COMPARE(launch.opened, 2);
        // Both clicks ended their notifications without a close request from the launch.
        QVERIFY(server.closed.isEmpty());
        QVERIFY(launch.failures.isEmpty());
    }

    void staleClicksOpenNothing()
    {
        FakeNotificationServer server({QStringLiteral("actions")});
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        Launch launch(settings);

        // Clicked after a newer post began: cleared instead of opened.
        launch.notifications.post(QStringLiteral("2.0"));
        QTRY_COMPARE(shownTitles(server), QStringList{title("2.0")});
        const uint first = idOf(server, QStringLiteral("2.0"));
        launch.notifications.post(QStringLiteral("2.1"));
        // No event loop wait lies between post() and this click, so 2.1 is already the current
        // post while the click still names 2.0.
        server.invoke(first, kOpen, {});
        QTRY_COMPARE(shownTitles(server), QStringList{title("2.1")});
        QTRY_VERIFY(server.closed.contains(first));

        // Clicked after the reminder ended (a server slow to take it down): nothing happens.
        const uint second = idOf(server, QStringLiteral("2.1"));
        launch.notifications.withdraw();
        // Waiting for the close request first makes the next click certain to come after the
        // withdrawal.
        QTRY_VERIFY(server.closed.contains(second));
        server.invoke(second, kOpen, {});
        QTRY_VERIFY(server.shown().isEmpty());
        QTRY_VERIFY(settings.updateNotificationRecords().isEmpty());

        // Dismissed: nothing happens, and it is forgotten.
        launch.notifications.post(QStringLiteral("2.2"));
        // The records were empty just before, so without this wait the emptiness check below could
        // pass before 2.2 was even recorded.
        QTRY_COMPARE(settings.updateNotificationRecords().size(), 1);
        // The list already holds the two ids closed above, so a dismissal that triggers no close
        // request shows as an unchanged size.
        const qsizetype closedBefore = server.closed.size();
        server.dismiss(idOf(server, QStringLiteral("2.2")));
        QTRY_VERIFY(settings.updateNotificationRecords().isEmpty());
        QCOMPARE(server.closed.size(), closedBefore);
        QCOMPARE(launch.opened, 0);
        QVERIFY(launch.failures.isEmpty());
    }

    // A post overtaken while its request is on its way never stays on screen.
    void overtakenPostsNeverStay_data()
    {
        QTest::addColumn<bool>("withdrawFirst");
        QTest::newRow("withdrawn in flight, then posted anew") << true;
        QTest::newRow("overtaken by a newer post") << false;
    }
    void overtakenPostsNeverStay()
    {
        QFETCH(bool, withdrawFirst);
        FakeNotificationServer server({QStringLiteral("actions")});
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        Launch launch(settings);
        // Once shown and withdrawn, so the server's capabilities are known and the next post's
        // request goes out at once.
        launch.notifications.post(QStringLiteral("1.0"));
        QTRY_COMPARE(shownTitles(server), QStringList{title("1.0")});
        launch.notifications.withdraw();
        QTRY_VERIFY(server.shown().isEmpty());

        launch.notifications.post(QStringLiteral("2.0"));
        if (withdrawFirst) {
            launch.notifications.withdraw();
        }
        // Reached without returning to the event loop since 2.0 was posted, so the answer to that
        // request cannot have been handled yet.
        launch.notifications.post(QStringLiteral("2.1"));
        QTRY_COMPARE(shownTitles(server), QStringList{title("2.1")});
        // The title alone could match before 2.0 is settled; once only the current generation is
        // outstanding, the overtaken request has been dealt with too.
        QTRY_COMPARE(launch.notifications.outstanding(), QSet<qint64>{launch.notifications.currentGeneration()});
        QTRY_COMPARE(settings.updateNotificationRecords().size(), 1);
        QVERIFY(launch.failures.isEmpty());
    }

    void earlierLaunchesAreSwept()
    {
        FakeNotificationServer server({QStringLiteral("actions")});
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        uint left = 0;
        {
            Launch earlier(settings);
            earlier.notifications.post(QStringLiteral("2.0"));
            // The record has to exist before the scope ends, since it is all the next launch has
            // to find the notification by.
            QTRY_COMPARE(settings.updateNotificationRecords().size(), 1);
            left = idOf(server, QStringLiteral("2.0"));
        } // the process ends with its notification still shown
        QCOMPARE(server.shown(), QList<uint>{left});
        // A record from another login's server: its id may be someone else's now.
        settings.setUpdateNotificationRecords(settings.updateNotificationRecords() +
                                              QStringList{QStringLiteral("otherbus :1.99\t7\tcom.corvane.Pallo.update.OLD.1")});

        // Sweeping starts from the constructor, through activate(); no post is needed.
        Launch next(settings);
        QTRY_VERIFY(server.closed.contains(left));
        QTRY_VERIFY(settings.updateNotificationRecords().isEmpty());
        // Checked only after the records are empty, when the foreign record has been handled as
        // well: it is dropped, but its id 7 is never sent to this server.
        QVERIFY(!server.closed.contains(7u));
        QCOMPARE(next.opened, 0);
    }

    void aFailedPostIsReportedWhileCurrent()
    {
        // No notification server on the bus.
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        Launch launch(settings);
        launch.notifications.post(QStringLiteral("2.0"));
        QVERIFY(launch.failures.isEmpty()); // never from within post()
        QTRY_COMPARE(launch.failures, QStringList{"2.0"});

        // Over before it failed: not reported; only the current one is.
        launch.notifications.post(QStringLiteral("2.1"));
        launch.notifications.withdraw();
        launch.notifications.post(QStringLiteral("2.2"));
        // The list accumulates over the test: "2.0" is from the first post, "2.2" from the last,
        // and the withdrawn 2.1 leaves no entry.
        QTRY_COMPARE(launch.failures, (QStringList{"2.0", "2.2"}));
        // Failed posts are settled as well, including 2.1, whose failure went unreported.
        QVERIFY(launch.notifications.outstanding().isEmpty());

        // Without activation every post fails.
        UpdateNotifications inactive(settings);
        QStringList failures;
        inactive.onPostFailed = [&failures](const QString &version) { failures << version; };
        inactive.post(QStringLiteral("3.0"));
        QTRY_COMPARE(failures, QStringList{"3.0"});
    }
};

// No GUI is needed, but the QCoreApplication created here supplies the event loop that the QTRY
// checks and the bus traffic depend on.
QTEST_GUILESS_MAIN(itst_UpdateNotifications)
#include "itst_UpdateNotifications.moc"
