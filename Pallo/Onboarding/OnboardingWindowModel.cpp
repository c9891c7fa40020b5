/*
 * Works out what the onboarding window shows from the practice's step, the contacts authorization
 * and a few flags, and moves onboarding forward when a button or key is used. The getters keep no
 * copies of their answers: each call derives them again, and changed() tells the views to read
 * them anew. appeared() has to come first, since it hands the practice to the live environment;
 * primary() then carries it from welcome through practice to contacts, and leave() ends it.
 * m_hasLeft ties these together: once set, the buttons, a closing window and a reactivated one do
 * nothing until appeared() makes a fresh practice.
 */
#include "Pallo/Onboarding/OnboardingWindowModel.h"

#include "Pallo/Navigation/DestinationRedirect.h"
#include "Pallo/Onboarding/PracticeChecklist.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Settings/DesktopPlaces.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QTimer>

namespace {
// Parameters are taken by value, so the coroutine keeps its own copies while it is suspended. The
// model may be destroyed in that time, and `done` works on it through a plain pointer, hence the
// QPointer to ask first.
QCoro::Task<void> askForAccess(QPointer<OnboardingWindowModel> model, ProfileSyncEngine *sync,
                               std::function<void()> done)
{
    try {
        co_await sync->requestAccess();
    } catch (...) {
        // The page follows the authorization the engine reads afterwards.
    }
    // Reached after success and after an exception alike. Otherwise a failed check would leave the
    // model requesting access, with its primary button stuck on "Connecting…".
    if (model) {
        done();
    }
}
} // namespace

OnboardingWindowModel::OnboardingWindowModel(Services services, QQmlEngine &engine, bool renderOnly,
                                             OnboardingPractice::Options practiceOptions, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_engine(engine), m_renderOnly(renderOnly),
      m_practiceOptions(std::move(practiceOptions))
{
    openAddressBook = &DesktopPlaces::openAddressBook;
    connect(&m_services.sync, &ProfileSyncEngine::authorizationChanged, this,
            &OnboardingWindowModel::changed);
    // The caption for authorized access depends on whether there are any profiles, so the pages
    // must be read again even when the authorization itself stays the same.
    connect(&m_services.sync, &ProfileSyncEngine::profilesChanged, this, &OnboardingWindowModel::changed);
    makePractice();
}

OnboardingWindowModel::~OnboardingWindowModel()
{
    // The practice finishes as it goes; this model hears nothing more of it.
    if (m_practice) {
        m_practice->disconnect(this);
        // Destroyed here rather than with the members, while the rest of the model is still whole.
        m_practice.reset();
    }
}

// Puts a new practice on the welcome page in place of any earlier one. The old one is disconnected
// first, because the assignment below destroys it and its last signals must not be taken for those
// of the new one.
void OnboardingWindowModel::makePractice()
{
    if (m_practice) {
        m_practice->disconnect(this);
    }
    m_practice = std::make_unique<OnboardingPractice>(m_engine, OnboardingStep::welcome, m_practiceOptions);
    OnboardingPractice *practice = m_practice.get();
    connect(practice, &OnboardingPractice::stepChanged, this, &OnboardingWindowModel::changed);
    connect(practice, &OnboardingPractice::isReadyChanged, this, &OnboardingWindowModel::changed);
    connect(practice, &OnboardingPractice::tasksChanged, this, &OnboardingWindowModel::changed);
    // The practice pointer is announced before the values read through it, so that views bound to
    // the object itself move off the old one.
    Q_EMIT practiceChanged();
    Q_EMIT changed();
}

void OnboardingWindowModel::appeared()
{
    if (m_renderOnly) {
        return;
    }
    // A replay: the window was left before and is shown again, so the finished practice is
    // replaced and the once-only guard in leave() is opened again.
    if (m_hasLeft) {
        makePractice();
        m_hasLeft = false;
        // makePractice() has already emitted this, but while m_hasLeft was still true; this one
        // follows the cleared flag.
        Q_EMIT changed();
    }
    // Set on each appearance, because a replay has a new practice object without the callback, and
    // before beginPractice, so that it is in place once the practice runs.
    m_practice->revealDestination = [self = QPointer<OnboardingWindowModel>(this)] {
        if (self && self->raiseWindow) {
            self->raiseWindow();
        }
    };
    spawn(m_services.beginPractice(*m_practice), this);
}

// Closing the window from leave() can lead back here; m_hasLeft is set by then, so the outcome is
// not recorded a second time.
void OnboardingWindowModel::disappeared()
{
    if (m_renderOnly || m_hasLeft) {
        return;
    }
    leave(m_practice->step() != OnboardingStep::contacts, false);
}

void OnboardingWindowModel::windowActivated()
{
    // Only a denied or restricted address book is tried again by itself. One not yet determined
    // waits for the Connect button, and a check already under way is not doubled.
    const ContactsAuthorization access = m_services.sync.authorization();
    if (!m_renderOnly && !m_hasLeft && m_practice->step() == OnboardingStep::contacts && !m_requestingAccess &&
        (access == ContactsAuthorization::denied || access == ContactsAuthorization::restricted)) {
        requestAccess();
    }
}

// The single way out of onboarding, for both buttons, a finished tutorial and a closed window.
// `skipped` chooses which of the two settings is written, and `dismiss` is false when the window
// is already going away.
void OnboardingWindowModel::leave(bool skipped, bool dismiss)
{
    if (m_hasLeft) {
        return;
    }
    // Set before anything else happens, since finishing the practice or closing the window may
    // call back into this model.
    m_hasLeft = true;
    m_practice->finish();
    SettingsStore &settings = m_services.settings;
    if (skipped) {
        settings.setHasSkippedOnboarding(true);
    } else {
        settings.setHasCompletedOnboarding(true);
    }
    // Recorded for a skipped onboarding too, so that skipping also counts as having seen this
    // version.
    settings.setOnboardingVersion(currentVersion);
    if (dismiss && dismissWindow) {
        dismissWindow();
    }
    // Waits for the next turn of the event loop, so the panel opens after the window has been
    // dismissed. The lambda holds its own copy of the function and has no context object, so it
    // still runs if this model is gone by then.
    QTimer::singleShot(0, [show = m_services.showSearch] {
        if (show) {
            show();
        }
    });
    Q_EMIT changed();
}

void OnboardingWindowModel::requestAccess()
{
    // Must be set before the coroutine is spawned: if the check finishes without suspending,
    // `done` clears the flag at once, and setting it afterwards would leave it on for good.
    m_requestingAccess = true;
    Q_EMIT changed();
    spawn(askForAccess(this, &m_services.sync,
                       [this] {
                           m_requestingAccess = false;
                           Q_EMIT changed();
                       }),
          this);
}

// The step stays at practice after the last task until Continue is pressed, so completion shows as
// that step with no current task.
bool OnboardingWindowModel::isPracticeComplete() const
{
    return m_practice->step() == OnboardingStep::practice && !m_practice->currentTask();
}

// Decides what the primary button is; its title, its enabled state, its Return key and its action
// all follow from this. The step is asked first, then a running check, then the authorization. On
// the contacts page with access denied, for example, the button is "Connecting…" during a check
// and "Open Address Book" once it ends without access.
OnboardingWindowModel::Primary OnboardingWindowModel::primaryKind() const
{
    switch (m_practice->step()) {
    case OnboardingStep::welcome:
        return m_practice->isReady() || m_renderOnly ? Primary::tryIt : Primary::preparing;
    case OnboardingStep::practice:
        return isPracticeComplete() ? Primary::continueOn : Primary::openPallo;
    case OnboardingStep::contacts:
        break;
    }
    if (m_requestingAccess) {
        return Primary::connecting;
    }
    switch (m_services.sync.authorization()) {
    case ContactsAuthorization::denied:
    case ContactsAuthorization::restricted:
        return Primary::openAddressBook;
    case ContactsAuthorization::notDetermined:
        return Primary::connect;
    case ContactsAuthorization::authorized:
    case ContactsAuthorization::limited:
        // Access already granted (on an earlier run too): nothing left to connect.
        break;
    }
    return Primary::searchContacts;
}

// With a global shortcut, Return on an unfinished practice page is not taken, so the user has to
// practise the real keys. "Open Address Book" does not take Return either.
bool OnboardingWindowModel::primaryHasReturn() const
{
    const Primary kind = primaryKind();
    // "Open Pallo" is practised with the global shortcut; where the desktop gives none, Return
    // opens it as the other pages' buttons go on.
    return kind != Primary::openAddressBook && (kind != Primary::openPallo || !hasHotkey());
}

bool OnboardingWindowModel::primaryEnabled() const
{
    const Primary kind = primaryKind();
    return kind != Primary::preparing && kind != Primary::connecting;
}

// The kind is worked out again at the moment of the press, so the action fits the present state
// even if the drawn title is a moment behind.
void OnboardingWindowModel::primary()
{
    if (m_hasLeft) {
        return;
    }
    switch (primaryKind()) {
    case Primary::tryIt:
        m_practice->startPractice();
        break;
    case Primary::openPallo:
        m_practice->openPanel();
        break;
    case Primary::continueOn:
        // The demo panel is hidden before the step changes, so it does not stay over the contacts
        // page. There may be none to hide.
        if (PanelController *panel = m_practice->demoPanel()) {
            panel->hide();
        }
        m_practice->setStep(OnboardingStep::contacts);
        break;
    case Primary::searchContacts:
        leave(false, true);
        break;
    case Primary::openAddressBook:
        // The order matters: if the redirect takes the address, no program is started. The notice
        // is raised only when the redirect declined, a starter is set, and that starter returned
        // false.
        if (!m_services.destinations.redirect(QStringLiteral("addressbook:")) && openAddressBook &&
            !openAddressBook()) {
            // Said where the caption is, rather than failing silently.
            m_noAddressBookProgram = true;
            Q_EMIT changed();
        }
        break;
    case Primary::connect:
        requestAccess();
        break;
    // Nothing to do while waiting. QML can invoke this method directly, so it does not rely on the
    // view having disabled the button.
    case Primary::preparing:
    case Primary::connecting:
        break;
    }
}

// "Later" on the contacts page counts as completed, since the tutorial is behind the user: it
// calls leave(false, true). "Skip" on the welcome or practice page calls leave(true, true).
void OnboardingWindowModel::secondary() { leave(m_practice->step() != OnboardingStep::contacts, true); }

// practiceKeyText() takes its key cap from this same table, so a changed binding for the primary
// action changes the cap on the pages with it.
const KeyTable<OnboardingWindowModel::KeyAction> &OnboardingWindowModel::keys()
{
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Escape, KeyAction::secondary, KeyMatch::exact},
        {Qt::Key_Return, KeyAction::primary, KeyMatch::exact},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult OnboardingWindowModel::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (action == KeyAction::secondary) {
        secondary();
        return KeyResult::handled;
    }
    // Comes before the primary check. Taking Return here would run the primary action even with
    // the focus on the other button.
    if (action == KeyAction::primary && m_buttonHasFocus) {
        return KeyResult::pass;
    }
    // Return is consumed even while the button is disabled, as during "Preparing…", so that an
    // early press goes nowhere else.
    if (action == KeyAction::primary && primaryHasReturn()) {
        if (primaryEnabled()) {
            primary();
        }
        return KeyResult::handled;
    }
    return KeyResult::pass;
}

void OnboardingWindowModel::setButtonHasFocus(bool hasFocus)
{
    if (hasFocus != m_buttonHasFocus) {
        m_buttonHasFocus = hasFocus;
        Q_EMIT buttonHasFocusChanged();
    }
}

int OnboardingWindowModel::stepValue() const { return int(m_practice->step()); }

// False in three cases: no source was given, the source has no shortcut, or its text is empty.
bool OnboardingWindowModel::hasHotkey() const
{
    const std::optional<QString> glyphs = m_services.hotkeyGlyphs ? m_services.hotkeyGlyphs() : std::nullopt;
    return glyphs && !glyphs->isEmpty();
}

// With no global shortcut this gives the cap of the primary key rather than the "Not set" of
// hotkeyText(), because primaryHasReturn() lets that key open Pallo then.
QString OnboardingWindowModel::practiceKeyText() const
{
    return hasHotkey() ? hotkeyText() : keys().cap(KeyAction::primary);
}

QString OnboardingWindowModel::hotkeyText() const
{
    return PracticeChecklist::hotkeyText(m_services.hotkeyGlyphs ? m_services.hotkeyGlyphs() : std::nullopt);
}

QString OnboardingWindowModel::title() const
{
    // Tested before the step, which is still practice at this point and would give "Message Alex."
    if (isPracticeComplete()) {
        return tr("That's Pallo.");
    }
    switch (m_practice->step()) {
    case OnboardingStep::welcome:
        return tr("A one-minute tutorial.");
    case OnboardingStep::practice:
        return tr("Message Alex.");
    case OnboardingStep::contacts:
        return tr("Now someone you know.");
    }
    return {};
}

QString OnboardingWindowModel::subtitle() const
{
    if (isPracticeComplete()) {
        return tr("In real use your messaging app opens the conversation. Alex's number is made up, so nothing "
                  "can reach anyone.");
    }
    switch (m_practice->step()) {
    case OnboardingStep::welcome:
        return tr("Alex is a practice contact. Reach them with three keys and you know Pallo.");
    case OnboardingStep::practice:
        return tr("Do it for real. Pallo opens over this window; Alex's number is made up.");
    case OnboardingStep::contacts:
        return tr("Connect your address book and the same keys reach anyone in it.");
    }
    return {};
}

QString OnboardingWindowModel::contactsStatusText() const
{
    // The notice holds only while the button still offers the address book program. Once a later
    // check finds access, the text for that authorization takes over.
    if (m_noAddressBookProgram && primaryKind() == Primary::openAddressBook) {
        return tr("No address book program is installed. Install one (GNOME Contacts, Evolution or KAddressBook), "
                  "or choose Later to explore Pallo.");
    }
    switch (m_services.sync.authorization()) {
    case ContactsAuthorization::denied:
        return tr("Pallo can't reach your address book. Set up an account in your desktop's online accounts or "
                  "in your address book app, or choose Later to explore Pallo.");
    case ContactsAuthorization::restricted:
        return tr("Contacts access is restricted on this computer. Choose Later to explore Pallo.");
    case ContactsAuthorization::limited:
        return tr("Pallo can search the contacts you've shared.");
    case ContactsAuthorization::authorized:
        return m_services.sync.profiles().isEmpty()
                   ? tr("No contacts found yet. Add someone to your address book, then search for them in "
                        "Pallo.")
                   : tr("Your contacts are ready. Search for someone you know.");
    case ContactsAuthorization::notDetermined:
        break;
    }
    return tr("Pallo reads the address book of your desktop. You can also connect later.");
}

QString OnboardingWindowModel::caption() const
{
    if (m_practice->step() == OnboardingStep::contacts) {
        return contactsStatusText();
    }
    return tr("Alex lives only in this tutorial and is never added to your contacts.");
}

QString OnboardingWindowModel::hotkeyNote() const
{
    if (m_practice->step() == OnboardingStep::contacts || !hotkeyNoteSource) {
        return {};
    }
    return hotkeyNoteSource();
}

QVariantList OnboardingWindowModel::checklist() const
{
    // The welcome page is a preview: with no completed tasks and no current one, every row is
    // drawn as pending.
    if (m_practice->step() == OnboardingStep::welcome) {
        return PracticeChecklist::rows(practiceKeyText(), {}, std::nullopt, hasHotkey());
    }
    return PracticeChecklist::rows(practiceKeyText(), m_practice->completedTasks(), m_practice->currentTask(),
                                   hasHotkey());
}

QVariantList OnboardingWindowModel::shortcutRows() const
{
    const auto row = [](const QString &symbol, const QString &label, const QString &key) {
        return QVariantMap{{QStringLiteral("symbol"), symbol},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("key"), key}};
    };
    // Without a shortcut nothing opens Pallo from another app but launching it again: the row says
    // so rather than showing a key that is not there.
    return {hasHotkey()
                ? row(QStringLiteral("magnifyingglass"), tr("Type a name"), hotkeyText())
                : row(QStringLiteral("magnifyingglass"), tr("Launch Pallo, then type a name"), QString()),
            row(QStringLiteral("message"), tr("Message them"),
                SearchViewModel::keys().cap(SearchViewModel::KeyAction::message)),
            row(QStringLiteral("link"), tr("Open their card for saved links"),
                SearchViewModel::keys().cap(SearchViewModel::KeyAction::open))};
}

// The wording matches what secondary() records: "Later" as completed, "Skip" as skipped.
QString OnboardingWindowModel::secondaryTitle() const
{
    return m_practice->step() == OnboardingStep::contacts ? tr("Later") : tr("Skip");
}

QString OnboardingWindowModel::primaryTitle() const
{
    switch (primaryKind()) {
    case Primary::tryIt:
        return tr("Try it");
    case Primary::preparing:
        return tr("Preparing…");
    case Primary::openPallo:
        return tr("Open Pallo");
    case Primary::continueOn:
        return tr("Continue");
    case Primary::searchContacts:
        return tr("Search my contacts");
    case Primary::openAddressBook:
        return tr("Open Address Book");
    case Primary::connect:
        return tr("Connect your address book");
    case Primary::connecting:
        return tr("Connecting…");
    }
    return {};
}

// Empty for every button but "Open Pallo", the one whose key the practice teaches.
QString OnboardingWindowModel::primaryShortcut() const
{
    return primaryKind() == Primary::openPallo ? practiceKeyText() : QString();
}
