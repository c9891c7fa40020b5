/*
 * Assembles one running environment over a single data folder: stores, repositories, sync, AI,
 * search index, and the models behind the panel's screens and overlays. A factory (live, in memory
 * or practice) fills EnvironmentParts, the constructor moves them into members and attaches the
 * observers, and start() then begins the sync and the upkeep that follows it. Live, the address
 * book comes late: its deferred repositories exist from the outset, and loadGateways() later
 * supplies what they forward to. Screens and overlays get their models from m_models, through
 * factories registered in addRouteModels(). Requests to the shell, such as hiding the panel or
 * quitting, leave as signals.
 */
#include "Pallo/Shell/AppEnvironment.h"

#include "Pallo/AI/AIScreens.h"
#include "Pallo/Diagnostics/DiagnosticsViewModel.h"
#include "Pallo/Forms/FormScreens.h"
#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Onboarding/OnboardingPractice.h"
#include "Pallo/Panel/ActionPanelHost.h"
#include "Pallo/Panel/ActionPanelViewModel.h"
#include "Pallo/Panel/ConfirmCardModel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Profile/ProfilePage.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/StoreMaintenance.h"
#include "PalloCore/Common/Memory.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Contacts/DeferredContactRepository.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/DeferredCalendarRepository.h"
#include "PalloCore/Moments/InMemoryCalendarRepository.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"
#include "PalloCore/Records/StoreTexts.h"
#include "PalloCore/Search/LocalEmbedder.h"
#include "PalloPlatform/AddressBook/AddressBookModule.h"
#include "PalloPlatform/Keyring/LibsecretSecretStore.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcEnvironment, "com.corvane.Pallo.shell")

namespace {

// Called from the constructor's initialisers after other parts may have been moved out, so it may
// read only fields that no initialiser moves; the delay and the file writer are such fields.
PalloStore::Options storeOptions(const EnvironmentParts &parts)
{
    PalloStore::Options options;
    options.writeDelay = parts.storeWriteDelay;
    options.writeFile = parts.storeFileWriter;
    return options;
}

// A seeded random sequence of its own; locked, as the catalog may ask from any thread.
TagCatalog::RandomSource repeatableRandom()
{
    // Held through a shared pointer because a std::function must be copyable and a QMutex is not;
    // copies of the returned source therefore draw from one sequence instead of each restarting
    // it.
    struct Sequence {
        QMutex mutex;
        // The fixed seed makes each new source give the same numbers in the same order, so tag
        // colours picked in the same order come out alike from run to run.
        QRandomGenerator generator{1u};
    };
    auto sequence = std::make_shared<Sequence>();
    return [sequence](int count) {
        QMutexLocker lock(&sequence->mutex);
        // The upper bound is exclusive: a count of 8 gives 0 to 7, which fits an index into a list
        // of that length.
        return int(sequence->generator.bounded(count));
    };
}

// Loads the address-book module beside the GUI module and hands its gateways to the ones the
// environment was built with; when it cannot be loaded, they fail their calls as an unreachable
// address book does.
QCoro::Task<void> loadAddressBook(std::weak_ptr<DeferredContactRepository> contacts,
                                  std::weak_ptr<DeferredCalendarRepository> calendar,
                                  std::function<QStringList()> ownAddresses)
{
    // Resolved against the executable's folder, not the working directory, so the place the
    // program was started from doesn't matter.
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(PALLO_ADDRESS_BOOK_MODULE_PATH));
    // Stays null when the load throws, and that null is what later selects the failure path; the
    // exception's text is kept in `failure` for both repositories.
    AddressBookModule::Make make = nullptr;
    QString failure;
    qCDebug(lcEnvironment, "loading the address book");
    try {
        make = co_await AddressBookModule::load(path);
    } catch (...) {
        failure = currentExceptionMessage();
    }
    // Locked only after the wait, so a pending load doesn't keep the repositories of a closed
    // environment alive. From here the strong pointers hold both until they are attached or
    // failed.
    const std::shared_ptr<DeferredContactRepository> deferredContacts = contacts.lock();
    const std::shared_ptr<DeferredCalendarRepository> deferredCalendar = calendar.lock();
    if (!deferredContacts || !deferredCalendar) {
        co_return; // the environment went meanwhile
    }
    // Both repositories must be told, since each has callers of its own waiting for an answer.
    if (!make) {
        deferredContacts->fail(failure);
        deferredCalendar->fail(failure);
        co_return;
    }
    AddressBookModule::Gateways gateways;
    // Both arguments are passed by address and live in this coroutine's frame, so the pointers are
    // valid only until it returns. The gateways must be filled by the time the call comes back, as
    // they are moved out just below.
    make(&ownAddresses, &gateways);
    qCDebug(lcEnvironment, "address book loaded");
    deferredContacts->attach(std::move(gateways.contacts));
    deferredCalendar->attach(std::move(gateways.calendar));
}

} // namespace

AppEnvironment::AppEnvironment(EnvironmentParts parts, QObject *parent)
    : QObject(parent), m_ownedFolder{parts.ownsDirectory ? parts.directory : QString()},
      m_name(std::move(parts.name)), m_directory(std::move(parts.directory)),
      m_preferences(std::move(parts.preferences)), m_settings(m_preferences),
      m_secrets(std::move(parts.secrets)), m_contacts(std::move(parts.contacts)),
      m_http(parts.http ? std::move(parts.http) : std::make_shared<StubTransport>()),
      m_calendar(parts.calendar ? std::move(parts.calendar) : std::make_shared<InMemoryCalendarRepository>()),
      m_embedder(std::move(parts.embedder)),
      m_semanticIndex(
          m_embedder ? EmbeddingIndexHost::EmbedderSource([this] { return m_embedder(m_settings, m_http); })
                     : EmbeddingIndexHost::EmbedderSource(),
          QDir(m_directory).filePath(QStringLiteral("embeddings.json"))),
      m_store(std::make_shared<PalloStore>(m_directory, storeOptions(parts))),
      m_photos(std::make_shared<PhotoStore>(QDir(m_directory).filePath(QStringLiteral("Photos")))),
      m_ai(m_settings, m_secrets,
           parts.aiProviders ? std::move(parts.aiProviders)
                             : AIService::standardProviders(m_settings, m_secrets, m_http)),
      m_sync(std::make_unique<ProfileSyncEngine>(m_contacts, m_store, m_photos, parts.pollInterval,
                                                 parts.fetchTimeout)),
      m_starred(m_preferences), m_recents(m_preferences),
      m_tags(m_preferences, parts.tagColours ? std::move(parts.tagColours) : repeatableRandom()),
      m_updateNotifications(m_settings),
      m_moments(
          m_calendar,
          std::make_shared<MomentStore>(QDir(m_directory).filePath(QStringLiteral("calendar-moments.json"))),
          m_settings, *m_sync, *m_store),
      m_updateReminder(m_updateNotifications),
      m_embeddingMaintenance(m_semanticIndex, *m_sync, m_settings, parts.embeddingDelay),
      m_actionPanel(std::move(parts.actionPanel)), m_loadGateways(std::move(parts.loadGateways)),
      m_momentUpkeep(parts.momentUpkeep), m_startTrimDelay(parts.startTrimDelay)
{
    // A capture or an enrichment sent off this computer must not name anyone kept off cloud AI.
    m_ai.setPeople([this] { return m_sync->profiles(); });
    // New vectors can change what the search on screen finds: run it again (when there is one).
    m_embeddingMaintenance.rerunSearch = [this] {
        // Looks for an existing model with find() instead of asking for one, so new vectors don't
        // bring a search screen into being. The zero delay reruns the same query without the pause
        // used while typing. m_models is made at the end of the constructor, so this callback must
        // not run before then.
        if (auto *search = m_models->find<SearchViewModel>(Route::search())) {
            search->schedule(search->query(), std::chrono::milliseconds(0));
        }
    };
    // Whatever cannot be saved is shown while it lasts. The preferences may tell from any thread.
    // A recovery file an earlier run left is offered while the panel shows.
    const auto statusChanged = [self = QPointer<AppEnvironment>(this)] {
        // The callback holds a QPointer because the stores could outlive the environment. The work
        // is posted to the environment's own thread: AutoConnection runs it directly when the
        // caller is already there and queues it otherwise, so the router and panel are touched on
        // one thread.
        if (self) {
            QMetaObject::invokeMethod(
                self,
                [self] {
                    self->updateSavingProblems();
                    if (self->m_panel && self->m_panel->isVisible()) {
                        self->offerRecovery();
                    }
                },
                Qt::AutoConnection);
        }
    };
    // Three sources feed one handler, which works out the whole state afresh in
    // updateSavingProblems(), so it need not know which of them changed.
    connect(m_store.get(), &PalloStore::fileStatusChanged, this, statusChanged);
    m_preferences->observeFileStatus(statusChanged);
    m_moments.local().observeFileStatus(statusChanged);
    // Records another writer changed, or a folder that came back: the list shows them, and the
    // user hears once what was merged.
    connect(m_store.get(), &PalloStore::recordsMerged, this, [this](const QString &message) {
        // The refresh runs on its own and the message is shown without waiting for it; the list
        // may therefore catch up a moment after the user is told.
        spawn(m_sync->refresh(), this);
        tellOfFiles(message);
    });
    // A sync program's conflict copy of the preferences or the moments merged.
    const auto tell = [self = QPointer<AppEnvironment>(this)](const QString &message) {
        if (self) {
            QMetaObject::invokeMethod(
                self, [self, message] { self->tellOfFiles(message); }, Qt::AutoConnection);
        }
    };
    m_preferences->observeNotices(tell);
    m_moments.local().observeNotices(tell);
    // Run once by hand after the observers are attached: a problem the stores met while being
    // built would otherwise stay unseen until the next change of status.
    updateSavingProblems();
    addRouteModels();
}

void AppEnvironment::addRouteModels()
{
    // Registers factories and builds no screen model yet; each lambda runs when its route or
    // overlay is first asked for. They capture `this`, so m_models must not outlive the
    // environment. A new Route::Kind needs both a factory here or in the two addModels() calls and
    // a case in screenProperties().
    m_models = std::make_unique<RouteModels>(m_router);
    m_models->add(Route::Kind::search, [this](const Route &) {
        return new SearchViewModel(
            {*m_sync, m_semanticIndex, m_moments, m_settings, m_starred, m_recents, m_tags, m_ai, m_router,
             [this] { openSettings(); }, [this] { startCapture(std::nullopt); },
             [this](const QString &id) -> ProfileViewModel & { return profileModel(id); }});
    });
    // Every reset of the panel's stack (each show) drops the person pages' models.
    m_models->add(
        Route::Kind::profile,
        [this](const Route &route) { return makeProfileModel(route.contactID()); },
        RouteModels::Lifetime::untilReset);
    // Made by a method of its own because this model must also follow later changes of the
    // shortcut's glyphs.
    m_models->add(Route::Kind::diagnostics, [this](const Route &) { return makeDiagnosticsModel(); });
    FormScreens::addModels(*m_models, *this);
    AIScreens::addModels(*m_models, *this);
    // The flag tells the two overlay sorts apart: false for the action panel, true for the
    // confirmation card, matching isConfirm() in overlayProperties(). An overlay that carries no
    // actions still gets a host, with a null panel inside.
    m_models->addOverlay(false, [this](const Overlay &overlay) {
        const auto *actions = overlay.as<Overlay::Actions>();
        return new ActionPanelHost(m_router, actions ? makeActionPanel(actions->context) : nullptr);
    });
    m_models->addOverlay(true, [this](const Overlay &overlay) { return new ConfirmCardModel(m_router, overlay.requestID()); });
}

// The observers are cleared before any member is destroyed. The preferences are shared and may
// live on elsewhere, and they may report from another thread, so no call should arrive while the
// environment is being taken apart.
AppEnvironment::~AppEnvironment()
{
    m_preferences->observeFileStatus({});
    m_preferences->observeNotices({});
    m_moments.local().observeNotices({});
    m_moments.local().observeFileStatus({});
}

// Removes the folder with its contents when the environment owned it. The check for an empty path
// is essential: a QDir made from an empty path means the current working directory, which would be
// deleted instead. For the stores to be finished with their files first, this member has to be
// destroyed after them.
AppEnvironment::OwnedFolder::~OwnedFolder()
{
    if (!path.isEmpty()) {
        QDir(path).removeRecursively();
    }
}

// Works in either order with loadGateways(). Called first, it waits for that method's signal;
// called afterwards, m_loadGateways is already empty and the sync starts directly. The upkeep is
// set up once, so a further call repeats only the sync and the memory trim.
QCoro::Task<void> AppEnvironment::start()
{
    // The sync begins first (it runs until its first wait), then the upkeep that follows it.
    QCoro::Task<void> loading = m_loadGateways ? syncWithGateways() : m_sync->start();
    if (!m_storeMaintenance) {
        m_embeddingMaintenance.start();
        m_storeMaintenance = std::make_unique<StoreMaintenance>(
            StoreMaintenance::Stores{*m_sync, m_starred, m_recents, m_tags});
        m_storeMaintenance->start();
        // The app counts as active while this environment's panel is shown.
        m_momentMaintenance = std::make_unique<MomentMaintenance>(
            m_moments, m_settings, *m_sync, [this] { return m_panel && m_panel->isVisible(); }, m_momentUpkeep);
        m_momentMaintenance->start();
    }
    // The environment may be destroyed while the sync is awaited, so `this` is checked through a
    // QPointer before it is used again.
    QPointer<AppEnvironment> self(this);
    co_await std::move(loading);
    if (!self) {
        co_return;
    }
    // What the start made and dropped (the address book's first reports, the records' parse, the
    // list and index it replaced) is given back once it has gone quiet, on a worker.
    QTimer::singleShot(m_startTrimDelay, this,
                       [] { QThreadPool::globalInstance()->start([] { Memory::returnFreed(); }); });
}

// Has to be waiting before gatewaysLoading is emitted, as a signal sent earlier is not replayed.
// start() ensures this by choosing this path only while m_loadGateways is still set.
QCoro::Task<void> AppEnvironment::syncWithGateways()
{
    QPointer<AppEnvironment> self(this);
    co_await qCoro(this, &AppEnvironment::gatewaysLoading);
    if (self) {
        co_await m_sync->start();
    }
}

void AppEnvironment::loadGateways()
{
    // Taking the loader out of the member makes a second call do nothing and tells a later start()
    // that there is nothing to wait for. Environments built without a loader pass straight
    // through.
    if (auto load = std::exchange(m_loadGateways, {})) {
        // The sync starts first (its start is queued behind this signal), and the module loads
        // after it: while the loader maps the module's libraries it holds a lock that a thread
        // being made waits for, so this thread would wait too (a third of a second on a busy
        // machine, with the first keys typed) if the records' worker were made then.
        Q_EMIT gatewaysLoading();
        // The environment is the context of the queued call, so if it is destroyed before the
        // event loop gets here, the load is dropped.
        QMetaObject::invokeMethod(
            this, [this, load = std::move(load)] { spawn(load(), this); }, Qt::QueuedConnection);
    }
}

std::unique_ptr<AppEnvironment> AppEnvironment::makeLive(std::chrono::milliseconds storeWriteDelay,
                                                        NetworkTransport::Limits httpLimits)
{
    EnvironmentParts parts;
    parts.name = QStringLiteral("live");
    parts.storeWriteDelay = storeWriteDelay;
    parts.directory =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Pallo");
    // A folder that can't be made doesn't stop the launch: the failure is logged and the
    // environment is built all the same.
    try {
        PrivateFiles::ensureDirectory(parts.directory);
    } catch (const StoreError &error) {
        // The stores report their own failures when they first touch the folder.
        qCWarning(lcEnvironment, "%s", qUtf8Printable(error.message()));
    }
    parts.preferences = std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath());
    parts.secrets = std::make_shared<LibsecretSecretStore>(QStringLiteral("com.corvane.Pallo.ai"));
    // The address book and calendars answer at once and are made once the module that holds them
    // is loaded (loadGateways()).
    auto contacts = std::make_shared<DeferredContactRepository>();
    auto calendar = std::make_shared<DeferredCalendarRepository>();
    parts.contacts = contacts;
    parts.calendar = calendar;
    parts.http = std::make_shared<NetworkTransport>(httpLimits);
    parts.embedder = &LocalEmbedder::fromSettings;
    parts.tagColours = TagCatalog::systemRandom();
    // The user's own addresses come from the settings, which the environment makes.
    auto settings = std::make_shared<QPointer<SettingsStore>>();
    // The weak pointers let a load in progress notice that the environment has gone. `settings`
    // points to a QPointer that is filled once the environment exists, because the settings are
    // made from these very parts; before that, and after the environment is destroyed, the own
    // addresses come back as an empty list. This lambda only starts the coroutine, which keeps
    // copies of its arguments, so the lambda itself may be destroyed while the load runs.
    parts.loadGateways = [contacts = std::weak_ptr(contacts), calendar = std::weak_ptr(calendar), settings] {
        return loadAddressBook(contacts, calendar, [settings] {
            return *settings ? (*settings)->calendarOwnAddresses() : QStringList();
        });
    };
    auto env = std::make_unique<AppEnvironment>(std::move(parts));
    *settings = &env->settings();
    return env;
}

std::unique_ptr<AppEnvironment> AppEnvironment::makeInMemory(const QString &name, const QList<Person> &people)
{
    EnvironmentParts parts;
    parts.name = name;
    return makeInMemory(std::move(parts), people);
}

// Fills in only what the caller left out, so a test can supply one part and take the rest.
// `people` is used only when no contact repository was given. The calendar is left to the
// constructor's own default.
std::unique_ptr<AppEnvironment> AppEnvironment::makeInMemory(EnvironmentParts parts, const QList<Person> &people)
{
    if (parts.directory.isEmpty()) {
        // The UUID keeps environments of the same name apart: two named "demo" get separate
        // folders, "demo-" followed by different ids. Only a folder named here is marked as owned,
        // and so removed with the environment; a directory passed in keeps the caller's setting.
        parts.directory = QDir(QDir::tempPath())
                              .filePath(parts.name + QLatin1Char('-') +
                                        QUuid::createUuid().toString(QUuid::WithoutBraces));
        parts.ownsDirectory = true;
    }
    if (!parts.preferences) {
        parts.preferences = std::make_shared<InMemoryKeyValueStore>();
    }
    if (!parts.secrets) {
        parts.secrets = std::make_shared<InMemorySecretStore>();
    }
    if (!parts.contacts) {
        parts.contacts = std::make_shared<InMemoryContactRepository>(people, ContactsAuthorization::authorized);
    }
    if (!parts.http) {
        parts.http = std::make_shared<StubTransport>();
    }
    return std::make_unique<AppEnvironment>(std::move(parts));
}

std::unique_ptr<AppEnvironment> AppEnvironment::makePracticeDemo(const QString &directory)
{
    EnvironmentParts parts;
    parts.name = QStringLiteral("PalloPractice");
    parts.directory = directory;
    auto env = makeInMemory(std::move(parts), {OnboardingPractice::practicePerson()});
    // Set before the environment is handed out, so quick capture and the settings are already
    // diverted to the practice when the first screen uses them. The active destinations likewise
    // let makeProfileModel() redirect links instead of opening them on the desktop.
    env->setPracticeDemo(true);
    env->destinations().setActive(true);
    return env;
}

PanelController *AppEnvironment::panel() const { return m_panel; }

std::unique_ptr<ActionPanelModel> AppEnvironment::makeActionPanel(const ActionContext &context)
{
    // A factory given in the parts replaces the standard panel altogether and receives the whole
    // environment, not just the services.
    if (m_actionPanel) {
        return m_actionPanel(*this, context);
    }
    return std::make_unique<ActionPanelViewModel>(actionPanelServices(), context);
}

ActionPanelServices AppEnvironment::actionPanelServices()
{
    // Gathers what the panel's actions need. The callbacks capture `this`, so a panel built from
    // them must not outlive the environment. What the shell offers is asked when the panel is
    // made, so a change shows in the next panel opened.
    return {.sync = *m_sync,
            .starred = m_starred,
            .recents = m_recents,
            .tags = m_tags,
            .ai = m_ai,
            .router = m_router,
            .isPracticeDemo = m_isPracticeDemo,
            .opensWindows = offers(ShellOffer::windows),
            .quits = offers(ShellOffer::quit),
            .trayShown = m_trayShown,
            .profileModel = [this](const QString &id) -> ProfileViewModel & { return profileModel(id); },
            .search = [this]() -> SearchViewModel & { return search(); },
            .startCapture = [this](const std::optional<QString> &personID) { startCapture(personID); },
            .openSettings = [this] { openSettings(); },
            .openOnboarding = [this] { openOnboarding(); },
            .openAbout =
                [this] {
                    hidePanel();
                    requestWindow(Window::about);
                },
            .quit = [this] { requestQuit(); },
            .startAfresh = unusableFileAfresh()};
}

void AppEnvironment::setPanel(PanelController *panel)
{
    if (panel != m_panel) {
        m_panel = panel;
        Q_EMIT panelChanged();
    }
}

// The map's keys must match the required properties of the screen's QML by name; a missing or
// misspelt one keeps the screen from being created.
QVariantMap AppEnvironment::screenProperties(const Route &route)
{
    QObject *model = m_models->model(route);
    const QVariant keys = QVariant::fromValue(&m_keys);
    const QVariant router = QVariant::fromValue(&m_router);
    // One case per screen: its required properties.
    switch (route.kind()) {
    case Route::Kind::search:
        return {{QStringLiteral("search"), QVariant::fromValue(qobject_cast<SearchViewModel *>(model))},
                {QStringLiteral("router"), router},
                {QStringLiteral("keys"), keys}};
    case Route::Kind::profile:
        // The cast result is dereferenced unchecked, which relies on the profile factory in
        // addRouteModels() returning a ProfileViewModel.
        return {{QStringLiteral("page"),
                 QVariant::fromValue(&ProfilePage::of(*qobject_cast<ProfileViewModel *>(model)))},
                {QStringLiteral("router"), router},
                {QStringLiteral("keys"), keys}};
    case Route::Kind::contactForm:
    case Route::Kind::quickLinkForm:
    case Route::Kind::manageTags:
    case Route::Kind::logInteraction:
    case Route::Kind::editInteraction:
    case Route::Kind::momentCapture:
        return {{QStringLiteral("model"), QVariant::fromValue(model)},
                {QStringLiteral("router"), router},
                {QStringLiteral("keys"), keys}};
    case Route::Kind::capture:
    case Route::Kind::enrich:
    case Route::Kind::review:
    case Route::Kind::diagnostics:
        return {{QStringLiteral("model"), QVariant::fromValue(model)}, {QStringLiteral("keys"), keys}};
    }
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // without a case; such a route would end here with no properties.
    return {};
}

QVariantMap AppEnvironment::overlayProperties(const Overlay &overlay)
{
    QObject *model = m_models->overlayModel(overlay);
    const QVariant keys = QVariant::fromValue(&m_keys);
    if (!overlay.isConfirm()) {
        return {{QStringLiteral("host"), QVariant::fromValue(qobject_cast<ActionPanelHost *>(model))},
                {QStringLiteral("keys"), keys}};
    }
    return {{QStringLiteral("model"), QVariant::fromValue(qobject_cast<ConfirmCardModel *>(model))},
            {QStringLiteral("keys"), keys},
            {QStringLiteral("title"), overlay.title()},
            {QStringLiteral("message"), overlay.message()},
            {QStringLiteral("confirmTitle"), overlay.confirmTitle()},
            {QStringLiteral("destructive"), overlay.destructive()}};
}

DiagnosticsViewModel *AppEnvironment::makeDiagnosticsModel()
{
    auto *model = new DiagnosticsViewModel({*m_sync, m_settings, m_ai, m_semanticIndex, *m_store, m_router, m_destinations});
    model->setHotkeyGlyphs(m_hotkeyGlyphs);
    // The value is set once above and followed from here on. Using the model as the context ends
    // the connection when the model is destroyed, so the lambda can't reach a dead one.
    connect(this, &AppEnvironment::hotkeyGlyphsChanged, model, [this, model] { model->setHotkeyGlyphs(m_hotkeyGlyphs); });
    return model;
}

OnboardingPractice *AppEnvironment::practice() const
{
    // An unchecked cast, valid because setPractice() accepts nothing but an OnboardingPractice.
    // The result is null while no practice is set, so callers have to test it.
    return static_cast<OnboardingPractice *>(m_practice.data());
}

void AppEnvironment::setPractice(OnboardingPractice *practice)
{
    if (practice != m_practice) {
        m_practice = practice;
        Q_EMIT practiceChanged();
    }
}

void AppEnvironment::setPracticeDemo(bool practice)
{
    if (practice != m_isPracticeDemo) {
        m_isPracticeDemo = practice;
        Q_EMIT isPracticeDemoChanged();
    }
}

void AppEnvironment::setHotkeyGlyphs(const std::optional<QString> &glyphs)
{
    if (glyphs != m_hotkeyGlyphs) {
        m_hotkeyGlyphs = glyphs;
        Q_EMIT hotkeyGlyphsChanged();
    }
}

// This and the similar one-line methods only emit: the environment holds no reference to the
// shell, and without a listener the request has no effect.
void AppEnvironment::hidePanel() { Q_EMIT hidePanelRequested(); }

void AppEnvironment::requestQuit() { Q_EMIT quitRequested(); }

void AppEnvironment::prepareToQuit() { Q_EMIT aboutToQuit(); }

KeyResult AppEnvironment::quitKey(const KeyEvent &event)
{
    // The key is passed on unless it means quit and the shell can quit, so an environment without
    // that offer leaves it to other handlers. "Handled" means that quitting was asked for, not
    // that it happened; the listener may still refuse.
    if (PanelController::keys().actionFor(event) != PanelController::KeyAction::quit || !offers(ShellOffer::quit)) {
        return KeyResult::pass;
    }
    requestQuit();
    return KeyResult::handled;
}

void AppEnvironment::requestWindow(AppEnvironment::Window window) { Q_EMIT windowRequested(window); }

// The panel is hidden before the request goes out. The settings' variant below leaves the panel
// alone and uses a signal of its own, so that its answer can come back through
// answerSettingsUpdateCheck() to where the user asked.
void AppEnvironment::checkForUpdates()
{
    hidePanel();
    Q_EMIT updateCheckRequested();
}

void AppEnvironment::checkForUpdatesFromSettings() { Q_EMIT settingsUpdateCheckRequested(); }

void AppEnvironment::answerSettingsUpdateCheck(const QString &message, BannerStyle style)
{
    Q_EMIT settingsUpdateCheckAnswered(message, style);
}

ProfileViewModel *AppEnvironment::makeProfileModel(const QString &contactID)
{
    // Links go where this environment sends them (the practice's), else to the desktop.
    auto open = [self = QPointer<AppEnvironment>(this)](const QUrl &url) {
        // A link can be opened after the environment has gone; that is reported as a failure and
        // not sent to the desktop, since the redirection can no longer be consulted.
        if (!self)
            return LinkOpener::Result::failed;
        if (self->destinations().redirect(url.toString())) {
            return LinkOpener::Result::opened;
        }
        return LinkOpener().open(url);
    };
    ProfileServices services{*m_sync,
                             *m_photos,
                             m_starred,
                             m_tags,
                             m_settings,
                             m_ai,
                             m_router,
                             m_recents,
                             std::move(open),
                             [this] { openSettings(); },
                             [this](const QString &personID) { startCapture(personID); },
                             [this](bool shown) {
                                 // There may be no panel, as when the environment runs without a
                                 // desktop; the notice is then dropped.
                                 if (m_panel)
                                     m_panel->setDialogShown(shown);
                             }};
    return new ProfileViewModel(std::move(services), contactID);
}

ProfileViewModel &AppEnvironment::profileModel(const QString &contactID)
{
    // The reference belongs to m_models and lasts until the panel's stack is reset, so fetch it
    // again for each use and don't store it. An unregistered factory would make this dereference
    // null.
    return *m_models->model<ProfileViewModel>(Route::profile(contactID));
}

SearchViewModel &AppEnvironment::search() { return *m_models->model<SearchViewModel>(Route::search()); }

// Three outcomes, tried in this order: the practice takes the request, the capture screen opens,
// or a banner explains that AI is off. The person is carried along only to the capture screen;
// after the banner leads to Settings, the capture has to be asked for again.
void AppEnvironment::startCapture(const std::optional<QString> &personID)
{
    if (m_isPracticeDemo) {
        // Quick capture belongs to the practice while it runs.
        if (OnboardingPractice *running = practice()) {
            running->handleQuickCapture();
        }
        // Returns even when the demo has no practice attached, so the demo never opens a real
        // capture.
        return;
    }
    if (m_ai.isEnabled()) {
        m_router.push(Route::capture(personID));
        return;
    }
    BannerState banner;
    banner.message = tr("Turn on AI features in Settings to use Quick capture.");
    banner.style = BannerStyle::info;
    banner.actionTitle = tr("Open Settings");
    // The banner's button may be pressed much later, hence the QPointer. The banner is dismissed
    // first, so it doesn't linger with an outdated message behind the settings.
    banner.action = [self = QPointer<AppEnvironment>(this)] {
        if (self) {
            self->m_router.dismissBanner();
            self->openSettings();
        }
    };
    m_router.showBanner(banner);
}

void AppEnvironment::openSettings()
{
    if (m_isPracticeDemo) {
        BannerState banner;
        banner.message = tr("Finish practice to change your settings.");
        banner.style = BannerStyle::info;
        m_router.showBanner(banner);
        return;
    }
    // Only a note in the log: the signal is still emitted, so a listener can see the request even
    // where the shell offers no windows.
    if (!offers(ShellOffer::windows)) {
        qCWarning(lcEnvironment, "no settings window to open");
    }
    Q_EMIT settingsRequested();
}

void AppEnvironment::openOnboarding()
{
    hidePanel();
    requestWindow(Window::onboarding);
}
