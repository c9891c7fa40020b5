#pragma once

#include <QObject>
#include <QString>

// Where the addresses the screens would open (links, the address book, release pages) go instead
// of the desktop, while it is active: the practice's demo environment hands them to the practice,
// tests record them. Inactive, nothing is taken and each caller opens the address its own way.
// One per environment. Main thread.
class DestinationRedirect : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

    // While active: emits redirected(url) and returns true (the caller opens nothing). Else false.
    bool redirect(const QString &url)
    {
        if (!m_active) {
            return false;
        }
        Q_EMIT redirected(url);
        return true;
    }

Q_SIGNALS:
    void redirected(const QString &url);

private:
    bool m_active = false;
};
