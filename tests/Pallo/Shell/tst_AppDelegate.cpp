/*
 * Runs whole launches and quits of an AppDelegate over in-memory environments and checks what they
 * leave behind: the recorded steps, the panel and window requests, the banners and questions, and
 * the files on disk. A test takes its options from one shared helper, replaces the hooks it cares
 * about, and hands them to the delegate, whose launch() then calls them. The environment is built
 * by such a hook, so a test reaches it through the delegate once launch() has returned. Leaving
 * the application is a hook too, which lets a test go on looking at the delegate and its files
 * after a quit.
 */
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Panel/ConfirmCardModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "Pallo/Shell/StoreMaintenance.h"
#include "Pallo/Shell/Updater.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "FileSizeLimit.h"
#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Compared as a whole list, so a step that is missing, repeated or swapped fails the test. A step
// added to the launch needs its place here as well, for the launch that shows the panel and the
// one that doesn't are both held against this order.
QList<LaunchStep> allSteps()
{
    return {LaunchStep::buildEnvironment,    LaunchStep::installOffer, LaunchStep::panel,
            LaunchStep::keyRouter,           LaunchStep::hotkey,       LaunchStep::updater,
            LaunchStep::updateNotifications, LaunchStep::startEnvironment, LaunchStep::activationObserver,
            LaunchStep::onboardingDecision};
}

// The settings the onboarding decision depends on, bundled so that they fit in one default
// argument and one column of a data table. Left at its defaults it describes a first start:
// nothing completed, nothing skipped, version 0.
struct Onboarding {
    bool completed = false;
    bool skipped = false;
    qint64 version = 0;
};

// Runs to its end without suspending. As a free function it has no captures that could be gone
// before the coroutine is; the lambda that returns it does its counting outside the coroutine.
QCoro::Task<void> nothingToLoad() { co_return; }

} // namespace

// Lets QTest's data columns carry the type. The macro has to stand at global scope, which is why
// it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Onboarding)

// The launch sequence without a desktop: its order, what ends it early, the onboarding decision,
// and the orderly quit.
class TestAppDelegate : public QObject {
    Q_OBJECT

private:
    // Options for a launch that runs to its end. The lists are captured as pointers, so they must
    // outlive the delegate, and a caller that passes windowAction as true has to pass a windows
    // list too. The default onboarding, completed at version 3, is one that leads to the panel.
    static AppDelegate::Options options(QList<LaunchStep> *steps, Onboarding onboarding = {true, false, 3},
                                        bool windowAction = false, QStringList *windows = nullptr)
    {
        AppDelegate::Options options;
        options.desktop = false;
        // With 1 ms between at most 3 attempts, a launch that finds no onboarding window falls
        // back to the panel within a few milliseconds, far inside the time a QTRY check waits.
        options.onboardingRetry = std::chrono::milliseconds(1);
        options.onboardingAttempts = 3;
        // Does nothing, so that a quit leaves the test process running. Tests that care whether
        // the application would have ended put a counter here.
        options.exitApplication = [] {};
        options.onStep = [steps](LaunchStep step) { steps->append(step); };
        // Called from within launch(), after this function has returned, so the onboarding values
        // are captured as copies. The settings are filled in before the environment is handed
        // over, because the onboarding decision reads them later in the same launch.
        options.makeEnvironment = [onboarding, windowAction, windows] {
            auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
            env->settings().setHasCompletedOnboarding(onboarding.completed);
            env->settings().setHasSkippedOnboarding(onboarding.skipped);
            env->settings().setOnboardingVersion(onboarding.version);
            if (windowAction) {
                // A shell of windows stands in for the desktop's, which this launch has not.
                env->setShellOffers(AppEnvironment::ShellOffer::windows);
                // Connected before the launch gets the environment, so a window requested during
                // launch() is already in the list when launch() returns. The environment is also
                // the connection's context, which ends the connection with it.
                QObject::connect(env.get(), &AppEnvironment::windowRequested, env.get(),
                                 [windows](AppEnvironment::Window window) {
                                     // Whatever isn't the onboarding window is recorded as
                                     // "about", so an unexpected window still shows up in the list
                                     // and fails the comparison.
                                     windows->append(window == AppEnvironment::Window::onboarding
                                                         ? QStringLiteral("onboarding")
                                                         : QStringLiteral("about"));
                                 });
            }
            return env;
        };
        return options;
    }

private Q_SLOTS:
    void theStepsRunInOrder()
    {
        QList<LaunchStep> steps;
        AppDelegate delegate(nullptr, options(&steps));
        QVERIFY(delegate.launch(true, {}));
        QCOMPARE(steps, allSteps());
        QVERIFY(delegate.stores()->isObserving());
        // The steps are complete when launch() returns, but the records load asynchronously, so
        // this check has to let the event loop run.
        QTRY_VERIFY(delegate.environment()->sync().hasLoaded());
        // The default onboarding counts as finished, so the launch ends in exactly one request for
        // the panel.
        QCOMPARE(delegate.panelShowRequests(), 1);
    }

    void aTakenInstallOfferEndsTheLaunch()
    {
        QList<LaunchStep> steps;
        auto opts = options(&steps);
        // Returning true means the offer was taken. The hook runs after the environment is built
        // and before the panel, so the launch can still stop without having shown anything.
        opts.offerInstall = [](AppEnvironment &) { return true; };
        int exits = 0;
        opts.exitApplication = [&exits] { ++exits; };
        AppDelegate delegate(nullptr, opts);
        // A taken offer isn't a failed launch: the result is still true, and the exit is left to
        // the event loop instead of being called from inside launch().
        QVERIFY(delegate.launch(true, {}));
        QCOMPARE(exits, 0); // once the event loop runs, this copy ends
        QTRY_COMPARE(exits, 1);
        QCOMPARE(steps, (QList<LaunchStep>{LaunchStep::buildEnvironment, LaunchStep::installOffer}));
        QVERIFY(delegate.environment());
        // The environment was built but not started: no sync runs and no store upkeep exists, so
        // this ending copy doesn't work on the records beside the one that takes over.
        QVERIFY(!delegate.environment()->sync().isRunning());
        QVERIFY(!delegate.stores());
        QCOMPARE(delegate.panelShowRequests(), 0);
    }

    // An update found by the check shows in the tray menu; choosing it opens the release page
    // and ends the reminder.
    void aFoundUpdateReachesTheTrayMenu()
    {
        QList<LaunchStep> steps;
        AppDelegate delegate(nullptr, options(&steps));
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QStringList opened;
        // While the redirect is active, a page to be opened arrives as a signal with its address.
        // The test collects these, and no browser is involved.
        env.destinations().setActive(true);
        connect(&env.destinations(), &DestinationRedirect::redirected, this,
                [&opened](const QString &url) { opened << url; });
        QVERIFY(delegate.updater());
        // The entry that comes first while no update is known. The update's entry is expected in
        // front of it, and this one first again once the reminder has ended.
        QCOMPARE(delegate.trayMenuEntries().first().title, QStringLiteral("Show Pallo"));

        // The environment's shared transport has to be the stub. If it were another kind, the cast
        // would give null and the test would stop here, before a request goes out.
        auto *http = dynamic_cast<StubTransport *>(env.sharedHttp().get());
        QVERIFY(http);
        // The version in this feed has to stay above PALLO_VERSION, or the item wouldn't count as
        // an update and the menu would keep its usual first entry.
        http->setResponses({{QByteArrayLiteral(
            "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
            "<link>https://pallo.example/releases/99</link><sparkle:version>99.0</sparkle:version></item>"
            "</channel></rss>")}});
        syncWait(delegate.updater()->checkAutomatically());
        // This list is a copy from before the choice. Running its entry doesn't change it, so the
        // menu is asked for again at the end to see that the update's entry is gone.
        const QList<TrayMenuEntry> entries = delegate.trayMenuEntries();
        QCOMPARE(entries.first().title, QStringLiteral("Pallo 99.0 is available…"));
        entries.first().run();
        QTRY_COMPARE(opened, QStringList{"https://pallo.example/releases/99"});
        QVERIFY(!env.updateReminder().pendingVersion());
        QCOMPARE(delegate.trayMenuEntries().first().title, QStringLiteral("Show Pallo"));
    }

    // A check the user asks for answers where it was asked: from the settings' About pane in the
    // pane (up to date, the newer version whose page opens, or why it failed), the panel neither
    // shown nor hidden; from the tray in the panel, as before (a newer version only opens its page).
    void userUpdateCheckAnswersWhereAsked_data()
    {
        QTest::addColumn<bool>("fromSettings");
        QTest::addColumn<QByteArray>("version"); // the feed's; empty: the feed fails
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opensPage");
        // The feed offers the running version itself: an equal version isn't a newer one, so no
        // page opens.
        QTest::newRow("settings, up to date") << true << QByteArray(PALLO_VERSION) << "Pallo is up to date." << false;
        QTest::newRow("settings, newer") << true << QByteArray("99.0") << "Pallo 99.0 is available." << true;
        // Answers are matched by what they contain, so the HTTP status alone is enough here and
        // the rest of the wording stays free.
        QTest::newRow("settings, failed") << true << QByteArray() << "500" << false;
        QTest::newRow("tray, up to date") << false << QByteArray(PALLO_VERSION) << "Pallo is up to date." << false;
        // An empty answer is contained in any text, so in this row the opened page and the
        // unchanged number of panel requests decide. The same emptiness tells the test below to
        // expect no further panel request.
        QTest::newRow("tray, newer") << false << QByteArray("99.0") << QString() << true;
        QTest::newRow("tray, failed") << false << QByteArray() << "500" << false;
    }

    void userUpdateCheckAnswersWhereAsked()
    {
        QFETCH(bool, fromSettings);
        QFETCH(QByteArray, version);
        QFETCH(QString, answer);
        QFETCH(bool, opensPage);
        QList<LaunchStep> steps;
        AppDelegate delegate(nullptr, options(&steps));
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        // Clears whatever the launch may have put up, so that a banner read further down can only
        // come from the check.
        env.router().dismissBanner();
        QStringList opened;
        env.destinations().setActive(true);
        connect(&env.destinations(), &DestinationRedirect::redirected, this,
                [&opened](const QString &url) { opened << url; });
        auto *http = dynamic_cast<StubTransport *>(env.sharedHttp().get());
        QVERIFY(http);
        if (version.isEmpty()) {
            // The body is no feed and the status is 500, so the check has to end in a failure that
            // names the status.
            http->setResponses({{QByteArrayLiteral("oops"), 500}});
        } else {
            http->setResponses({{"<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                                 "<item><link>https://pallo.example/releases/" + version + "</link><sparkle:version>" +
                                 version + "</sparkle:version></item></channel></rss>"}});
        }
        // The launch asks for the panel too, so requests are counted from here. If it asked once,
        // a tray row with an answer must reach 2, while the tray row with a newer version and the
        // settings rows must stay at 1.
        const int shows = delegate.panelShowRequests();
        QSignalSpy hides(&env, &AppEnvironment::hidePanelRequested);
        QSignalSpy answers(&env, &AppEnvironment::settingsUpdateCheckAnswered);
        QSignalSpy checked(delegate.updater(), &Updater::checked);
        if (fromSettings) {
            env.checkForUpdatesFromSettings();
        } else {
            env.checkForUpdates();
        }
        // The one wait in this test. The checks after it don't wait again, so the answer, the page
        // and any panel request must have come by the time the finished check is counted.
        QTRY_COMPARE(checked.size(), 1);
        QCOMPARE(opened, opensPage ? QStringList{"https://pallo.example/releases/" + QString::fromLatin1(version)}
                                   : QStringList());
        const QString banner = env.router().banner() ? env.router().banner()->message : QString();
        if (fromSettings) {
            QCOMPARE(answers.size(), 1);
            QVERIFY2(answers.at(0).at(0).toString().contains(answer), qPrintable(answers.at(0).at(0).toString()));
            QCOMPARE(banner, QString());
            QCOMPARE(delegate.panelShowRequests(), shows);
            QCOMPARE(hides.size(), 0);
        } else {
            QCOMPARE(answers.size(), 0);
            QVERIFY2(banner.contains(answer), qPrintable(banner));
            QCOMPARE(delegate.panelShowRequests(), shows + (answer.isEmpty() ? 0 : 1));
            // From the tray the panel is hidden once whatever the outcome; an answer worth reading
            // then brings it back through the panel request counted above.
            QCOMPARE(hides.size(), 1);
        }
    }

    // Onboarding stays closed when it was completed or skipped at version 3 or later, and opens
    // otherwise. A user who skipped version 2 therefore sees it again, while one who skipped
    // version 3 does not.
    void onboardingOrPanel_data()
    {
        QTest::addColumn<Onboarding>("onboarding");
        QTest::addColumn<bool>("windowAction");
        QTest::addColumn<bool>("onboardingOpens");
        QTest::newRow("first start") << Onboarding{false, false, 0} << true << true;
        QTest::newRow("completed, version 3") << Onboarding{true, false, 3} << true << false;
        QTest::newRow("completed, version 2") << Onboarding{true, false, 2} << true << true;
        QTest::newRow("skipped, version 3") << Onboarding{false, true, 3} << true << false;
        QTest::newRow("skipped, version 2") << Onboarding{false, true, 2} << true << true;
        // Version 4 is above what this build asks for and must not reopen onboarding: the
        // comparison is "at least 3", not "equal to 3".
        QTest::newRow("completed, a later version") << Onboarding{true, false, 4} << true << false;
        // No onboarding window registers: after the retries the panel shows instead.
        QTest::newRow("first start, no window") << Onboarding{false, false, 0} << false << false;
    }

    void onboardingOrPanel()
    {
        QFETCH(Onboarding, onboarding);
        QFETCH(bool, windowAction);
        QFETCH(bool, onboardingOpens);
        QList<LaunchStep> steps;
        QStringList windows;
        AppDelegate delegate(nullptr, options(&steps, onboarding, windowAction, &windows));
        QVERIFY(delegate.launch(true, {}));
        if (onboardingOpens) {
            // Checked without waiting: where a window can be opened, the request is made inside
            // launch(), and the panel isn't asked for besides.
            QCOMPARE(windows, QStringList{QStringLiteral("onboarding")});
            QCOMPARE(delegate.panelShowRequests(), 0);
        } else {
            // Waits because the row without a window reaches the panel only after its retries. The
            // list staying empty shows that onboarding wasn't opened on the way.
            QTRY_COMPARE(delegate.panelShowRequests(), 1);
            QVERIFY(windows.isEmpty());
        }
    }

    void startedByTheBusShowsNothing()
    {
        QList<LaunchStep> steps;
        AppDelegate delegate(nullptr, options(&steps));
        // Passing false takes no step away: hotkey, updater and the onboarding decision are still
        // gone through, and only the request for the panel is left out.
        QVERIFY(delegate.launch(false, {}));
        QCOMPARE(steps, allSteps());
        QCOMPARE(delegate.panelShowRequests(), 0);
    }

    // The gateways whose libraries wait for the first paint are never loaded during the launch
    // itself; without a panel to paint they are loaded as soon as the event loop runs, once.
    void waitingGatewaysLoadAfterTheLaunch_data()
    {
        QTest::addColumn<bool>("showPanel");
        QTest::newRow("shown") << true;
        QTest::newRow("started by the bus") << false;
    }

    void waitingGatewaysLoadAfterTheLaunch()
    {
        QFETCH(bool, showPanel);
        QList<LaunchStep> steps;
        auto opts = options(&steps);
        // Shared, because the hooks hold copies of it: the outer one is stored in the options, the
        // inner one goes into the environment's parts.
        auto loads = std::make_shared<int>(0);
        // Replaces the helper's hook to get at the environment's parts, so it also has to mark
        // onboarding as completed itself. Otherwise this would be a first start, with its search
        // for an onboarding window.
        opts.makeEnvironment = [loads] {
            EnvironmentParts parts;
            parts.name = QStringLiteral("test");
            parts.loadGateways = [loads] {
                ++*loads;
                return nothingToLoad();
            };
            auto env = AppEnvironment::makeInMemory(std::move(parts));
            env->settings().setHasCompletedOnboarding(true);
            env->settings().setOnboardingVersion(3);
            return env;
        };
        AppDelegate delegate(nullptr, opts);
        QVERIFY(delegate.launch(showPanel, {}));
        QCOMPARE(*loads, 0);
        QTRY_COMPARE(*loads, 1);
        // Asking again once they are loaded must not call the loader a second time, whoever asks.
        delegate.environment()->loadGateways();
        QCOMPARE(*loads, 1);
    }

    void quittingSavesWhatIsPending_data()
    {
        QTest::addColumn<bool>("replacedAfterSaving");
        QTest::newRow("a change inside the write delay") << false;
        // Another computer's save renamed over the file a moment after this one's.
        QTest::newRow("saved, then the file replaced by another writer") << true;
    }

    void quittingSavesWhatIsPending()
    {
        QFETCH(bool, replacedAfterSaving);
        QList<LaunchStep> steps;
        auto opts = options(&steps);
        int exits = 0;
        opts.exitApplication = [&exits] { ++exits; };
        AppDelegate delegate(nullptr, opts);
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        // Inside the write delay: without the quit's save this change would be lost.
        PalloRecord record = PalloRecord::empty();
        record.about = QStringLiteral("said at the door");
        env.store().upsert(record, QStringLiteral("a"));
        QVERIFY(env.store().hasPendingWrite());
        if (replacedAfterSaving) {
            // Puts this side's record on disk first, so that the replacement below removes
            // something that had already been saved.
            syncWait(env.store().flush());
            PalloRecord theirs = PalloRecord::empty();
            theirs.about = QStringLiteral("said elsewhere");
            const QString path = env.store().storePath();
            QFile other(path + QStringLiteral(".theirs"));
            QVERIFY(other.open(QIODevice::WriteOnly));
            // Holds "b" alone, under a write name of its own. Record "a" now exists only in this
            // process's memory, although it was saved a moment ago.
            other.write(StoreFile::encode({{QStringLiteral("b"), theirs}}, StoreFile::Style::compact, {}, 0,
                                          {QStringLiteral("their-write")}));
            other.close();
            // QFile::rename() refuses a target that exists, so the store's file is removed first.
            QVERIFY(QFile::remove(path) && other.rename(path));
            // By the store's own account nothing is left to save. The quit can't rely on that
            // alone: it has to notice that the file is no longer the one it wrote.
            QVERIFY(!env.store().hasUnsavedChanges());
        }

        QSignalSpy quitting(&delegate, &AppDelegate::quitting);
        // The windows are told first, so that what they hold typed is saved too.
        QSignalSpy windowsTold(&env, &AppEnvironment::aboutToQuit);
        // Runs while aboutToQuit is being emitted, so a quitting signal sent earlier would already
        // be counted. A check made after the quit could see both signals but not their order.
        connect(&env, &AppEnvironment::aboutToQuit, this, [&quitting] { QCOMPARE(quitting.size(), 0); });
        syncWait(delegate.quit());
        syncWait(delegate.quit()); // a second request while quitting does nothing more
        QCOMPARE(windowsTold.size(), 1);
        QCOMPARE(quitting.size(), 1);
        QCOMPARE(exits, 1);
        QFile file(env.store().storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const RecordCodec::RecordMap saved = StoreFile::decode(file.readAll());
        QCOMPARE(saved.value(QStringLiteral("a"))->about, QStringLiteral("said at the door"));
        // In the first row there is no "b" to find. In the second both records must be there,
        // which shows that the quit merged with the other writer's file instead of writing over
        // it.
        QCOMPARE(saved.contains(QStringLiteral("b")), replacedAfterSaving);
    }

    // The records file, kept in a synced folder through a link, is replaced by a newer version's
    // while Pallo runs: a note made then is kept, never written over that file, and the quit says
    // it is kept (in the recovery file, merged at the next start), not that it was lost.
    void quittingKeepsWhatTheRecordsFileCannotTake()
    {
        QTemporaryDir home;
        QTemporaryDir sync;
        const QString target = sync.filePath(QString::fromLatin1(PalloStore::fileName));
        QFile seed(target);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(StoreFile::encode({}, StoreFile::Style::compact));
        seed.close();
        // The data folder holds a link, while the file itself lies in the other folder. A store
        // that replaced the link would leave the synced file behind, so the checks at the end look
        // at the target.
        QVERIFY(QFile::link(target, home.filePath(QString::fromLatin1(PalloStore::fileName))));
        QList<LaunchStep> steps;
        auto opts = options(&steps);
        int exits = 0;
        opts.exitApplication = [&exits] { ++exits; };
        opts.makeEnvironment = [&home] {
            EnvironmentParts parts;
            parts.name = QStringLiteral("test");
            parts.directory = home.path();
            auto env = AppEnvironment::makeInMemory(std::move(parts));
            env->settings().setHasCompletedOnboarding(true);
            env->settings().setOnboardingVersion(3);
            return env;
        };
        AppDelegate delegate(nullptr, opts);
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        QSignalSpy card(&env.store(), &PalloStore::fileStatusChanged);

        // Kept as raw bytes so that the file can be compared whole after the quit; even a rewrite
        // with the same meaning would fail the test.
        const QByteArray newer(R"({"records":{"x":{"about":"newer","mood":"glad","schema":9}},"schema":3})");
        QFile incoming(target + QStringLiteral(".incoming"));
        QVERIFY(incoming.open(QIODevice::WriteOnly));
        incoming.write(newer);
        incoming.close();
        // std::rename() replaces an existing file in one step, which QFile::rename() won't do. It
        // works on the link's target, so the link stays as it is.
        QVERIFY(std::rename(QFile::encodeName(incoming.fileName()).constData(), QFile::encodeName(target).constData()) == 0);
        // The note has to come after the store has noticed the newer file; made earlier, it could
        // still be written in the ordinary way.
        QTRY_VERIFY(!card.isEmpty());
        PalloRecord record = PalloRecord::empty();
        record.about = QStringLiteral("said at the door");
        env.store().upsert(record, QStringLiteral("a"));

        // Has to be set before the quit that logs the warning. It also acts as a check, since
        // QTest fails a test whose announced message never comes. The file name is escaped because
        // it goes into a regular expression.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("changes are kept in .*%1")
                                                                  .arg(QRegularExpression::escape(QString::fromLatin1(PalloStore::recoveryName)))));
        syncWait(delegate.quit());
        QCOMPARE(exits, 1);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), newer);
        // The recovery file lies in the data folder beside the link, not in the synced folder.
        QFile recovery(home.filePath(QString::fromLatin1(PalloStore::recoveryName)));
        QVERIFY(recovery.open(QIODevice::ReadOnly));
        QCOMPARE(StoreFile::decode(recovery.readAll()).value(QStringLiteral("a"))->about,
                 QStringLiteral("said at the door"));
    }

    // A note typed while nothing can be written anywhere (the data folder and the state folder
    // full): Ctrl+Q asks before it is lost; Cancel keeps Pallo running, and a quit once there is
    // room saves it without asking; "Quit anyway" quits. A termination signal can't wait for an
    // answer: it quits once every place was tried.
    void quittingAsksBeforeLosingWhatNothingCouldKeep_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Ctrl+Q, Quit anyway") << "quit anyway";
        QTest::newRow("Ctrl+Q, Cancel, room made") << "cancel";
        QTest::newRow("a termination signal") << "signal";
    }
    void quittingAsksBeforeLosingWhatNothingCouldKeep()
    {
        QFETCH(QString, answer);
        QTemporaryDir state;
        // Set before the launch, so that the state folder, the second place a change could be
        // kept, is a temporary one.
        QVERIFY(qputenv("XDG_STATE_HOME", QFile::encodeName(state.path())));
        QList<LaunchStep> steps;
        auto opts = options(&steps);
        int exits = 0;
        opts.exitApplication = [&exits] { ++exits; };
        AppDelegate delegate(nullptr, opts);
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        // Imposed only after the records have loaded, so the launch itself can still write. Held
        // by pointer, so that the last part of the test can lift it midway.
        auto full = std::make_unique<FileSizeLimit>(1);
        PalloRecord record = PalloRecord::empty();
        record.about = QStringLiteral("said at the door");
        env.store().upsert(record, QStringLiteral("a"));
        if (answer == u"signal") {
            // By the time this task ends the exit has happened and no question was put up, since
            // nobody may be there to answer it.
            syncWait(delegate.quit(AppDelegate::QuitAsked::bySignal));
            QCOMPARE(exits, 1);
            QVERIFY(!env.router().overlay());
            return;
        }
        // The task ends once the question is up and doesn't wait for the answer; otherwise this
        // wait would never return. No exit has been asked for yet.
        syncWait(delegate.quit());
        QCOMPARE(exits, 0);
        // A copy, so its texts and its request ID stay usable after the answer has cleared the
        // router's overlay.
        const std::optional<Overlay> question = env.router().overlay();
        QVERIFY(question && question->isConfirm());
        QCOMPARE(question->title(), QStringLiteral("Changes aren't saved"));
        QVERIFY2(question->message().contains(QLatin1String("Pallo's data file")),
                 qPrintable(question->message()));
        QCOMPARE(question->confirmTitle(), QStringLiteral("Quit anyway"));
        if (answer == u"quit anyway") {
            // Answers as the card on screen would, by the request's ID. The model is gone at the
            // end of this statement and the exit may come later, so the exit can't depend on the
            // card.
            ConfirmCardModel(env.router(), question->requestID()).confirm();
            QTRY_COMPARE(exits, 1);
            return;
        }
        // Cancelling has to clear the delegate's quitting state along with the question. A
        // repeated request during a quit is ignored, so without that the quit below would do
        // nothing.
        ConfirmCardModel(env.router(), question->requestID()).cancel();
        QVERIFY(!env.router().overlay());
        full.reset();
        syncWait(delegate.quit());
        QCOMPARE(exits, 1);
        QVERIFY(!env.router().overlay());
        QFile file(env.store().storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(StoreFile::decode(file.readAll()).value(QStringLiteral("a"))->about,
                 QStringLiteral("said at the door"));
    }
};

QTEST_MAIN(TestAppDelegate)
#include "tst_AppDelegate.moc"
