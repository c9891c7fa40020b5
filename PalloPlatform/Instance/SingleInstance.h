#pragma once

#include "PalloPlatform/Instance/InstanceClient.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>

// The one running Pallo per session: it owns the bus name `com.corvane.Pallo` and serves
// org.freedesktop.Application at /com/corvane/Pallo. A later launch finds the name taken and hands
// its request (activate, or the action "toggle") with its activation token to the running one.
// Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process owns the name and serves requests
        forwarded, // another process owns it and accepted the request
        failed     // no bus, or the running instance did not answer
    };
    Q_ENUM(Role)

    using Request = InstanceClient::Request;

    static QString serviceName() { return InstanceClient::serviceName(); }
    static QString objectPath() { return InstanceClient::objectPath(); }
    static QString toggleAction() { return InstanceClient::toggleAction(); }
    static QString quitAction() { return InstanceClient::quitAction(); }
    static QString launchToken() { return InstanceClient::launchToken(); }

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            std::chrono::milliseconds forwardTimeout = InstanceClient::defaultForwardTimeout,
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Serves the interface and claims the name; when another process holds it, sends it `request`
    // with `activationToken` instead. Blocks on the bus (at start-up, before any window exists).
    Role claimOrForward(Request request, const QString &activationToken);
    // Why the last claimOrForward failed.
    QString failure() const { return m_failure; }

Q_SIGNALS:
    // Another launch, the desktop's launcher or the bus asked Pallo to show itself.
    void activateRequested(const QString &activationToken);
    // A named action: "toggle" (pallo --toggle, the desktop file's action, a GNOME custom shortcut).
    void actionRequested(const QString &action, const QString &activationToken);

private:
    friend class ApplicationAdaptor;
    void receiveActivate(const QVariantMap &platformData);
    void receiveAction(const QString &action, const QVariantMap &platformData);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_forwardTimeout;
    bool m_registered = false;
    QString m_failure;
};
