// The labels the desktop shows for a card's EMAIL and TEL properties, from their TYPE values and
// their group's X-ABLabel.

#include "PalloPlatform/Contacts/ContactCard.h"

#include "PalloCore/Common/Text.h"

#include <QRegularExpression>

namespace {

// "_$!<Mobile>!$_" (the address book's built-in labels as other systems write them) → "Mobile".
QString unwrappedLabel(const QString &label)
{
    // The pattern is anchored at both ends, so only a label wrapped as a whole is unwrapped; a
    // custom label such as "Team" doesn't match and passes through with its case kept. An empty
    // result tells the callers to try their next source.
    static const QRegularExpression builtIn(QStringLiteral("^_\\$!<(.*)>!\\$_$"));
    const QRegularExpressionMatch match = builtIn.match(label);
    return Text::trimmed(match.hasMatch() ? match.captured(1) : label);
}

// "SCHOOL" / "x-school" → "School".
QString shownType(const QString &type)
{
    QString text = type;
    // The prefix goes first so that the capital lands on the word itself: "X-SCHOOL" becomes
    // "SCHOOL", then "school", then "School". A bare "X-" leaves an empty text, which has no first
    // character to raise.
    if (text.startsWith(QLatin1String("X-"), Qt::CaseInsensitive)) {
        text = text.mid(2);
    }
    text = text.toLower();
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// The lookups below compare case-sensitively with upper-case literals, so types must pass through
// here first. The card's order is kept, because placeLabel and unknownTypeLabel return the first
// match.
QStringList upperCased(const QStringList &types)
{
    QStringList upper;
    for (const QString &type : types) {
        upper.append(type.toUpper());
    }
    return upper;
}

// HOME, WORK or OTHER, the first of them in the card's order.
QString placeLabel(const QStringList &upper)
{
    for (const QString &type : upper) {
        if (type == QLatin1String("HOME")) {
            return QStringLiteral("Home");
        }
        if (type == QLatin1String("WORK")) {
            return QStringLiteral("Work");
        }
        if (type == QLatin1String("OTHER")) {
            return QStringLiteral("Other");
        }
    }
    return {};
}

// The first type that is none of `known` and none of `ignored`, as shown.
QString unknownTypeLabel(const QStringList &upper, const QStringList &known, const QStringList &ignored)
{
    for (const QString &type : upper) {
        // A blank piece of a TYPE list arrives here as an empty string, since paramValues trims
        // after splitting. Accepting it would end the search with an empty label before a later
        // usable type.
        if (!type.isEmpty() && !known.contains(type) && !ignored.contains(type)) {
            return shownType(type);
        }
    }
    return {};
}

} // namespace

namespace ContactCard {

// Tries the place, then the group's label, then an unlisted type: HOME with the group label "Team"
// gives "Home", while SCHOOL with that label gives "Team". labelledValues takes this function and
// phoneLabel through one pointer type, so their signatures must stay alike.
QString emailLabel(const QStringList &types, const QString &groupLabel)
{
    const QStringList upper = upperCased(types);
    if (const QString place = placeLabel(upper); !place.isEmpty()) {
        return place;
    }
    if (const QString label = unwrappedLabel(groupLabel); !label.isEmpty()) {
        return label;
    }
    static const QStringList places{QStringLiteral("HOME"), QStringLiteral("WORK"), QStringLiteral("OTHER")};
    // An address whose types are all in this list, and whose group has no label, gets an empty
    // label.
    static const QStringList ignored{QStringLiteral("PREF"), QStringLiteral("INTERNET"),
                                     QStringLiteral("X400")};
    return unknownTypeLabel(upper, places, ignored);
}

QString phoneLabel(const QStringList &types, const QString &groupLabel)
{
    // The kinds of number, before the place: a number is "Mobile" whether at home or at work.
    static const QList<std::pair<QString, QString>> kinds{
        {QStringLiteral("CELL"), QStringLiteral("Mobile")},
        {QStringLiteral("MOBILE"), QStringLiteral("Mobile")},
        {QStringLiteral("IPHONE"), QStringLiteral("iPhone")},
        {QStringLiteral("MAIN"), QStringLiteral("Main")},
        {QStringLiteral("PAGER"), QStringLiteral("Pager")},
        {QStringLiteral("CAR"), QStringLiteral("Car")},
        {QStringLiteral("ISDN"), QStringLiteral("ISDN")},
        {QStringLiteral("VIDEO"), QStringLiteral("Video")},
        {QStringLiteral("X-EVOLUTION-ASSISTANT"), QStringLiteral("Assistant")},
        {QStringLiteral("X-EVOLUTION-CALLBACK"), QStringLiteral("Callback")},
        {QStringLiteral("X-EVOLUTION-COMPANY"), QStringLiteral("Company")},
        {QStringLiteral("X-EVOLUTION-RADIO"), QStringLiteral("Radio")},
        {QStringLiteral("X-EVOLUTION-TELEX"), QStringLiteral("Telex")},
        {QStringLiteral("X-EVOLUTION-TTYTDD"), QStringLiteral("TTY")},
    };
    const QStringList upper = upperCased(types);
    const QString place = placeLabel(upper);
    // Fax is tested before the kinds because it combines with the place: WORK and FAX give "Work
    // Fax", OTHER and FAX just "Fax". FAX with CELL is also "Fax".
    if (upper.contains(QLatin1String("FAX"))) {
        return place == QLatin1String("Home")   ? QStringLiteral("Home Fax")
               : place == QLatin1String("Work") ? QStringLiteral("Work Fax")
                                                : QStringLiteral("Fax");
    }
    // Here the order of the table decides, not the card's: PAGER followed by CELL gives "Mobile".
    for (const auto &[type, label] : kinds) {
        if (upper.contains(type)) {
            return label;
        }
    }
    if (!place.isEmpty()) {
        return place;
    }
    if (const QString label = unwrappedLabel(groupLabel); !label.isEmpty()) {
        return label;
    }
    // VOICE and PREF are skipped here but still serve as last resorts below, so VOICE with
    // X-SCHOOL gives "School" rather than "Other".
    static const QStringList ignored{
        QStringLiteral("PREF"),  QStringLiteral("VOICE"), QStringLiteral("MSG"),     QStringLiteral("BBS"),
        QStringLiteral("MODEM"), QStringLiteral("PCS"),   QStringLiteral("INTERNET")};
    QStringList known{QStringLiteral("HOME"), QStringLiteral("WORK"), QStringLiteral("OTHER"),
                      QStringLiteral("FAX")};
    for (const auto &kind : kinds) {
        known.append(kind.first);
    }
    if (const QString label = unknownTypeLabel(upper, known, ignored); !label.isEmpty()) {
        return label;
    }
    // Evolution's "Other Phone" and "Primary Phone".
    if (upper.contains(QLatin1String("VOICE"))) {
        return QStringLiteral("Other");
    }
    // Reached only without VOICE: a number with both PREF and VOICE has already become "Other".
    if (upper.contains(QLatin1String("PREF"))) {
        return QStringLiteral("Primary");
    }
    return {};
}

} // namespace ContactCard
