#pragma once

#include <QList>
#include <QString>

#include <optional>

struct PalloRecord;

// The fifteen text fields of a record that a proposal may set, in this order; the person page
// names the field of a recorded change by the raw value.
enum class WritableField {
    company,
    jobTitle,
    team,
    workLocation,
    school,
    major,
    graduationYear,
    howWeMet,
    mutuals,
    hometown,
    currentCity,
    email,
    messageHandle,
    findMyURL,
    gmailTemplate,
};

namespace WritableFields {

// Every case, in declared order.
const QList<WritableField> &all();
// The case name ("jobTitle").
QString rawValue(WritableField field);
// Exact, case-sensitive match of a case name; nothing for anything else.
std::optional<WritableField> fromRawValue(const QString &raw);
// The row label ("Job title").
QString label(WritableField field);
// The stored value, as stored; nothing when absent.
std::optional<QString> read(WritableField field, const PalloRecord &record);
// Stores nothing for nothing or the empty text, otherwise the value as given (not trimmed).
void write(WritableField field, const std::optional<QString> &value, PalloRecord &record);

} // namespace WritableFields
