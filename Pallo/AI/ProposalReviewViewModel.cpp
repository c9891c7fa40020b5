/*
 * Holds a proposal while the user picks whose record it is for, ticks its items and applies them.
 * Without a person the screen works on search results, and confirming turns the highlighted one
 * into the person; with a person it works on the proposal's items, and confirming writes the
 * ticked ones and leads to the profile. One selected index serves both lists, so its meaning
 * depends on whether a person is set. Edits replace the whole proposal through one setter, which
 * signals the change.
 */
#include "Pallo/AI/ProposalReviewViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerReport.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/ClaudeProvider.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/AI/ProposalApplier.h"
#include "PalloCore/AI/ProposalBuilder.h"
#include "PalloCore/AI/WritableField.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/TagCatalog.h"
#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchEngine.h"

#include <QVariantMap>

#include <algorithm>

namespace {

// Uses the search index's tokenizer and folding, so both sides of the comparison in namesPerson()
// are cut and folded alike.
QStringList foldedWords(const QString &text)
{
    QStringList words;
    for (const QString &word : SearchIndex::tokenize(text)) {
        words.append(Text::searchFolded(word));
    }
    return words;
}

} // namespace

// Each asked word must begin some word of the person's names, in any order: "Smi Ann" names Ann
// Smith, "Ann Lee" does not. The check for an empty list is needed because all_of is true for no
// words, and a blank name would otherwise match the first person.
bool ProposalReviewViewModel::namesPerson(const QString &name, const Profile &person)
{
    const QStringList asked = foldedWords(name);
    const QStringList own = foldedWords(QStringList{person.person->givenName, person.person->familyName,
                                                    person.person->nickname, person.displayName()}
                                            .join(u' '));
    return !asked.isEmpty() && std::all_of(asked.cbegin(), asked.cend(), [&own](const QString &word) {
        return std::any_of(own.cbegin(), own.cend(),
                           [&word](const QString &part) { return part.startsWith(word); });
    });
}

// Answers by these models count as local in provenanceLine(), as do those of the local model named
// in the settings.
const QSet<QString> &ProposalReviewViewModel::onDeviceModelIDs()
{
    static const QSet<QString> ids{QStringLiteral("apple-foundation-models"), QStringLiteral("preview")};
    return ids;
}

// Members are initialised in the order of their declaration, so m_proposal has to be declared
// before m_personID, which reads it here. The route is the router's current one, so the model must
// be made while its own screen is on top.
ProposalReviewViewModel::ProposalReviewViewModel(ProfileSyncEngine &sync, TagCatalog &tags, AIService &ai,
                                                 SettingsStore &settings, AppRouter &router, Proposal proposal,
                                                 Clock now, QObject *parent)
    : QObject(parent), m_sync(sync), m_tags(tags), m_settings(settings), m_router(router), m_now(std::move(now)),
      m_route(router.current()), m_activity(ai, settings), m_proposal(std::move(proposal)), m_personID(m_proposal.personID)
{
    if (m_personID && isKeptOff(*m_personID)) {
        m_personID.reset(); // the picker asks, without them
    }
    // The name quick capture left serves this one review. It highlights the first person it is
    // the name of, and nobody when it only turns up elsewhere (in someone's notes).
    if (const std::optional<QString> name = router.pendingSuggestedName()) {
        m_personQuery = *name;
        router.setPendingSuggestedName(std::nullopt);
        if (!m_personID) {
            const QList<Profile> results = personResults();
            const auto named = std::find_if(results.cbegin(), results.cend(),
                                            [&](const Profile &p) { return namesPerson(*name, p); });
            // The name stays as the picker's query in both cases. With -1 no row is highlighted,
            // and confirm() picks nobody until one is.
            m_selectedIndex = named == results.cend() ? -1 : int(named - results.cbegin());
        }
    }
    connect(&sync, &ProfileSyncEngine::dataVersionChanged, this, [this] {
        // The picker finds people as they are now: one added or renamed meanwhile too.
        m_index.reset();
        Q_EMIT personChanged();
        Q_EMIT peopleChanged();
    });
}

// An id without a loaded profile counts as not kept off, because there is no profile to ask.
bool ProposalReviewViewModel::isKeptOff(const QString &contactID) const
{
    const std::optional<Profile> person = m_sync.profile(contactID);
    return person && isKeptOff(*person);
}

std::optional<Profile> ProposalReviewViewModel::profile() const
{
    return m_personID ? m_sync.profile(*m_personID) : std::nullopt;
}

// The picker's list, worked out again on each call. While no person is chosen, m_selectedIndex is
// a position in this list, so people(), moveSelection() and confirm() all go through here.
QList<Profile> ProposalReviewViewModel::personResults() const
{
    const ParsedQuery query = QueryParser::parse(Text::trimmed(m_personQuery));
    if (query.isEmpty) {
        return {};
    }
    SearchBoosts neutral;
    neutral.now = m_now();
    QList<Profile> result;
    // The index is built at the first query that is not empty and kept until the engine's data
    // changes. People who are kept off are removed before indexing, so they take no places among
    // the pickerLimit hits.
    if (!m_index) {
        QList<Profile> offered = m_sync.profiles();
        offered.removeIf([this](const Profile &person) { return isKeptOff(person); });
        m_index.emplace(offered);
    }
    for (const SearchHit &hit : SearchEngine::rank(query, *m_index, neutral, pickerLimit)) {
        // A hit carries only an id. One whose profile is no longer loaded is skipped, so the list
        // can be shorter than the number of hits.
        if (std::optional<Profile> profile = m_sync.profile(hit.id)) {
            result.append(std::move(*profile));
        }
    }
    return result;
}

QString ProposalReviewViewModel::provenanceSymbol() const
{
    return m_proposal.leftDevice ? QStringLiteral("icloud.and.arrow.up") : QStringLiteral("desktopcomputer");
}

QString ProposalReviewViewModel::provenanceLine() const
{
    if (!m_proposal.leftDevice) {
        return tr("On this computer");
    }
    if (!m_proposal.providerName.isEmpty()) {
        return tr("Sent to %1").arg(m_proposal.providerName);
    }
    // Made without a provider's name: a local model's answer came from a server elsewhere, which
    // one is not known.
    const Interaction::Source &source = m_proposal.source;
    const QString localModel = m_settings.localChatModel();
    const QString &model = source.model();
    // Only an AI source can count as local. The isEmpty() check keeps an unset local model from
    // matching a source whose model name is empty too.
    const bool local = source.kind == Interaction::Source::Case::ai &&
                       (onDeviceModelIDs().contains(model) || (!localModel.isEmpty() && model == localModel));
    return tr("Sent to %1").arg(local ? LocalModelProvider::unknownServerName() : ClaudeProvider::name());
}

QString ProposalReviewViewModel::personName() const
{
    const std::optional<Profile> found = profile();
    return found ? found->displayName() : QString();
}

void ProposalReviewViewModel::setPersonQuery(const QString &query)
{
    if (query != m_personQuery) {
        m_personQuery = query;
        Q_EMIT personQueryChanged();
        Q_EMIT peopleChanged();
    }
}

QVariantList ProposalReviewViewModel::people() const
{
    QVariantList list;
    const QList<Profile> results = personResults();
    for (qsizetype i = 0; i < results.size(); ++i) {
        const Profile &p = results.at(i);
        // The highlight is shown here only without a person; afterwards the same index counts
        // proposal items and rows() shows it.
        list.append(QVariantMap{{QStringLiteral("id"), p.id()},
                                {QStringLiteral("name"), p.displayName()},
                                {QStringLiteral("subtitle"), p.subtitle().value_or(QString())},
                                {QStringLiteral("isSelected"), !m_personID && i == m_selectedIndex}});
    }
    return list;
}

QVariantList ProposalReviewViewModel::rows() const
{
    QVariantList list;
    for (qsizetype i = 0; i < m_proposal.items.size(); ++i) {
        const ProposalItem &item = m_proposal.items.at(i);
        const bool checked = m_proposal.selected.contains(item.id());
        QVariantMap row{{QStringLiteral("id"), item.id()},
                        {QStringLiteral("title"), item.title()},
                        {QStringLiteral("detail"), item.detail().value_or(QString())},
                        {QStringLiteral("isChecked"), checked},
                        {QStringLiteral("isSelected"), m_personID.has_value() && i == m_selectedIndex},
                        {QStringLiteral("accessibleValue"), checked ? tr("Included") : tr("Excluded")}};
        // Only a field change has an old and a new value to compare; other changes are described
        // by their title and detail. For a field labelled City, Rome replaced by Oslo is read out
        // as "City, Rome becomes Oslo". A missing old value shows as a dash but is read out as
        // "empty".
        if (const auto *set = std::get_if<ProposalItem::SetField>(&item.change)) {
            row.insert(QStringLiteral("isField"), true);
            // The old value is the record's, as an earlier version may have stored it.
            const std::optional<QString> old =
                set->old ? std::optional<QString>(Text::withoutHiddenControls(*set->old)) : std::nullopt;
            row.insert(QStringLiteral("hasOld"), old.has_value());
            row.insert(QStringLiteral("old"), old.value_or(QStringLiteral("—")));
            row.insert(QStringLiteral("new"), set->new_);
            row.insert(QStringLiteral("accessibleLabel"),
                       tr("%1, %2 becomes %3")
                           .arg(WritableFields::label(set->field), old.value_or(tr("empty")), set->new_));
        } else {
            row.insert(QStringLiteral("isField"), false);
            const std::optional<QString> detail = item.detail();
            row.insert(QStringLiteral("accessibleLabel"),
                       detail ? QStringLiteral("%1, %2").arg(item.title(), *detail) : item.title());
        }
        list.append(row);
    }
    return list;
}

QString ProposalReviewViewModel::changesCount() const
{
    return tr("%1 of %2").arg(m_proposal.selected.size()).arg(m_proposal.items.size());
}

// Takes the index without a range check; toggleSelected() and confirm() check it before they use
// it.
void ProposalReviewViewModel::setSelectedIndex(int index)
{
    if (index != m_selectedIndex) {
        m_selectedIndex = index;
        Q_EMIT selectedIndexChanged();
        rowsOrPeopleChanged();
    }
}

QVariantList ProposalReviewViewModel::footerHints() const
{
    using enum KeyAction;
    const KeyTable<KeyAction> &table = keys();
    // An empty proposal comes first: it has nothing to apply to anyone, so only closing is offered
    // even when no person is chosen.
    if (m_proposal.isEmpty()) {
        return {table.hint(tr("Close"), close)};
    }
    if (!m_personID) {
        return {table.hint(tr("Choose"), {up, down}), table.hint(tr("Pick"), confirm),
                table.hint(tr("Discard"), close)};
    }
    return {table.hint(tr("Move"), {up, down}), table.hint(tr("Include"), include), table.hint(tr("All"), all),
            table.hint(tr("Apply %1").arg(m_proposal.selected.size()), confirm), table.hint(tr("Discard"), close)};
}

void ProposalReviewViewModel::moveSelection(int delta)
{
    // The length is that of the list the index currently counts in. When movedSelection() gives no
    // value the highlight stays where it is.
    const qsizetype n = m_personID ? m_proposal.items.size() : personResults().size();
    if (const std::optional<qsizetype> moved = movedSelection(m_selectedIndex, delta, n)) {
        setSelectedIndex(int(*moved));
    }
}

void ProposalReviewViewModel::toggle(const ProposalItem &item)
{
    // The change is made on a copy because setProposal() compares it with m_proposal; editing the
    // member directly would make the two equal and no signal would go out.
    Proposal changed = m_proposal;
    // QSet::remove() tells whether the id was there, so one call both unticks a ticked item and
    // shows that another has to be ticked.
    if (!changed.selected.remove(item.id())) {
        changed.selected.insert(item.id());
    }
    setProposal(changed);
}

void ProposalReviewViewModel::toggleAll()
{
    Proposal changed = m_proposal;
    // Anything short of a full selection becomes full: with 2 of 5 ticked all 5 are ticked, with 5
    // of 5 none. For an empty proposal both sizes are 0, and nothing changes.
    if (changed.selected.size() != changed.items.size()) {
        changed.selected.clear();
        for (const ProposalItem &item : std::as_const(changed.items)) {
            changed.selected.insert(item.id());
        }
    } else {
        changed.selected.clear();
    }
    setProposal(changed);
}

void ProposalReviewViewModel::toggleSelected()
{
    // Without a person the index points into the search results, so it must not be used on the
    // items. The bounds also cover -1 and an empty proposal.
    if (m_personID && m_selectedIndex >= 0 && m_selectedIndex < m_proposal.items.size()) {
        toggle(m_proposal.items.at(m_selectedIndex));
    }
}

void ProposalReviewViewModel::toggleAt(int index)
{
    if (index < 0 || index >= m_proposal.items.size()) {
        return;
    }
    // The highlight moves to the toggled row first, so the arrow keys go on from there.
    setSelectedIndex(index);
    toggle(m_proposal.items.at(index));
}

// Makes the person the target of the proposal and moves from picking to reviewing. Someone kept
// off is refused here as well, since the id can come from outside the filtered results.
void ProposalReviewViewModel::choosePerson(const QString &contactID)
{
    if (isKeptOff(contactID)) {
        return;
    }
    if (m_personID != contactID) {
        // Set before the lookup below, because profile() reads m_personID.
        m_personID = contactID;
        // The rows were worked out against another record (the empty one for a capture for
        // nobody): compare them with this person's values now.
        if (const std::optional<Profile> chosen = profile(); chosen && m_proposal.personID != contactID) {
            setProposal(ProposalBuilder::rebuiltFor(m_proposal, *chosen));
        }
        Q_EMIT personChanged();
    }
    const bool moved = m_selectedIndex != 0;
    // The index counted people until now and starts over at the first item. It is set directly
    // because setSelectedIndex() does nothing when the index is already 0, while the lists have to
    // be refreshed in that case too.
    m_selectedIndex = 0;
    if (moved) {
        Q_EMIT selectedIndexChanged();
    }
    rowsOrPeopleChanged();
}

// Works in two steps: without a person it only picks the highlighted one and returns, so the rows
// can be seen against that person's values before a second confirmation applies them.
QCoro::Task<void> ProposalReviewViewModel::confirm()
{
    if (!m_personID) {
        // The results are worked out again, so an index left past the end by a changed query or
        // list picks nobody.
        const QList<Profile> results = personResults();
        if (m_selectedIndex >= 0 && m_selectedIndex < results.size()) {
            choosePerson(results.at(m_selectedIndex).id());
        }
        co_return;
    }
    co_await apply();
}

// Writes the ticked items to the person's record, adds the record's tags to the catalog and opens
// the profile. A second call while one runs returns at once.
QCoro::Task<void> ProposalReviewViewModel::apply()
{
    if (!m_personID || m_isApplying) {
        co_return;
    }
    // Asked again here because the person may have been opted out after being chosen. The
    // exception pointer only serves to get the message's wording; nothing is thrown.
    if (const std::optional<Profile> person = m_sync.profile(*m_personID); person && isKeptOff(*person)) {
        m_router.showBanner(BannerState::warning(
            AIService::errorMessage(std::make_exception_ptr(PalloError::aiOptedOut(person->displayName())))));
        co_return;
    }
    setApplying(true);
    // The model may be destroyed while the update runs. What is needed after the wait is therefore
    // copied into locals or held by guarded pointers before it, and the token remembers which
    // stack entry asked.
    const RouteToken asker(m_router, m_route);
    const Proposal proposal = m_proposal;
    const QString personID = *m_personID;
    // Counted on the copy, so the banner gives the number that was sent even if ticks change
    // during the update.
    const qsizetype count = proposal.selected.size();
    const QPointer<ProposalReviewViewModel> self(this);
    const QPointer<AppRouter> router(&m_router);
    const QPointer<ProfileSyncEngine> sync(&m_sync);
    const QPointer<TagCatalog> tags(&m_tags);
    // With nothing ticked the record is not written and no banner shows; the screen still goes on
    // to the profile.
    if (count > 0) {
        const bool applied = co_await reported(
            m_sync.updateRecord(personID,
                                      [proposal, now = m_now](PalloRecord &record) {
                                          // The function owns its copies of the proposal and the
                                          // clock and does not touch the model, so it can run
                                          // after the model is gone.
                                          record = ProposalApplier::apply(proposal, std::move(record), now());
                                      }),
            m_router);
        if (!applied) {
            if (self) {
                // The screen stays with its ticks, and clearing the flag lets the user confirm
                // again.
                self->setApplying(false);
            }
            co_return;
        }
        // The tags and the banner follow a written record even when the model is gone. The profile
        // is read again, so the catalog gets the tags the record holds after the update.
        if (sync && tags) {
            if (const std::optional<Profile> updated = sync->profile(personID)) {
                tags->ensureTags(QSet<QString>(updated->record->tags.cbegin(), updated->record->tags.cend()));
            }
        }
        if (router) {
            router->showBanner(BannerState::success(
                tr("Applied %n changes.", nullptr, int(count))));
        }
    }
    if (!self) {
        co_return;
    }
    // The user may have left meanwhile (a show of the panel resets the stack): then nothing here
    // is ours to pop.
    if (asker.isOnTop()) {
        router->pop();
        // When the review was opened above this person's profile, the pop already shows it, and a
        // push would put the same screen on the stack twice.
        if (router->current() != Route::profile(personID)) {
            router->push(Route::profile(personID));
        }
    }
    self->setApplying(false);
}

// Does nothing while changes are being written, and never pops a screen that covers this one.
void ProposalReviewViewModel::close()
{
    if (!m_isApplying && m_router.current() == m_route) {
        m_router.pop();
    }
}

const KeyTable<ProposalReviewViewModel::KeyAction> &ProposalReviewViewModel::keys()
{
    using enum KeyAction;
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Up, up},
        {Qt::Key_Down, down},
        {Qt::Key_Space, include},
        {Qt::CTRL | Qt::Key_A, all},
        {Qt::Key_Return, confirm},
        {Qt::Key_Escape, close},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult ProposalReviewViewModel::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        // Quit and Settings still reach the application; every other command is swallowed.
        return KeyChord::unboundKey(event);
    }
    switch (*action) {
    case KeyAction::all:
        // While a person is being picked, Ctrl+A and Space are passed on, which leaves them free
        // for typing the query.
        if (!m_personID) {
            return KeyResult::pass;
        }
        toggleAll();
        return KeyResult::handled;
    case KeyAction::close:
        close();
        return KeyResult::handled;
    case KeyAction::confirm:
        // The key counts as handled at once; the coroutine goes on by itself, and the guard in
        // apply() covers a repeated Enter.
        spawn(confirm(), this, m_router);
        return KeyResult::handled;
    case KeyAction::include:
        if (!m_personID) {
            return KeyResult::pass;
        }
        toggleSelected();
        return KeyResult::handled;
    case KeyAction::down:
        moveSelection(1);
        return KeyResult::handled;
    case KeyAction::up:
        moveSelection(-1);
        return KeyResult::handled;
    }
    return KeyResult::pass;
}

// The one place that replaces the proposal after construction. The rows are built from it and are
// signalled too; the chosen person is held apart in m_personID and stays as it is.
void ProposalReviewViewModel::setProposal(const Proposal &proposal)
{
    if (proposal == m_proposal) {
        return;
    }
    m_proposal = proposal;
    Q_EMIT proposalChanged();
    Q_EMIT rowsChanged();
}

void ProposalReviewViewModel::setApplying(bool applying)
{
    if (applying != m_isApplying) {
        m_isApplying = applying;
        Q_EMIT isApplyingChanged();
    }
}

// The highlight is part of the maps that rows() and people() build, so a moved index makes both
// out of date, whichever is on show.
void ProposalReviewViewModel::rowsOrPeopleChanged()
{
    Q_EMIT rowsChanged();
    Q_EMIT peopleChanged();
}
