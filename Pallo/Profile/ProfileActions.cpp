#include "Pallo/Profile/ProfileActions.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Navigation/BannerState.h"
#include "Pallo/Navigation/Overlay.h"
#include "Pallo/Profile/ProfileKeys.h"
#include "Pallo/Profile/ProfileServices.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "PalloCore/AI/ProposalApplier.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/LinkRouter.h"
#include "PalloCore/Records/QuickLinkPolicy.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kUndoTimeout = 6s;

// What the user reads when nothing on this computer opens a kind of link.
QString noHandlerMessage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("sms"))
        return ProfileActions::tr("No app on this computer is set up to send text messages.");
    if (scheme == QLatin1String("tel"))
        return ProfileActions::tr("No app on this computer is set up to make calls.");
    if (scheme == QLatin1String("mailto"))
        return ProfileActions::tr("No email app is set up on this computer.");
    return ProfileActions::tr("No web browser is set up on this computer.");
}

} // namespace

ProfileActions::ProfileActions(ProfileViewModel &page, const ProfileServices &services, QObject *parent)
    : QObject(parent), m_page(page), m_services(services)
{
}

void ProfileActions::run(const ProfileAction &action)
{
    spawn(perform(action), this, m_services.router, BannerStyle::warning);
}

bool ProfileActions::runID(const QString &actionID)
{
    const std::optional<ProfileAction> action = ProfileAction::fromID(actionID);
    if (!action)
        return false;
    run(*action);
    return true;
}

QCoro::Task<void> ProfileActions::perform(ProfileAction action)
{
    using Kind = ProfileAction::Kind;
    AppRouter &router = m_services.router;
    const QString profileID = m_page.profileID();
    const QString name = m_page.displayName();
    switch (action.kind()) {
    case Kind::back: router.pop(); break;
    case Kind::toggleStar: toggleStar(); break;
    case Kind::message: {
        const std::optional<Profile> current = m_page.profile();
        const QString handle = current ? current->messagesHandle().value_or(QString()) : QString();
        co_await openLink(LinkRouter::messagesURL(handle), tr("No message handle for %1.").arg(name),
                          Interaction::Kind::message, tr("Opened messaging app"));
        break;
    }
    case Kind::call: {
        const std::optional<Profile> current = m_page.profile();
        const QString phone = current ? current->person->primaryPhone().value_or(QString()) : QString();
        co_await openLink(LinkRouter::phoneURL(phone), tr("No phone number for %1.").arg(name),
                          Interaction::Kind::call, tr("Called"));
        break;
    }
    case Kind::mail: {
        const std::optional<Profile> current = m_page.profile();
        const QString email = current ? current->email().value_or(QString()) : QString();
        co_await openLink(LinkRouter::mailURL(email), tr("No email address for %1.").arg(name),
                          Interaction::Kind::email, tr("Opened email"));
        break;
    }
    case Kind::gmail: {
        const std::optional<Profile> current = m_page.profile();
        const std::optional<QString> urlTemplate = m_page.record().gmailTemplate;
        if (!Text::isPresent(urlTemplate)) {
            m_services.router.showBanner(BannerState::warning(tr("No web-mail template for %1.").arg(name)));
            break;
        }
        const std::optional<QString> email = current ? current->email() : std::nullopt;
        const std::optional<QUrl> url = email ? LinkRouter::gmailURL(*urlTemplate, *email) : std::nullopt;
        co_await openLink(url, tr("No email address for %1.").arg(name), Interaction::Kind::email,
                          tr("Opened Gmail"));
        break;
    }
    case Kind::findMy: {
        const QString link = m_page.record().findMyURL.value_or(QString());
        co_await openLink(LinkRouter::findMyURL(link), tr("No location link for %1.").arg(name),
                          Interaction::Kind::other, std::nullopt);
        break;
    }
    case Kind::draft: co_await m_page.briefing().draftMessage(); break;
    case Kind::generateBriefing: co_await m_page.briefing().generateBriefing(); break;
    case Kind::changeAIProvider:
        if (m_services.openSettings)
            m_services.openSettings();
        break;
    case Kind::link: {
        const PalloRecord rec = m_page.record();
        const auto found = std::find_if(rec.links.cbegin(), rec.links.cend(),
                                        [&action](const QuickLink &link) { return link.id == action.uuid(); });
        if (found == rec.links.cend())
            break;
        std::optional<QUrl> url;
        if (const std::optional<QString> normalized = QuickLinkPolicy::normalizedURL(found->url)) {
            const QUrl parsed(*normalized, QUrl::StrictMode);
            if (parsed.isValid())
                url = parsed;
        }
        co_await openLink(url, tr("“%1” is not a link Pallo can open.").arg(found->title), Interaction::Kind::other,
                          std::nullopt);
        break;
    }
    case Kind::editLink: router.push(Route::quickLinkForm(profileID, action.uuid())); break;
    case Kind::deleteLink: co_await deleteLink(action.uuid()); break;
    case Kind::addLink: router.push(Route::quickLinkForm(profileID, std::nullopt)); break;
    case Kind::editMemory: router.push(Route::editInteraction(profileID, action.uuid())); break;
    case Kind::deleteMemory: {
        ConfirmRequest request;
        request.title = tr("Delete memory?");
        request.message = tr("This removes your saved text from the timeline and search.");
        request.confirmTitle = tr("Delete");
        request.destructive = true;
        request.onConfirm = [self = QPointer<ProfileActions>(this), id = action.uuid()] {
            if (self)
                spawn(self->deleteMemory(id), self.data(), self->m_services.router);
        };
        router.setOverlay(Overlay::confirm(std::move(request)));
        break;
    }
    case Kind::editDetails: router.push(Route::contactForm(ContactFormMode::edit(profileID))); break;
    case Kind::logInteraction: router.push(Route::logInteraction(profileID)); break;
    case Kind::revert: {
        const PalloRecord rec = m_page.record();
        const auto found = std::find_if(rec.changes.cbegin(), rec.changes.cend(),
                                        [&action](const FieldChange &change) { return change.id == action.uuid(); });
        if (found == rec.changes.cend())
            break;
        co_await m_services.sync.updateRecord(profileID, [change = *found, clock = m_page.now](PalloRecord &stored) {
            stored = ProposalApplier::revert(change, stored, clock());
        });
        break;
    }
    case Kind::toggleTimeline: m_page.setShowAllTimeline(!m_page.showAllTimeline()); break;
    case Kind::addTag: m_page.setAddingTag(true); break;
    case Kind::removeTag: {
        QPointer<ProfileActions> self(this);
        co_await m_services.sync.updateRecord(profileID, [circleID = action.circleID()](PalloRecord &stored) {
            stored.tags.removeAll(circleID);
        });
        if (self)
            m_page.setSelectedID(std::nullopt);
        break;
    }
    case Kind::capture:
        if (m_services.startCapture)
            m_services.startCapture(profileID);
        break;
    case Kind::useContactsPhoto: co_await m_page.photos().useContactsPhoto(); break;
    case Kind::timelineEntry: break;
    }
}

void ProfileActions::toggleStar()
{
    try {
        m_services.starred.toggle(m_page.profileID());
    } catch (const PalloError &error) {
        m_services.router.showBanner(
            BannerState::warning(error.kind() == PalloError::Case::starredLimitReached
                                     ? error.message()
                                     : tr("That contact could not be starred.")));
    } catch (...) {
        m_services.router.showBanner(BannerState::warning(tr("That contact could not be starred.")));
    }
}

QCoro::Task<void> ProfileActions::addTag(QString name)
{
    const QString trimmedName = Text::trimmed(name);
    if (trimmedName.isEmpty())
        co_return;
    const Tag tag = m_services.tags.ensureTag(trimmedName);
    co_await m_services.sync.updateRecord(m_page.profileID(), [id = tag.id](PalloRecord &stored) {
        if (!stored.tags.contains(id))
            stored.tags.append(id);
    });
}

QCoro::Task<bool> ProfileActions::openLink(std::optional<QUrl> url, QString missingMessage,
                                           Interaction::Kind logKind, std::optional<QString> logText)
{
    if (!url) {
        m_services.router.showBanner(BannerState::warning(missingMessage));
        co_return false;
    }
    switch (m_page.open(*url)) {
    case LinkOpener::Result::opened:
        if (logText)
            co_await logAutomatically(logKind, *logText);
        co_return true;
    case LinkOpener::Result::noHandler:
        m_services.router.showBanner(BannerState::warning(noHandlerMessage(*url)));
        break;
    case LinkOpener::Result::notAllowed:
        m_services.router.showBanner(BannerState::warning(missingMessage));
        break;
    case LinkOpener::Result::failed:
        m_services.router.showBanner(BannerState::warning(tr("That link could not be opened.")));
        break;
    }
    co_return false;
}

QCoro::Task<void> ProfileActions::logAutomatically(Interaction::Kind kind, QString text)
{
    if (!m_services.settings.autoLogInteractions())
        co_return;
    co_await m_services.sync.updateRecord(m_page.profileID(), [kind, text, clock = m_page.now](PalloRecord &stored) {
        stored.insertInteraction(Interaction(QUuid::createUuid(), clock(), kind, text, Interaction::Source::auto_()));
    });
}

QCoro::Task<void> ProfileActions::deleteLink(QUuid id)
{
    const QList<QuickLink> snapshot = m_page.record().links;
    // Removed from its own row by the keyboard (its menu), the selection goes to the item after it
    // (before it, for the last), so the keyboard stays on the page; after a click, to none.
    QStringList neighbours;
    if (m_page.selectedID() == ProfileAction::link(id).id()) {
        const QList<SelectableItem> items = m_page.selectableItems();
        const auto at = std::ranges::find(items, *m_page.selectedID(), &SelectableItem::id);
        for (auto after = at == items.end() ? at : std::next(at); after != items.end(); ++after)
            neighbours.append(after->id);
        for (auto before = at; before != items.begin();)
            neighbours.append((--before)->id);
    }
    QPointer<ProfileActions> self(this);
    co_await m_services.sync.updateRecord(m_page.profileID(), [id](PalloRecord &stored) {
        stored.links = QuickLinkPolicy::removing(id, stored.links);
    });
    if (!self)
        co_return;
    std::optional<QString> neighbour;
    const QList<SelectableItem> remaining = m_page.selectableItems();
    for (const QString &candidate : std::as_const(neighbours)) {
        if (std::ranges::find(remaining, candidate, &SelectableItem::id) != remaining.end()) {
            neighbour = candidate;
            break;
        }
    }
    m_page.setSelectedID(neighbour);
    BannerState banner = BannerState::info(tr("Link removed"));
    banner.actionTitle = tr("Undo");
    banner.spokenShortcut = ProfileKeys::table().cap(ProfileKeys::Action::undo);
    banner.timeout = kUndoTimeout;
    banner.action = [self, snapshot] {
        if (!self)
            return;
        self->m_services.router.dismissBanner();
        spawn(self->restoreLinks(snapshot), self.data(), self->m_services.router);
    };
    m_services.router.showBanner(std::move(banner));
}

QCoro::Task<void> ProfileActions::restoreLinks(QList<QuickLink> links)
{
    co_await m_services.sync.updateRecord(m_page.profileID(), [links](PalloRecord &stored) { stored.links = links; });
}

QCoro::Task<void> ProfileActions::deleteMemory(QUuid id)
{
    co_await reported(m_services.sync.mutateRecord(m_page.profileID(),
                                                   [id](PalloRecord &stored) {
                                                       stored.interactions.removeIf(
                                                           [&id](const Interaction &interaction) {
                                                               return interaction.id == id;
                                                           });
                                                   }),
                      bannerSink(m_services.router, tr("Could not delete this memory. Try again.")));
}
