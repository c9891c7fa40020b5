/*
 * Converts search fields to fixed lowercase names and back, with the switch in rawValue as the
 * single table for both directions.
 */
#include "PalloCore/Search/SearchIndex.h"

namespace SearchFields {

QString rawValue(SearchField field)
{
    switch (field) {
    case SearchField::name:
        return QStringLiteral("name");
    case SearchField::nickname:
        return QStringLiteral("nickname");
    case SearchField::company:
        return QStringLiteral("company");
    case SearchField::tags:
        return QStringLiteral("tags");
    case SearchField::role:
        return QStringLiteral("role");
    case SearchField::school:
        return QStringLiteral("school");
    case SearchField::phone:
        return QStringLiteral("phone");
    case SearchField::email:
        return QStringLiteral("email");
    case SearchField::city:
        return QStringLiteral("city");
    case SearchField::about:
        return QStringLiteral("about");
    case SearchField::memory:
        return QStringLiteral("memory");
    }
    // Reached for a value that no case names; the result is a null string.
    return {};
}

std::optional<SearchField> fromRawValue(const QString &raw)
{
    // Compares exactly, case included, so "Tags" finds nothing; a field missing from allCases
    // cannot be found by name.
    for (SearchField field : allCases) {
        if (rawValue(field) == raw)
            return field;
    }
    return std::nullopt;
}

} // namespace SearchFields
