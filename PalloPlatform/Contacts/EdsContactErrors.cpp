#include "PalloPlatform/Contacts/EdsContactErrors.h"

#include "PalloCore/Common/PalloError.h"
#include "PalloPlatform/Common/PlatformError.h"

#include <libebook/libebook.h>

namespace {

// The address book is out of reach: the service or its backend is gone, or it refuses us.
bool isUnavailable(const GError *error)
{
    if (isDBusPeerUnreachable(error) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED)) {
        return true;
    }
    if (error->domain == E_CLIENT_ERROR) {
        switch (error->code) {
        case E_CLIENT_ERROR_PERMISSION_DENIED:
        case E_CLIENT_ERROR_AUTHENTICATION_FAILED:
        case E_CLIENT_ERROR_AUTHENTICATION_REQUIRED:
        case E_CLIENT_ERROR_REPOSITORY_OFFLINE:
        case E_CLIENT_ERROR_DBUS_ERROR:
            return true;
        default:
            return false;
        }
    }
    return error->domain == E_BOOK_CLIENT_ERROR && error->code == E_BOOK_CLIENT_ERROR_NO_SUCH_BOOK;
}

bool isNotFound(const GError *error)
{
    if (error->domain == E_BOOK_CLIENT_ERROR && error->code == E_BOOK_CLIENT_ERROR_CONTACT_NOT_FOUND) {
        return true;
    }
    // The local backend reports a contact that vanished before a write with its storage's own error
    // (E_BOOK_SQLITE_ERROR_CONTACT_NOT_FOUND, a server-side enumeration).
    return g_strcmp0(g_quark_to_string(error->domain), "e-book-backend-sqlite-error-quark") == 0 &&
           error->code == 2;
}

} // namespace

namespace EdsContactErrors {

[[noreturn]] void fail(const GError *error, const QString &id)
{
    if (!id.isEmpty() && isNotFound(error)) {
        throw PalloError::notFound(id);
    }
    if (isUnavailable(error)) {
        throw PalloError::contactsDenied();
    }
    throw PlatformError(QString::fromUtf8(error->message));
}

void throwIfTimedOut(const GAsyncOutcome &outcome)
{
    if (outcome.timedOut) {
        throw PalloError::timedOut();
    }
}

} // namespace EdsContactErrors
