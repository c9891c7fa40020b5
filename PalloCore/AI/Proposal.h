#pragma once

#include "PalloCore/AI/WritableField.h"
#include "PalloCore/Records/Interaction.h"
#include "PalloCore/Records/QuickLink.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

// One suggested change of a person's record. A value; two items are equal when they are the same
// case with equal payloads.
struct ProposalItem {
    struct SetField {
        WritableField field;
        std::optional<QString> old; // what the record held when the proposal was built
        QString new_;
        friend bool operator==(const SetField &, const SetField &) = default;
    };
    struct AddTag {
        QString key;
        friend bool operator==(const AddTag &, const AddTag &) = default;
    };
    struct RemoveTag {
        QString key;
        friend bool operator==(const RemoveTag &, const RemoveTag &) = default;
    };
    struct AddLink {
        QuickLink link;
        friend bool operator==(const AddLink &, const AddLink &) = default;
    };
    struct AddInteraction {
        Interaction interaction;
        friend bool operator==(const AddInteraction &, const AddInteraction &) = default;
    };
    struct AppendAbout {
        QString text;
        friend bool operator==(const AppendAbout &, const AppendAbout &) = default;
    };

    std::variant<SetField, AddTag, RemoveTag, AddLink, AddInteraction, AppendAbout> change;

    static ProposalItem setField(WritableField field, std::optional<QString> old, QString new_);
    static ProposalItem addTag(QString key);
    static ProposalItem removeTag(QString key);
    static ProposalItem addLink(QuickLink link);
    static ProposalItem addInteraction(Interaction interaction);
    static ProposalItem appendAbout(QString text);

    // Stable for the content: "field:jobTitle", "tag+key", "tag-key", "link:<url>",
    // "interaction:<UUID>", "about".
    QString id() const;
    // The review row's title and second line.
    QString title() const;
    std::optional<QString> detail() const;

    friend bool operator==(const ProposalItem &, const ProposalItem &) = default;
};

// The changes AI work suggests for one person, reviewed before anything is written. Only
// `items` and `selected` change after creation.
struct Proposal {
    QUuid id;
    std::optional<QString> personID; // none for a quick capture not tied to a person
    Interaction::Source source;
    bool leftDevice = false;
    // The answering provider as it names itself ("Claude", "the model server at …"), for the
    // review's "Sent to …"; empty when the proposal was made without one.
    QString providerName;
    QString summary;
    QList<ProposalItem> items;
    QSet<QString> selected; // ids of the included items

    Proposal() = default;
    // A new random id, every item included.
    Proposal(std::optional<QString> personID, Interaction::Source source, bool leftDevice, QString summary,
             QList<ProposalItem> items);

    bool isEmpty() const { return items.isEmpty(); }
    // The included items, in item order.
    QList<ProposalItem> selectedItems() const;

    friend bool operator==(const Proposal &, const Proposal &) = default;
};

// Agree with equality (the review route carries a proposal).
size_t qHash(const ProposalItem &item, size_t seed = 0);
size_t qHash(const Proposal &proposal, size_t seed = 0);
