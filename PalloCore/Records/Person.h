#pragma once

#include "PalloCore/Common/CompactOptional.h"
#include "PalloCore/Records/DateComponents.h"
#include "PalloCore/Records/LabeledValue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Read-only snapshot of one address-book contact as the gateway last fetched it. A plain value
// that any thread may build and hand on; `id` identifies the contact and keys its record and is
// not changed after construction. Every person of the address book is kept for as long as Pallo
// runs: the members most people lack are held behind a pointer each, so that a person without
// them stays small.
struct Person {
    QString id;
    QString givenName;
    QString familyName;
    QString nickname;
    CompactOptional<QString> organization;
    CompactOptional<QString> jobTitle;
    QList<LabeledValue> emails;
    QList<LabeledValue> phones;
    CompactOptional<DateComponents> birthday;
    CompactOptional<QByteArray> thumbnail;
    bool hasFullImage = false;

    // Trimmed "Given Family", else the trimmed organization, else "Unnamed". Never empty.
    QString displayName() const;
    // The first value that is not blank, as stored.
    std::optional<QString> primaryEmail() const;
    std::optional<QString> primaryPhone() const;
    // One or two upper-cased user-perceived characters, or "?".
    QString initials() const;

    friend bool operator==(const Person &, const Person &) = default;
};
