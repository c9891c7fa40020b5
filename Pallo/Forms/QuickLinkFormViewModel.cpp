/*
 * Holds the fields of one quick link and writes them back as a new or a replaced link of a
 * person's record. The constructor fills the fields from the stored link when there is an id, and
 * the setters change them and signal the form. The kind, the placeholder and the default title are
 * computed from those fields on demand, so they follow the address as it is typed. Saving builds
 * the link from the fields, hands the sync engine an edit that works on the record's own links,
 * then reads from a shared outcome whether to finish or to show a banner.
 */
#include "Pallo/Forms/QuickLinkFormViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerState.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/QuickLinkPolicy.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// The name of a kind: the named kinds' own, "Link" for a custom one.
QString kindName(QuickLink::Kind kind)
{
    return kind == QuickLink::Kind::custom ? QuickLinkFormViewModel::tr("Link") : QuickLinkPolicy::title(kind, QString());
}

// How the record edit ended, read after it ran.
struct LinkEditOutcome {
    bool vanished = false;
    std::optional<PalloError> refused;
};

} // namespace

QuickLinkFormViewModel::QuickLinkFormViewModel(ProfileSyncEngine &sync, AppRouter &router, const QString &personID,
                                               std::optional<QUuid> linkID, QObject *parent)
    : FormViewModel(router, Route::quickLinkForm(personID, linkID), parent), m_sync(sync), m_personID(personID),
      m_linkID(linkID)
{
    // An id whose person or link is not found leaves the fields empty, yet the form still counts
    // as editing; a save then ends as vanished unless the record holds that id by that time.
    if (m_linkID) {
        if (const std::optional<Profile> profile = sync.profile(personID)) {
            for (const QuickLink &link : profile->record->links) {
                if (link.id == *m_linkID) {
                    m_url = link.url;
                    m_title = link.title;
                    // A stored kind that differs from the one the address implies can only be kept
                    // as a pick. When they agree nothing is picked, so the kind goes on following
                    // the address.
                    if (link.kind != QuickLinkPolicy::kind(link.url)) {
                        m_pickedKind = link.kind;
                    }
                    break;
                }
            }
        }
    }
    // Taken after the stored link is loaded, so an untouched form is not dirty.
    m_initialURL = m_url;
    m_initialTitle = m_title;
    m_initialKind = m_pickedKind;
}

void QuickLinkFormViewModel::setUrl(const QString &url)
{
    if (url != m_url) {
        m_url = url;
        // One signal serves all the properties computed from the address: the kind shown, the
        // error and the placeholder may change with it.
        Q_EMIT fieldsChanged();
        formChanged();
    }
}

void QuickLinkFormViewModel::setTitle(const QString &title)
{
    if (title != m_title) {
        m_title = title;
        Q_EMIT fieldsChanged();
        formChanged();
    }
}

void QuickLinkFormViewModel::pick(QuickLink::Kind kind)
{
    if (m_pickedKind != kind) {
        m_pickedKind = kind;
        Q_EMIT fieldsChanged();
        formChanged();
    }
}

void QuickLinkFormViewModel::pickValue(int kind)
{
    // A number that matches no kind picks nothing, so no invalid enum value gets in from QML.
    for (const QuickLink::Kind each : QuickLink::allKinds()) {
        if (int(each) == kind) {
            pick(each);
        }
    }
}

void QuickLinkFormViewModel::stepKind(int delta)
{
    const QList<QuickLink::Kind> kinds = QuickLink::allKinds();
    const qsizetype from = kinds.indexOf(effectiveKind());
    // At index 0 a delta of -1 gives -1, clamped back to 0; that equals `from`, so nothing is
    // picked.
    const qsizetype to = std::clamp<qsizetype>(from + delta, 0, kinds.size() - 1);
    if (to != from) {
        pick(kinds.at(to));
    }
}

QuickLink::Kind QuickLinkFormViewModel::effectiveKind() const
{
    return m_pickedKind.value_or(QuickLinkPolicy::kind(m_url));
}

bool QuickLinkFormViewModel::showsURLError() const
{
    return !Text::isBlank(m_url) && !QuickLinkPolicy::normalizedURL(m_url);
}

QString QuickLinkFormViewModel::titlePlaceholder() const
{
    if (const std::optional<QString> normalized = QuickLinkPolicy::normalizedURL(m_url)) {
        const QString title = QuickLinkPolicy::title(effectiveKind(), *normalized);
        if (!title.isEmpty()) {
            return title;
        }
    }
    return kindName(effectiveKind());
}

QString QuickLinkFormViewModel::defaultTitle() const
{
    return QuickLinkPolicy::title(effectiveKind(), QuickLinkPolicy::normalizedURL(m_url).value_or(m_url));
}

bool QuickLinkFormViewModel::canSave() const { return QuickLinkPolicy::normalizedURL(m_url).has_value(); }

bool QuickLinkFormViewModel::isDirty() const
{
    // Compares the pick, not the kind shown: picking the kind the address already implies makes
    // the form dirty. Typing the first values back makes it clean again.
    return m_url != m_initialURL || m_title != m_initialTitle || m_pickedKind != m_initialKind;
}

QCoro::Task<void> QuickLinkFormViewModel::save()
{
    const std::optional<QString> normalized = QuickLinkPolicy::normalizedURL(m_url);
    if (!normalized || isSaving()) {
        co_return;
    }
    setSaving(true);
    QuickLink link;
    link.id = m_linkID.value_or(QUuid::createUuid());
    link.kind = effectiveKind();
    link.title = FormKit::trimmedOrNil(m_title).value_or(defaultTitle());
    link.url = *normalized;
    const bool editing = isEditing();

    // The change is made from the stored links when the record lock is ours.
    auto outcome = std::make_shared<LinkEditOutcome>();
    // Captures copies and the shared outcome, never `this`, so the edit does not depend on the
    // form still existing.
    const auto edit = [link, editing, outcome](PalloRecord &record) {
        if (!editing) {
            try {
                record.links = QuickLinkPolicy::adding(link, record.links);
            } catch (const PalloError &error) {
                // The throw comes before the assignment, so a refused link leaves the record's
                // links as they were.
                outcome->refused = error;
            }
            return;
        }
        const bool present = std::any_of(record.links.cbegin(), record.links.cend(),
                                         [&link](const QuickLink &stored) { return stored.id == link.id; });
        if (!present) {
            outcome->vanished = true;
            return;
        }
        QList<QuickLink> links = QuickLinkPolicy::replacing(link, record.links);
        // Only the first link of a named kind is shown: the edited one takes that kind's place.
        if (link.kind != QuickLink::Kind::custom) {
            // If A becomes a kind that B already has, B is removed and A stays; custom links may
            // be several, so they skip this.
            links.removeIf([&link](const QuickLink &stored) { return stored.kind == link.kind && stored.id != link.id; });
        }
        record.links = links;
    };
    QPointer<QuickLinkFormViewModel> self(this);
    co_await m_sync.updateRecord(m_personID, edit);
    // The form may be destroyed during the wait; no member may be touched before this check.
    if (!self) {
        co_return;
    }
    if (outcome->refused) {
        const PalloError &error = *outcome->refused;
        if (error.kind() == PalloError::Case::customLinkLimitReached) {
            m_router.showBanner(BannerState::warning(error.message()));
        } else {
            m_router.showBanner(BannerState::error(error.message()));
        }
        // The form is not finished here, so the input stays and can be saved again.
        setSaving(false);
        co_return;
    }
    if (outcome->vanished) {
        m_router.showBanner(BannerState::error(tr("This link no longer exists.")));
        setSaving(false);
        co_return;
    }
    finish();
    setSaving(false);
}
