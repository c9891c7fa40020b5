/*
 * Shows, replaces and withdraws desktop notifications over D-Bus, addressing them by the caller's
 * tag while the server uses numeric ids. m_ids maps each shown tag to its id, and m_pending holds
 * the generation of the latest post still under way for a tag. The coroutines recheck these after
 * each suspension, because a withdrawal, a newer post or destruction of the object may have
 * happened meanwhile. Server signals carry only ids, so the slots translate them back through
 * tagOf and ignore those of other applications.
 */
#include "PalloPlatform/Notifications/DesktopNotifications.h"

#include "PalloPlatform/Common/PlatformError.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcNotifications, "com.corvane.Pallo.notifications")

namespace {
QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
QString interfaceName() { return QStringLiteral("org.freedesktop.Notifications"); }

QDBusMessage method(const QString &name)
{
    return QDBusMessage::createMethodCall(service(), path(), interfaceName(), name);
}
} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry,
                                           std::chrono::milliseconds callTimeout, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(std::move(appName)),
      m_desktopEntry(std::move(desktopEntry)), m_timeout(callTimeout)
{
    // The slots are matched by their text signatures at run time, so a changed parameter type in a
    // slot must be changed here too.
    m_bus.connect(service(), path(), interfaceName(), QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service(), path(), interfaceName(), QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
    m_bus.connect(service(), path(), interfaceName(), QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() = default;

QCoro::Task<QStringList> DesktopNotifications::capabilities()
{
    if (m_capabilities) {
        co_return QStringList(*m_capabilities); // a copy: QCoro moves from a returned lvalue
    }
    // The object may be destroyed while the reply is awaited; QPointer then turns null, and no
    // member may be touched.
    QPointer<DesktopNotifications> self(this);
    QDBusPendingCall pending =
        m_bus.asyncCall(method(QStringLiteral("GetCapabilities")), int(m_timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        throw PlatformError(QStringLiteral("No notification service answered: %1").arg(reply.errorMessage()));
    }
    const QStringList caps = reply.arguments().constFirst().toStringList();
    // Only a successful answer is cached, so after an error the next call asks the server again.
    if (self) {
        m_capabilities = caps;
    }
    co_return caps;
}

QCoro::Task<void> DesktopNotifications::post(DesktopNotification notification)
{
    QPointer<DesktopNotifications> self(this);
    // Marks this post as the newest for its tag. If post A gets generation 5 and post B of the
    // same tag gets 6 while A awaits the capabilities, A finds 6 and returns without sending.
    const quint64 generation = ++m_generation;
    m_pending.insert(notification.tag, generation);
    QStringList caps;
    try {
        caps = co_await capabilities();
    } catch (...) {
        // Clears only its own mark; a newer post of the same tag must keep its entry or it would
        // take itself for withdrawn.
        if (self && m_pending.value(notification.tag) == generation) {
            m_pending.remove(notification.tag);
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    if (m_pending.value(notification.tag) != generation) {
        co_return; // withdrawn, or posted again, before it went out
    }
    // Escaping depends on the server: one without body-markup shows the text literally, so an
    // escaped ampersand would appear there as an entity.
    QString body = notification.body;
    if (caps.contains(QStringLiteral("body-markup"))) {
        // The server reads markup: names and notes must reach it as the text they are.
        body = body.toHtmlEscaped();
    }
    QStringList actions;
    // The protocol wants one flat list alternating key and label, so two actions become four
    // strings.
    for (const NotificationAction &action : std::as_const(notification.actions)) {
        actions << action.key << action.label;
    }
    QDBusMessage call = method(QStringLiteral("Notify"));
    // The argument types must match the Notify signature exactly, hence 0u, uchar and int. An id
    // of 0 asks for a new notification, a known id replaces that one in place; urgency 1 is
    // normal, and -1 leaves the expiry time to the server.
    call << m_appName << m_ids.value(notification.tag, 0u) << m_desktopEntry << notification.title << body
         << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), m_desktopEntry},
                        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}}
         << int(-1);
    QDBusPendingCall pending = m_bus.asyncCall(call, int(m_timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (!self) {
        co_return;
    }
    // Evaluated before the error check so that the mark is cleared on failure too, but only if it
    // is still this post's own.
    const bool current = m_pending.value(notification.tag) == generation;
    if (current) {
        m_pending.remove(notification.tag);
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        throw PlatformError(
            QStringLiteral("The notification could not be shown: %1").arg(reply.errorMessage()));
    }
    const uint id = reply.arguments().constFirst().toUInt();
    if (!current) {
        // Withdrawn while it was being posted: take it away again.
        QDBusMessage close = method(QStringLiteral("CloseNotification"));
        close << id;
        m_bus.asyncCall(close);
        co_return;
    }
    m_ids.insert(notification.tag, id);
}

QCoro::Task<void> DesktopNotifications::withdraw(QString tag)
{
    // Dropping the mark stops a post that is still under way: it either returns before sending or
    // closes its notification once the id is known.
    m_pending.remove(tag);
    const auto it = m_ids.constFind(tag);
    if (it == m_ids.constEnd()) {
        co_return;
    }
    const uint id = *it;
    // Forgotten before the call goes out, so the server's NotificationClosed for this id finds no
    // tag and `closed` is not emitted for our own withdrawal.
    m_ids.erase(it);
    QDBusMessage close = method(QStringLiteral("CloseNotification"));
    close << id;
    QDBusPendingCall pending = m_bus.asyncCall(close, int(m_timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw PlatformError(
            QStringLiteral("The notification could not be removed: %1").arg(reply.errorMessage()));
    }
}

QCoro::Task<QString> DesktopNotifications::serverIdentity()
{
    // Captures this, so it may run only before the first co_await; afterwards the object could be
    // gone.
    const auto ask = [this](const QString &name, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), name);
        call.setArguments(arguments);
        return m_bus.asyncCall(call, int(m_timeout.count()));
    };
    // Both calls are sent before either reply is awaited, so the two round trips overlap.
    QDBusPendingCall busId = ask(QStringLiteral("GetId"), {});
    QDBusPendingCall owner = ask(QStringLiteral("GetNameOwner"), {service()});
    const QDBusMessage idReply = co_await busId;
    const QDBusMessage ownerReply = co_await owner;
    if (idReply.type() != QDBusMessage::ReplyMessage || idReply.arguments().isEmpty() ||
        ownerReply.type() != QDBusMessage::ReplyMessage || ownerReply.arguments().isEmpty()) {
        throw PlatformError(QStringLiteral("No notification service answered: %1")
                                .arg(ownerReply.errorMessage().isEmpty() ? idReply.errorMessage()
                                                                         : ownerReply.errorMessage()));
    }
    // Joins the bus id and the service's unique name, such as ":1.42", with a space. A restarted
    // notification service gets a new unique name and so a new identity.
    co_return idReply.arguments().constFirst().toString() + u' ' + ownerReply.arguments().constFirst().toString();
}

QString DesktopNotifications::tagOf(uint id) const
{
    // A linear search, since the map is keyed by tag. An empty result means the id is not ours, so
    // tags must be non-empty for their signals to be recognised.
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it) {
        if (it.value() == id) {
            return it.key();
        }
    }
    return {};
}

void DesktopNotifications::onActivationToken(uint id, const QString &token)
{
    // The token arrives in a signal of its own ahead of ActionInvoked, so it is kept by id until
    // then; tokens for foreign ids are not stored.
    if (!tagOf(id).isEmpty()) {
        m_tokens.insert(id, token);
    }
}

void DesktopNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    const QString tag = tagOf(id); // other applications' notifications share the signal
    // Taking removes the token, so it is handed out once; without a stored one the action is
    // emitted with an empty token.
    const QString token = m_tokens.take(id);
    if (tag.isEmpty()) {
        return;
    }
    qCDebug(lcNotifications) << "action" << actionKey << "of" << tag;
    Q_EMIT actionInvoked(tag, actionKey, token);
}

void DesktopNotifications::onClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Drops a token that no action claimed, before the early return, so it goes even when withdraw
    // has already forgotten the tag.
    m_tokens.remove(id);
    const QString tag = tagOf(id);
    if (tag.isEmpty()) {
        return;
    }
    m_ids.remove(tag);
    Q_EMIT closed(tag);
}
