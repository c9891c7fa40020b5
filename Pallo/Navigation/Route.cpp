/*
 * Answers questions about a route and hashes it, mostly by visiting the variant with one lambda
 * per case. The contact queries list the same cases and have to be changed together. The hash
 * starts from the kind's ordinal and mixes in the case's payload; it must stay in step with
 * operator==, because RouteModels keys its table by route and equal routes have to land on the
 * same entry.
 */
#include "Pallo/Navigation/Route.h"

#include "PalloCore/Common/Text.h"

namespace {

// Inherits from the lambdas and brings their call operators into one overload set, so std::visit
// picks by the case's type. A lambda naming the exact case wins over a generic `const auto &` one.
template <class... Cases> struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Lets the lambda types be deduced from the braces, as they cannot be written out.
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

// An optional as one byte 0 when absent, or 1 followed by the value.
template <typename T> size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    // The leading byte keeps "none" apart from a present but empty value: no id hashes 0 alone, an
    // empty id hashes 1 and then the empty string.
    return value ? qHashMulti(seed, quint8(1), *value) : qHash(quint8(0), seed);
}

} // namespace

size_t qHash(const ContactFormMode &mode, size_t seed)
{
    // Create feeds in 0, edit feeds in 1 and the id, so editing an empty id is not hashed as
    // creating.
    return mode.editedID ? qHashMulti(seed, 1, *mode.editedID) : qHash(0, seed);
}

Route::Kind Route::kind() const
{
    // There is no generic lambda here, so a case added to Value without a line in this list fails
    // to compile. The visitors below do have one and would accept the new case silently.
    return std::visit(Overloaded{
                          [](const Search &) { return Kind::search; },
                          [](const Profile &) { return Kind::profile; },
                          [](const ContactForm &) { return Kind::contactForm; },
                          [](const QuickLinkForm &) { return Kind::quickLinkForm; },
                          [](const ManageTags &) { return Kind::manageTags; },
                          [](const LogInteraction &) { return Kind::logInteraction; },
                          [](const Capture &) { return Kind::capture; },
                          [](const Enrich &) { return Kind::enrich; },
                          [](const Review &) { return Kind::review; },
                          [](const Diagnostics &) { return Kind::diagnostics; },
                          [](const MomentCapture &) { return Kind::momentCapture; },
                          [](const EditInteraction &) { return Kind::editInteraction; },
                      },
                      m_value);
}

bool Route::hasContact() const
{
    // For the contact form, capture and review the answer depends on the payload, not the kind
    // alone. Search, manageTags and diagnostics fall through to the generic lambda.
    return std::visit(Overloaded{
                          [](const Profile &) { return true; },
                          [](const ContactForm &c) { return !c.mode.isCreate(); },
                          [](const QuickLinkForm &) { return true; },
                          [](const LogInteraction &) { return true; },
                          [](const Capture &c) { return c.personID.has_value(); },
                          [](const Enrich &) { return true; },
                          [](const EditInteraction &) { return true; },
                          [](const Review &c) { return c.proposal.personID.has_value(); },
                          [](const MomentCapture &) { return true; },
                          [](const auto &) { return false; },
                      },
                      m_value);
}

QString Route::contactID() const
{
    // A missing id and an empty one both come back as an empty string; only hasContact tells them
    // apart.
    return std::visit(Overloaded{
                          [](const Profile &c) { return c.id; },
                          [](const ContactForm &c) { return c.mode.editedID.value_or(QString()); },
                          [](const QuickLinkForm &c) { return c.personID; },
                          [](const LogInteraction &c) { return c.id; },
                          [](const Capture &c) { return c.personID.value_or(QString()); },
                          [](const Enrich &c) { return c.id; },
                          [](const EditInteraction &c) { return c.personID; },
                          [](const Review &c) { return c.proposal.personID.value_or(QString()); },
                          [](const MomentCapture &c) { return c.candidate.profileID; },
                          [](const auto &) { return QString(); },
                      },
                      m_value);
}

QString Route::linkIDText() const
{
    const QuickLinkForm *form = as<QuickLinkForm>();
    // Empty in two cases: the route is of another kind (null pointer, tested first), or the form
    // adds a new link and has no id yet.
    return form && form->linkID ? Text::uuidText(*form->linkID) : QString();
}

QString Route::interactionIDText() const
{
    const EditInteraction *edit = as<EditInteraction>();
    return edit ? Text::uuidText(edit->interactionID) : QString();
}

size_t qHash(const Route &route, size_t seed)
{
    // The ordinal's hash seeds the payload's, so profile and enrich routes for the same id start
    // from different seeds (ordinals 1 and 7). Cases without payload return it as it is. Where
    // there are two fields, both are mixed in.
    const size_t ordinal = qHash(int(route.kind()), seed);
    return std::visit(
        Overloaded{
            [&](const Route::Profile &c) { return qHash(c.id, ordinal); },
            [&](const Route::ContactForm &c) { return qHash(c.mode, ordinal); },
            [&](const Route::QuickLinkForm &c) { return hashOptional(c.linkID, qHash(c.personID, ordinal)); },
            [&](const Route::LogInteraction &c) { return qHash(c.id, ordinal); },
            [&](const Route::Capture &c) { return hashOptional(c.personID, ordinal); },
            [&](const Route::Enrich &c) { return qHash(c.id, ordinal); },
            [&](const Route::EditInteraction &c) { return qHashMulti(ordinal, c.personID, c.interactionID); },
            [&](const Route::Review &c) { return qHash(c.proposal, ordinal); },
            [&](const Route::MomentCapture &c) { return qHash(c.candidate, ordinal); },
            [&](const auto &) { return ordinal; },
        },
        route.value());
}
