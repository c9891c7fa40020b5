#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// A notification server (org.freedesktop.Notifications) on its own connection to the session bus:
// records what it is asked and lets a test play the user (choosing an action) and the desktop
// (closing a notification). For integration tests inside the private session.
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
        uint id = 0; // the id the server answered
    };

    explicit FakeNotificationServer(QStringList capabilities);
    ~FakeNotificationServer() override;

    QList<Notice> notices;
    QList<uint> closed; // ids closed by CloseNotification, in order

    // The ids shown now: answered by Notify and neither closed nor dismissed.
    QList<uint> shown() const;

    void emitSignal(const QString &name, const QVariantList &args);
    // The user chooses `action` of notification `id`; the server then closes it (reason 3).
    void invoke(uint id, const QString &action, const QString &token);
    // The user dismisses notification `id` (reason 2).
    void dismiss(uint id);

    QStringList m_capabilities;
    QDBusConnection m_bus;
    uint m_lastId = 0;
    QList<uint> m_gone;
};

class FakeNotificationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationAdaptor(FakeNotificationServer *server);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    FakeNotificationServer *m_server;
};
