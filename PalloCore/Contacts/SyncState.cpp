/*
 * Turns a captured exception into the text shown to the user, by throwing it again and sorting it
 * by type and kind.
 */
#include "PalloCore/Contacts/SyncState.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"

QString contactsErrorMessage(const std::exception_ptr &failure)
{
    try {
        // `failure` must hold an exception: rethrowing a null exception_ptr is undefined.
        std::rethrow_exception(failure);
    } catch (const PalloError &error) {
        switch (error.kind()) {
        case PalloError::Case::contactsDenied:
            return SyncState::contactsDeniedText();
        case PalloError::Case::contactsRestricted:
            return SyncState::contactsRestrictedText();
        case PalloError::Case::timedOut:
            return SyncState::timedOutText();
        default:
            return error.message();
        }
    } catch (...) {
        return currentExceptionMessage();
    }
}
