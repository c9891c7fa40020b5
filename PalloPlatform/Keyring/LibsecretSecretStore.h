#pragma once

#include "PalloCore/Records/SecretStore.h"

#include <QString>

#include <chrono>

// Secrets in the Secret Service (GNOME Keyring, KWallet) through libsecret's async calls. Every
// secret is one item of the schema "com.corvane.Pallo.Secret" with the attributes `service` (given
// at creation) and `account` (the key), stored in the default collection as UTF-8 text.
//
// Main thread only (GLib objects live there). Nothing is cached: each call opens its own
// connection to the service. A locked keyring is unlocked through the desktop's prompt; a prompt
// the user dismisses, a missing Secret Service and any other failure throw KeychainError; there
// is no fallback store. Each call fails with KeychainError::Code::timedOut at `limit` (an unlock
// prompt left open), never hangs.
class LibsecretSecretStore final : public SecretStore {
public:
    // The Secret Service is the session bus's "org.freedesktop.secrets" (libsecret reads another
    // name from SECRET_SERVICE_BUS_NAME at each call).
    explicit LibsecretSecretStore(QString service,
                                  std::chrono::milliseconds limit = std::chrono::seconds(60));

    const QString &service() const { return m_service; }

    // A stored item whose data is not valid UTF-8 reads as nothing.
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    // Creates the item or replaces its secret.
    [[nodiscard]] QCoro::Task<void> write(QString secret, QString key) override;
    // Deletes every item of the key; none is not an error.
    [[nodiscard]] QCoro::Task<void> remove(QString key) override;

private:
    const QString m_service;
    const std::chrono::milliseconds m_limit;
};
