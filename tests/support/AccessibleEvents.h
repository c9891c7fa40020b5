#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

// What assistive technology is told while it lives: turns accessibility on in the process and
// records each event as the tree answers at that moment (a screen reader asks right after), then
// turns it off again. One at a time.
class AccessibleEvents {
public:
    struct Event {
        QAccessible::Event type;
        QAccessible::Role role;
        QString name;
        QAccessible::State state;
    };

    AccessibleEvents()
    {
        Q_ASSERT(!current());
        current() = this;
        QAccessible::setActive(true);
        m_previous = QAccessible::installUpdateHandler(&AccessibleEvents::record);
    }
    ~AccessibleEvents()
    {
        QAccessible::installUpdateHandler(m_previous);
        QAccessible::setActive(false);
        current() = nullptr;
    }
    AccessibleEvents(const AccessibleEvents &) = delete;
    AccessibleEvents &operator=(const AccessibleEvents &) = delete;

    // The names of the elements that took the focus, in order.
    QStringList focused() const { return namesOf(QAccessible::Focus); }
    // The names of the elements shown, in order, with the role asked for.
    QStringList shown(QAccessible::Role role) const
    {
        QStringList names;
        for (const Event &event : events) {
            if (event.type == QAccessible::ObjectShow && event.role == role && !event.state.invisible) {
                names.append(event.name);
            }
        }
        return names;
    }
    QStringList namesOf(QAccessible::Event type) const
    {
        QStringList names;
        for (const Event &event : events) {
            if (event.type == type) {
                names.append(event.name);
            }
        }
        return names;
    }
    void clear() { events.clear(); }

    QList<Event> events;

private:
    static AccessibleEvents *&current()
    {
        static AccessibleEvents *instance = nullptr;
        return instance;
    }
    static void record(QAccessibleEvent *event)
    {
        QAccessibleInterface *element = event->accessibleInterface();
        if (!current() || !element || !element->isValid()) {
            return;
        }
        current()->events.append({event->type(), element->role(), element->text(QAccessible::Name), element->state()});
    }

    QAccessible::UpdateHandler m_previous = nullptr;
};
