#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>

// A failure of the system keyring. Two errors are equal when their codes are equal; message() is
// the user-visible text of the code, detail() what the keyring said (for the log; never a secret).
class KeychainError : public UserFacingError {
public:
    enum class Code : qint32 {
        // No Secret Service answers on the session bus, or it has no keyring to keep items in.
        unavailable = 1,
        // The keyring is locked and was not unlocked (the user dismissed the unlock prompt).
        locked = 2,
        // The keyring did not answer within the time limit (an unlock prompt left open).
        timedOut = 3,
        // Any other failure the keyring reported.
        failed = 4,
    };

    KeychainError(Code code, QString detail);

    Code code() const { return m_code; }
    qint32 status() const { return qint32(m_code); }
    const QString &detail() const { return m_detail; }

    friend bool operator==(const KeychainError &a, const KeychainError &b) { return a.m_code == b.m_code; }

private:
    static QString messageOf(Code code);

    Code m_code;
    QString m_detail;
};

// Where the app keeps its secrets (the cloud AI key under the account "anthropic"). Every call may
// wait for the user (an unlock prompt), hence asynchronous. A missing secret is never an error:
// read() answers nothing and remove() succeeds. Other failures throw KeychainError.
// Coroutine parameters are taken by value.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under `key`, or nothing.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores `secret` under `key`, replacing any earlier one.
    [[nodiscard]] virtual QCoro::Task<void> write(QString secret, QString key) = 0;
    // Removes the secret stored under `key`, if any.
    [[nodiscard]] virtual QCoro::Task<void> remove(QString key) = 0;
};
