// The search screen's keys and what they do.

#include "Pallo/Search/SearchViewModel.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Records/RecentsStore.h"

// Turns key presses on the search screen into actions. handleKey() looks a press up in the table
// from keys(), then changes the query, selection or focus here, or goes out through the router and
// other services. performOnSelection() and openFirstLink() serve the keys that need a selected
// person, and pass the key on when there is none. The same table supplies the badges on starred
// rows in the default list, so a changed binding shows up there as well.
const KeyTable<SearchViewModel::KeyAction> &SearchViewModel::keys()
{
    using enum KeyAction;
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Return, open},
        {Qt::Key_Right, open},
        {Qt::Key_Up, up},
        {Qt::Key_Down, down},
        {Qt::Key_Escape, leave},
        {Qt::CTRL | Qt::Key_Return, ask},
        {Qt::CTRL | Qt::Key_K, actions},
        {Qt::CTRL | Qt::Key_H, newContact},
        {Qt::CTRL | Qt::Key_N, capture},
        {Qt::CTRL | Qt::Key_Comma, settings},
        {Qt::CTRL | Qt::Key_M, message},
        {Qt::CTRL | Qt::Key_P, call},
        {Qt::CTRL | Qt::Key_E, mail},
        {Qt::CTRL | Qt::Key_G, gmail},
        {Qt::CTRL | Qt::Key_F, findMy},
        {Qt::CTRL | Qt::Key_J, logInteraction},
        {Qt::CTRL | Qt::Key_I, instagram},
        {Qt::CTRL | Qt::Key_L, linkedin},
        {Qt::CTRL | Qt::Key_1, starred1},
        {Qt::CTRL | Qt::Key_2, starred2},
        {Qt::CTRL | Qt::Key_3, starred3},
        {Qt::CTRL | Qt::Key_4, starred4},
        {Qt::CTRL | Qt::Key_5, starred5},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult SearchViewModel::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        // The key still passes after focus leaves the results, so the press that brings the user
        // back to the field is not swallowed. Keys bound in the table do not get this far: plain
        // Right opens the selection instead of moving the cursor.
        if (m_focusInResults && isFieldKey(event)) {
            setFocusInResults(false);
        }
        return KeyResult::pass;
    }
    AppRouter &router = m_services.router;
    switch (*action) {
    case KeyAction::open:
        openSelection();
        return KeyResult::handled;
    case KeyAction::down:
    case KeyAction::up:
        moveSelection(*action == KeyAction::down ? +1 : -1);
        // An empty list cannot take the focus, so there it stays out of the results.
        setFocusInResults(!m_flat.isEmpty());
        return KeyResult::handled;
    case KeyAction::leave:
        // Each press undoes one layer, in this order: overlay, ranked answer, query text. With an
        // overlay above a ranked answer, the first press closes only the overlay. When none of
        // them is left, the key passes.
        if (router.overlay()) {
            router.dismissOverlay();
        } else if (m_isShowingRanked) {
            setFocusInResults(false);
            spawn(exitRanked(), this, m_services.router);
        } else if (!m_query.isEmpty()) {
            setQuery(QString());
        } else {
            return KeyResult::pass;
        }
        return KeyResult::handled;
    case KeyAction::ask:
        // A second press during a run starts nothing, as ask() returns at once while m_isAsking is
        // set.
        spawn(ask(), this, m_services.router, BannerStyle::warning);
        return KeyResult::handled;
    case KeyAction::actions:
        if (router.overlay()) {
            return KeyResult::pass;
        }
        router.setOverlay(Overlay::actions(ActionContext::search(selectedProfileID())));
        return KeyResult::handled;
    case KeyAction::newContact:
        router.push(Route::contactForm(ContactFormMode::create()));
        return KeyResult::handled;
    case KeyAction::capture:
        m_services.startCapture();
        return KeyResult::handled;
    case KeyAction::settings:
        m_services.openSettings();
        return KeyResult::handled;
    case KeyAction::message:
        return performOnSelection(ProfileAction::message());
    case KeyAction::call:
        return performOnSelection(ProfileAction::call());
    case KeyAction::mail:
        return performOnSelection(ProfileAction::mail());
    case KeyAction::gmail:
        return performOnSelection(ProfileAction::gmail());
    case KeyAction::findMy:
        return performOnSelection(ProfileAction::findMy());
    case KeyAction::logInteraction:
        return performOnSelection(ProfileAction::logInteraction());
    case KeyAction::instagram:
        return openFirstLink(QuickLink::Kind::instagram);
    case KeyAction::linkedin:
        return openFirstLink(QuickLink::Kind::linkedin);
    case KeyAction::starred1:
    case KeyAction::starred2:
    case KeyAction::starred3:
    case KeyAction::starred4:
    case KeyAction::starred5: {
        // This needs starred1 to starred5 to stay consecutive in the enum: starred3 lies 2 after
        // starred1 and gives position 3. The key counts as handled even when nobody holds that
        // position.
        const int position = int(*action) - int(KeyAction::starred1) + 1;
        if (const std::optional<QString> id = starredProfileID(position)) {
            m_services.recents.record(*id);
            router.push(Route::profile(*id));
        }
        return KeyResult::handled;
    }
    }
    return KeyResult::pass;
}

bool SearchViewModel::isFieldKey(const KeyEvent &event)
{
    static constexpr Qt::KeyboardModifiers chordModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    switch (event.key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        break;
    }
    if (event.hasCommand()) {
        // Paste, select all and undo edit the query.
        return event.isCommand(Qt::Key_V) || event.isCommand(Qt::Key_A) || event.isCommand(Qt::Key_Z);
    }
    // Plain typing counts, with Shift too, but text that arrives with Ctrl, Alt or Meta held does
    // not.
    return !event.text.isEmpty() && !(event.modifiers & chordModifiers);
}

KeyResult SearchViewModel::performOnSelection(const ProfileAction &action)
{
    const std::optional<QString> id = selectedProfileID();
    if (!id) {
        return KeyResult::pass;
    }
    m_services.profileModel(*id).actions().run(action);
    return KeyResult::handled;
}

KeyResult SearchViewModel::openFirstLink(QuickLink::Kind kind)
{
    const std::optional<QString> id = selectedProfileID();
    if (!id) {
        return KeyResult::pass;
    }
    ProfileViewModel &person = m_services.profileModel(*id);
    // A person without a link of this kind passes the key on, just as an empty selection does.
    const std::optional<QuickLink> link = person.firstLink(kind);
    if (!link) {
        return KeyResult::pass;
    }
    person.actions().run(ProfileAction::link(link->id));
    return KeyResult::handled;
}

void SearchViewModel::openSelection()
{
    const std::optional<SearchTarget> selected = target();
    // With nothing selected this does nothing, yet handleKey() still reports the key as handled.
    if (!selected) {
        return;
    }
    switch (selected->kind) {
    case SearchTarget::Kind::profile:
        m_services.recents.record(selected->id);
        m_services.router.push(Route::profile(selected->id));
        break;
    case SearchTarget::Kind::tag: {
        // Hyphens hold a tag of several words together as one filter, and the trailing space makes
        // isTagQuery() false, so the list moves on from tag suggestions to a search. The id "close
        // friends" gives "#close-friends ", and resolvingTagFilters() later turns the hyphen back
        // into a space.
        QString id = selected->id;
        id.replace(QLatin1Char(' '), QLatin1Char('-'));
        setQuery(QStringLiteral("#") + id + QLatin1Char(' '));
        m_services.router.requestSearchFocus();
        break;
    }
    case SearchTarget::Kind::moment:
        // The target carries only an id, so the moment is looked up among the pending ones; if it
        // is no longer there, nothing opens.
        for (const MomentCandidate &candidate : m_services.moments.pending()) {
            if (candidate.id == selected->id) {
                m_services.router.push(Route::momentCapture(candidate));
                break;
            }
        }
        break;
    }
}
