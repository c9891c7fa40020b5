/*
 * Sends one activation request over libdbus and maps what comes back to an Outcome. The steps run
 * in order: check the token, open a private bus connection, build the message, block for the
 * reply, then classify the error. Setup problems before the send end as undecided, while errors
 * from the call itself end as noInstance or failed. The unique_ptr aliases release the connection
 * and messages on every return path.
 */
#include "PalloPlatform/Instance/QuickForward.h"
#include "PalloPlatform/Instance/InstanceAddress.h"

#include <dbus/dbus.h>

#include <cstring>
#include <memory>

namespace QuickForward {

namespace {

// A private connection must be closed before its last reference goes; libdbus forbids this close
// on shared connections, so use this deleter only with dbus_bus_get_private.
struct ConnectionCloser {
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct MessageUnref {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The platform data {key: <token>} under both keys, or an empty dictionary without a token.
bool appendPlatformData(DBusMessageIter *arguments, const char *token)
{
    // False means libdbus ran out of memory and the message is half built, so the caller must drop
    // it unsent. The dictionary is opened and closed even without a token, because the method
    // signature requires the argument.
    DBusMessageIter dictionary;
    if (!dbus_message_iter_open_container(arguments, DBUS_TYPE_ARRAY, "{sv}", &dictionary))
        return false;
    if (token && *token) {
        for (const char *key : {InstanceAddress::activationTokenKey, InstanceAddress::startupIdKey}) {
            DBusMessageIter entry;
            DBusMessageIter variant;
            // Each entry nests as dictionary entry, key, variant, string, and the containers must
            // close in reverse order. libdbus takes the address of the char pointer for strings,
            // hence &key and &token.
            if (!dbus_message_iter_open_container(&dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
                !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) ||
                !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) ||
                !dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &token) ||
                !dbus_message_iter_close_container(&entry, &variant) ||
                !dbus_message_iter_close_container(&dictionary, &entry))
                return false;
        }
    }
    return dbus_message_iter_close_container(arguments, &dictionary);
}

} // namespace

Outcome forward(const char *action, const char *activationToken, int timeoutMs, std::string &failure)
{
    failure.clear();
    // libdbus refuses a string that is not UTF-8 by ending the process: such a token is left to the
    // full launch.
    if (activationToken && !dbus_validate_utf8(activationToken, nullptr))
        return Outcome::undecided;
    DBusError error;
    dbus_error_init(&error);
    const Connection bus(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
    if (!bus) {
        dbus_error_free(&error);
        return Outcome::undecided;
    }
    // Connections from dbus_bus_get_private end the process on disconnect by default; without this
    // line a lost bus would kill the launcher instead of returning an Outcome.
    dbus_connection_set_exit_on_disconnect(bus.get(), false);
    const Message call(dbus_message_new_method_call(InstanceAddress::serviceName, InstanceAddress::objectPath,
                                                    InstanceAddress::applicationInterface,
                                                    action ? "ActivateAction" : "Activate"));
    if (!call)
        return Outcome::undecided;
    // Only a running Pallo answers: the bus must not start one through the service file.
    dbus_message_set_auto_start(call.get(), false);
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    if (action) {
        DBusMessageIter parameters;
        // ActivateAction takes the name, an array of variants and the platform data, in that
        // order; the array is left empty.
        if (!dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &action) ||
            !dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "v", &parameters) ||
            !dbus_message_iter_close_container(&arguments, &parameters))
            return Outcome::undecided;
    }
    if (!appendPlatformData(&arguments, activationToken))
        return Outcome::undecided;
    const Message reply(dbus_connection_send_with_reply_and_block(bus.get(), call.get(), timeoutMs, &error));
    if (reply)
        return Outcome::delivered;
    // With auto-start off, a missing owner shows up as one of these two errors. A timeout is
    // neither, so it gives failed and fills `failure`; noInstance leaves it empty.
    const bool nobody = dbus_error_has_name(&error, InstanceAddress::nameHasNoOwner) ||
                        dbus_error_has_name(&error, InstanceAddress::serviceUnknown);
    if (!nobody)
        failure = std::string(InstanceAddress::noAnswer) + (error.message ? error.message : "");
    // The message text belongs to the error, so it has to be copied into `failure` before this
    // frees it.
    dbus_error_free(&error);
    return nobody ? Outcome::noInstance : Outcome::failed;
}

} // namespace QuickForward
