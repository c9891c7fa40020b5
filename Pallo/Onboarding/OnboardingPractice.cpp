/*
 * Runs a tutorial in a demo environment beside the live one. begin() makes a folder, builds the
 * demo over it, redirects the addresses it opens to interceptOpen() and waits for it to start; a
 * request arriving earlier is kept in m_pending and replayed once ready. Progress is computed on
 * demand from two flags and the demo's current search, and tasksChanged tells readers to ask
 * again. end() detaches the demo, panel and live environment first, then leaves the store and
 * folder to a coroutine that no longer uses the practice.
 */
#include "Pallo/Onboarding/OnboardingPractice.h"

#include "Pallo/Onboarding/PracticeChecklist.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/LinkRouter.h"
#include "PalloCore/Records/PalloStore.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <utility>

Q_LOGGING_CATEGORY(lcPractice, "com.corvane.Pallo.onboarding")

namespace {

// Writes what the demo store still holds (when there is a demo), then removes the practice's own
// folder: in this order, so that no late write makes the folder again. The environment lives until
// both are done.
QCoro::Task<void> cleanUp(std::shared_ptr<AppEnvironment> demo, QString folder)
{
    if (demo) {
        try {
            co_await demo->store().flush();
        } catch (...) {
            // A failed flush is only logged, so the folder is still removed below.
            qCInfo(lcPractice, "practice store not written: %s", qUtf8Printable(currentExceptionMessage()));
        }
    }
    if (!folder.isEmpty()) {
        // removeRecursively() removes symbolic links themselves, never what they point to.
        if (!QDir(folder).removeRecursively()) {
            qCInfo(lcPractice, "practice folder not removed: %s", qUtf8Printable(folder));
        }
    }
}

} // namespace

OnboardingPractice::OnboardingPractice(QQmlEngine &engine, OnboardingStep step, Options options, QObject *parent)
    : QObject(parent), m_engine(engine), m_options(std::move(options)), m_step(step)
{
    if (!m_options.makeDemo) {
        m_options.makeDemo = [](const QString &directory) { return AppEnvironment::makePracticeDemo(directory); };
    }
    // Single shot, and start() restarts it: with the default 1000 ms, message links opened at 0
    // and 600 ms give one reveal, at 1600 ms.
    m_reveal.setSingleShot(true);
    m_reveal.setTimerType(Qt::PreciseTimer);
    m_reveal.setInterval(m_options.revealDelay);
    connect(&m_reveal, &QTimer::timeout, this, &OnboardingPractice::revealNow);
    openExternally = [this](const QString &) { showBanner(messagedText()); };
}

OnboardingPractice::~OnboardingPractice()
{
    // After an earlier finish() all three are unset, so the teardown is not run twice. QCoro tasks
    // start eagerly, and end() uses members only before its first suspension, while they still
    // exist.
    if (m_isActive || m_hasStarted || m_demo) {
        finish();
    }
}

Person OnboardingPractice::practicePerson()
{
    Person person;
    person.id = practiceContactID();
    person.givenName = QStringLiteral("Alex");
    person.familyName = QStringLiteral("Morgan");
    person.jobTitle = tr("Practice contact");
    person.phones = {LabeledValue{QStringLiteral("mobile"), practicePhone()}};
    return person;
}

QString OnboardingPractice::messagedText()
{
    return tr("Alex's number is made up, so no messaging app opens. With your own contacts, %1 opens your "
              "messaging app.")
        .arg(SearchViewModel::keys().cap(SearchViewModel::KeyAction::message));
}

QString OnboardingPractice::refusedText()
{
    return tr("The tutorial only messages Alex. Press %1.")
        .arg(SearchViewModel::keys().cap(SearchViewModel::KeyAction::message));
}

QString OnboardingPractice::captureWaitingText() { return tr("Quick capture is waiting until practice is done."); }

void OnboardingPractice::setStep(OnboardingStep step)
{
    // Like the setters below, this signals only on a real change, so callers may repeat a value
    // freely.
    if (step != m_step) {
        m_step = step;
        Q_EMIT stepChanged();
    }
}

void OnboardingPractice::setReady(bool ready)
{
    if (ready != m_isReady) {
        m_isReady = ready;
        Q_EMIT isReadyChanged();
    }
}

void OnboardingPractice::setActive(bool active)
{
    if (active != m_isActive) {
        m_isActive = active;
        Q_EMIT isActiveChanged();
    }
}

void OnboardingPractice::setPending(std::optional<Request> request)
{
    if (request != m_pending) {
        m_pending = request;
        Q_EMIT pendingChanged();
    }
}

void OnboardingPractice::setOpenedPanel(bool opened)
{
    if (opened != m_openedPanel) {
        m_openedPanel = opened;
        Q_EMIT tasksChanged();
    }
}

void OnboardingPractice::setMessaged(bool messaged)
{
    if (messaged != m_messaged) {
        m_messaged = messaged;
        Q_EMIT tasksChanged();
    }
}

// May run before begin(), which calls it again and then gets the early return. From here until the
// demo is ready, the shell's requests are already taken and remembered.
void OnboardingPractice::activate(AppEnvironment &live)
{
    if (m_isActive) {
        return;
    }
    setActive(true);
    m_live = &live;
    live.setPractice(this);
    // The shortcut's text is part of the strip and the checklist, so a new shortcut makes both
    // stale.
    m_liveConnection = connect(&live, &AppEnvironment::hotkeyGlyphsChanged, this, &OnboardingPractice::tasksChanged);
}

QCoro::Task<void> OnboardingPractice::begin(AppEnvironment &live)
{
    if (m_hasStarted) {
        co_return;
    }
    // Set before the first wait, so a second call during loading returns at once; end() clears it.
    m_hasStarted = true;
    activate(live);

    // A folder of its own, made here (0700), so that finishing removes exactly what was made.
    const QString root = m_options.temporaryRoot.isEmpty() ? QDir::tempPath() : m_options.temporaryRoot;
    QTemporaryDir made(QDir(root).filePath(QStringLiteral("PalloPractice-XXXXXX")));
    // This object dies with the coroutine, while the demo goes on using the folder. Removal is
    // left to cleanUp(), through m_folder.
    made.setAutoRemove(false);
    QString directory;
    if (made.isValid()) {
        m_folder = made.path();
        directory = m_folder;
    } else {
        // The demo still runs; its store reports its own failures. Nothing will be removed.
        qCWarning(lcPractice, "no practice folder: %s", qUtf8Printable(made.errorString()));
        directory = QDir(root).filePath(QStringLiteral("PalloPractice-unavailable"));
    }

    std::shared_ptr<AppEnvironment> demo(m_options.makeDemo(directory));
    m_demo = demo;
    demo->setPractice(this);
    // Copied once; later changes to the live settings are not followed here.
    demo->settings().setAppearance(live.settings().appearance());
    demo->settings().setPanelWidth(live.settings().panelWidth());
    // The demo opens nothing on the desktop: every address comes here.
    demo->destinations().setActive(true);
    // Quitting from the demo panel (Ctrl+Q, the palette's "Quit Pallo") quits Pallo, as it does
    // from every other window of the application.
    if (live.offers(AppEnvironment::ShellOffer::quit)) {
        demo->setShellOffers(demo->shellOffers() | AppEnvironment::ShellOffer::quit);
        m_demoConnections.append(connect(demo.get(), &AppEnvironment::quitRequested, &live, &AppEnvironment::requestQuit));
    }
    m_demoConnections.append(
        connect(&demo->destinations(), &DestinationRedirect::redirected, this, &OnboardingPractice::interceptOpen));
    Q_EMIT demoChanged();

    QPointer<OnboardingPractice> self(this);
    co_await demo->start();
    // The practice may have been destroyed or finished during the wait, or hold another demo.
    // `self` is tested first because the members cannot be read without it. The local `demo` keeps
    // the environment alive here, and sync is stopped again because end() may have stopped it
    // while start() was still running.
    if (!self || !m_isActive || m_demo != demo) {
        demo->sync().stop();
        co_return;
    }
    SearchViewModel &search = demo->search();
    search.reload();
    // Finding Alex depends on both the selection and the result count, so either change can alter
    // the current task.
    for (const auto signal : {&SearchViewModel::selectedIDChanged, &SearchViewModel::countsChanged}) {
        m_demoConnections.append(connect(&search, signal, this, &OnboardingPractice::tasksChanged));
    }
    // Must precede the replay: openPanel() and handleQuickCapture() would otherwise just remember
    // the request again. Both also drop it if the step has moved to contacts meanwhile.
    setReady(true);
    Q_EMIT tasksChanged();
    if (const std::optional<Request> request = m_pending) {
        setPending(std::nullopt);
        if (*request == Request::capture) {
            handleQuickCapture();
        } else {
            openPanel(std::exchange(m_pendingToken, QString()));
        }
    }
}

bool OnboardingPractice::handleHotkey(const QString &activationToken)
{
    if (!isIntercepting()) {
        return false;
    }
    if (!m_isReady) {
        // Only a remembered panel request is forgotten. A remembered capture is replaced: capture,
        // then a press, leaves panel; a further press leaves nothing.
        const bool forgets = m_pending == Request::panel;
        m_pendingToken = forgets ? QString() : activationToken;
        setPending(forgets ? std::nullopt : std::optional(Request::panel));
        return true;
    }
    if (m_demoPanel && m_demoPanel->isVisible()) {
        m_demoPanel->hide();
    } else {
        openPanel(activationToken);
    }
    return true;
}

void OnboardingPractice::openPanel(const QString &activationToken)
{
    if (!isIntercepting()) {
        return;
    }
    if (!m_isReady || !m_demo) {
        m_pendingToken = activationToken;
        setPending(Request::panel);
        return;
    }
    // Opening the panel from the welcome page counts as starting, so the window's step follows.
    if (m_step == OnboardingStep::welcome) {
        setStep(OnboardingStep::practice);
    }
    setOpenedPanel(true);
    // Built on first use and kept for later openings. The member is set only after a successful
    // load, so a failed load is tried again at the next request.
    if (!m_demoPanel) {
        auto panel = std::make_unique<PanelController>(*m_demo, m_engine, m_options.panel);
        if (!panel->load()) {
            qCWarning(lcPractice, "the practice panel could not be loaded");
            return;
        }
        m_demoPanel = std::move(panel);
        connect(m_demoPanel.get(), &PanelController::visibleChanged, this, &OnboardingPractice::panelShownChanged);
        m_demo->keys().install();
    }
    // Done at every opening, not just the first, and before show(), so the panel does not appear
    // on the previous visit's screen or query.
    m_demo->router().reset();
    m_demo->search().setQuery(QString());
    m_demoPanel->show(activationToken);
}

void OnboardingPractice::handleQuickCapture()
{
    if (!isIntercepting()) {
        return;
    }
    if (!m_isReady) {
        // The latest request wins, so a capture replaces a waiting panel request. Its token goes
        // too, since a capture opens the panel without one.
        if (m_pending != Request::capture) {
            m_pendingToken.clear();
            setPending(Request::capture);
        }
        return;
    }
    openPanel();
    // The banner comes after openPanel(), which resets the router it is shown on.
    if (m_demo) {
        showBanner(captureWaitingText());
    }
}

void OnboardingPractice::startPractice()
{
    if (m_isReady && m_step == OnboardingStep::welcome) {
        setStep(OnboardingStep::practice);
    }
}

void OnboardingPractice::interceptOpen(const QString &url)
{
    if (!m_isActive) {
        return;
    }
    // The whole address must equal the link built from practicePhone(). The same number in another
    // spelling is refused, as is everything when no link can be built.
    const std::optional<QUrl> target = LinkRouter::messagesURL(practicePhone());
    if (target && target->toString() == url) {
        setMessaged(true);
        if (openExternally) {
            openExternally(url);
        }
        // The demo panel stays while its answer is read; then the window comes back.
        m_reveal.start();
        return;
    }
    if (m_demo) {
        showBanner(refusedText());
    }
}

void OnboardingPractice::revealNow()
{
    if (!m_isActive) {
        return;
    }
    // The panel goes first: OnboardingWindow::raise() neither raises nor activates the window
    // while the panel is shown.
    if (m_demoPanel) {
        m_demoPanel->hide();
    }
    if (revealDestination) {
        revealDestination();
    }
}

void OnboardingPractice::showBanner(const QString &message)
{
    if (!m_demo) {
        return;
    }
    m_demo->router().showBanner(BannerState::info(message));
}

QList<PracticeTask> OnboardingPractice::completedTasks() const
{
    QList<PracticeTask> done;
    if (m_openedPanel) {
        done.append(PracticeTask::openPallo);
    }
    // Messaging implies finding, so both stay done whatever the search shows later. Before that,
    // findAlex is withdrawn as soon as Alex is no longer selected.
    if (m_messaged) {
        done.append({PracticeTask::findAlex, PracticeTask::message});
    } else if (isPracticeContactFound()) {
        done.append(PracticeTask::findAlex);
    }
    return done;
}

std::optional<PracticeTask> OnboardingPractice::currentTask() const
{
    const QList<PracticeTask> done = completedTasks();
    // The first task not done, so it can step back: with the panel opened and Alex selected it is
    // `message`; selecting someone else makes it `findAlex` again.
    for (const PracticeTask task : PracticeChecklist::allTasks()) {
        if (!done.contains(task)) {
            return task;
        }
    }
    return std::nullopt;
}

bool OnboardingPractice::isPracticeContactFound() const
{
    if (!m_demo || !m_isReady) {
        return false;
    }
    const SearchViewModel &search = m_demo->search();
    // Both halves are needed: a selected Alex does not count while the search has no result count.
    return search.resultCount().has_value() && search.selectedProfileID() == practiceContactID();
}

void OnboardingPractice::finish() { spawn(end(), nullptr); }

QCoro::Task<void> OnboardingPractice::finishForQuit() { return end(); }

QCoro::Task<void> OnboardingPractice::end()
{
    // Cleared before anything is torn down, so that a begin() resuming from its wait gives up and
    // late addresses or reveals are ignored.
    setActive(false);
    setReady(false);
    m_hasStarted = false;
    setPending(std::nullopt);
    m_pendingToken.clear();
    m_reveal.stop();

    for (const QMetaObject::Connection &connection : std::as_const(m_demoConnections)) {
        disconnect(connection);
    }
    m_demoConnections.clear();
    // The members are emptied first, so slots run by the signals below see no demo, while this
    // local keeps it alive. A second call finds both empty and leaves cleanUp() nothing to do.
    const std::shared_ptr<AppEnvironment> demo = std::exchange(m_demo, nullptr);
    const QString folder = std::exchange(m_folder, QString());
    if (demo) {
        if (m_demoPanel) {
            m_demoPanel->hide();
        }
        demo->keys().uninstall();
        demo->sync().stop();
        // The demo lets go of the panel before the panel is destroyed, and the panel is destroyed
        // while the demo it was built on still lives.
        demo->setPanel(nullptr);
        m_demoPanel.reset();
        // Sent after the reset, so listeners find isPanelShown() false and the window can take the
        // keyboard again.
        Q_EMIT panelShownChanged();
        demo->setPractice(nullptr);
        Q_EMIT demoChanged();
    }

    disconnect(m_liveConnection);
    // Another practice may have registered with the live environment since; its registration is
    // left alone.
    if (m_live && m_live->practice() == this) {
        m_live->setPractice(nullptr);
    }
    m_live = nullptr;
    revealDestination = nullptr;
    Q_EMIT tasksChanged();
    // The practice may be gone from here on.
    co_await cleanUp(demo, folder);
}

QString OnboardingPractice::hotkeyText() const
{
    // m_live is empty before activation, after finishing and once the live environment is
    // destroyed; the text is then made without a shortcut.
    return PracticeChecklist::hotkeyText(m_live ? m_live->hotkeyGlyphs() : std::nullopt);
}

QVariantMap OnboardingPractice::stripRow() const
{
    const std::optional<PracticeTask> task = currentTask();
    if (!task) {
        return {};
    }
    return PracticeChecklist::row(*task, hotkeyText(), PracticeKeyState::current);
}

QVariantList OnboardingPractice::checklist() const
{
    // Rebuilt at each read, so anything that changes a row has to emit tasksChanged.
    return PracticeChecklist::rows(hotkeyText(), completedTasks(), currentTask());
}

AppEnvironment *OnboardingPractice::live() const { return m_live; }
