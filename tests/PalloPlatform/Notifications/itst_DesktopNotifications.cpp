/*
 * Drives DesktopNotifications against a fake notification server on the private session bus and
 * compares what the server received with what the class reports. Posts and withdrawals are
 * asynchronous tasks that syncWait runs to their end, while signals from the server arrive later
 * and are polled for. The tests follow one tag, "update", through the ids the server gives out: a
 * shown tag is replaced under its id, and a closed one starts afresh. Each test that needs a
 * server makes its own, so ids start at 1 again and the last test can rely on there being none.
 */
#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Notifications/DesktopNotifications.h"

#include "FakeNotificationServer.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// The shared sample has a labelled action and a "default" one with an empty label; the body can be
// varied while the tag stays the same, which is what makes a second post a replacement.
DesktopNotification update(const QString &body = QStringLiteral("Pallo 2.1 is ready to install."))
{
    return {QStringLiteral("update"),
            QStringLiteral("Update available"),
            body,
            {{QStringLiteral("open"), QStringLiteral("Update")}, {QStringLiteral("default"), QString()}}};
}
} // namespace

class itst_DesktopNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void postActionAndWithdraw()
    {
        FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body")});
        DesktopNotifications notifications;
        // The spies have to be connected before the server emits, since a signal sent earlier
        // would not be counted.
        QSignalSpy invoked(&notifications, &DesktopNotifications::actionInvoked);
        QSignalSpy closed(&notifications, &DesktopNotifications::closed);

        syncWait(notifications.post(update()));
        QCOMPARE(server.notices.size(), 1);
        // This refers into the server's list, so it is read before the next post can grow that
        // list.
        const auto &notice = server.notices.at(0);
        QCOMPARE(notice.appName, QStringLiteral("Pallo"));
        // Zero asks the server for a new notification instead of replacing one.
        QCOMPARE(notice.replaces, 0u);
        QCOMPARE(notice.summary, QStringLiteral("Update available"));
        QCOMPARE(notice.body, QStringLiteral("Pallo 2.1 is ready to install."));
        // Actions travel as a flat list of key and label in turn, so two actions make four strings
        // and the empty label must keep its place.
        QCOMPARE(notice.actions, (QStringList{"open", "Update", "default", ""}));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("com.corvane.Pallo"));
        QVERIFY(notifications.isShown(QStringLiteral("update")));

        // Posting the same tag replaces the shown notification.
        syncWait(notifications.post(update(QStringLiteral("Pallo 2.2 is ready to install."))));
        QCOMPARE(server.notices.size(), 2);
        // The first notification got id 1, and the second post names it.
        QCOMPARE(server.notices.at(1).replaces, 1u);

        // Another application's notification with an action: not ours.
        server.invoke(99, QStringLiteral("open"), QStringLiteral("other-token"));
        // Sent after the foreign action, so if that one had been reported it would be the first
        // entry in the spy and the checks below would fail.
        server.invoke(1, QStringLiteral("open"), QStringLiteral("activation-token-1"));
        QTRY_COMPARE(invoked.count(), 1);
        QCOMPARE(invoked.at(0).at(0).toString(), QStringLiteral("update"));
        QCOMPARE(invoked.at(0).at(1).toString(), QStringLiteral("open"));
        QCOMPARE(invoked.at(0).at(2).toString(), QStringLiteral("activation-token-1"));
        // Acting on the notification also ends it: the tag is reported closed once and no longer
        // counts as shown.
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!notifications.isShown(QStringLiteral("update")));

        // Shown again, then withdrawn.
        syncWait(notifications.post(update()));
        // The old id was forgotten with the closing, so the same tag is posted as new.
        QCOMPARE(server.notices.last().replaces, 0u);
        syncWait(notifications.withdraw(QStringLiteral("update")));
        // The replacement kept id 1, so this third post is the second notification the server
        // numbered.
        QCOMPARE(server.closed, QList<uint>{2u});
        QVERIFY(!notifications.isShown(QStringLiteral("update")));
        syncWait(notifications.withdraw(QStringLiteral("update"))); // nothing shown: no call, no error
        QCOMPARE(server.closed.size(), 1);
        // Still the one action from before: withdrawing must not look like the user choosing
        // something.
        QCOMPARE(invoked.count(), 1);
    }

    void withdrawnWhilePostingNeverStays()
    {
        FakeNotificationServer server({QStringLiteral("actions")});
        DesktopNotifications notifications;
        // Before the server's capabilities are known: the post never goes out.
        auto early = notifications.post(update());
        // The withdrawal finishes before the pending post is awaited. That post must still
        // complete without an exception, although it has nothing to send.
        syncWait(notifications.withdraw(QStringLiteral("update")));
        syncWait(std::move(early));
        QCOMPARE(server.notices.size(), 0);

        // Capabilities known: post() has sent Notify and waits for its id when the withdrawal comes.
        // The notification is closed as soon as its id is known.
        auto late = notifications.post(update());
        syncWait(notifications.withdraw(QStringLiteral("update")));
        syncWait(std::move(late));
        QCOMPARE(server.notices.size(), 1);
        // Withdrawing could not name an id yet, so the close call follows the reply to Notify and
        // may reach the server after both tasks are done.
        QTRY_COMPARE(server.closed, QList<uint>{1u});
        QVERIFY(!notifications.isShown(QStringLiteral("update")));
    }

    void markupServersGetEscapedText()
    {
        // "body-markup" is the capability that matters here: such a server would read <b> in a
        // message as formatting.
        FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body-markup")});
        DesktopNotifications notifications;
        // Every post, not only the first: the server's capabilities are asked once and kept.
        const QStringList bodies{QStringLiteral("Ann <b>&</b> Bob"), QStringLiteral("Ann <i>again</i>"),
                                 QStringLiteral("<u>third</u>")};
        for (const QString &body : bodies) {
            syncWait(notifications.post(update(body)));
        }
        QCOMPARE(server.notices.size(), 3);
        // The ampersand is escaped once: & becomes &amp;, while the one that begins &lt; is not
        // escaped again.
        QCOMPARE(server.notices.at(0).body, QStringLiteral("Ann &lt;b&gt;&amp;&lt;/b&gt; Bob"));
        QCOMPARE(server.notices.at(1).body, QStringLiteral("Ann &lt;i&gt;again&lt;/i&gt;"));
        QCOMPARE(server.notices.at(2).body, QStringLiteral("&lt;u&gt;third&lt;/u&gt;"));
    }

    void noServerIsAnError()
    {
        // Guards the premise: a server left over on the bus would make the post succeed and the
        // test meaningless.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")));
        DesktopNotifications notifications(QDBusConnection::sessionBus(), QStringLiteral("Pallo"),
                                           QStringLiteral("com.corvane.Pallo"), 5s);
        // The failure surfaces when the task is awaited, as a PlatformError thrown out of
        // syncWait.
        QVERIFY_THROWS_EXCEPTION(PlatformError, syncWait(notifications.post(update())));
        // A failed post must not leave its tag marked as shown.
        QVERIFY(!notifications.isShown(QStringLiteral("update")));
    }
};

QTEST_GUILESS_MAIN(itst_DesktopNotifications)
#include "itst_DesktopNotifications.moc"
