#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <chrono>

// Calls of the XDG desktop portal (org.freedesktop.portal.Desktop) on the session bus. Main thread.
namespace Portal {

QString service();
QString desktopPath();

// The answer of a portal request: `code` 0 success, 1 cancelled by the user, 2 any other end.
struct Response {
    uint code = 2;
    QVariantMap results;
};

// A handle token no other request of this process uses.
QString newHandleToken();

// Sends `call`, whose options carry `handleToken` as "handle_token", and waits for the Response of
// the Request object it creates. Throws PlatformError when the call fails or no Response arrives
// within `timeout`.
[[nodiscard]] QCoro::Task<Response> request(QDBusConnection bus, QDBusMessage call, QString handleToken,
                                            std::chrono::milliseconds timeout);

// Tells the portal which application this unsandboxed process is, where the portal offers that
// (org.freedesktop.host.portal.Registry); the desktop then files global shortcuts and settings
// under `appId`. Must come before any other portal call of the process. Never throws: an older
// portal simply lacks the registry.
[[nodiscard]] QCoro::Task<void> registerApplication(QDBusConnection bus, QString appId,
                                                    std::chrono::milliseconds timeout);

} // namespace Portal
