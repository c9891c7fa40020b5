#include "FakeNotificationServer.h"

#include <QDBusMessage>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnection = QStringLiteral("fake-notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_capabilities(std::move(capabilities)),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection))
{
    new FakeNotificationAdaptor(this);
    m_bus.registerObject(kPath, this);
    m_bus.registerService(kService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(kService);
    QDBusConnection::disconnectFromBus(kConnection);
}

QList<uint> FakeNotificationServer::shown() const
{
    QList<uint> ids;
    for (const Notice &notice : notices) {
        if (!m_gone.contains(notice.id) && !ids.contains(notice.id)) {
            ids << notice.id;
        }
    }
    return ids;
}

void FakeNotificationServer::emitSignal(const QString &name, const QVariantList &args)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
    signal.setArguments(args);
    m_bus.send(signal);
}

void FakeNotificationServer::invoke(uint id, const QString &action, const QString &token)
{
    emitSignal(QStringLiteral("ActivationToken"), {id, token});
    emitSignal(QStringLiteral("ActionInvoked"), {id, action});
    m_gone << id;
    emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

void FakeNotificationServer::dismiss(uint id)
{
    m_gone << id;
    emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

FakeNotificationAdaptor::FakeNotificationAdaptor(FakeNotificationServer *server)
    : QDBusAbstractAdaptor(server), m_server(server)
{
}

QStringList FakeNotificationAdaptor::GetCapabilities() { return m_server->m_capabilities; }

uint FakeNotificationAdaptor::Notify(const QString &appName, uint replaces, const QString &icon,
                                     const QString &summary, const QString &body, const QStringList &actions,
                                     const QVariantMap &hints, int timeout)
{
    Q_UNUSED(icon);
    Q_UNUSED(timeout);
    const uint id = replaces ? replaces : ++m_server->m_lastId;
    m_server->notices.append({appName, replaces, summary, body, actions, hints, id});
    return id;
}

void FakeNotificationAdaptor::CloseNotification(uint id)
{
    m_server->closed.append(id);
    m_server->m_gone << id;
    m_server->emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

QString FakeNotificationAdaptor::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Pallo tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}
