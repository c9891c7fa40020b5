/*
 * Hands a launch's request to the instance that owns the bus name and sorts the outcome into three
 * results. The small accessors turn the shared plain-text address constants into Qt strings, and
 * forward() builds its method call from them, blocks for the reply and fills in the failure text.
 */
#include "PalloPlatform/Instance/InstanceClient.h"
#include "PalloPlatform/Instance/InstanceAddress.h"

#include <QDBusMessage>
#include <QVariantList>
#include <QVariantMap>

namespace InstanceClient {

QString serviceName() { return QString::fromLatin1(InstanceAddress::serviceName); }
QString objectPath() { return QString::fromLatin1(InstanceAddress::objectPath); }
QString toggleAction() { return QString::fromLatin1(InstanceAddress::toggleAction); }
QString quitAction() { return QString::fromLatin1(InstanceAddress::quitAction); }

// A null token from the environment lookup becomes an empty string here.
QString launchToken() { return QString::fromLocal8Bit(InstanceAddress::launchToken()); }

Forward forward(const QDBusConnection &bus, Request request, const QString &activationToken,
                std::chrono::milliseconds timeout, QString &failure)
{
    QVariantMap platformData;
    // Without a token both keys are left out, rather than sent with an empty value.
    if (!activationToken.isEmpty()) {
        platformData.insert(QString::fromLatin1(InstanceAddress::activationTokenKey), activationToken);
        platformData.insert(QString::fromLatin1(InstanceAddress::startupIdKey), activationToken);
    }
    const QString interface = QString::fromLatin1(InstanceAddress::applicationInterface);
    QDBusMessage call;
    if (request == Request::toggle || request == Request::quit) {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interface,
                                              QStringLiteral("ActivateAction"));
        // The order is action name, parameters, platform data, as
        // ApplicationAdaptor::ActivateAction takes them.
        call << (request == Request::toggle ? toggleAction() : quitAction()) << QVariantList()
             << platformData;
    } else {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interface,
                                              QStringLiteral("Activate"));
        call << platformData;
    }
    // Only a running Pallo answers: the bus must not start one through the service file.
    call.setAutoStartService(false);
    // QDBus::Block waits without running an event loop, so no other Qt events are handled
    // meanwhile.
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        failure.clear();
        return Forward::delivered;
    }
    failure = QString::fromLatin1(InstanceAddress::noAnswer) + reply.errorMessage();
    const QString error = reply.errorName();
    // Both errors mean that the name has no owner. Any other one, such as a timeout, counts as
    // failed.
    if (error == QLatin1String(InstanceAddress::nameHasNoOwner) ||
        error == QLatin1String(InstanceAddress::serviceUnknown)) {
        return Forward::noInstance;
    }
    return Forward::failed;
}

} // namespace InstanceClient
