#pragma once

#include "PalloPlatform/Instance/InstanceAddress.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>

// The running Pallo's address on the session bus, and how a launch hands it a request. QtCore and
// QtDBus only: the `pallo` launcher, which loads nothing of the GUI, links this alone.
namespace InstanceClient {

// The bus name, object path and action of org.freedesktop.Application that the instance serves.
QString serviceName();
QString objectPath();
QString toggleAction();
QString quitAction();

// The activation token this process was launched with (XDG_ACTIVATION_TOKEN on Wayland,
// DESKTOP_STARTUP_ID on X11); empty when none.
QString launchToken();

enum class Request { activate, toggle, quit };

// How a request handed to the running instance went.
enum class Forward {
    delivered,  // the owner of the name accepted it
    noInstance, // nobody owns the name
    failed      // the owner did not answer
};

inline constexpr std::chrono::milliseconds defaultForwardTimeout{InstanceAddress::forwardTimeoutMs};

// Sends `request` with `activationToken` (under both platform-data keys, since the running instance
// may be on X11 or Wayland whatever this launch is) to the process that owns the name on `bus`,
// without claiming the name and without the bus starting a Pallo for it. Blocks on the bus, at
// most `timeout`. `failure` says why when not delivered, and is cleared when delivered.
Forward forward(const QDBusConnection &bus, Request request, const QString &activationToken,
                std::chrono::milliseconds timeout, QString &failure);

} // namespace InstanceClient
