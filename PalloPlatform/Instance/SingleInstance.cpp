/*
 * Decides at start-up whether this process serves the bus name or passes its request on.
 * claimOrForward exports the object, tries to take the name, and on losing it withdraws the object
 * and sends the request through InstanceClient. In the primary, incoming D-Bus calls reach
 * ApplicationAdaptor, which hands them to the receive methods, and these emit Qt signals carrying
 * the activation token.
 */
#include "PalloPlatform/Instance/SingleInstance.h"

#include "PalloPlatform/Instance/ApplicationAdaptor.h"

#include <QDBusConnectionInterface>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstance, "com.corvane.Pallo.instance")

namespace {
QString tokenOf(const QVariantMap &platformData)
{
    // The activation-token entry wins; desktop-startup-id is read only when the first is missing
    // or empty. With neither present the result is an empty string.
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    return token.isEmpty() ? platformData.value(QStringLiteral("desktop-startup-id")).toString() : token;
}
} // namespace

ApplicationAdaptor::ApplicationAdaptor(SingleInstance *instance)
    : QDBusAbstractAdaptor(instance), m_instance(instance)
{
}

void ApplicationAdaptor::Activate(const QVariantMap &platformData)
{
    m_instance->receiveActivate(platformData);
}

void ApplicationAdaptor::Open(const QStringList &uris, const QVariantMap &platformData)
{
    // Pallo opens no documents; opening it shows it.
    Q_UNUSED(uris);
    m_instance->receiveActivate(platformData);
}

void ApplicationAdaptor::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                        const QVariantMap &platformData)
{
    // The action name is passed on unchecked, so whoever handles actionRequested must cope with
    // names it does not know.
    Q_UNUSED(parameter);
    m_instance->receiveAction(actionName, platformData);
}

SingleInstance::SingleInstance(QDBusConnection bus, std::chrono::milliseconds forwardTimeout, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_forwardTimeout(forwardTimeout)
{
    // Not stored because the QObject parent owns it. It must be a direct child of this object,
    // since registerObject exports the adaptors it finds there.
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    // Only the primary has anything to undo. The name goes before the object, the reverse of
    // claiming, so callers cannot find the name without its object.
    if (m_registered) {
        m_bus.unregisterService(serviceName());
        m_bus.unregisterObject(objectPath());
    }
}

SingleInstance::Role SingleInstance::claimOrForward(Request request, const QString &activationToken)
{
    m_failure.clear();
    if (!m_bus.isConnected()) {
        m_failure = QStringLiteral("No D-Bus session bus: %1").arg(m_bus.lastError().message());
        return Role::failed;
    }
    // The object is in place before the name is owned, so a request never finds the name without it.
    if (!m_bus.registerObject(objectPath(), this)) {
        m_failure = QStringLiteral("Could not serve %1 on the session bus.").arg(objectPath());
        return Role::failed;
    }
    // Without queueing, the bus answers at once whether the name was obtained, rather than making
    // this process a waiting successor. Disallowing replacement keeps a later launch from taking
    // the name over.
    const auto claim =
        m_bus.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        qCDebug(lcInstance) << "serving" << serviceName();
        return Role::primary;
    }
    // This process did not get the name, so it stops serving the path before it acts as a client.
    m_bus.unregisterObject(objectPath());
    // An invalid reply means the bus call itself failed, which says nothing about another owner,
    // so nothing is forwarded.
    if (!claim.isValid()) {
        m_failure = claim.error().message();
        return Role::failed;
    }

    // The owner may have left since the claim failed: then nobody answers and this launch fails.
    const auto forwarded =
        InstanceClient::forward(m_bus, request, activationToken, m_forwardTimeout, m_failure);
    return forwarded == InstanceClient::Forward::delivered ? Role::forwarded : Role::failed;
}

void SingleInstance::receiveActivate(const QVariantMap &platformData)
{
    qCDebug(lcInstance) << "activate requested";
    Q_EMIT activateRequested(tokenOf(platformData));
}

void SingleInstance::receiveAction(const QString &action, const QVariantMap &platformData)
{
    qCDebug(lcInstance) << "action requested:" << action;
    Q_EMIT actionRequested(action, tokenOf(platformData));
}
