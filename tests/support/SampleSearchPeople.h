/*
 * Generates profiles for search by pairing a Person, which holds names and contact data, with a
 * PalloRecord, which holds circles, details and timeline entries. One seeded generator drives
 * every choice, through `pick` for list entries and `word` for made-up words, while ids, e-mail
 * addresses and phone digits derive from the loop index. Many fields are filled only by chance, so
 * profiles differ in which ones they have. Adding, removing or moving a draw changes everything
 * generated after it for the same seed.
 */
#pragma once

// A deterministic address book of many people for search tests and benchmarks: names in several
// scripts (Latin with diacritics, Cyrillic, Greek, Chinese, Japanese, Korean, Arabic, Devanagari),
// nicknames, companies, job titles, e-mail addresses, phone numbers in several formats, circles,
// details and a few memories each (with entries that are not memories in between).

#include "PalloCore/Records/Profile.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

inline QList<Profile> sampleSearchPeople(int count, quint32 seed = 9000)
{
    // Beyond the scripts, this holds names with a space, a hyphen, an apostrophe, an ß and
    // full-width Latin letters. Picks go by position and list size, so editing any of these lists
    // changes the people a seed yields.
    static const QStringList given{
        "Anna",     "Ben",    "Chloé", "David",   "Élodie", "Fatima", "Giulia", "Hannah", "Ivan",
        "Jürgen",   "Kasia",  "Liam",  "María",   "Noah",   "Olivia", "Pedro",  "Quinn",  "Rafael",
        "Sofia",    "Tomás",  "Uma",   "Victor",  "Wen",    "Xavier", "Yusuf",  "Zoë",    "Mary Jane",
        "Jean-Luc", "Åsa",    "Søren", "Алексей", "Мария",  "Ελένη",  "Νίκος",  "伟",     "芳",
        "さくら",   "ハルト", "민준",  "서연",    "أحمد",   "ليلى",   "अर्जुन",   "प्रिया",  "Ｋｅｎ",
        "Straße",   "Ｍａｉ", "José",  "Nguyễn",  "O'Neil",
    };
    static const QStringList family{
        "Smith",   "Johnson", "Müller", "García", "Rossi",  "Kowalski", "Nakamura",     "Kim",
        "Ivanova", "Dubois",  "Núñez",  "Lopez",  "Okafor", "Patel",    "Chen",         "Wang",
        "Larsen",  "Novák",   "Öztürk", "Brown",  "Иванов", "Петрова",  "Παπαδόπουλος", "王",
        "李",      "佐藤",    "박",     "العلي",  "शर्मा",   "Watson",
    };
    static const QStringList companies{
        "Acme",   "Globex",     "Initech",  "Umbrella Corp",       "Stark Industries", "Wayne Enterprises",
        "Hooli",  "Pied Piper", "Soylent",  "Zürich Versicherung", "Société Générale", "株式会社テスト",
        "Яндекс", "Tyrell",     "Cyberdyne"};
    static const QStringList jobs{"Engineer", "Designer", "Product Manager", "Ingénieure",     "Nurse",
                                  "Teacher",  "Chef",     "Architect",       "Data Scientist", "Lawyer"};
    static const QStringList circles{"family",    "friends",  "work",          "school",
                                     "book club", "climbing", "close friends", "neighbours"};
    static const QStringList cities{"Berlin", "Zürich", "São Paulo", "Kraków",   "Tokyo",
                                    "Lisbon", "Oslo",   "New York",  "Montréal", "Москва"};
    static const QStringList topics{"tennis",   "hiking",    "jazz",    "espresso", "climbing", "sourdough",
                                    "chess",    "sailing",   "pottery", "running",  "Lisbon",   "photography",
                                    "marathon", "gardening", "cycling", "painting", "opera",    "kayaking"};
    static const QStringList templates{"Loves %1 and talked about it for an hour",
                                       "Met at the %1 club last spring",
                                       "Wants to try %1 with us",
                                       "Recommended a book about %1",
                                       "Going to %1 on Sundays",
                                       "Their kid started %1 lessons"};

    static const QStringList syllables{"ka",  "lo",  "mi",  "ren", "sa",  "to",  "vel", "dor", "an",  "bri",
                                       "cu",  "fen", "gal", "hu",  "ix",  "jo",  "ker", "lun", "mor", "nel",
                                       "ost", "pra", "qui", "ros", "sil", "tam", "ul",  "vin", "wes", "zor"};

    QRandomGenerator random(seed);
    // Uses one draw per call and gives each position the same chance; the list must not be empty,
    // since at() needs a valid index.
    const auto pick = [&random](const QStringList &list) {
        return list.at(int(random.bounded(quint32(list.size()))));
    };
    // Words of two or three syllables: a vocabulary of some thousands, as free text has.
    const auto word = [&] {
        // With 30 syllables there are 900 combinations of two and 27,000 of three; about half of
        // the words have two.
        QString result = pick(syllables) + pick(syllables);
        if (random.bounded(2) == 0)
            result += pick(syllables);
        return result;
    };
    const QDateTime base(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QList<Profile> people;
    people.reserve(count);
    for (int i = 0; i < count; ++i) {
        Person person;
        // Zero-padded to six digits, so 42 becomes book:000042 and ids sort as text in index order
        // up to 999999.
        person.id = QStringLiteral("book:%1").arg(i, 6, 10, QLatin1Char('0'));
        person.givenName = pick(given);
        // About one person in ten keeps an empty family name.
        if (random.bounded(10) != 0)
            person.familyName = pick(family);
        // The nickname is a prefix of the given name, "Chl" for "Chloé"; a name of three letters
        // or fewer, such as "Ben", is repeated whole.
        if (random.bounded(8) == 0)
            person.nickname = person.givenName.left(3);
        if (random.bounded(3) == 0)
            person.organization = pick(companies);
        if (random.bounded(3) == 0)
            person.jobTitle = pick(jobs);
        // The index keeps addresses distinct whether or not the x is added: person 7 gets user.7
        // or user.7x.
        const QString local = QStringLiteral("%1.%2%3").arg(QStringLiteral("user"), QString::number(i),
                                                            random.bounded(2) ? "x" : "");
        person.emails = {{QStringLiteral("home"), local + QStringLiteral("@example.com")}};
        // About a third each get a +1 number, a +47 number or none. For i = 1234 these are +1
        // (555) 434-2234 and +47 634 11234.
        switch (random.bounded(3)) {
        case 0:
            person.phones = {
                {"mobile", QStringLiteral("+1 (555) %1-%2").arg(100 + i % 900).arg(1000 + i % 9000)}};
            break;
        case 1:
            person.phones = {{"home", QStringLiteral("+47 %1 %2").arg(400 + i % 500).arg(10000 + i)}};
            break;
        default:
            break;
        }

        PalloRecord record(base);
        const int circleCount = int(random.bounded(3));
        // Draws up to two circles and drops a repeat, so a person for whom two were drawn may end
        // up with one.
        for (int c = 0; c < circleCount; ++c) {
            const QString circle = pick(circles);
            if (!record.tags.contains(circle))
                record.tags.append(circle);
        }
        // Drawn apart from the person's organization above, so the two may name different
        // companies, or just one may be set.
        if (random.bounded(2) == 0)
            record.details.company = pick(companies);
        if (random.bounded(4) == 0)
            record.details.team = QStringLiteral("Platform");
        if (random.bounded(2) == 0)
            record.details.currentCity = pick(cities);
        if (random.bounded(4) == 0)
            record.details.hometown = pick(cities);
        if (random.bounded(5) == 0) {
            record.details.school = QStringLiteral("University of %1").arg(pick(cities));
            record.details.graduationYear = QString::number(2000 + int(random.bounded(25)));
        }
        if (random.bounded(3) == 0) {
            // Drawn in a statement of its own, so it comes before the second topic's draw; C++
            // does not fix the order in which function arguments are evaluated. Both draws may
            // give the same topic.
            const QString first = pick(topics);
            record.about = QStringLiteral("Into %1 and %2.").arg(first, pick(topics));
        }
        const int entries = int(random.bounded(6));
        for (int m = 0; m < entries; ++m) {
            // At most five entries exist, so m runs from 0 to 4: entry 3 alone has the AI source,
            // entries 0 and 3 are notes, and 1, 2 and 4 are of kind met.
            const auto source =
                m % 4 == 3 ? Interaction::Source::ai(QStringLiteral("model")) : Interaction::Source::user();
            const auto kind = m % 3 == 0 ? Interaction::Kind::note : Interaction::Kind::met;
            // Just the first 48 bits are random; the rest stay zero from the default constructor,
            // so these ids carry no UUID version.
            QUuid id;
            id.data1 = random.generate();
            id.data2 = quint16(random.generate());
            const qint64 age = qint64(random.bounded(86400 * 400));
            const QString topic = pick(topics);
            // The topic is filled in before the suffix is appended, so the suffix's own %1 and %2
            // are numbered separately.
            QString text = pick(templates).arg(topic);
            const QString companion = word();
            text += QStringLiteral(", with %1 from %2").arg(companion, word());
            record.insertInteraction(Interaction(id, base.addSecs(-age), kind, text, source));
        }
        people.append(Profile(person, record));
    }
    return people;
}
