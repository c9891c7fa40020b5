#pragma once

#include "PalloCore/Records/Person.h"

#include <QList>

#include <memory>

// A Person held by reference, as SharedRecord holds a record: copies share one instance. A holder
// may also borrow its person from a list of people that it keeps alive, so that the profiles made
// from the address book's list cost a pointer each instead of a copy of every person beside the
// list. Read through -> and *, or as a const Person &; edit() gives the holder a person of its own
// first, so an edit never reaches another holder or the list. Compared by value.
class SharedPerson {
public:
    // The shared empty person.
    SharedPerson();
    SharedPerson(Person person); // NOLINT(google-explicit-constructor): a person converts
    // `person`, an element of `*list`, which is only read from now on.
    SharedPerson(std::shared_ptr<const QList<Person>> list, const Person &person);

    const Person &operator*() const { return *m_person; }
    const Person *operator->() const { return m_person.get(); }
    operator const Person &() const { return *m_person; } // NOLINT(google-explicit-constructor)

    // The person to change, this holder's alone.
    Person &edit();

    friend bool operator==(const SharedPerson &a, const SharedPerson &b)
    {
        return a.m_person == b.m_person || *a.m_person == *b.m_person;
    }

private:
    // Never null. Written only when `m_own` and no other holder shares it.
    std::shared_ptr<const Person> m_person;
    // Whether the instance was made by a holder (not the empty one, nor a list's element).
    bool m_own = false;
};
