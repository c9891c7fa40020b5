/*
 * Manages the list of circles: creating, selecting, renaming, recolouring and deleting them, by
 * key or by call. The rows are computed on demand from the tag catalog and the profiles, so
 * nothing is cached and rowsChanged tells observers to read them again. Renames that change the id
 * and deletions touch two stores, first the people's records and then the catalog, and m_isSaving
 * keeps two such operations from overlapping. Because these wait in coroutines, they hold guarded
 * pointers and check them before using the screen again.
 */
#include "Pallo/Forms/ManageTagsViewModel.h"

#include "Pallo/Forms/FormViewModel.h"
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerReport.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QPointer>
#include <QVariantMap>

ManageTagsViewModel::ManageTagsViewModel(ProfileSyncEngine &sync, TagCatalog &tags, AppRouter &router, QObject *parent)
    : QObject(parent), m_sync(sync), m_tags(tags), m_router(router)
{
    // Either source can alter a row: the catalog its name or colour, the profiles its usage count.
    connect(&tags, &TagCatalog::tagsChanged, this, &ManageTagsViewModel::rowsChanged);
    connect(&sync, &ProfileSyncEngine::profilesChanged, this, &ManageTagsViewModel::rowsChanged);
}

void ManageTagsViewModel::setNewTagName(const QString &name)
{
    if (name != m_newTagName) {
        m_newTagName = name;
        Q_EMIT newTagNameChanged();
    }
}

// An empty id stands for no selection, which is stored as nullopt and never as an empty string.
void ManageTagsViewModel::select(const QString &id) { setSelectedID(id.isEmpty() ? std::nullopt : std::optional(id)); }

void ManageTagsViewModel::setSelectedID(const std::optional<QString> &id)
{
    if (id != m_selectedID) {
        m_selectedID = id;
        Q_EMIT selectedIDChanged();
        // rowItems() carries an isSelected flag, so a new selection changes the rows as well.
        Q_EMIT rowsChanged();
    }
}

void ManageTagsViewModel::setEditingName(const QString &name)
{
    if (name != m_editingName) {
        m_editingName = name;
        Q_EMIT editingChanged();
    }
}

void ManageTagsViewModel::setEditing(const std::optional<QString> &id, const QString &name)
{
    if (id != m_editingID || name != m_editingName) {
        // Compared before m_editingID is overwritten. A change of the name alone leaves the rows
        // as they are and needs no rowsChanged.
        const bool rowChanged = id != m_editingID;
        m_editingID = id;
        m_editingName = name;
        Q_EMIT editingChanged();
        if (rowChanged) {
            Q_EMIT rowsChanged();
        }
    }
}

void ManageTagsViewModel::setSaving(bool saving)
{
    if (saving != m_isSaving) {
        m_isSaving = saving;
        Q_EMIT isSavingChanged();
    }
}

QHash<QString, int> ManageTagsViewModel::usageByTagID() const
{
    QHash<QString, int> usage;
    const QList<Profile> profiles = m_sync.profiles(); // const: iterating it copies nothing
    for (const Profile &profile : profiles) {
        for (const QString &id : profile.record->tags) {
            // A tag not seen before starts at 0, so two people with the same tag bring its count
            // to 2.
            ++usage[id];
        }
    }
    return usage;
}

QList<ManageTagsViewModel::TagRow> ManageTagsViewModel::rows() const
{
    const QHash<QString, int> usage = usageByTagID();
    QList<TagRow> result;
    for (const Tag &tag : m_tags.tags()) {
        // A tag that no one has is missing from the hash, and value() then gives 0. The rows keep
        // the catalog's order.
        result.append({tag, usage.value(tag.id)});
    }
    return result;
}

std::optional<ManageTagsViewModel::TagRow> ManageTagsViewModel::row(const QString &id) const
{
    // Builds all rows with their usage counts to find one, so a call costs a pass over every
    // profile.
    for (const TagRow &each : rows()) {
        if (each.tag.id == id) {
            return each;
        }
    }
    return std::nullopt;
}

QStringList ManageTagsViewModel::contactIDs(const QString &tagID) const
{
    QStringList ids;
    const QList<Profile> profiles = m_sync.profiles(); // const: iterating it copies nothing
    for (const Profile &profile : profiles) {
        if (profile.record->tags.contains(tagID)) {
            ids.append(profile.id());
        }
    }
    return ids;
}

QString ManageTagsViewModel::usageText(int usage)
{
    // Zero has its own wording; for other counts tr() puts the number in place of %n and lets a
    // translation choose the plural form.
    if (usage == 0) {
        return tr("Not used yet");
    }
    return tr("%n people", nullptr, usage);
}

QVariantList ManageTagsViewModel::rowItems() const
{
    QVariantList items;
    for (const TagRow &each : rows()) {
        items.append(QVariantMap{{QStringLiteral("id"), each.tag.id},
                                 {QStringLiteral("name"), each.tag.name},
                                 {QStringLiteral("colorIndex"), each.tag.colorIndex},
                                 {QStringLiteral("usage"), each.usage},
                                 {QStringLiteral("subtitle"), usageText(each.usage)},
                                 {QStringLiteral("isSelected"), m_selectedID == each.tag.id},
                                 {QStringLiteral("isEditing"), m_editingID == each.tag.id}});
    }
    return items;
}

bool ManageTagsViewModel::canRewriteRecords()
{
    const ProfileSyncEngine &sync = m_sync;
    // Both conditions are needed: once loaded, the engine still refuses a rewrite here while its
    // state is anything but idle.
    if (sync.hasLoaded() && sync.state().kind == SyncState::Kind::idle) {
        return true;
    }
    m_router.showBanner(
        BannerState::warning(tr("Circles can't be renamed or deleted until your people have loaded.")));
    return false;
}

// Shared by createTag() and commitRename(); a refusal shows its own banner, so callers simply
// stop.
bool ManageTagsViewModel::acceptsName(const QString &name)
{
    if (!name.contains(u',')) {
        return true;
    }
    m_router.showBanner(BannerState::warning(tr("A circle's name can't contain a comma.")));
    return false;
}

void ManageTagsViewModel::createTag()
{
    const QString name = Text::trimmed(m_newTagName);
    if (name.isEmpty() || !acceptsName(name)) {
        return;
    }
    const Tag tag = m_tags.ensureTag(name);
    // Emptying the field also lets the delete keys act on the new selection, since handleKey()
    // requires an empty name field for that.
    setNewTagName(QString());
    setSelectedID(tag.id);
}

void ManageTagsViewModel::moveSelection(int delta)
{
    const QList<TagRow> all = rows();
    // Stays empty when nothing is selected or the selected tag is no longer listed;
    // movedSelection() then decides where to go.
    std::optional<qsizetype> index;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (m_selectedID && all[i].tag.id == *m_selectedID) {
            index = i;
            break;
        }
    }
    if (const std::optional<qsizetype> moved = movedSelection(index, delta, all.size())) {
        setSelectedID(all[*moved].tag.id);
    }
}

void ManageTagsViewModel::beginRename()
{
    if (!m_selectedID) {
        return;
    }
    // The selected tag may have left the catalog meanwhile; then no rename begins.
    if (const std::optional<TagRow> selected = row(*m_selectedID)) {
        setEditing(selected->tag.id, selected->tag.name);
    }
}

void ManageTagsViewModel::startCommitRename() { spawn(commitRename(), this, m_router); }

QCoro::Task<void> ManageTagsViewModel::commitRename()
{
    if (!m_editingID || m_isSaving) {
        co_return;
    }
    // Id and name are copied now, because the user can change the members while the coroutine
    // waits.
    const QString oldID = *m_editingID;
    const QString name = Text::trimmed(m_editingName);
    // Committing an empty name ends the rename and leaves the tag as it was.
    if (name.isEmpty()) {
        setEditing(std::nullopt, QString());
        co_return;
    }
    // A refusal here leaves the rename field open with the typed name.
    if (!acceptsName(name) || !canRewriteRecords()) {
        co_return;
    }
    const QString newID = Tag::normalizedNameKey(name);
    const std::optional<Tag> holder = m_tags.tag(newID);
    // A holder with the old id is the tag being renamed, so a new name with the same key passes
    // and only another tag blocks it.
    if (holder && holder->id != oldID) {
        m_router.showBanner(BannerState::warning(tr("A circle named “%1” already exists.").arg(name)));
        co_return;
    }
    setSaving(true);
    // The two steps belong to the environment, not to this screen: once begun they finish even
    // when the screen closes meanwhile (records naming an id the catalog lacks would get an
    // invented circle later). Only the environment's end stops them.
    QPointer<ManageTagsViewModel> self(this);
    ProfileSyncEngine &sync = m_sync;
    // The catalog and the router get their own guarded pointers, because m_tags and m_router can't
    // be reached once this screen is gone.
    const QPointer<TagCatalog> tags(&m_tags);
    const QPointer<AppRouter> router(&m_router);
    QString renamed;
    std::optional<BannerState> failure;
    try {
        // When the key stays the same, the records already name the right id and only the
        // catalog's name needs changing.
        if (newID != oldID) {
            // The records first: a catalog that changed alone would leave them naming no circle.
            co_await sync.replaceTagInRecords(oldID, newID);
        }
        if (!tags) {
            co_return;
        }
        renamed = tags->rename(oldID, name);
    } catch (const PalloError &error) {
        // A duplicate can still turn up after the earlier check, since another tag may take the
        // name during the wait.
        failure = error.kind() == PalloError::Case::duplicateTag
                      ? BannerState::warning(tr("A circle named “%1” already exists.").arg(name))
                      : BannerState::error(error.message());
    } catch (...) {
        failure = BannerState::error(currentExceptionMessage());
    }
    if (failure) {
        // Reported through the router even when the screen has closed, so the failure doesn't go
        // unseen.
        if (router) {
            router->showBanner(*failure);
        }
        if (self) {
            setSaving(false);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Selects the id that rename() returned, because the old one may no longer exist.
    setSelectedID(renamed);
    setEditing(std::nullopt, QString());
    setSaving(false);
}

void ManageTagsViewModel::requestDelete()
{
    if (!m_selectedID) {
        return;
    }
    const std::optional<TagRow> selected = row(*m_selectedID);
    if (!selected) {
        return;
    }
    ConfirmRequest request;
    request.title = tr("Delete circle “%1”?").arg(selected->tag.name);
    request.message = selected->usage == 0 ? tr("No one uses it yet.")
                                           : tr("It's removed from %n people.", nullptr, selected->usage);
    request.confirmTitle = tr("Delete");
    request.destructive = true;
    // Captures the id that the question names, so a selection that moves while the card is open
    // doesn't change what is deleted.
    request.onConfirm = [self = QPointer<ManageTagsViewModel>(this), id = selected->tag.id] {
        if (self) {
            spawn(self->deleteTag(id), self, self->m_router);
        }
    };
    m_router.setOverlay(Overlay::confirm(std::move(request)));
}

// The id is taken by value: a reference could dangle once the coroutine suspends and its caller
// returns.
QCoro::Task<void> ManageTagsViewModel::deleteTag(QString id)
{
    // Checked only now, after the confirmation, because the engine's state can change while the
    // card is open.
    if (m_isSaving || !canRewriteRecords()) {
        co_return;
    }
    setSaving(true);
    // As with a rename: both steps finish whatever becomes of this screen.
    QPointer<ManageTagsViewModel> self(this);
    ProfileSyncEngine &sync = m_sync;
    const QPointer<TagCatalog> tags(&m_tags);
    // Passing nullopt gives the records no replacement id. If this step fails, the tag stays in
    // the catalog, so records that still name it keep their circle.
    if (!co_await reported(sync.replaceTagInRecords(id, std::nullopt), m_router)) {
        if (self) {
            setSaving(false);
        }
        co_return;
    }
    if (!tags) {
        co_return;
    }
    tags->remove(id);
    if (!self) {
        co_return;
    }
    // The user may have selected another tag during the wait; that selection is kept.
    if (m_selectedID == id) {
        setSelectedID(std::nullopt);
    }
    if (m_editingID == id) {
        setEditing(std::nullopt, QString());
    }
    setSaving(false);
}

void ManageTagsViewModel::cycleColor(const QString &id)
{
    if (const std::optional<Tag> tag = m_tags.tag(id)) {
        // The remainder wraps round: from the last index, colorCount - 1, the next colour is 0.
        m_tags.setColor(id, (tag->colorIndex + 1) % TagCatalog::colorCount);
    }
}

const KeyTable<ManageTagsViewModel::KeyAction> &ManageTagsViewModel::keys()
{
    using enum KeyAction;
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::CTRL | Qt::Key_R, rename},
        {Qt::Key_Backspace, remove},
        {Qt::Key_Delete, remove},
        {Qt::Key_Return, confirm},
        {Qt::Key_Escape, close},
        {Qt::Key_Up, up},
        {Qt::Key_Down, down},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

QVariantList ManageTagsViewModel::footerHints() const
{
    using enum KeyAction;
    // The hints are taken from the binding table, so the footer follows a changed key.
    return {keys().hint(tr("Rename"), rename), keys().hint(tr("Delete"), remove), keys().hint(tr("Close"), close)};
}

KeyResult ManageTagsViewModel::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        return event.hasCommand() ? FormKit::otherCommand(event) : KeyResult::pass;
    }
    switch (*action) {
    case KeyAction::rename:
        beginRename();
        return KeyResult::handled;
    case KeyAction::confirm:
        // The order decides what Return does: an open rename is committed first, then a typed name
        // becomes a circle, and only then does a selected row start a rename.
        if (m_editingID) {
            startCommitRename();
        } else if (!Text::isBlank(m_newTagName)) {
            createTag();
        } else if (m_selectedID) {
            beginRename();
        } else {
            return KeyResult::pass;
        }
        return KeyResult::handled;
    case KeyAction::close:
        // Escape closes the screen, as its footer says; only an open rename field is closed first.
        // (Clearing a selection first left the screen open, and a name typed next became a circle.)
        if (m_editingID) {
            setEditing(std::nullopt, QString());
        } else {
            m_router.pop();
        }
        return KeyResult::handled;
    // These three depend on whether the rename field is open, so they are left to the second
    // switch.
    case KeyAction::down:
    case KeyAction::up:
    case KeyAction::remove:
        break;
    }
    // The rename field has the arrows and the deleting keys while it is open.
    if (m_editingID) {
        return KeyResult::pass;
    }
    switch (*action) {
    case KeyAction::down:
        moveSelection(1);
        return KeyResult::handled;
    case KeyAction::up:
        moveSelection(-1);
        return KeyResult::handled;
    case KeyAction::remove:
        // With a name typed in the new-circle field, Backspace and Delete must pass through to
        // edit that text.
        if (m_selectedID && m_newTagName.isEmpty()) {
            requestDelete();
            return KeyResult::handled;
        }
        return KeyResult::pass;
    default:
        return KeyResult::pass;
    }
}
