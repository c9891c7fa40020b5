#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Notifications/DesktopNotifications.h"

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
class FakeNotificationAdaptor;

// A notification server on its own bus connection: records what it is asked and lets the test
// play the user (choosing an action) and the desktop (closing a notification).
class FakeNotificationServer : public QObject {
    Q_OBJECT
public:
    struct Notice {
        QString appName;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotificationServer(QStringList capabilities)
        : m_capabilities(std::move(capabilities)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-notifications")))
    {
        serve();
    }
    void serve();
    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    QList<Notice> notices;
    QList<uint> closed;

    void emitSignal(const QString &name, const QVariantList &args)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(args);
        m_bus.send(signal);
    }
    void invoke(uint id, const QString &action, const QString &token)
    {
        emitSignal(QStringLiteral("ActivationToken"), {id, token});
        emitSignal(QStringLiteral("ActionInvoked"), {id, action});
        emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
    }

    QStringList m_capabilities;
    QDBusConnection m_bus;
    uint m_lastId = 0;
};

class FakeNotificationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationAdaptor(FakeNotificationServer *server)
        : QDBusAbstractAdaptor(server), m_server(server)
    {
    }
public Q_SLOTS:
    QStringList GetCapabilities() { return m_server->m_capabilities; }
    uint Notify(const QString &appName, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(icon);
        Q_UNUSED(timeout);
        m_server->notices.append({appName, replaces, summary, body, actions, hints});
        return replaces ? replaces : ++m_server->m_lastId;
    }
    void CloseNotification(uint id)
    {
        m_server->closed.append(id);
        m_server->emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
    }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Pallo tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    FakeNotificationServer *m_server;
};

void FakeNotificationServer::serve()
{
    new FakeNotificationAdaptor(this);
    m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this);
    m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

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
        QSignalSpy invoked(&notifications, &DesktopNotifications::actionInvoked);
        QSignalSpy closed(&notifications, &DesktopNotifications::closed);

        syncWait(notifications.post(update()));
        QCOMPARE(server.notices.size(), 1);
        const auto &notice = server.notices.at(0);
        QCOMPARE(notice.appName, QStringLiteral("Pallo"));
        QCOMPARE(notice.replaces, 0u);
        QCOMPARE(notice.summary, QStringLiteral("Update available"));
        QCOMPARE(notice.body, QStringLiteral("Pallo 2.1 is ready to install."));
        QCOMPARE(notice.actions, (QStringList{"open", "Update", "default", ""}));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("com.corvane.Pallo"));
        QVERIFY(notifications.isShown(QStringLiteral("update")));

        // Posting the same tag replaces the shown notification.
        syncWait(notifications.post(update(QStringLiteral("Pallo 2.2 is ready to install."))));
        QCOMPARE(server.notices.size(), 2);
        QCOMPARE(server.notices.at(1).replaces, 1u);

        // Another application's notification with an action: not ours.
        server.invoke(99, QStringLiteral("open"), QStringLiteral("other-token"));
        server.invoke(1, QStringLiteral("open"), QStringLiteral("activation-token-1"));
        QTRY_COMPARE(invoked.count(), 1);
        QCOMPARE(invoked.at(0).at(0).toString(), QStringLiteral("update"));
        QCOMPARE(invoked.at(0).at(1).toString(), QStringLiteral("open"));
        QCOMPARE(invoked.at(0).at(2).toString(), QStringLiteral("activation-token-1"));
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!notifications.isShown(QStringLiteral("update")));

        // Shown again, then withdrawn.
        syncWait(notifications.post(update()));
        QCOMPARE(server.notices.last().replaces, 0u);
        syncWait(notifications.withdraw(QStringLiteral("update")));
        QCOMPARE(server.closed, QList<uint>{2u});
        QVERIFY(!notifications.isShown(QStringLiteral("update")));
        syncWait(notifications.withdraw(QStringLiteral("update"))); // nothing shown: no call, no error
        QCOMPARE(server.closed.size(), 1);
        QCOMPARE(invoked.count(), 1);
    }

    void withdrawnWhilePostingNeverStays()
    {
        FakeNotificationServer server({QStringLiteral("actions")});
        DesktopNotifications notifications;
        // Before the server's capabilities are known: the post never goes out.
        auto early = notifications.post(update());
        syncWait(notifications.withdraw(QStringLiteral("update")));
        syncWait(std::move(early));
        QCOMPARE(server.notices.size(), 0);

        // Capabilities known: post() has sent Notify and waits for its id when the withdrawal comes.
        // The notification is closed as soon as its id is known.
        auto late = notifications.post(update());
        syncWait(notifications.withdraw(QStringLiteral("update")));
        syncWait(std::move(late));
        QCOMPARE(server.notices.size(), 1);
        QTRY_COMPARE(server.closed, QList<uint>{1u});
        QVERIFY(!notifications.isShown(QStringLiteral("update")));
    }

    void markupServersGetEscapedText()
    {
        FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body-markup")});
        DesktopNotifications notifications;
        // Every post, not only the first: the server's capabilities are asked once and kept.
        const QStringList bodies{QStringLiteral("Ann <b>&</b> Bob"), QStringLiteral("Ann <i>again</i>"),
                                 QStringLiteral("<u>third</u>")};
        for (const QString &body : bodies) {
            syncWait(notifications.post(update(body)));
        }
        QCOMPARE(server.notices.size(), 3);
        QCOMPARE(server.notices.at(0).body, QStringLiteral("Ann &lt;b&gt;&amp;&lt;/b&gt; Bob"));
        QCOMPARE(server.notices.at(1).body, QStringLiteral("Ann &lt;i&gt;again&lt;/i&gt;"));
        QCOMPARE(server.notices.at(2).body, QStringLiteral("&lt;u&gt;third&lt;/u&gt;"));
    }

    void noServerIsAnError()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")));
        DesktopNotifications notifications(QDBusConnection::sessionBus(), QStringLiteral("Pallo"),
                                           QStringLiteral("com.corvane.Pallo"), 5s);
        QVERIFY_THROWS_EXCEPTION(PlatformError, syncWait(notifications.post(update())));
        QVERIFY(!notifications.isShown(QStringLiteral("update")));
    }
};

QTEST_GUILESS_MAIN(itst_DesktopNotifications)
#include "itst_DesktopNotifications.moc"
