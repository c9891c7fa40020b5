#pragma once

#include "PalloCore/AI/Proposal.h"
#include "PalloCore/Moments/MomentCandidate.h"

#include <QHashFunctions>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <variant>

// Whether the contact form creates a contact (no id) or edits the contact with `editedID`.
struct ContactFormMode {
    std::optional<QString> editedID;

    static ContactFormMode create() { return {}; }
    static ContactFormMode edit(const QString &contactID) { return {contactID}; }
    bool isCreate() const { return !editedID.has_value(); }
    friend bool operator==(const ContactFormMode &, const ContactFormMode &) = default;
};
size_t qHash(const ContactFormMode &mode, size_t seed = 0);

// One screen of the panel with what it needs to open: a plain value, compared and hashed case
// and payload together. The default route is `search`. A contact id is the `id` of a Person.
class Route {
    Q_GADGET
    QML_VALUE_TYPE(route)
    Q_PROPERTY(int kind READ kindValue)
    Q_PROPERTY(QString contactID READ contactID)
    Q_PROPERTY(bool hasContact READ hasContact)
    Q_PROPERTY(QString linkID READ linkIDText)
    Q_PROPERTY(QString interactionID READ interactionIDText)

public:
    // The cases with their ordinals (the first component of the hash).
    enum class Kind {
        search = 0,
        profile = 1,
        contactForm = 2,
        quickLinkForm = 3,
        manageTags = 4,
        logInteraction = 5,
        capture = 6,
        enrich = 7,
        review = 8,
        diagnostics = 9,
        momentCapture = 10,
        editInteraction = 11,
    };

    struct Search {
        friend bool operator==(const Search &, const Search &) = default;
    };
    struct Profile {
        QString id;
        friend bool operator==(const Profile &, const Profile &) = default;
    };
    struct ContactForm {
        ContactFormMode mode;
        friend bool operator==(const ContactForm &, const ContactForm &) = default;
    };
    struct QuickLinkForm {
        QString personID;
        std::optional<QUuid> linkID; // none: the form adds a link
        friend bool operator==(const QuickLinkForm &, const QuickLinkForm &) = default;
    };
    struct ManageTags {
        friend bool operator==(const ManageTags &, const ManageTags &) = default;
    };
    struct LogInteraction {
        QString id;
        friend bool operator==(const LogInteraction &, const LogInteraction &) = default;
    };
    struct Capture {
        std::optional<QString> personID; // none: not tied to a person
        friend bool operator==(const Capture &, const Capture &) = default;
    };
    struct Enrich {
        QString id;
        friend bool operator==(const Enrich &, const Enrich &) = default;
    };
    struct Review {
        Proposal proposal; // a copy: the review screen's own changes do not reach the route
        friend bool operator==(const Review &, const Review &) = default;
    };
    struct Diagnostics {
        friend bool operator==(const Diagnostics &, const Diagnostics &) = default;
    };
    struct MomentCapture {
        MomentCandidate candidate;
        friend bool operator==(const MomentCapture &, const MomentCapture &) = default;
    };
    struct EditInteraction {
        QString personID;
        QUuid interactionID;
        friend bool operator==(const EditInteraction &, const EditInteraction &) = default;
    };
    using Value = std::variant<Search, Profile, ContactForm, QuickLinkForm, ManageTags, LogInteraction,
                               Capture, Enrich, Review, Diagnostics, MomentCapture, EditInteraction>;

    Route() = default;
    Route(Value value) : m_value(std::move(value)) {}

    static Route search() { return Route(Search{}); }
    static Route profile(const QString &contactID) { return Route(Profile{contactID}); }
    static Route contactForm(const ContactFormMode &mode) { return Route(ContactForm{mode}); }
    static Route quickLinkForm(const QString &personID, std::optional<QUuid> linkID)
    {
        return Route(QuickLinkForm{personID, linkID});
    }
    static Route manageTags() { return Route(ManageTags{}); }
    static Route logInteraction(const QString &contactID) { return Route(LogInteraction{contactID}); }
    static Route capture(std::optional<QString> personID) { return Route(Capture{std::move(personID)}); }
    static Route enrich(const QString &contactID) { return Route(Enrich{contactID}); }
    static Route review(const Proposal &proposal) { return Route(Review{proposal}); }
    static Route diagnostics() { return Route(Diagnostics{}); }
    static Route momentCapture(const MomentCandidate &candidate) { return Route(MomentCapture{candidate}); }
    static Route editInteraction(const QString &personID, const QUuid &interactionID)
    {
        return Route(EditInteraction{personID, interactionID});
    }

    const Value &value() const { return m_value; }
    Kind kind() const;
    // The case's payload when the route is of that case, else null.
    template <typename Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    // For QML: the kind as a RouteKind value; the route's contact (the id of profile,
    // logInteraction, enrich and an edited contact form, the personID of the others), empty and
    // hasContact false when it has none; link and interaction ids as upper-case text or empty.
    int kindValue() const { return int(kind()); }
    QString contactID() const;
    bool hasContact() const;
    QString linkIDText() const;
    QString interactionIDText() const;

    friend bool operator==(const Route &, const Route &) = default;

private:
    Value m_value;
};
size_t qHash(const Route &route, size_t seed = 0);

// Route::Kind for QML, whose enumeration values begin with a capital letter.
namespace RouteKindQml {
Q_NAMESPACE
QML_NAMED_ELEMENT(RouteKind)
enum Value {
    Search = int(Route::Kind::search),
    Profile = int(Route::Kind::profile),
    ContactForm = int(Route::Kind::contactForm),
    QuickLinkForm = int(Route::Kind::quickLinkForm),
    ManageTags = int(Route::Kind::manageTags),
    LogInteraction = int(Route::Kind::logInteraction),
    Capture = int(Route::Kind::capture),
    Enrich = int(Route::Kind::enrich),
    Review = int(Route::Kind::review),
    Diagnostics = int(Route::Kind::diagnostics),
    MomentCapture = int(Route::Kind::momentCapture),
    EditInteraction = int(Route::Kind::editInteraction),
};
Q_ENUM_NS(Value)
} // namespace RouteKindQml
