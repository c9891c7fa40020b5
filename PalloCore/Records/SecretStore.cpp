/*
 * Builds keyring errors: the constructor derives the user-visible text from the code, hands it to
 * the base class, and keeps the code and the log detail as members.
 */
#include "PalloCore/Records/SecretStore.h"

KeychainError::KeychainError(Code code, QString detail)
    : UserFacingError(messageOf(code)), m_code(code), m_detail(std::move(detail))
{
}

QString KeychainError::messageOf(Code code)
{
    switch (code) {
    case Code::unavailable:
        return QStringLiteral(
            "The system keyring isn't available. Check that a keyring such as GNOME Keyring or "
            "KWallet is running, then try again.");
    case Code::locked:
        return QStringLiteral("The system keyring is locked. Unlock it to use the saved key.");
    case Code::timedOut:
        return QStringLiteral("The system keyring didn't respond in time. Try again.");
    // Leaves the switch for the general message below, which then ends in "(code 4)".
    case Code::failed:
        break;
    }
    return QStringLiteral("The system keyring reported an error (code %1).").arg(qint32(code));
}
