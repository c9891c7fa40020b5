#include "PalloPlatform/Instance/InstanceClient.h"

#include <QDBusMessage>
#include <QVariantList>
#include <QVariantMap>

namespace InstanceClient {

QString serviceName() { return QStringLiteral("com.corvane.Pallo"); }
QString objectPath() { return QStringLiteral("/com/corvane/Pallo"); }
QString toggleAction() { return QStringLiteral("toggle"); }
QString quitAction() { return QStringLiteral("quit"); }

QString launchToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

Forward forward(const QDBusConnection &bus, Request request, const QString &activationToken,
                std::chrono::milliseconds timeout, QString &failure)
{
    QVariantMap platformData;
    if (!activationToken.isEmpty()) {
        platformData.insert(QStringLiteral("activation-token"), activationToken);
        platformData.insert(QStringLiteral("desktop-startup-id"), activationToken);
    }
    const QString interface = QStringLiteral("org.freedesktop.Application");
    QDBusMessage call;
    if (request == Request::toggle || request == Request::quit) {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interface,
                                              QStringLiteral("ActivateAction"));
        call << (request == Request::toggle ? toggleAction() : quitAction()) << QVariantList()
             << platformData;
    } else {
        call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interface,
                                              QStringLiteral("Activate"));
        call << platformData;
    }
    // Only a running Pallo answers: the bus must not start one through the service file.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        failure.clear();
        return Forward::delivered;
    }
    failure = QStringLiteral("The running Pallo did not answer: %1").arg(reply.errorMessage());
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
        return Forward::noInstance;
    }
    return Forward::failed;
}

} // namespace InstanceClient
