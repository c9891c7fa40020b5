/*
 * Builds the core's error values, each with its user-visible message worked out once, at
 * construction. The named factories pack a case, an integer and a text into the private
 * constructor, which has messageFor() turn the three into the sentence handed to the base class.
 * The raw payload is stored beside it for callers and for comparison.
 */
#include "PalloCore/Common/PalloError.h"

#include <QCoreApplication>

#include <utility>

// The base is initialised before the members, so messageFor() reads `text` before the move empties
// it into m_text. It has to stay static, since no member exists yet at that point.
PalloError::PalloError(Case c, int number, QString text)
    : UserFacingError(messageFor(c, number, text)), m_case(c), m_number(number), m_text(std::move(text))
{
}

PalloError PalloError::starredLimitReached(int max) { return {Case::starredLimitReached, max, {}}; }
PalloError PalloError::customLinkLimitReached(int max) { return {Case::customLinkLimitReached, max, {}}; }
// The address is kept only as payload: two errors for different addresses read the same but
// compare unequal.
PalloError PalloError::invalidURL(const QString &address) { return {Case::invalidURL, 0, address}; }
PalloError PalloError::notFound(const QString &contactId) { return {Case::notFound, 0, contactId}; }
PalloError PalloError::duplicateTag(const QString &name) { return {Case::duplicateTag, 0, name}; }
PalloError PalloError::aiUnavailable(const QString &message) { return {Case::aiUnavailable, 0, message}; }
PalloError PalloError::aiOptedOut(const QString &displayName) { return {Case::aiOptedOut, 0, displayName}; }
PalloError PalloError::aiResponseInvalid(const QString &message) { return {Case::aiResponseInvalid, 0, message}; }
// The status stays out of the message, which is `message` alone.
PalloError PalloError::network(int status, const QString &message) { return {Case::network, status, message}; }
PalloError PalloError::contactsDenied() { return {Case::contactsDenied, 0, {}}; }
PalloError PalloError::contactsRestricted() { return {Case::contactsRestricted, 0, {}}; }
PalloError PalloError::timedOut() { return {Case::timedOut, 0, {}}; }
PalloError PalloError::storeCorrupt() { return {Case::storeCorrupt, 0, {}}; }

QString PalloError::messageFor(Case c, int number, const QString &text)
{
    switch (c) {
    case Case::starredLimitReached:
        // The number fills %n and selects the plural form of a loaded translation: a max of 5
        // gives "up to 5 contacts".
        return QCoreApplication::translate("PalloError", "You can star up to %n contacts.", nullptr, number);
    case Case::customLinkLimitReached:
        return QCoreApplication::translate("PalloError", "You can add up to %n custom links.", nullptr,
                                           number);
    case Case::invalidURL:
        return QStringLiteral("Enter a valid web address.");
    case Case::notFound:
        return QStringLiteral("That contact no longer exists.");
    case Case::duplicateTag:
        // Joined with + rather than arg(), so a name holding "%1" appears as typed.
        return QStringLiteral("A circle named \u201C") + text + QStringLiteral("\u201D already exists.");
    case Case::aiUnavailable:
    case Case::aiResponseInvalid:
    case Case::network:
        return text;
    case Case::aiOptedOut:
        return QStringLiteral("\u201C") + text + QStringLiteral("\u201D is kept off cloud AI.");
    case Case::contactsDenied:
        return QStringLiteral("Pallo can't reach your address book. Check that your address book is set up, "
                              "then try again.");
    case Case::contactsRestricted:
        return QStringLiteral("Contacts access is restricted on this computer.");
    case Case::timedOut:
        return QStringLiteral("Contacts took too long to respond.");
    case Case::storeCorrupt:
        return QStringLiteral("Pallo's data file couldn't be read.");
    }
    // Reached only by a value outside the enumerators.
    return {};
}
