/*
 * Builds the palette's rows once, in the constructor, and runs the chosen one. The context picks
 * one of two builders; each pairs a row's visible data with a closure that does the work. The
 * closures share the services struct, so a confirmation opened from a row can still act once this
 * model is gone. The rows QML draws are copied from the entries in the same order, so one selected
 * index serves both drawing and running. Keys, clicks and hover change that index through one
 * setter, and activation runs the entry, then closes the palette unless the entry asks a question
 * first.
 */
#include "Pallo/Panel/ActionPanelViewModel.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Profile/ProfileKeys.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/StoreMaintenance.h"
#include "Pallo/Theme/KeyGlyphs.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/StarredStore.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPointer>

#include <algorithm>

namespace {

using Services = std::shared_ptr<const ActionPanelServices>;

// Leaves subtitle, destructive and opensConfirm at their defaults; a caller that needs them sets
// them on the returned entry before appending it, because the list keeps a copy.
ActionPanelViewModel::Entry entry(QString id, QString title, QString symbol, std::optional<QString> shortcut,
                                  std::function<void()> perform)
{
    ActionPanelViewModel::Entry made;
    made.item.id = std::move(id);
    made.item.title = std::move(title);
    made.item.systemImage = std::move(symbol);
    made.item.shortcut = std::move(shortcut);
    made.perform = std::move(perform);
    return made;
}

// A row of the person page's own vocabulary: its id, title, symbol and key.
ActionPanelViewModel::Entry pageEntry(ProfileViewModel &page, const ProfileAction &action, QString title)
{
    // The closure doesn't own the page model. The guarded pointer turns null when the model is
    // destroyed, and the command then does nothing instead of calling into a dead object.
    QPointer<ProfileViewModel> model(&page);
    return entry(action.id(), std::move(title), page.systemImage(action), page.shortcut(action), [model, action] {
        if (model) {
            model->actions().run(action);
        }
    });
}

// Asks `request` on the confirmation card in place of the palette.
void confirm(AppRouter &router, ConfirmRequest request) { router.setOverlay(Overlay::confirm(request)); }

// Runs the search on screen again (the lists it shows changed).
void rerunSearch(const ActionPanelServices &services)
{
    // The query is handed back unchanged and with no delay: the text is the same, only the data
    // behind the results is different.
    SearchViewModel &search = services.search();
    search.schedule(search.query(), std::chrono::milliseconds(0));
}

// Takes its arguments by value so that they live in the coroutine's frame: the closure that
// started it may be gone before the deletion finishes. The order matters: the contact is deleted
// first, and the local stores and the open screens are touched only if that succeeded.
QCoro::Task<void> deleteContact(Services services, QString id, QString name)
{
    // The router goes with the environment: while it lives, so does every service.
    const QPointer<AppRouter> alive(&services->router);
    // The exception is kept rather than handled in the catch block, so that success and failure
    // both pass the check on the router before anything else is used.
    std::exception_ptr failure;
    try {
        co_await services->sync.deleteContact(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The shared struct survives the wait, but it holds only references. Once the router is gone
    // they dangle, so the coroutine ends without even a banner.
    if (!alive) {
        co_return;
    }
    if (failure) {
        // After a failure nothing is pruned and the person's screens stay open. The name is the
        // one read when the palette was built.
        services->router.showBanner(BannerState::warning(ActionPanelViewModel::deleteFailedText(name)));
        co_return;
    }
    StoreMaintenance::prune({services->sync, services->starred, services->recents, services->tags});
    // Only this person's screens go: whatever the user opened meanwhile stays, with its text.
    services->router.removeRoutes(id);
}

} // namespace

// The services move into a shared, immutable struct before any entry is built, since the closures
// copy that pointer instead of capturing this model.
ActionPanelViewModel::ActionPanelViewModel(ActionPanelServices services, const ActionContext &context,
                                           QObject *parent)
    : ActionPanelModel(parent), m_services(std::make_shared<const ActionPanelServices>(std::move(services)))
{
    // A context that isn't a search is taken to be a profile. std::get throws for any other
    // alternative, so a new kind of context needs its own branch here.
    if (const auto *search = std::get_if<ActionContext::Search>(&context.value)) {
        m_entries = searchEntries(m_services, search->selectedProfileID);
    } else {
        m_entries = profileEntries(m_services, std::get<ActionContext::Profile>(context.value).id);
    }
    // Keeps both lists in step: the item at index i belongs to the entry at index i, which
    // activation relies on. std::as_const keeps the loop from detaching the list.
    for (const Entry &made : std::as_const(m_entries)) {
        m_items.append(made.item);
    }
}

// With a share of 0.6, an overlay 500 high caps the palette at 300: an estimate of 280 stays 280,
// one of 340 becomes 300. With an overlay height of 0 the estimate is returned uncapped, since the
// cap would otherwise shrink the palette to nothing.
qreal ActionPanelViewModel::paletteHeight(int count, qreal overlayHeight)
{
    const qreal estimate = count * rowHeight + headerHeight + bottomPadding;
    return overlayHeight > 0 ? std::min(estimate, heightShare * overlayHeight) : estimate;
}

bool ActionPanelViewModel::pointerMoved(const std::optional<QPointF> &last, QPointF point)
{
    // With no earlier place, any point counts as moved. The axes are judged apart and the limit is
    // strict: from (100, 100), a move to (100.5, 100) or (100.4, 100.4) doesn't count, one to
    // (100.6, 100) does.
    return !last || std::abs(point.x() - last->x()) > 0.5 || std::abs(point.y() - last->y()) > 0.5;
}

QString ActionPanelViewModel::starLimitText(int max)
{
    return PalloError::starredLimitReached(max).message();
}

QString ActionPanelViewModel::deleteFailedText(const QString &name) { return tr("%1 could not be deleted.").arg(name); }

// The order of the appends is the order of the rows. Conditions are read here, once, while the
// closures read the services again when they run.
QList<ActionPanelViewModel::Entry> ActionPanelViewModel::searchEntries(const Services &services,
                                                                       const std::optional<QString> &selectedProfileID)
{
    // The keys of the same commands on the search screen.
    const auto key = [](SearchViewModel::KeyAction action) { return SearchViewModel::keys().symbols(action); };
    QList<Entry> entries;
    entries.append(entry(QStringLiteral("create-contact"), tr("Create contact"), QStringLiteral("person.badge.plus"),
                         key(SearchViewModel::KeyAction::newContact),
                         [services] { services->router.push(Route::contactForm(ContactFormMode::create())); }));

    std::optional<Profile> person;
    // An id the sync engine doesn't know leaves `person` empty, and the rows about a person are
    // left out just as when nothing is selected.
    if (selectedProfileID) {
        person = services->sync.profile(*selectedProfileID);
    }
    if (person) {
        const QString id = person->person->id;
        const QString name = person->person->displayName();
        ProfileViewModel &page = services->profileModel(*selectedProfileID);
        // These three are offered as a fixed set, where the person context asks the page for its
        // list. The name is added to each title because the search screen beneath isn't about one
        // person.
        for (const ProfileAction &action : {ProfileAction::message(), ProfileAction::call(), ProfileAction::mail()}) {
            entries.append(pageEntry(page, action, page.title(action) + QLatin1Char(' ') + name));
        }
        // Fixes only the row's title and symbol. The command itself toggles whatever state it
        // finds when it runs.
        const bool starred = services->starred.contains(id);
        QPointer<ProfileViewModel> model(&page);
        entries.append(entry(QStringLiteral("star"), (starred ? tr("Unstar %1") : tr("Star %1")).arg(name),
                             starred ? QStringLiteral("star.slash") : QStringLiteral("star"), std::nullopt,
                             [services, model, id] {
                                 if (model) {
                                     model->actions().toggleStar(); // a refused star shows its banner
                                 }
                                 // Starring can change the lists on screen, so the search runs
                                 // again, after the person's id has been passed to reveal. Both
                                 // happen even if the page model is gone and no star was toggled.
                                 services->search().reveal(id);
                                 rerunSearch(*services);
                             }));
        entries.append(entry(QStringLiteral("log-interaction"), tr("Log interaction with %1").arg(name),
                             QStringLiteral("text.badge.plus"), key(SearchViewModel::KeyAction::logInteraction),
                             [services, id] { services->router.push(Route::logInteraction(id)); }));
    }
    // The capture receives the selected id as it was given, even if no profile was found for it
    // above.
    if (services->ai.isEnabled()) {
        entries.append(entry(QStringLiteral("quick-capture"), tr("Quick capture"), QStringLiteral("square.and.pencil"),
                             key(SearchViewModel::KeyAction::capture),
                             [services, selectedProfileID] { services->startCapture(selectedProfileID); }));
    }
    entries.append(entry(QStringLiteral("manage-tags"), tr("Manage circles"), QStringLiteral("person.2"), std::nullopt,
                         [services] { services->router.push(Route::manageTags()); }));
    entries.append(entry(QStringLiteral("settings"), tr("Settings"), QStringLiteral("gearshape"),
                         key(SearchViewModel::KeyAction::settings), [services] { services->openSettings(); }));
    if (!services->isPracticeDemo) {
        entries.append(entry(QStringLiteral("diagnostics"), tr("Diagnostics"), QStringLiteral("stethoscope"),
                             std::nullopt, [services] { services->router.push(Route::diagnostics()); }));
    }
    // No row when there is nothing to clear at the moment the palette appears.
    if (!services->recents.ids().isEmpty()) {
        // Running this row only asks the question; the clearing waits in onConfirm. That closure
        // holds its own copy of the services pointer, since the card takes the palette's place and
        // this model may be gone by the time the user answers.
        Entry clear = entry(QStringLiteral("clear-recents"), tr("Clear recently searched"),
                            QStringLiteral("clock.arrow.circlepath"), std::nullopt, [services] {
                                ConfirmRequest request;
                                request.title = tr("Clear recently searched?");
                                request.message =
                                    tr("This removes the list of people you opened recently. Starred contacts stay.");
                                request.confirmTitle = tr("Clear");
                                request.destructive = true;
                                request.onConfirm = [services] {
                                    services->recents.clear();
                                    rerunSearch(*services);
                                };
                                confirm(services->router, request);
                            });
        clear.item.destructive = true;
        // Tells activateSelected() not to dismiss the overlay afterwards. By then the overlay is
        // the confirmation card, and without this flag the question would close as soon as it
        // opened.
        clear.opensConfirm = true;
        entries.append(clear);
    }
    // An empty std::function tests false, so the row exists only when the environment supplied the
    // action.
    if (services->startAfresh) {
        Entry afresh = entry(QStringLiteral("start-afresh"), tr("Start afresh there"),
                             QStringLiteral("clock.arrow.circlepath"), std::nullopt, [services] {
                                 ConfirmRequest request;
                                 request.title = tr("Start afresh there?");
                                 request.message = tr("The file Pallo can't read is kept beside it as a copy, and "
                                                      "Pallo saves to a new file in its place.");
                                 request.confirmTitle = tr("Start Afresh");
                                 // The environment's function becomes the card's action directly,
                                 // with no search rerun after it. Neither the card nor the row is
                                 // marked destructive, in line with the message that the old file
                                 // is kept.
                                 request.onConfirm = services->startAfresh;
                                 confirm(services->router, request);
                             });
        afresh.opensConfirm = true;
        entries.append(afresh);
    }
    if (!services->isPracticeDemo && services->opensWindows) {
        entries.append(entry(QStringLiteral("setup-guide"), tr("Replay practice"), QStringLiteral("sparkles"),
                             std::nullopt, [services] { services->openOnboarding(); }));
    }
    // Without a tray the palette is where the tray menu's remaining entries live.
    if (!services->trayShown) {
        // The two flags are independent: with opensWindows true and quits false, About is listed
        // and Quit isn't.
        if (services->opensWindows) {
            entries.append(entry(QStringLiteral("about"), tr("About Pallo"), QStringLiteral("info.circle"), std::nullopt,
                                 [services] { services->openAbout(); }));
        }
        if (services->quits) {
            entries.append(entry(QStringLiteral("quit"), tr("Quit Pallo"), QStringLiteral("power"),
                                 PanelController::keys().symbols(PanelController::KeyAction::quit),
                                 [services] { services->quit(); }));
        }
    }
    return entries;
}

QList<ActionPanelViewModel::Entry> ActionPanelViewModel::profileEntries(const Services &services,
                                                                        const QString &profileID)
{
    const std::optional<Profile> profile = services->sync.profile(profileID);
    // An unknown person gives an empty palette. The count is then 0, and moving to an end or
    // activating does nothing.
    if (!profile) {
        return {};
    }
    const QString id = profileID;
    const QString name = profile->person->displayName();
    ProfileViewModel &page = services->profileModel(profileID);
    QPointer<ProfileViewModel> model(&page);
    const bool ai = services->ai.isEnabled();

    QList<Entry> entries;
    // The page decides which contact actions appear and in what order. Only the draft action gets
    // another title, which sets it apart from "Draft email" below.
    for (const ProfileAction &action : page.contactActions()) {
        entries.append(pageEntry(page, action,
                                 action.kind() == ProfileAction::Kind::draft ? tr("Draft message") : page.title(action)));
    }
    if (ai) {
        entries.append(entry(QStringLiteral("draft-email"), tr("Draft email"), QStringLiteral("envelope"), std::nullopt,
                             [model] {
                                 if (model) {
                                     model->briefing().startDraftEmail();
                                 }
                             }));
        entries.append(entry(QStringLiteral("enrich"), tr("Enrich from text…"), QStringLiteral("sparkles"),
                             std::nullopt, [services, id] { services->router.push(Route::enrich(id)); }));
    }
    entries.append(entry(QStringLiteral("log-interaction"), tr("Log interaction"),
                         QStringLiteral("text.badge.plus"),
                         ProfileKeys::table().symbols(ProfileKeys::Action::logInteraction),
                         [services, id] { services->router.push(Route::logInteraction(id)); }));
    entries.append(entry(QStringLiteral("add-link"), tr("Add link"), QStringLiteral("link.badge.plus"),
                         ProfileKeys::table().symbols(ProfileKeys::Action::addLink),
                         [services, id] { services->router.push(Route::quickLinkForm(id, std::nullopt)); }));
    entries.append(entry(QStringLiteral("edit-details"), tr("Edit details"), QStringLiteral("pencil"),
                         ProfileKeys::table().symbols(ProfileKeys::Action::editDetails), [services, id] {
                             services->router.push(Route::contactForm(ContactFormMode::edit(id)));
                         }));
    entries.append(pageEntry(page, ProfileAction::addTag(), page.title(ProfileAction::addTag())));
    // As in the search context, this fixes the title and symbol only. Here no search is run again
    // after the toggle.
    const bool starred = services->starred.contains(id);
    entries.append(entry(QStringLiteral("star"), starred ? tr("Unstar") : tr("Star"),
                         starred ? QStringLiteral("star.slash") : QStringLiteral("star"), std::nullopt, [model] {
                             if (model) {
                                 model->actions().toggleStar();
                             }
                         }));
    entries.append(entry(QStringLiteral("change-photo"), tr("Change photo…"), QStringLiteral("photo"), std::nullopt, [model] {
        // Leaves a picker that is already up alone.
        if (model && !model->photos().isPhotoPickerPresented()) {
            model->photos().setPhotoPickerPresented(true);
        }
    }));
    // At most one of these two rows appears: a photo set as data can be removed, a removed one can
    // go back to the address book's. Any other kind of override gets neither.
    if (page.photos().photoOverride().kind == PhotoOverride::Kind::data) {
        entries.append(entry(QStringLiteral("remove-photo"), tr("Remove photo"), QStringLiteral("minus.circle"),
                             std::nullopt, [model] {
                                 if (model) {
                                     model->photos().startRemovePhoto();
                                 }
                             }));
    } else if (page.photos().photoOverride().kind == PhotoOverride::Kind::removed) {
        entries.append(entry(QStringLiteral("use-contacts-photo"), tr("Use address book photo"),
                             QStringLiteral("arrow.uturn.backward"), std::nullopt, [model] {
                                 if (model) {
                                     model->photos().startUseContactsPhoto();
                                 }
                             }));
    }
    // The value the title offers, taken now: a second activation before the first write lands
    // asks for the same value again instead of flipping it back.
    const bool optOut = !profile->record->aiCloudOptOut;
    // For a record whose flag is false, optOut is true: the row reads "Keep off cloud AI" and each
    // run writes true, however often it is activated.
    entries.append(entry(QStringLiteral("cloud-ai"), optOut ? tr("Keep off cloud AI") : tr("Allow cloud AI"),
                         optOut ? QStringLiteral("cloud.slash") : QStringLiteral("cloud"), std::nullopt,
                         [services, id, optOut] {
                             // The task is tied to the router, not to this model, because the
                             // palette closes right after the command and the write may still be
                             // under way.
                             spawn(services->sync.updateRecord(
                                       id, [optOut](PalloRecord &record) { record.aiCloudOptOut = optOut; }),
                                   &services->router, services->router);
                         }));

    Entry remove = entry(QStringLiteral("remove-pallo-data"), tr("Remove Pallo data"),
                         QStringLiteral("eraser"), std::nullopt, [services, id, name] {
                             ConfirmRequest request;
                             request.title = tr("Remove Pallo data for %1?").arg(name);
                             request.message = tr("Circles, links, notes, and the timeline are deleted. The contact "
                                                  "stays in your address book.");
                             request.confirmTitle = tr("Remove");
                             request.destructive = true;
                             // Removes only the record through the sync engine. Unlike deleting
                             // the contact below, it starts no pruning and takes no routes away
                             // here.
                             request.onConfirm = [services, id] {
                                 spawn(services->sync.removeRecord(id), &services->router, services->router);
                             };
                             confirm(services->router, request);
                         });
    // Both flags must be set before the append, which copies the entry.
    remove.item.destructive = true;
    remove.opensConfirm = true;
    entries.append(remove);

    Entry destroy = entry(QStringLiteral("delete-contact"), tr("Delete contact"), QStringLiteral("trash"),
                          std::nullopt, [services, id, name] {
                              ConfirmRequest request;
                              request.title = tr("Delete %1 from your address book?").arg(name);
                              request.message = tr("This deletes the contact from your address book and removes "
                                                   "everything Pallo knows about them.");
                              request.confirmTitle = tr("Delete");
                              request.destructive = true;
                              // Carries the name as well as the id, for the banner shown if the
                              // deletion fails.
                              request.onConfirm = [services, id, name] {
                                  spawn(deleteContact(services, id, name), &services->router,
                                        services->router);
                              };
                              confirm(services->router, request);
                          });
    destroy.item.destructive = true;
    destroy.opensConfirm = true;
    entries.append(destroy);
    return entries;
}

// Takes the index as given; range checks are left to the callers, and activateSelected() ignores
// an index outside the list. The signal is sent only on a real change, so a binding that writes
// the same value back doesn't loop.
void ActionPanelViewModel::setSelectedIndex(int index)
{
    if (index != m_selectedIndex) {
        m_selectedIndex = index;
        Q_EMIT selectedIndexChanged();
    }
}

void ActionPanelViewModel::moveSelection(int delta)
{
    // An empty result means there is nowhere to move, and the selection stays as it is.
    if (const std::optional<qsizetype> moved = movedSelection(m_selectedIndex, delta, m_items.size())) {
        setSelectedIndex(int(*moved));
    }
}

void ActionPanelViewModel::moveSelectionToEnd(int direction)
{
    // With five entries, -1 selects index 0 and 1 selects index 4; a direction of 0 also counts as
    // the last. Without the check, an empty list would give index -1.
    if (!m_items.isEmpty()) {
        setSelectedIndex(direction < 0 ? 0 : int(m_items.size()) - 1);
    }
}

void ActionPanelViewModel::activateSelected()
{
    // Also covers the empty palette, where the selected index is still 0 but there is no entry to
    // run.
    if (m_selectedIndex < 0 || m_selectedIndex >= m_entries.size()) {
        return;
    }
    // A copy: the command may close the palette, and with it this model.
    const Entry chosen = m_entries.at(m_selectedIndex);
    // Taken before the command runs, because m_services can't be read once this model is
    // destroyed. From perform() on, the method uses only locals; the router belongs to the
    // environment, which outlives the palette.
    AppRouter &router = m_services->router;
    chosen.perform();
    if (!chosen.opensConfirm) {
        router.dismissOverlay();
        // Asked after the command, so it sees where the command led: one that pushed a form leaves
        // the focus to that screen, one that stayed on the search gives the typing focus back to
        // it.
        if (router.current() == Route::search()) {
            router.requestSearchFocus();
        }
    }
}

void ActionPanelViewModel::activate(int index)
{
    // Checked before selecting, so a bad index neither moves the selection nor runs the entry that
    // was selected before.
    if (index < 0 || index >= m_entries.size()) {
        return;
    }
    setSelectedIndex(index);
    activateSelected();
}

// QCursor::pos() is in screen coordinates, so hoverRow() must be given the same. Points local to a
// row would look like movement and let a resting pointer take the selection.
void ActionPanelViewModel::appeared() { seedPointer(QCursor::pos()); }

void ActionPanelViewModel::hoverRow(int index, QPointF point)
{
    if (index < 0 || index >= m_items.size() || !pointerMoved(m_lastPointer, point)) {
        return;
    }
    // Only an accepted hover updates the place, so slow movement adds up: from x = 100, a hover at
    // 100.3 is ignored, and the next at 100.6 is still measured from 100 and selects its row.
    m_lastPointer = point;
    setSelectedIndex(index);
}

// Turns the rows into plain maps for QML, built anew on each read. A missing subtitle or shortcut
// becomes an empty string, so every row has all six keys. QML finds these by name, so renaming one
// must be matched there; the compiler won't notice.
QVariantList ActionPanelViewModel::itemsValue() const
{
    QVariantList items;
    for (const ActionItem &item : m_items) {
        items.append(QVariantMap{{QStringLiteral("id"), item.id},
                                 {QStringLiteral("title"), item.title},
                                 {QStringLiteral("subtitle"), item.subtitle.value_or(QString())},
                                 {QStringLiteral("systemImage"), item.systemImage},
                                 {QStringLiteral("shortcut"), item.shortcut ? KeyGlyphs::keyLabel(*item.shortcut) : QString()},
                                 {QStringLiteral("destructive"), item.destructive}});
    }
    return items;
}
