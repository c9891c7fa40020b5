/*
 * Derives what can be shown of a contact from its stored fields, computed anew at each call and
 * changing none of them. Names are trimmed before they are tested, so one made only of spaces
 * counts as missing and the next fallback is tried.
 */
#include "PalloCore/Records/Person.h"

#include "PalloCore/Common/Text.h"

namespace {

std::optional<QString> firstNonBlank(const QList<LabeledValue> &values)
{
    for (const LabeledValue &value : values) {
        if (!Text::isBlank(value.value))
            return value.value;
    }
    return std::nullopt;
}

} // namespace

QString Person::displayName() const
{
    const QString given = Text::trimmed(givenName);
    const QString family = Text::trimmed(familyName);
    QStringList parts;
    if (!given.isEmpty())
        parts.append(given);
    if (!family.isEmpty())
        parts.append(family);
    if (!parts.isEmpty())
        return parts.join(u' ');
    // Tested before the dereference below, as the organization may hold no value.
    if (Text::counts(organization))
        return Text::trimmed(*organization);
    return QStringLiteral("Unnamed");
}

std::optional<QString> Person::primaryEmail() const { return firstNonBlank(emails); }

std::optional<QString> Person::primaryPhone() const { return firstNonBlank(phones); }

// "Ada" with "Lovelace" gives "AL", "Ada" alone "AD", an organization one character. Cutting by
// graphemes keeps a letter and its combining accents together.
QString Person::initials() const
{
    const QString given = Text::trimmed(givenName);
    const QString family = Text::trimmed(familyName);
    QString result;
    if (!given.isEmpty() && !family.isEmpty())
        result = Text::graphemePrefix(given, 1) + Text::graphemePrefix(family, 1);
    else if (!given.isEmpty())
        result = Text::graphemePrefix(given, 2);
    else if (!family.isEmpty())
        result = Text::graphemePrefix(family, 2);
    else if (!Text::counts(organization))
        return QStringLiteral("?");
    else
        result = Text::graphemePrefix(Text::trimmed(*organization), 1);
    return Text::uppercased(result);
}
