#pragma once

// A deterministic address book of many people for tests and benchmarks, matching the contact ids
// of sampleRecords() (SampleRecords.h): names with non-ASCII letters, an e-mail address and a
// phone number each, birthdays with and without a year, and a thumbnail for every other person.

#include "PalloCore/Records/Person.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

// A person with an id and a name only.
inline Person namedPerson(const QString &id, const QString &givenName, const QString &familyName)
{
    Person person;
    person.id = id;
    person.givenName = givenName;
    person.familyName = familyName;
    return person;
}

inline QList<Person> samplePeople(int count, quint32 seed = 5000)
{
    static const QStringList given{"Anna",   "Émile",  "Jonas", "Zoë",  "Mateo",
                                   "Saanvi", "Ólafur", "Chen",  "Ngozi", "Lukas"};
    static const QStringList family{"Meier", "Dubois", "Okafor", "Nakamura", "García", "Ivanova", "Müller", "Smith"};
    QRandomGenerator random(seed);
    QList<Person> people;
    people.reserve(count);
    for (int i = 0; i < count; ++i) {
        Person person;
        person.id = QStringLiteral("system-address-book:person-%1").arg(i);
        person.givenName = given.at(random.bounded(quint32(given.size())));
        const QString familyName = family.at(random.bounded(quint32(family.size())));
        person.familyName = familyName + QStringLiteral(" %1").arg(random.bounded(500));
        if (i % 3 == 0) {
            person.organization = QStringLiteral("Company %1 GmbH").arg(i % 50);
            person.jobTitle = QStringLiteral("Engineer");
        }
        person.emails = {{QStringLiteral("work"), QStringLiteral("person%1@example.org").arg(i)}};
        person.phones = {{QStringLiteral("mobile"), QStringLiteral("+41 79 %1").arg(i + 1000000)}};
        person.birthday = DateComponents{i % 4 == 0 ? std::nullopt : std::optional<int>(1970 + i % 40), i % 12 + 1,
                                         i % 28 + 1};
        if (i % 2 == 0) {
            person.thumbnail = QByteArray(2048, char(i % 251));
            person.hasFullImage = true;
        }
        people.append(person);
    }
    return people;
}
