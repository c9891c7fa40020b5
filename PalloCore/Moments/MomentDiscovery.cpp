#include "PalloCore/Moments/MomentDiscovery.h"

#include "PalloCore/Common/Text.h"

#include <algorithm>
#include <cmath>

QString normalizedEmail(const QString &email)
{
    QString text = Text::lowercased(Text::trimmed(email));
    if (text.startsWith(QLatin1String("mailto:")))
        text.remove(0, 7);
    return text;
}

namespace MomentMatcher {
namespace {

int strength(CalendarAttendee::Kind kind)
{
    switch (kind) {
    case CalendarAttendee::Kind::person:
        return 3;
    case CalendarAttendee::Kind::group:
        return 2;
    case CalendarAttendee::Kind::unknown:
        return 1;
    case CalendarAttendee::Kind::resource:
        return 0;
    }
    return 0;
}

// Folds `other`'s flags into `kept`; the name only when `kept` has none and `takeName` is set.
void mergeInto(CalendarAttendee &kept, const CalendarAttendee &other, bool takeName)
{
    kept.isSelf = kept.isSelf || other.isSelf;
    kept.declined = kept.declined || other.declined;
    if (takeName && kept.name.isEmpty())
        kept.name = other.name;
    if (strength(other.kind) > strength(kept.kind))
        kept.kind = other.kind;
}

bool hasName(const Person &person) { return !person.givenName.isEmpty() || !person.familyName.isEmpty(); }

} // namespace

QString nameKey(const QString &name)
{
    return Text::collapsedWhitespace(Text::caseAndWidthFolded(name));
}

QList<CalendarAttendee> mergedAttendees(const QList<CalendarAttendee> &attendees)
{
    QList<CalendarAttendee> firstPass;
    QHash<QString, qsizetype> byAddress;
    for (const CalendarAttendee &attendee : attendees) {
        const QString address = normalizedEmail(attendee.email);
        if (address.isEmpty()) {
            firstPass.append(attendee);
            continue;
        }
        const auto it = byAddress.constFind(address);
        if (it != byAddress.cend()) {
            mergeInto(firstPass[*it], attendee, true);
            continue;
        }
        byAddress.insert(address, firstPass.size());
        firstPass.append(attendee);
    }

    QList<bool> dropped(firstPass.size(), false);
    for (qsizetype i = 0; i < firstPass.size(); ++i) {
        if (!normalizedEmail(firstPass[i].email).isEmpty())
            continue;
        const QString key = nameKey(firstPass[i].name);
        if (key.isEmpty())
            continue;
        qsizetype target = -1;
        int found = 0;
        for (qsizetype j = 0; j < firstPass.size(); ++j) {
            if (!normalizedEmail(firstPass[j].email).isEmpty() && nameKey(firstPass[j].name) == key) {
                target = j;
                ++found;
            }
        }
        if (found == 1) {
            mergeInto(firstPass[target], firstPass[i], false);
            dropped[i] = true;
        }
    }
    QList<CalendarAttendee> result;
    for (qsizetype i = 0; i < firstPass.size(); ++i) {
        if (!dropped[i])
            result.append(firstPass[i]);
    }
    return result;
}

std::optional<QString> match(const CalendarAttendee &attendee, const QList<Profile> &profiles,
                             const QHash<QString, QString> &knownEmails)
{
    const QString address = normalizedEmail(attendee.email);
    if (!address.isEmpty()) {
        std::optional<QString> found;
        int count = 0;
        for (const Profile &profile : profiles) {
            if (!hasName(profile.person))
                continue;
            const bool carries = std::any_of(profile.person->emails.cbegin(), profile.person->emails.cend(),
                                             [&](const LabeledValue &email) {
                                                 return normalizedEmail(email.value) == address;
                                             });
            if (carries) {
                found = profile.person->id;
                ++count;
            }
        }
        if (count == 1)
            return found;
        if (count > 1)
            return std::nullopt;
        if (const auto known = knownEmails.constFind(address); known != knownEmails.cend()) {
            for (const Profile &profile : profiles) {
                if (hasName(profile.person) && profile.person->id == *known)
                    return profile.person->id;
            }
        }
    }
    const QString key = nameKey(attendee.name);
    if (key.isEmpty())
        return std::nullopt;
    std::optional<QString> found;
    int count = 0;
    for (const Profile &profile : profiles) {
        if (hasName(profile.person) && nameKey(profile.person->displayName()) == key) {
            found = profile.person->id;
            ++count;
        }
    }
    return count == 1 ? found : std::nullopt;
}

} // namespace MomentMatcher

namespace MomentDiscovery {

std::optional<Identity> identity(const CalendarEventSnapshot &snapshot)
{
    if (snapshot.externalID.isEmpty() && snapshot.localID.isEmpty())
        return std::nullopt;
    const QString occurrence = snapshot.recurring
                                   ? Text::secondsSince1970Text(snapshot.occurrence.value_or(snapshot.start))
                                   : QStringLiteral("single");
    Identity result;
    QString external;
    QString local;
    if (!snapshot.externalID.isEmpty()) {
        external = momentIdentityHash(
            {QStringLiteral("external-v1"), snapshot.sourceID, snapshot.externalID, occurrence});
        result.aliases.insert(external);
    }
    if (!snapshot.localID.isEmpty()) {
        local = momentIdentityHash({QStringLiteral("local-v1"), snapshot.sourceID, snapshot.localID, occurrence});
        result.aliases.insert(local);
    }
    result.id = external.isEmpty() ? local : external;
    if (snapshot.recurring) {
        QString external;
        QString local;
        if (!snapshot.externalID.isEmpty()) {
            external = momentIdentityHash({QStringLiteral("series-v1"), snapshot.sourceID, snapshot.externalID});
            result.seriesAliases.insert(external);
        }
        if (!snapshot.localID.isEmpty()) {
            local = momentIdentityHash({QStringLiteral("series-v1"), snapshot.sourceID, snapshot.localID});
            result.seriesAliases.insert(local);
        }
        result.seriesHash = external.isEmpty() ? local : external;
    }
    return result;
}

QList<MomentCandidate> discover(const QList<CalendarEventSnapshot> &snapshots, const QList<Profile> &profiles,
                                const QDateTime &now, const QDateTime &since,
                                const QHash<QString, QString> &knownEmails, double delay)
{
    const double effectiveDelay = (std::isnan(delay) || delay < 0) ? 0.0 : delay;
    const QDateTime windowStart = now.addSecs(-window);
    const QDateTime latestEnd = now.addMSecs(-qint64(std::llround(effectiveDelay * 1000.0)));
    QList<MomentCandidate> accepted;
    for (const CalendarEventSnapshot &snapshot : snapshots) {
        if (snapshot.allDay || snapshot.cancelled)
            continue;
        if (!(snapshot.end > windowStart) || snapshot.end > latestEnd)
            continue;
        if (since.isValid() && snapshot.end < since)
            continue;
        if (!(snapshot.start < snapshot.end))
            continue;

        const QList<CalendarAttendee> attendees = MomentMatcher::mergedAttendees(snapshot.attendees);
        bool userPresent = false;
        bool skip = false;
        QList<CalendarAttendee> others;
        for (const CalendarAttendee &attendee : attendees) {
            if (attendee.isSelf) {
                userPresent = true;
                skip = skip || attendee.declined;
            } else if (attendee.kind == CalendarAttendee::Kind::group ||
                       attendee.kind == CalendarAttendee::Kind::unknown) {
                skip = true;
            } else if (attendee.kind == CalendarAttendee::Kind::person) {
                others.append(attendee);
            }
        }
        if (!userPresent || skip || others.size() != 1 || others.first().declined)
            continue;
        const std::optional<QString> profileID = MomentMatcher::match(others.first(), profiles, knownEmails);
        if (!profileID)
            continue;
        const std::optional<Identity> ids = identity(snapshot);
        if (!ids)
            continue;
        MomentCandidate candidate(ids->id, ids->aliases, snapshot.calendarID, *profileID, snapshot.title,
                                  snapshot.start, snapshot.end, now, snapshot.end.addSecs(window),
                                  ids->seriesHash, ids->seriesAliases);
        const bool seen = std::any_of(accepted.cbegin(), accepted.cend(), [&](const MomentCandidate &earlier) {
            return sharesKey(earlier.aliases, candidate.aliases);
        });
        if (!seen)
            accepted.append(std::move(candidate));
    }
    std::stable_sort(accepted.begin(), accepted.end(), [](const MomentCandidate &a, const MomentCandidate &b) {
        if (a.endDate != b.endDate)
            return a.endDate > b.endDate;
        return a.id < b.id;
    });
    return accepted;
}

} // namespace MomentDiscovery
