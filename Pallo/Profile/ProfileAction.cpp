/*
 * Translates the actions of a person's page to text ids and back. Two tables hold the fixed ids
 * and the prefixes that come before a UUID; id() and fromID() read the same rows in opposite
 * directions, so a change to a row reaches both. removeTag stands in neither table and has a
 * prefix of its own.
 */
#include "Pallo/Profile/ProfileAction.h"

#include <array>

namespace {

// The one spelling of a UUID here, without braces and in upper case; fromID() relies on it to
// check what it reads.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The table's length is written out, so it has to grow with each new row; a length beyond the rows
// would leave entries with a null id.
struct FixedID {
    ProfileAction::Kind kind;
    const char *id;
};

// The actions without a payload and their ids.
constexpr std::array<FixedID, 17> kFixedIDs{{
    {ProfileAction::Kind::back, "back"},
    {ProfileAction::Kind::toggleStar, "star"},
    {ProfileAction::Kind::message, "action-message"},
    {ProfileAction::Kind::call, "action-call"},
    {ProfileAction::Kind::mail, "action-mail"},
    {ProfileAction::Kind::gmail, "action-gmail"},
    {ProfileAction::Kind::findMy, "action-findmy"},
    {ProfileAction::Kind::draft, "action-draft"},
    {ProfileAction::Kind::generateBriefing, "briefing"},
    {ProfileAction::Kind::changeAIProvider, "briefing-provider"},
    {ProfileAction::Kind::addLink, "add-link"},
    {ProfileAction::Kind::editDetails, "edit-details"},
    {ProfileAction::Kind::logInteraction, "log"},
    {ProfileAction::Kind::toggleTimeline, "timeline-showall"},
    {ProfileAction::Kind::addTag, "add-tag"},
    {ProfileAction::Kind::capture, "capture"},
    {ProfileAction::Kind::useContactsPhoto, "use-contacts-photo"},
}};

struct PrefixID {
    ProfileAction::Kind kind;
    const char *prefix;
};

// The actions with a UUID and their id prefixes; longer prefixes first so that "edit-link-" is
// not read as "link-".
constexpr std::array<PrefixID, 7> kUuidPrefixes{{
    {ProfileAction::Kind::editLink, "edit-link-"},
    {ProfileAction::Kind::deleteLink, "delete-link-"},
    {ProfileAction::Kind::editMemory, "edit-memory-"},
    {ProfileAction::Kind::deleteMemory, "delete-memory-"},
    {ProfileAction::Kind::link, "link-"},
    {ProfileAction::Kind::revert, "revert-"},
    {ProfileAction::Kind::timelineEntry, "entry-"},
}};

constexpr const char *kTagPrefix = "tag-";

} // namespace

ProfileAction ProfileAction::removeTag(const QString &circleID)
{
    ProfileAction action(Kind::removeTag);
    action.m_circleID = circleID;
    return action;
}

// The prefix table is also the list of kinds that carry a UUID, so a new row there is enough.
bool ProfileAction::hasUuid() const
{
    for (const PrefixID &entry : kUuidPrefixes) {
        if (entry.kind == m_kind)
            return true;
    }
    return false;
}

QString ProfileAction::id() const
{
    for (const FixedID &entry : kFixedIDs) {
        if (entry.kind == m_kind)
            return QString::fromLatin1(entry.id);
    }
    for (const PrefixID &entry : kUuidPrefixes) {
        if (entry.kind == m_kind)
            return QString::fromLatin1(entry.prefix) + uuidText(m_uuid);
    }
    // Only removeTag gets this far. A new kind left out of both tables would end here too, with
    // the id "tag-".
    return QString::fromLatin1(kTagPrefix) + m_circleID;
}

std::optional<ProfileAction> ProfileAction::fromID(const QString &id)
{
    for (const FixedID &entry : kFixedIDs) {
        if (id == QLatin1String(entry.id))
            return ProfileAction(entry.kind);
    }
    for (const PrefixID &entry : kUuidPrefixes) {
        const QLatin1String prefix(entry.prefix);
        if (!id.startsWith(prefix))
            continue;
        const QString rest = id.mid(prefix.size());
        // fromString() also accepts braces and lower-case letters, so the UUID is written out
        // again and compared. Each action thus has one id, and "link-" before a UUID with
        // lower-case letters gives nothing.
        const QUuid uuid = QUuid::fromString(rest);
        // Only the canonical form the ids are written in.
        if (uuid.isNull() || uuidText(uuid) != rest)
            return std::nullopt;
        return ProfileAction(entry.kind, uuid);
    }
    // The rest is taken as it stands: "tag-family" gives the circle id "family", and a bare "tag-"
    // an empty one.
    if (id.startsWith(QLatin1String(kTagPrefix)))
        return removeTag(id.mid(int(qstrlen(kTagPrefix))));
    return std::nullopt;
}

QString ProfileAction::payloadText() const
{
    if (hasUuid())
        return uuidText(m_uuid);
    // Covers the kinds without a payload as well, since their circle id is empty.
    return m_circleID;
}

size_t qHash(const ProfileAction &action, size_t seed)
{
    // Mixes the same three members that the comparison uses, so equal actions have equal hashes.
    return qHashMulti(seed, int(action.kind()), action.uuid(), action.circleID());
}

size_t qHash(const SelectableItem &item, size_t seed)
{
    return qHashMulti(seed, item.id, item.action, item.hint);
}
