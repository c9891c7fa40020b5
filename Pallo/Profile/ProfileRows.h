#pragma once

#include "Pallo/Profile/ProfileAction.h"
#include "PalloCore/AI/WritableField.h"
#include "PalloCore/Records/FieldChange.h"
#include "PalloCore/Records/Interaction.h"
#include "PalloCore/Records/QuickLink.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <variant>

// One line of the details section. Identified by its label (a person's rows never share one);
// equal when label, value and field are.
struct DetailRow {
    Q_GADGET
    QML_VALUE_TYPE(detailRow)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString value MEMBER value CONSTANT)
    // The raw name of the record field shown ("company"); empty for Phone, Last contacted and
    // Birthday.
    Q_PROPERTY(QString field READ fieldName CONSTANT)

public:
    QString label;
    QString value; // as stored or formatted, never trimmed
    std::optional<WritableField> field;

    QString fieldName() const { return field ? WritableFields::rawValue(*field) : QString(); }

    friend bool operator==(const DetailRow &, const DetailRow &) = default;
};

size_t qHash(const DetailRow &row, size_t seed = 0);

// One element of the merged timeline: a logged interaction (or saved memory) or a recorded
// change of a field. Identified by the payload's id; equal by case and payload.
class TimelineEntry {
    Q_GADGET
    QML_VALUE_TYPE(timelineEntry)
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(bool isChange READ isChange CONSTANT)
    Q_PROPERTY(QDateTime date READ date CONSTANT)
    // The interaction's kind ("note", "met", "message", "call", "email", "other"); "change" for a
    // field change.
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    // The interaction's text; empty for a change.
    Q_PROPERTY(QString text READ text CONSTANT)
    // "user", "auto" or "ai", of the interaction or the change.
    Q_PROPERTY(QString source READ sourceName CONSTANT)
    // A memory the user wrote: an interaction from the user (it can be edited and deleted).
    Q_PROPERTY(bool isMemory READ isMemory CONSTANT)
    // For a change: the field's raw name, its label ("Company", or the raw name when it is not a
    // writable field) and the values before and after (undefined when absent).
    Q_PROPERTY(QString field READ field CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QVariant oldValue READ oldValue CONSTANT)
    Q_PROPERTY(QVariant newValue READ newValue CONSTANT)
    // What the entry's row offers, in order: edit and delete for a memory, revert for a change.
    Q_PROPERTY(QList<ProfileAction> actions READ actions CONSTANT)

public:
    using Value = std::variant<Interaction, FieldChange>;

    TimelineEntry() = default;
    TimelineEntry(Value value) : m_value(std::move(value)) {}
    static TimelineEntry interaction(const Interaction &interaction) { return TimelineEntry(interaction); }
    static TimelineEntry change(const FieldChange &change) { return TimelineEntry(change); }

    const Value &value() const { return m_value; }
    const Interaction *asInteraction() const { return std::get_if<Interaction>(&m_value); }
    const FieldChange *asChange() const { return std::get_if<FieldChange>(&m_value); }

    QUuid id() const;
    QString idText() const;
    bool isChange() const { return asChange() != nullptr; }
    QDateTime date() const;
    QString kindName() const;
    QString text() const;
    QString sourceName() const;
    bool isMemory() const;
    QString field() const;
    QString fieldLabel() const;
    QVariant oldValue() const;
    QVariant newValue() const;
    QList<ProfileAction> actions() const;

    friend bool operator==(const TimelineEntry &, const TimelineEntry &) = default;

private:
    Value m_value;
};

size_t qHash(const TimelineEntry &entry, size_t seed = 0);

// One saved link as the links section lists it, in the canonical order.
struct ProfileLinkRow {
    Q_GADGET
    QML_VALUE_TYPE(profileLinkRow)
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    // The secondary text: "@handle", the handle, or the address without scheme (linkDetail()).
    Q_PROPERTY(QString detail MEMBER detail CONSTANT)
    // The key cap of the link's shortcut ("Ctrl+I", "Ctrl+1"); empty when it has none.
    Q_PROPERTY(QString shortcut MEMBER shortcut CONSTANT)
    Q_PROPERTY(ProfileAction action READ action CONSTANT)

public:
    QUuid id;
    QuickLink::Kind kind = QuickLink::Kind::custom;
    QString title;
    QString url;
    QString detail;
    QString shortcut;

    QString idText() const { return id.toString(QUuid::WithoutBraces).toUpper(); }
    QString kindName() const { return QuickLink::rawValue(kind); }
    ProfileAction action() const { return ProfileAction::link(id); }

    friend bool operator==(const ProfileLinkRow &, const ProfileLinkRow &) = default;
};

// One circle of the person, in the record's order, as its chip shows it.
struct ProfileCircle {
    Q_GADGET
    QML_VALUE_TYPE(profileCircle)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    // The catalog's name, or the id when the catalog no longer knows the circle.
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(int colorIndex MEMBER colorIndex CONSTANT)
    Q_PROPERTY(ProfileAction removeAction READ removeAction CONSTANT)

public:
    QString id;
    QString name;
    int colorIndex = 0;

    ProfileAction removeAction() const { return ProfileAction::removeTag(id); }

    friend bool operator==(const ProfileCircle &, const ProfileCircle &) = default;
};
