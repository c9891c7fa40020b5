#pragma once

#include <QHashFunctions>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

// Everything a user can do on a person's page: reach the person, open or edit their links,
// memories, details and circles, revert a recorded change, star them, write the briefing, go
// back. Carried by every selectable row of the page, its shortcuts and buttons, and by the actions
// palette. A plain value: equal when the case and the payload are equal. Any thread.
class ProfileAction {
    Q_GADGET
    QML_VALUE_TYPE(profileAction)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(Kind kind READ kind)
    // The link, memory or change id as upper-case text, or the circle id; empty for the rest.
    Q_PROPERTY(QString payload READ payloadText)

public:
    // In declaration order; the position is the first component of the hash.
    enum class Kind {
        back,
        toggleStar,
        message,
        call,
        mail,
        gmail,
        findMy,
        draft,
        generateBriefing,
        changeAIProvider,
        link,        // a QuickLink id
        editLink,    // a QuickLink id
        deleteLink,  // a QuickLink id
        addLink,
        editMemory,   // an Interaction id
        deleteMemory, // an Interaction id
        editDetails,
        logInteraction,
        revert, // a FieldChange id
        toggleTimeline,
        addTag,
        removeTag, // a circle id as stored in the record
        capture,
        useContactsPhoto,
        timelineEntry, // an Interaction id: a timeline entry that offers no action of its own
    };
    Q_ENUM(Kind)

    ProfileAction() = default; // back
    explicit ProfileAction(Kind kind) : m_kind(kind) {}

    static ProfileAction back() { return ProfileAction(Kind::back); }
    static ProfileAction toggleStar() { return ProfileAction(Kind::toggleStar); }
    static ProfileAction message() { return ProfileAction(Kind::message); }
    static ProfileAction call() { return ProfileAction(Kind::call); }
    static ProfileAction mail() { return ProfileAction(Kind::mail); }
    static ProfileAction gmail() { return ProfileAction(Kind::gmail); }
    static ProfileAction findMy() { return ProfileAction(Kind::findMy); }
    static ProfileAction draft() { return ProfileAction(Kind::draft); }
    static ProfileAction generateBriefing() { return ProfileAction(Kind::generateBriefing); }
    static ProfileAction changeAIProvider() { return ProfileAction(Kind::changeAIProvider); }
    static ProfileAction link(const QUuid &id) { return ProfileAction(Kind::link, id); }
    static ProfileAction editLink(const QUuid &id) { return ProfileAction(Kind::editLink, id); }
    static ProfileAction deleteLink(const QUuid &id) { return ProfileAction(Kind::deleteLink, id); }
    static ProfileAction addLink() { return ProfileAction(Kind::addLink); }
    static ProfileAction editMemory(const QUuid &id) { return ProfileAction(Kind::editMemory, id); }
    static ProfileAction deleteMemory(const QUuid &id) { return ProfileAction(Kind::deleteMemory, id); }
    static ProfileAction editDetails() { return ProfileAction(Kind::editDetails); }
    static ProfileAction logInteraction() { return ProfileAction(Kind::logInteraction); }
    static ProfileAction revert(const QUuid &id) { return ProfileAction(Kind::revert, id); }
    static ProfileAction toggleTimeline() { return ProfileAction(Kind::toggleTimeline); }
    static ProfileAction addTag() { return ProfileAction(Kind::addTag); }
    static ProfileAction removeTag(const QString &circleID);
    static ProfileAction capture() { return ProfileAction(Kind::capture); }
    static ProfileAction useContactsPhoto() { return ProfileAction(Kind::useContactsPhoto); }
    // The keyboard's stop on a timeline entry without buttons (logged automatically or written by
    // AI), so that every entry can be reached and read; running it does nothing.
    static ProfileAction timelineEntry(const QUuid &id) { return ProfileAction(Kind::timelineEntry, id); }

    Kind kind() const { return m_kind; }
    // Whether the case carries a UUID (link, editLink, deleteLink, editMemory, deleteMemory, revert,
    // timelineEntry).
    bool hasUuid() const;
    // The UUID payload; null for the other cases.
    const QUuid &uuid() const { return m_uuid; }
    // The circle id of removeTag; empty for the other cases.
    const QString &circleID() const { return m_circleID; }

    // The stable id: "back", "action-message", "link-" + upper-case UUID, "tag-" + circle id as
    // stored, … Also the row's identity on the page and the value of the page's selection.
    QString id() const;
    // The action whose id() is `id`; nothing for any other text.
    static std::optional<ProfileAction> fromID(const QString &id);

    QString payloadText() const;

    friend bool operator==(const ProfileAction &, const ProfileAction &) = default;

private:
    ProfileAction(Kind kind, const QUuid &id) : m_kind(kind), m_uuid(id) {}

    Kind m_kind = Kind::back;
    QUuid m_uuid;
    QString m_circleID;
};

size_t qHash(const ProfileAction &action, size_t seed = 0);

// One keyboard-selectable row of the person page: its identity (the action's id), what Return
// runs, and the sentence the footer shows while it is selected. Equal when all three are.
struct SelectableItem {
    Q_GADGET
    QML_VALUE_TYPE(selectableItem)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(ProfileAction action MEMBER action CONSTANT)
    Q_PROPERTY(QString hint MEMBER hint CONSTANT)

public:
    QString id;
    ProfileAction action;
    QString hint;

    friend bool operator==(const SelectableItem &, const SelectableItem &) = default;
};

size_t qHash(const SelectableItem &item, size_t seed = 0);
