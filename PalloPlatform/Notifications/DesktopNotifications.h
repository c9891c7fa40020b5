#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QDBusMessage;

struct NotificationAction {
    QString key; // "default" is the click on the notification itself
    QString label;
    friend bool operator==(const NotificationAction &, const NotificationAction &) = default;
};

struct DesktopNotification {
    QString tag; // Pallo's own name for it: posting the same tag again replaces it
    QString title;
    QString body; // plain text
    QList<NotificationAction> actions;
    friend bool operator==(const DesktopNotification &, const DesktopNotification &) = default;
};

// Desktop notifications over org.freedesktop.Notifications: posted, replaced and withdrawn by tag;
// a chosen action is announced with the activation token the server gave for it. Main thread.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                         QString appName = QStringLiteral("Pallo"),
                         QString desktopEntry = QStringLiteral("com.corvane.Pallo"),
                         std::chrono::milliseconds callTimeout = std::chrono::seconds(10),
                         QObject *parent = nullptr);
    ~DesktopNotifications() override;

    // Shows `notification`, replacing the one shown under its tag. Throws PlatformError when no
    // notification server takes it.
    [[nodiscard]] QCoro::Task<void> post(DesktopNotification notification);
    // Removes the notification shown under `tag`, also one whose post is still under way; a tag
    // that shows nothing is no error. Throws PlatformError when the server refuses.
    [[nodiscard]] QCoro::Task<void> withdraw(QString tag);

    bool isShown(const QString &tag) const { return m_ids.contains(tag); }
    // The server's id of the notification shown under `tag`; 0 when none is.
    uint serverId(const QString &tag) const { return m_ids.value(tag, 0u); }
    // Takes a notification an earlier process showed (its server id, kept by that process) under
    // `tag`, so that withdraw(tag) removes it and its actions are announced.
    void adopt(const QString &tag, uint id) { m_ids.insert(tag, id); }
    // Names the running notification server: the bus's id and the server's unique name. Ids kept
    // from an earlier process mean something only while this text is the same. Throws
    // PlatformError when the bus does not answer or no server runs.
    [[nodiscard]] QCoro::Task<QString> serverIdentity();

Q_SIGNALS:
    void actionInvoked(const QString &tag, const QString &actionKey, const QString &activationToken);
    // The notification under `tag` went away on the desktop's side (dismissed, expired, or closed
    // after its action); withdraw() does not announce itself.
    void closed(const QString &tag);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onActivationToken(uint id, const QString &token);
    void onClosed(uint id, uint reason);

private:
    [[nodiscard]] QCoro::Task<QStringList> capabilities();
    QString tagOf(uint id) const;

    QDBusConnection m_bus;
    QString m_appName;
    QString m_desktopEntry;
    std::chrono::milliseconds m_timeout;
    std::optional<QStringList> m_capabilities;
    QHash<QString, uint> m_ids;        // tag → the server's id
    QHash<QString, quint64> m_pending; // tag → generation of the post under way
    quint64 m_generation = 0;
    QHash<uint, QString> m_tokens; // id → activation token of the action about to be announced
};
