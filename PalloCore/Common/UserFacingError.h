#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The base of every error whose text can reach the user (a banner, a screen, a report in the log).
// message() is that text as it stands; what() is the same text in UTF-8. Catching this one type is
// the one path from any failure to the banner. Only derived errors are made and thrown (by value);
// they are caught by const reference.
class UserFacingError : public std::exception {
public:
    ~UserFacingError() override = default;

    // The user-visible text, fixed when the error is made; may be empty.
    virtual QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    explicit UserFacingError(QString message);
    // Copied only as a whole derived error, never sliced to the base.
    UserFacingError(const UserFacingError &) = default;
    UserFacingError &operator=(const UserFacingError &) = default;

private:
    QString m_message;
    QByteArray m_what;
};
