/*
 * Edits the text of one timeline entry, found by person and entry id. The constructor loads the
 * text twice, as the current and the stored value, and their difference makes the form dirty.
 * Saving looks the entry up before it starts and again inside the record mutation, since the
 * record can change between the two. Failures end up in the error property and leave the form
 * open.
 */
#include "Pallo/Forms/InteractionEditorViewModel.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentService.h"

#include <QPointer>

#include <memory>

namespace {

// The pointer returned points into `record`, so it is valid only while that record lives
// unchanged.
const Interaction *findEntry(const PalloRecord &record, const QUuid &id)
{
    for (const Interaction &entry : record.interactions) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

InteractionEditorViewModel::InteractionEditorViewModel(ProfileSyncEngine &sync, AppRouter &router,
                                                       const QString &personID, const QUuid &interactionID,
                                                       QObject *parent)
    : FormViewModel(router, Route::editInteraction(personID, interactionID), parent),
      m_sync(sync),
      m_personID(personID),
      m_interactionID(interactionID)
{
    // If the person or the entry is missing, both texts stay empty: the form opens clean and
    // canSave() is false.
    if (const std::optional<Profile> profile = sync.profile(personID)) {
        if (const Interaction *entry = findEntry(profile->record, interactionID)) {
            // A text an earlier version stored with hidden controls opens without them, and
            // that is what it is compared with: nothing is changed until the user types.
            m_storedText = Text::withoutHiddenControls(entry->text);
            m_text = m_storedText;
        }
    }
    // Called here and not in the base constructor, where isDirty() would still be pure virtual.
    formChanged();
}

void InteractionEditorViewModel::setText(const QString &text)
{
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
        formChanged();
    }
}

bool InteractionEditorViewModel::canSave() const { return !Text::isBlank(m_text); }

void InteractionEditorViewModel::setError(const QString &error)
{
    if (error != m_error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
}

QCoro::Task<void> InteractionEditorViewModel::save()
{
    if (isSaving() || !canSave()) {
        co_return;
    }
    setSaving(true);
    const QString newText = Text::trimmed(m_text);
    const std::optional<Profile> profile = m_sync.profile(m_personID);
    if (!profile || !findEntry(profile->record, m_interactionID)) {
        setError(MomentError::unavailable().message());
        setSaving(false);
        co_return;
    }
    QPointer<InteractionEditorViewModel> self(this);
    const QUuid id = m_interactionID;
    QString failure;
    // The entry may go while the edit waits for the record lock: that is no save.
    auto found = std::make_shared<bool>(false);
    try {
        // The lambda captures copies and no `this`, so it stays valid if the form is destroyed
        // during the wait.
        co_await m_sync.mutateRecord(m_personID, [id, newText, found](PalloRecord &record) {
            for (Interaction &entry : record.interactions) {
                if (entry.id == id) {
                    entry.text = newText;
                    *found = true;
                    return;
                }
            }
        });
        if (!*found) {
            failure = MomentError::unavailable().message();
        }
    } catch (...) {
        failure = currentExceptionMessage();
    }
    // After the wait the form may be gone, so no member may be touched before this check.
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        setError(failure);
        setSaving(false);
        co_return;
    }
    // isSaving is still true while the route is popped, so startSave() can't begin a second save
    // in between.
    finish();
    setSaving(false);
}
