#include "PalloCore/Records/SecretStore.h"

KeychainError::KeychainError(Code code, QString detail)
    : m_code(code), m_detail(std::move(detail)), m_what(message().toUtf8())
{
}

QString KeychainError::message() const
{
    switch (m_code) {
    case Code::unavailable:
        return QStringLiteral(
            "The system keyring isn't available. Check that a keyring such as GNOME Keyring or "
            "KWallet is running, then try again.");
    case Code::locked:
        return QStringLiteral("The system keyring is locked. Unlock it to use the saved key.");
    case Code::timedOut:
        return QStringLiteral("The system keyring didn't respond in time. Try again.");
    case Code::failed:
        break;
    }
    return QStringLiteral("The system keyring reported an error (code %1).").arg(status());
}
