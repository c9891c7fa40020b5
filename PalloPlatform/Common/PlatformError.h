#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of a desktop service (login item, notification server, hotkey registration) carrying
// the text the desktop or the system reported. Screens show message() as it stands; spawned tasks
// route it through what() like any std::exception.
class PlatformError : public std::exception {
public:
    explicit PlatformError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
