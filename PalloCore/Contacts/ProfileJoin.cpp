#include "PalloCore/Contacts/ProfileJoin.h"

#include "PalloCore/Common/Text.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <vector>

// By display name (locale-aware, case-insensitive, digit runs by value), then by contact id in
// plain string order. The collator's sort keys are computed once per profile. Any thread.
QList<Profile> ProfileJoin::sortedProfiles(QList<Profile> profiles)
{
    const QCollator collator = Text::nameCollator();
    struct Entry {
        QCollatorSortKey key;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(profiles.size()));
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        entries.push_back(Entry{collator.sortKey(profiles.at(i).displayName()), i});
    }
    std::sort(entries.begin(), entries.end(), [&profiles](const Entry &a, const Entry &b) {
        const int order = a.key.compare(b.key);
        if (order != 0) {
            return order < 0;
        }
        return profiles.at(a.index).person->id < profiles.at(b.index).person->id;
    });
    QList<Profile> sorted;
    sorted.reserve(profiles.size());
    for (const Entry &entry : entries) {
        sorted.append(std::move(profiles[entry.index]));
    }
    return sorted;
}

// Each person of the pages with its stored record (the shared empty record when none), sorted.
// Any thread.
QList<Profile> ProfileJoin::joinedProfiles(const QList<QList<Person>> &pages, const PalloStore::Records &records)
{
    QList<Profile> list;
    list.reserve(std::accumulate(pages.cbegin(), pages.cend(), qsizetype(0),
                                 [](qsizetype sum, const QList<Person> &page) { return sum + page.size(); }));
    for (const QList<Person> &page : pages) {
        // The profiles borrow the people of the page (a shared copy of the list, never changed),
        // so the address book's people are not held twice.
        const auto people = std::make_shared<const QList<Person>>(page);
        for (const Person &person : *people) {
            const auto it = records.constFind(person.id);
            list.append(Profile(SharedPerson(people, person), it != records.cend() ? SharedRecord(*it) : SharedRecord()));
        }
    }
    return sortedProfiles(std::move(list));
}

// Puts the store's current record into every profile whose record differs. Records do not
// decide the order, so the list stays sorted.
void ProfileJoin::attachRecords(QList<Profile> &list, const PalloStore::Records &records)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto it = records.constFind(list.at(i).person->id);
        if (it == records.cend()) {
            if (list.at(i).record != SharedRecord()) {
                list[i].record = SharedRecord();
            }
        } else if (list.at(i).record != *it) {
            list[i].record = *it;
        }
    }
}
