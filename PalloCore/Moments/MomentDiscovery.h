#pragma once

#include "PalloCore/Moments/CalendarRepository.h"
#include "PalloCore/Moments/MomentCandidate.h"
#include "PalloCore/Records/Profile.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The comparable form of an e-mail address: trimmed, lower-cased by Unicode rules, without a
// leading "mailto:".
QString normalizedEmail(const QString &email);

// Matching calendar participants to contacts. Pure functions, any thread.
namespace MomentMatcher {

// The comparable form of a name: case and width folded (diacritics kept), white space collapsed
// to single spaces, trimmed. Only white space gives "".
QString nameKey(const QString &name);
// One entry per participant, in order of first appearance: entries with the same address merge,
// and an entry without address merges into the one addressed entry of the same name key.
QList<CalendarAttendee> mergedAttendees(const QList<CalendarAttendee> &attendees);
// The one contact `attendee` stands for: by address, else by knownEmails, else by name. Contacts
// without given and family name are never matched; an address of two contacts matches nobody.
std::optional<QString> match(const CalendarAttendee &attendee, const QList<Profile> &profiles,
                             const QHash<QString, QString> &knownEmails);

} // namespace MomentMatcher

// Turns event snapshots into moment candidates: events that ended between 48 hours and `delay`
// seconds ago (and not before `since`), not all-day nor cancelled, between the user and exactly one
// other person who is a known contact. Pure; reads no clock.
namespace MomentDiscovery {

inline constexpr qint64 window = momentWindowSeconds;

// The identities of one occurrence: nothing when the snapshot has neither identifier.
struct Identity {
    QString id;
    QSet<QString> aliases;
    std::optional<QString> seriesHash;
    QSet<QString> seriesAliases;
};
std::optional<Identity> identity(const CalendarEventSnapshot &snapshot);

// Later end first, then `id` ascending.
QList<MomentCandidate> discover(const QList<CalendarEventSnapshot> &snapshots, const QList<Profile> &profiles,
                                const QDateTime &now, const QDateTime &since,
                                const QHash<QString, QString> &knownEmails, double delay);

} // namespace MomentDiscovery
