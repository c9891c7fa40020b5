#include "PalloCore/Records/SharedPerson.h"

namespace {

const std::shared_ptr<const Person> &emptyPerson()
{
    static const std::shared_ptr<const Person> empty = std::make_shared<const Person>();
    return empty;
}

} // namespace

SharedPerson::SharedPerson() : m_person(emptyPerson()) {}

SharedPerson::SharedPerson(Person person) : m_person(std::make_shared<Person>(std::move(person))), m_own(true)
{
}

SharedPerson::SharedPerson(std::shared_ptr<const QList<Person>> list, const Person &person)
    : m_person(std::move(list), &person)
{
}

Person &SharedPerson::edit()
{
    if (!m_own || m_person.use_count() != 1) {
        m_person = std::make_shared<Person>(std::as_const(*m_person));
        m_own = true;
    }
    // An instance of its own is made as a (non-const) Person: only this class holds it as const.
    return const_cast<Person &>(*m_person);
}
