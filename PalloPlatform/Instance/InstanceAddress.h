#pragma once

#include <cstdlib>
#include <initializer_list>

// Where the running Pallo serves org.freedesktop.Application on the session bus. Plain text, so
// that the launcher's quick hand-over, which loads no Qt library, names it as the instance does.
namespace InstanceAddress {

inline constexpr const char *serviceName = "com.corvane.Pallo";
inline constexpr const char *objectPath = "/com/corvane/Pallo";
inline constexpr const char *applicationInterface = "org.freedesktop.Application";
inline constexpr const char *toggleAction = "toggle";
inline constexpr const char *quitAction = "quit";
// The platform-data keys a launch's activation token travels under: the running instance may be on
// X11 or Wayland whatever the launch is.
inline constexpr const char *activationTokenKey = "activation-token";
inline constexpr const char *startupIdKey = "desktop-startup-id";
// What the bus answers when nobody owns the name.
inline constexpr const char *nameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";
inline constexpr const char *serviceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";
// The start of what a launch prints when the running Pallo does not answer.
inline constexpr const char *noAnswer = "The running Pallo did not answer: ";
// How long a launch waits for the running Pallo to take its request.
inline constexpr int forwardTimeoutMs = 10000;

// The activation token this process was launched with (XDG_ACTIVATION_TOKEN on Wayland,
// DESKTOP_STARTUP_ID on X11); null when none.
inline const char *launchToken()
{
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char *token = std::getenv(name);
        if (token && *token)
            return token;
    }
    return nullptr;
}

} // namespace InstanceAddress
