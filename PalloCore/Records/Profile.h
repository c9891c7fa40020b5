#pragma once

#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/SharedPerson.h"
#include "PalloCore/Records/SharedRecord.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A contact joined with the user's record about it: what every screen shows for one person.
// Identity is person->id. Every derived value is computed on access from the two fields; a record
// value that is present and not blank wins over the address book's and is used untrimmed. The
// record is shared by the profile's copies (and the empty one by every profile without a record):
// read it through `record->`, change it through `record.edit()`. The person is held the same way
// (`person->`, `person.edit()`), most often borrowed from the address book's list.
struct Profile {
    SharedPerson person;
    SharedRecord record;

    Profile() = default;
    Profile(SharedPerson person, SharedRecord record) : person(std::move(person)), record(std::move(record)) {}

    const QString &id() const { return person->id; }
    QString displayName() const;
    std::optional<QString> primaryPhone() const;
    std::optional<QString> company() const;
    std::optional<QString> jobTitle() const;
    // "Job @ Company", the job title alone, or the company (perhaps nothing).
    std::optional<QString> roleLine() const;
    // "School · Class of Year", the school alone, or "Class of Year".
    std::optional<QString> schoolLine() const;
    std::optional<QString> email() const;
    // The record's message handle, else the primary phone, else email().
    std::optional<QString> messagesHandle() const;
    std::optional<QString> subtitle() const;
    std::optional<DateComponents> birthday() const;
    std::optional<QDateTime> lastContacted() const;

    // The text whose hash is contentHash(): profile text | circle ids | about | interaction lines.
    QString contentHashText() const;
    // 16 lowercase hexadecimal digits that change when the profile's substance changes.
    QString contentHash() const;

    friend bool operator==(const Profile &, const Profile &) = default;
};
