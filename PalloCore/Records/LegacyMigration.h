#pragma once

#include "PalloCore/Records/QuickLink.h"
#include "PalloCore/Records/RecordCodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Reading the first records-file format: one JSON object whose members are contacts, each with a
// nested "palloData" payload. Pure functions: no files, no clock (the caller passes `now`), no log.
namespace LegacyMigration {

// Whether `bytes` are a first-format file: a JSON object without "schema" in which some member's
// value is an object with a "palloData" member.
bool looksLikeLegacy(const QByteArray &bytes);

// What a migration left behind (all of it stays in the first-format backup).
struct Report {
    // Entries that are objects without a non-empty string "contactID".
    int skipped = 0;
    // The values migrated entries held with a type other than theirs, left out of the records:
    // "<member>.palloData.tags[1]: <what was wrong>", one a value.
    QStringList dropped;
};

// The records of a first-format file keyed by member name. Entries that are not objects are not
// entries; those without a non-empty string "contactID" are left out. A value of the wrong type
// is left out of its record and the rest of the entry is migrated. Throws
// PalloError::storeCorrupt when the bytes are not JSON or not an object.
RecordCodec::RecordMap migrate(const QByteArray &bytes, const QDateTime &now, Report *report = nullptr);

struct Day {
    std::optional<int> year;
    int month = 0;
    int day = 0;
    friend bool operator==(const Day &, const Day &) = default;
};

// A day text in one of "yyyy-MM-dd", "yyyy/MM/dd", "MM-dd", "MM/dd" (trimmed first, two-digit
// month and day, a real calendar day); nothing otherwise. A day without a year may be 29 February.
std::optional<Day> parseDay(const QString &text);

// 12:00:00 UTC of the day. Without a year: the year of `now`, or the year before when that day
// has not come yet (a last contact lies in the past). Nothing when no such day exists.
std::optional<QDateTime> noonUTC(std::optional<int> year, int month, int day, const QDateTime &now);

// Circle ids of the tag texts: name keys, empty keys and repeats dropped, first-seen order.
QStringList tagIDs(const QStringList &tags);

// The links of a "socialLinks" dictionary: one each of instagram, linkedin and x (the first name
// in code-point order that classifies as the kind), then "other_<n>" entries by number, then the
// rest in code-point order as custom links. Texts that are not web addresses give no link.
QList<QuickLink> quickLinks(const QMap<QString, QString> &socialLinks);

} // namespace LegacyMigration
