/*
 * Maps each value of the enumeration to the record member that stores it, to its stored name and
 * to its translated label. Reading and writing share one template, which takes a member pointer
 * from one of two switches: one for members of the record itself, one for members of its details.
 * Lookup by name walks the constant list of fields and compares names. The list and the switches
 * therefore have to cover the same fields, and adding a field means touching each of them.
 */
#include "PalloCore/AI/WritableField.h"

#include "PalloCore/Records/PalloRecord.h"

#include <QCoreApplication>

namespace {

// Null means that the field does not sit on the record itself, which tells slot to look in the
// details instead. The default case gives a new enumerator that same null without a warning.
CompactOptional<QString> PalloRecord::*recordMember(WritableField field)
{
    switch (field) {
    case WritableField::messageHandle:
        return &PalloRecord::messageHandle;
    case WritableField::findMyURL:
        return &PalloRecord::findMyURL;
    case WritableField::gmailTemplate:
        return &PalloRecord::gmailTemplate;
    default:
        return nullptr;
    }
}

CompactOptional<QString> Details::*detailsMember(WritableField field)
{
    switch (field) {
    case WritableField::company:
        return &Details::company;
    case WritableField::jobTitle:
        return &Details::jobTitle;
    case WritableField::team:
        return &Details::team;
    case WritableField::workLocation:
        return &Details::workLocation;
    case WritableField::school:
        return &Details::school;
    case WritableField::major:
        return &Details::major;
    case WritableField::graduationYear:
        return &Details::graduationYear;
    case WritableField::howWeMet:
        return &Details::howWeMet;
    case WritableField::mutuals:
        return &Details::mutuals;
    case WritableField::hometown:
        return &Details::hometown;
    case WritableField::currentCity:
        return &Details::currentCity;
    case WritableField::email:
        return &Details::email;
    default:
        return nullptr;
    }
}

// The reference takes its constness from Record, so read gets a const member and write an
// assignable one out of the same code.
template <typename Record> auto &slot(WritableField field, Record &record)
{
    if (auto member = recordMember(field))
        return record.*member;
    // The pointer is used unchecked, so a field without a case in either switch would be undefined
    // behaviour here. For email, recordMember gives null and detailsMember gives &Details::email.
    return record.details.*detailsMember(field);
}

} // namespace

namespace WritableFields {

const QList<WritableField> &all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A field left out of this list could still be read and written, but fromRawValue would
    // not find it.
    static const QList<WritableField> fields = {
        WritableField::company,       WritableField::jobTitle,   WritableField::team,
        WritableField::workLocation,  WritableField::school,     WritableField::major,
        WritableField::graduationYear, WritableField::howWeMet,  WritableField::mutuals,
        WritableField::hometown,      WritableField::currentCity, WritableField::email,
        WritableField::messageHandle, WritableField::findMyURL,  WritableField::gmailTemplate,
    };
    return fields;
}

// Recorded changes refer to fields by these names; after a rename, fromRawValue would no longer
// recognise the old one.
QString rawValue(WritableField field)
{
    switch (field) {
    case WritableField::company: return QStringLiteral("company");
    case WritableField::jobTitle: return QStringLiteral("jobTitle");
    case WritableField::team: return QStringLiteral("team");
    case WritableField::workLocation: return QStringLiteral("workLocation");
    case WritableField::school: return QStringLiteral("school");
    case WritableField::major: return QStringLiteral("major");
    case WritableField::graduationYear: return QStringLiteral("graduationYear");
    case WritableField::howWeMet: return QStringLiteral("howWeMet");
    case WritableField::mutuals: return QStringLiteral("mutuals");
    case WritableField::hometown: return QStringLiteral("hometown");
    case WritableField::currentCity: return QStringLiteral("currentCity");
    case WritableField::email: return QStringLiteral("email");
    case WritableField::messageHandle: return QStringLiteral("messageHandle");
    case WritableField::findMyURL: return QStringLiteral("findMyURL");
    case WritableField::gmailTemplate: return QStringLiteral("gmailTemplate");
    }
    // Reached only with a number that is no enumerator, such as one made by a cast. With no
    // default above, a compiler can warn about a forgotten case.
    return {};
}

// An empty text matches nothing, because no listed field has an empty name.
std::optional<WritableField> fromRawValue(const QString &raw)
{
    for (WritableField field : all()) {
        if (rawValue(field) == raw)
            return field;
    }
    return std::nullopt;
}

// Translated on each call, so the label follows the translator installed at that moment. The
// English literals are also the lookup keys: changing one detaches its existing translations.
QString label(WritableField field)
{
    switch (field) {
    case WritableField::company: return QCoreApplication::translate("WritableField", "Company");
    case WritableField::jobTitle: return QCoreApplication::translate("WritableField", "Job title");
    case WritableField::team: return QCoreApplication::translate("WritableField", "Team");
    case WritableField::workLocation: return QCoreApplication::translate("WritableField", "Work location");
    case WritableField::school: return QCoreApplication::translate("WritableField", "School");
    case WritableField::major: return QCoreApplication::translate("WritableField", "Major");
    case WritableField::graduationYear: return QCoreApplication::translate("WritableField", "Graduation year");
    case WritableField::howWeMet: return QCoreApplication::translate("WritableField", "How we met");
    case WritableField::mutuals: return QCoreApplication::translate("WritableField", "Mutual connections");
    case WritableField::hometown: return QCoreApplication::translate("WritableField", "Hometown");
    case WritableField::currentCity: return QCoreApplication::translate("WritableField", "Current city");
    case WritableField::email: return QCoreApplication::translate("WritableField", "Email");
    case WritableField::messageHandle: return QCoreApplication::translate("WritableField", "Message handle");
    case WritableField::findMyURL: return QCoreApplication::translate("WritableField", "Location link");
    case WritableField::gmailTemplate: return QCoreApplication::translate("WritableField", "Web-mail template");
    }
    return {};
}

std::optional<QString> read(WritableField field, const PalloRecord &record)
{
    return slot(field, record);
}

void write(WritableField field, const std::optional<QString> &value, PalloRecord &record)
{
    // Empty text becomes absence, so a cleared field has a single stored form. A text of spaces is
    // not empty and is kept.
    slot(field, record) = (value && !value->isEmpty()) ? value : std::nullopt;
}

} // namespace WritableFields
