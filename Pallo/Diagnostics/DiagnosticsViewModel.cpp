/*
 * Feeds the diagnostics screen from live services and runs its repair actions. Every read builds a
 * fresh snapshot in model(), and one signal, changed(), makes the view read rows, actions and
 * selection again. Values the services announce are read on demand, while the AI availability, the
 * last write error and the index size are cached members that reload() fills. Clicks and Return
 * both end in run(), which starts longer work as coroutines; these hold a QPointer to the model,
 * since it can be destroyed while they wait.
 */
#include "Pallo/Diagnostics/DiagnosticsViewModel.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Settings/DesktopPlaces.h"
#include "Pallo/Settings/IndexRebuild.h"
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/DestinationRedirect.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/EmbeddingIndex.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

DiagnosticsViewModel::DiagnosticsViewModel(Services services, Clock clock, QObject *parent)
    : QObject(parent), m_services(services), m_clock(std::move(clock))
{
    // Both hooks are public members, so a caller can replace them after construction; run() tests
    // each for being set before calling it.
    openAddressBook = &DesktopPlaces::openAddressBook;
    copyText = [](const QString &text) {
        if (auto *clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(text);
        }
    };
    // The cached values have no connection here: a new write error, for example, shows after the
    // next reload().
    ProfileSyncEngine &sync = m_services.sync;
    connect(&sync, &ProfileSyncEngine::profilesChanged, this, &DiagnosticsViewModel::changed);
    connect(&sync, &ProfileSyncEngine::stateChanged, this, &DiagnosticsViewModel::changed);
    connect(&sync, &ProfileSyncEngine::lastRefreshChanged, this, &DiagnosticsViewModel::changed);
    connect(&sync, &ProfileSyncEngine::authorizationChanged, this, &DiagnosticsViewModel::changed);
    connect(&m_services.settings, &SettingsStore::aiProviderChanged, this, &DiagnosticsViewModel::changed);
    connect(&m_services.ai, &AIService::isEnabledChanged, this, &DiagnosticsViewModel::changed);
    connect(&m_services.ai, &AIService::lastErrorChanged, this, &DiagnosticsViewModel::changed);
}

DiagnosticsViewModel::~DiagnosticsViewModel() = default;

void DiagnosticsViewModel::setHotkeyGlyphs(const std::optional<QString> &glyphs)
{
    if (glyphs != m_hotkeyGlyphs) {
        m_hotkeyGlyphs = glyphs;
        Q_EMIT changed();
    }
}

DiagnosticsModel DiagnosticsViewModel::model() const
{
    const ProfileSyncEngine &sync = m_services.sync;
    DiagnosticsModel::State state;
    state.authorization = sync.authorization();
    state.hotkey = m_hotkeyGlyphs;
    state.sync = sync.state();
    state.peopleCount = int(sync.profiles().size());
    // An invalid time means no refresh yet. It stays out of the state, so the row reads "Never"
    // instead of formatting an invalid date.
    if (sync.lastRefresh().isValid()) {
        state.lastRefresh = sync.lastRefresh();
    }
    // The host having an index decides whether a count is shown at all. The count itself dates
    // from the last reload() or rebuild and is 0 before the first.
    if (m_services.semanticIndex.index()) {
        state.semanticIndex = m_semanticCount;
    }
    AIService &ai = m_services.ai;
    state.aiEnabled = ai.isEnabled();
    state.aiProviderName = displayName(m_services.settings.aiProvider());
    state.aiAvailability = m_availability;
    state.writeError = m_writeError;
    if (!ai.lastError().isEmpty()) {
        state.aiError = ai.lastError();
    }
    state.now = m_clock();
    return DiagnosticsModel(state);
}

QList<DiagnosticsViewModel::Action> DiagnosticsViewModel::actions() const
{
    QList<Action> list;
    // The list depends on the current state, so an action's index is not stable: once access has
    // been decided, "allow" disappears and the others move up by one. Run actions by id, not by a
    // remembered index.
    if (m_services.sync.authorization() == ContactsAuthorization::notDetermined) {
        list.append({QStringLiteral("allow"), tr("Allow Contacts access")});
    }
    list.append({QStringLiteral("addressBook"), tr("Open your address book")});
    list.append({QStringLiteral("sync"), tr("Retry sync")});
    if (m_services.semanticIndex.index()) {
        list.append({QStringLiteral("rebuild"), tr("Rebuild semantic index")});
    }
    list.append({QStringLiteral("copy"), tr("Copy report")});
    return list;
}

int DiagnosticsViewModel::selectedIndex() const
{
    const int count = int(actions().size());
    if (count == 0) {
        return 0;
    }
    // m_selection may point past the end after the list shrinks. With five actions and the last
    // selected (4), losing "allow" leaves four, and the selection reads as 3.
    return std::clamp(m_selection, 0, count - 1);
}

QVariantList DiagnosticsViewModel::rowsValue() const
{
    QVariantList list;
    for (const DiagnosticsModel::Row &row : model().rows()) {
        list.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}});
    }
    return list;
}

QVariantList DiagnosticsViewModel::actionsValue() const
{
    QVariantList list;
    const int selected = selectedIndex();
    for (const Action &action : actions()) {
        // list.size() is read before the append, so it equals the index of the action being added.
        list.append(QVariantMap{{QStringLiteral("id"), action.id},
                                {QStringLiteral("title"), action.title},
                                {QStringLiteral("selected"), list.size() == selected}});
    }
    return list;
}

void DiagnosticsViewModel::appeared() { spawn(reload(), this, m_services.router); }

QCoro::Task<void> DiagnosticsViewModel::reload()
{
    // The model may be gone when the availability arrives, so self is tested before any member is
    // touched. The copied Services holds references to objects that outlive the model.
    QPointer<DiagnosticsViewModel> self(this);
    const Services services = m_services;
    const AIAvailability availability = co_await services.ai.availability();
    if (!self) {
        co_return;
    }
    m_availability = availability;
    m_writeError = services.store.lastWriteError();
    if (const auto index = services.semanticIndex.index()) {
        m_semanticCount = int(index->count());
    }
    Q_EMIT changed();
}

void DiagnosticsViewModel::activate(int index)
{
    // The index comes from the view and is checked against the list as it is now; the id is taken
    // from that same list.
    const QList<Action> list = actions();
    if (index < 0 || index >= list.size()) {
        return;
    }
    m_selection = index;
    Q_EMIT changed();
    run(list.at(index).id);
}

void DiagnosticsViewModel::run(const QString &actionID)
{
    QPointer<DiagnosticsViewModel> self(this);
    if (actionID == QLatin1String("allow")) {
        // The lambda captures nothing and takes what it needs as parameters, which are copied into
        // the coroutine's frame. Captures would live in the temporary lambda object, which is
        // destroyed at the end of this statement while the coroutine may still be waiting.
        spawn(
            [](QPointer<DiagnosticsViewModel> self, ProfileSyncEngine *sync) -> QCoro::Task<void> {
                co_await sync->requestAccess();
                if (self) {
                    co_await self->reload();
                }
            }(self, &m_services.sync),
            this, m_services.router);
    } else if (actionID == QLatin1String("addressBook")) {
        // The redirect is asked first, and the address book program is started only when it
        // declines. The banner appears when neither worked.
        if (!m_services.destinations.redirect(QStringLiteral("addressbook:")) &&
            (!openAddressBook || !openAddressBook())) {
            m_services.router.showBanner(BannerState::info(tr("No address book program is installed.")));
        }
    } else if (actionID == QLatin1String("sync")) {
        spawn(
            [](QPointer<DiagnosticsViewModel> self, ProfileSyncEngine *sync) -> QCoro::Task<void> {
                // The pointer to the engine stays usable without the model; reload() afterwards
                // updates the cached values, and is skipped if the screen has gone.
                co_await sync->refresh();
                if (self) {
                    co_await self->reload();
                }
            }(self, &m_services.sync),
            this, m_services.router);
    } else if (actionID == QLatin1String("rebuild")) {
        spawn(rebuildIndex(), this, m_services.router);
    } else if (actionID == QLatin1String("copy")) {
        if (copyText) {
            copyText(model().report());
        }
        m_services.router.showBanner(BannerState::info(tr("Report copied.")));
    }
}

QCoro::Task<void> DiagnosticsViewModel::rebuildIndex()
{
    const std::shared_ptr<EmbeddingIndex> index = m_services.semanticIndex.index();
    // Two guards against overlapping runs: the flag covers this model, and isRunning() covers a
    // rebuild of the same index started elsewhere. The shared pointer keeps the index alive across
    // the wait.
    if (!index || m_isRebuilding || IndexRebuild::isRunning(index.get())) {
        co_return;
    }
    QPointer<DiagnosticsViewModel> self(this);
    m_isRebuilding = true;
    std::optional<int> embedded;
    try {
        embedded = co_await IndexRebuild::run(index, m_services.sync.profiles());
    } catch (...) {
        // The flag must drop on failure too, or every later press would be ignored. The exception
        // then goes on to whoever awaits this task.
        if (self) {
            m_isRebuilding = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    m_isRebuilding = false;
    m_semanticCount = int(index->count());
    Q_EMIT changed();
    // No value means there is no result to announce, so the banner is left out while the count is
    // still refreshed.
    if (embedded) {
        m_services.router.showBanner(BannerState::info(IndexRebuild::resultText(*embedded)));
    }
}

const KeyTable<DiagnosticsViewModel::KeyAction> &DiagnosticsViewModel::keys()
{
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Up, KeyAction::up},
        {Qt::Key_Down, KeyAction::down},
        {Qt::Key_Return, KeyAction::run},
        {Qt::Key_Escape, KeyAction::close},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

QVariantList DiagnosticsViewModel::footerHints() const
{
    using enum KeyAction;
    return {keys().hint(tr("Move"), {up, down}), keys().hint(tr("Run"), run), keys().hint(tr("Close"), close)};
}

KeyResult DiagnosticsViewModel::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    // Keys outside the table are left for other handlers; a bound key is consumed even when it
    // changes nothing.
    if (!action) {
        return KeyResult::pass;
    }
    const qsizetype count = actions().size();
    switch (*action) {
    case KeyAction::run:
        if (count > 0) {
            run(actions().at(selectedIndex()).id);
        }
        return KeyResult::handled;
    case KeyAction::close:
        m_services.router.pop();
        return KeyResult::handled;
    case KeyAction::down:
    case KeyAction::up:
        // The move starts from the clamped selection, not from m_selection. With a stale 4 over
        // four actions, Up goes from 3 to 2 instead of seeming to do nothing.
        m_selection = int(movedSelection(selectedIndex(), *action == KeyAction::down ? 1 : -1, count).value_or(0));
        Q_EMIT changed();
        return KeyResult::handled;
    }
    return KeyResult::pass;
}
