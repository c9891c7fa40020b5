#include "Pallo/Onboarding/OnboardingPractice.h"
#include "Pallo/Onboarding/PracticeChecklist.h"
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/LinkRouter.h"
#include "PalloCore/Records/PalloStore.h"

#include "DesktopSession.h"
#include "FolderSnapshot.h"
#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;
using DesktopSession::writeFile;

namespace {

QString alexLink() { return LinkRouter::messagesURL(OnboardingPractice::practicePhone())->toString(); }

QList<int> values(const QList<PracticeTask> &tasks)
{
    QList<int> list;
    for (const PracticeTask task : tasks) {
        list.append(int(task));
    }
    return list;
}

} // namespace

// The practice controller over in-memory environments, its demo panel on the offscreen platform:
// the tasks and their order, what it takes over while active, the requests made while loading,
// and finishing, which removes the practice's own folder and nothing else.
class TestOnboardingPractice : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<OnboardingPractice> makePractice(OnboardingPractice::Options options = {})
    {
        options.revealDelay = 20ms;
        options.panel = PanelController::Options{true, 1h, std::nullopt};
        options.temporaryRoot = m_temporaryRoot->path();
        return std::make_unique<OnboardingPractice>(m_engine, OnboardingStep::welcome, std::move(options));
    }

    // A shell without a desktop on an in-memory environment past onboarding.
    static AppDelegate::Options shellOptions()
    {
        AppDelegate::Options options;
        options.desktop = false;
        options.exitApplication = [] {};
        options.makeEnvironment = [] {
            auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
            env->settings().setHasCompletedOnboarding(true);
            env->settings().setOnboardingVersion(3);
            return env;
        };
        return options;
    }

    // A practice whose demo is loaded.
    std::unique_ptr<OnboardingPractice> readyPractice()
    {
        auto practice = makePractice();
        syncWait(practice->begin(*m_live));
        return practice;
    }

    void typeInDemo(OnboardingPractice &practice, const QString &query)
    {
        SearchViewModel &search = practice.demo()->search();
        QSignalSpy applied(&search, &SearchViewModel::applied);
        search.setQuery(query);
        QVERIFY(applied.wait());
    }

private Q_SLOTS:
    void init()
    {
        m_temporaryRoot = std::make_unique<QTemporaryDir>();
        m_userData = std::make_unique<QTemporaryDir>();
        writeFile(m_userData->filePath(QStringLiteral("pallo-store.json")), QByteArrayLiteral("{\"keep\":true}"));
        writeFile(m_userData->filePath(QStringLiteral("Photos/ann.jpg")), QByteArrayLiteral("jpeg"));
        EnvironmentParts parts;
        parts.name = QStringLiteral("live-test");
        parts.directory = m_userData->path();
        m_live = AppEnvironment::makeInMemory(std::move(parts));
        m_live->setHotkeyGlyphs(QStringLiteral("Ctrl+Alt+K"));
    }

    void cleanup()
    {
        m_live.reset();
        m_userData.reset();
        m_temporaryRoot.reset();
    }

    void practicePersonIsAlex()
    {
        const Person alex = OnboardingPractice::practicePerson();
        QCOMPARE(alex.id, QStringLiteral("pallo-practice-alex"));
        QCOMPARE(alex.displayName(), QStringLiteral("Alex Morgan"));
        QCOMPARE(alex.phones.value(0).value, QStringLiteral("(202) 555-0123"));
    }

    void tasks_data()
    {
        QTest::addColumn<QStringList>("actions"); // "open", "type:<text>", "message"
        QTest::addColumn<QList<int>>("completed");
        QTest::addColumn<int>("current"); // -1: none
        const int open = int(PracticeTask::openPallo), find = int(PracticeTask::findAlex),
                  message = int(PracticeTask::message);
        QTest::newRow("start") << QStringList{} << QList<int>{} << open;
        QTest::newRow("opened") << QStringList{"open"} << QList<int>{open} << find;
        QTest::newRow("empty query selects nobody typed") << QStringList{"open", "type:"} << QList<int>{open} << find;
        QTest::newRow("typed Alex") << QStringList{"open", "type:Alex"} << QList<int>{open, find} << message;
        QTest::newRow("typed, then cleared") << QStringList{"open", "type:al", "type:"} << QList<int>{open} << find;
        QTest::newRow("typed someone else") << QStringList{"open", "type:zed"} << QList<int>{open} << find;
        QTest::newRow("all done") << QStringList{"open", "type:Alex", "message"} << QList<int>{open, find, message}
                                  << -1;
        QTest::newRow("messaged without typing") << QStringList{"open", "message"}
                                                 << QList<int>{open, find, message} << -1;
    }

    void tasks()
    {
        QFETCH(QStringList, actions);
        QFETCH(QList<int>, completed);
        QFETCH(int, current);
        auto practice = readyPractice();
        QVERIFY(practice->isReady());
        for (const QString &action : actions) {
            if (action == QLatin1String("open")) {
                practice->openPanel();
            } else if (action == QLatin1String("message")) {
                practice->interceptOpen(alexLink());
            } else {
                typeInDemo(*practice, action.mid(5));
            }
        }
        QCOMPARE(values(practice->completedTasks()), completed);
        QCOMPARE(practice->currentTask() ? int(*practice->currentTask()) : -1, current);
        // The strip shows the current task, or nothing once all are done.
        QCOMPARE(practice->stripRow().value(QStringLiteral("task"), -1).toInt(), current);
    }

    // While intercepting, the shell's commands act on the demo; on the contacts page or when not
    // active they leave everything as it was (and the hotkey goes back to the shell).
    void commands_data()
    {
        QTest::addColumn<QString>("state"); // "inactive", "contacts", "ready"
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("taken");       // handleHotkey's answer
        QTest::addColumn<bool>("panelShown");
        QTest::addColumn<QString>("banner");
        for (const char *command : {"hotkey", "openPanel", "capture"}) {
            QTest::addRow("inactive, %s", command) << "inactive" << command << false << false << QString();
            QTest::addRow("contacts, %s", command) << "contacts" << command << false << false << QString();
        }
        QTest::newRow("ready, hotkey") << "ready" << "hotkey" << true << true << QString();
        QTest::newRow("ready, openPanel") << "ready" << "openPanel" << true << true << QString();
        QTest::newRow("ready, capture") << "ready" << "capture" << true << true
                                        << "Quick capture is waiting until practice is done.";
    }

    void commands()
    {
        QFETCH(QString, state);
        QFETCH(QString, command);
        QFETCH(bool, taken);
        QFETCH(bool, panelShown);
        QFETCH(QString, banner);
        auto practice = readyPractice();
        if (state == QLatin1String("inactive")) {
            practice->finish();
        } else if (state == QLatin1String("contacts")) {
            practice->setStep(OnboardingStep::contacts);
        }
        QCOMPARE(practice->isIntercepting(), state == QLatin1String("ready"));
        const OnboardingStep step = practice->step();
        bool answer = true;
        // The shortcut's right to focus reaches the demo panel, as it would the real one.
        const QString token = QStringLiteral("pallo-test_TIME4242");
        if (command == QLatin1String("hotkey")) {
            answer = practice->handleHotkey(token);
        } else if (command == QLatin1String("openPanel")) {
            practice->openPanel(token);
        } else {
            practice->handleQuickCapture();
        }
        if (command == QLatin1String("hotkey")) {
            QCOMPARE(answer, taken);
        }
        QCOMPARE(practice->demoPanel() && practice->demoPanel()->isVisible(), panelShown);
        if (panelShown) {
            QCOMPARE(practice->demoPanel()->window().activation().token(),
                     command == QLatin1String("capture") ? QString() : token);
        }
        QCOMPARE(practice->openedPanel(), panelShown);
        QVERIFY(!practice->pending());
        QCOMPARE(practice->step(), panelShown ? OnboardingStep::practice : step);
        if (practice->demo()) {
            const auto shown = practice->demo()->router().banner();
            QCOMPARE(shown ? shown->message : QString(), banner);
        }
    }

    // Every address the demo opens comes to the practice: Alex's message link counts (answered with
    // the practice's banner, then the window comes back), anything else is refused with a banner.
    // Once the practice is not active, addresses are dropped silently.
    void interceptions_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("messaged");
        QTest::addColumn<QString>("banner");
        const QString refused = QStringLiteral("The tutorial only messages Alex. Press Ctrl+M.");
        const QString answered = OnboardingPractice::messagedText();
        QTest::newRow("Alex's message link") << true << alexLink() << true << answered;
        QTest::newRow("calling Alex") << true << QStringLiteral("tel:+2025550123") << false << refused;
        QTest::newRow("another message link") << true << QStringLiteral("sms:+15551234") << false << refused;
        QTest::newRow("mail") << true << QStringLiteral("mailto:alex@example.com") << false << refused;
        QTest::newRow("a saved link") << true << QStringLiteral("https://example.com/alex") << false << refused;
        QTest::newRow("address book") << true << QStringLiteral("addressbook:") << false << refused;
        QTest::newRow("inactive, Alex's link") << false << alexLink() << false << QString();
        QTest::newRow("inactive, a link") << false << QStringLiteral("https://example.com") << false << QString();
    }

    void interceptions()
    {
        QFETCH(bool, active);
        QFETCH(QString, url);
        QFETCH(bool, messaged);
        QFETCH(QString, banner);
        auto practice = readyPractice();
        practice->openPanel();
        AppEnvironment *demo = practice->demo();
        QVERIFY(demo->destinations().isActive());
        if (!active) {
            // As the demo's own opener still would, while the practice no longer runs.
            practice->finish();
            practice->interceptOpen(url);
            QVERIFY(!practice->messaged());
            return;
        }
        int revealed = 0;
        practice->revealDestination = [&revealed] { ++revealed; };
        // What a screen of the demo does with an address: hands it to the environment's redirect.
        QVERIFY(demo->destinations().redirect(url));
        QCOMPARE(practice->messaged(), messaged);
        QCOMPARE(demo->router().banner() ? demo->router().banner()->message : QString(), banner);
        if (messaged) {
            // The answer is read in the panel; then it hides and the window comes back.
            QVERIFY(practice->demoPanel()->isVisible());
            QTRY_COMPARE(revealed, 1);
            QVERIFY(!practice->demoPanel()->isVisible());
        } else {
            QTest::qWait(60); // longer than the reveal delay: nothing comes
            QCOMPARE(revealed, 0);
            QVERIFY(practice->demoPanel()->isVisible());
        }
    }

    // The message link is answered through `openExternally` exactly once, and a finish within the
    // reveal delay keeps the window where it is.
    void finishWithinTheRevealDelay()
    {
        auto practice = readyPractice();
        practice->openPanel();
        QStringList opened;
        practice->openExternally = [&opened](const QString &url) { opened.append(url); };
        int revealed = 0;
        practice->revealDestination = [&revealed] { ++revealed; };
        practice->interceptOpen(alexLink());
        QCOMPARE(opened, QStringList{alexLink()});
        practice->finish();
        QTest::qWait(60);
        QCOMPARE(revealed, 0);
    }

    // Requests made while the demo loads are remembered, at most one: the hotkey twice cancels its
    // own request, a later request replaces an earlier one; once ready, the remembered one runs.
    void pending_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("pending"); // -1 none, else Request
        QTest::addColumn<bool>("panelOpens");
        QTest::addColumn<bool>("captureBanner");
        QTest::newRow("nothing") << QStringList{} << -1 << false << false;
        QTest::newRow("hotkey") << QStringList{"hotkey"} << int(OnboardingPractice::Request::panel) << true << false;
        QTest::newRow("hotkey twice") << QStringList{"hotkey", "hotkey"} << -1 << false << false;
        QTest::newRow("open button") << QStringList{"openPanel"} << int(OnboardingPractice::Request::panel) << true
                                     << false;
        QTest::newRow("capture") << QStringList{"capture"} << int(OnboardingPractice::Request::capture) << true
                                 << true;
        QTest::newRow("capture twice") << QStringList{"capture", "capture"}
                                       << int(OnboardingPractice::Request::capture) << true << true;
        QTest::newRow("capture, then hotkey") << QStringList{"capture", "hotkey"}
                                              << int(OnboardingPractice::Request::panel) << true << false;
        QTest::newRow("hotkey, then capture") << QStringList{"hotkey", "capture"}
                                              << int(OnboardingPractice::Request::capture) << true << true;
        QTest::newRow("open, then hotkey") << QStringList{"openPanel", "hotkey"} << -1 << false << false;
    }

    void pending()
    {
        QFETCH(QStringList, requests);
        QFETCH(int, pending);
        QFETCH(bool, panelOpens);
        QFETCH(bool, captureBanner);
        auto practice = makePractice();
        practice->activate(*m_live);
        // Each panel request carries its own token; the one remembered is the one the panel uses.
        QString panelToken;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const QString &request = requests.at(i);
            const QString token = QStringLiteral("pallo-test_TIME%1").arg(i + 1);
            if (request == QLatin1String("hotkey")) {
                QVERIFY(practice->handleHotkey(token));
                panelToken = practice->pending() ? token : QString();
            } else if (request == QLatin1String("openPanel")) {
                practice->openPanel(token);
                panelToken = token;
            } else {
                practice->handleQuickCapture();
                panelToken.clear();
            }
        }
        QCOMPARE(practice->pending() ? int(*practice->pending()) : -1, pending);
        QVERIFY(!practice->demoPanel());

        syncWait(practice->begin(*m_live));
        QVERIFY(practice->isReady());
        QVERIFY(!practice->pending());
        QCOMPARE(practice->demoPanel() && practice->demoPanel()->isVisible(), panelOpens);
        if (panelOpens) {
            QCOMPARE(practice->demoPanel()->window().activation().token(), panelToken);
        }
        const auto banner = practice->demo()->router().banner();
        QCOMPARE(banner.has_value(), captureBanner);
        if (captureBanner) {
            QCOMPARE(banner->message, OnboardingPractice::captureWaitingText());
        }
    }

    // The hotkey toggles the demo panel; each opening starts on an empty search at the bottom of
    // the stack. The step moves to the practice page on the first opening only.
    void hotkeyTogglesTheDemoPanel()
    {
        auto practice = readyPractice();
        QVERIFY(practice->handleHotkey());
        QCOMPARE(practice->step(), OnboardingStep::practice);
        PanelController *panel = practice->demoPanel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(practice->demo()->panel(), panel);
        QVERIFY(practice->demo()->keys().isInstalled());
        typeInDemo(*practice, QStringLiteral("Alex"));
        practice->demo()->router().push(Route::profile(OnboardingPractice::practiceContactID()));

        QVERIFY(practice->handleHotkey());
        QVERIFY(!panel->isVisible());
        QVERIFY(practice->handleHotkey());
        QVERIFY(panel->isVisible());
        QCOMPARE(practice->demo()->search().query(), QString());
        QCOMPARE(practice->demo()->router().stack(), QList<Route>{Route::search()});

        practice->startPractice(); // on the practice page already: nothing
        QCOMPARE(practice->step(), OnboardingStep::practice);
    }

    // Ctrl+Q in the demo panel quits Pallo when the shell quits from its own windows; a shell that
    // does not quit leaves the key to pass.
    void ctrlQInTheDemoQuitsThroughTheShell_data()
    {
        QTest::addColumn<bool>("shellQuits");
        QTest::newRow("the shell quits") << true;
        QTest::newRow("no quitting") << false;
    }

    void ctrlQInTheDemoQuitsThroughTheShell()
    {
        QFETCH(bool, shellQuits);
        if (shellQuits) {
            m_live->setShellOffers(m_live->shellOffers() | AppEnvironment::ShellOffer::quit);
        }
        QSignalSpy quits(m_live.get(), &AppEnvironment::quitRequested);
        auto practice = readyPractice();
        const KeyEvent ctrlQ = KeyEvent::ofKey(Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
        QCOMPARE(practice->demo()->quitKey(ctrlQ), shellQuits ? KeyResult::handled : KeyResult::pass);
        QCOMPARE(quits.size(), shellQuits ? 1 : 0);
    }

    void startPracticeNeedsTheDemo()
    {
        auto practice = makePractice();
        practice->activate(*m_live);
        practice->startPractice();
        QCOMPARE(practice->step(), OnboardingStep::welcome);
        syncWait(practice->begin(*m_live));
        practice->startPractice();
        QCOMPARE(practice->step(), OnboardingStep::practice);
    }

    void beginOnceMakesOneDemo()
    {
        auto practice = makePractice();
        syncWait(practice->begin(*m_live));
        AppEnvironment *demo = practice->demo();
        const QString folder = practice->folder();
        syncWait(practice->begin(*m_live));
        QCOMPARE(practice->demo(), demo);
        QCOMPARE(practice->folder(), folder);
        QCOMPARE(QDir(m_temporaryRoot->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QCOMPARE(m_live->practice(), practice.get());
        QCOMPARE(demo->practice(), practice.get());
        QVERIFY(demo->isPracticeDemo());
        QCOMPARE(demo->name(), QStringLiteral("PalloPractice"));
        QCOMPARE(demo->directory(), folder);
    }

    // Finishing removes the folder the practice made, with what the demo wrote there, and
    // nothing else: not the user's data folder, not what a link inside it points to, not a folder
    // the demo environment claims as its own.
    void finishRemovesOnlyThePracticeFolder_data()
    {
        QTest::addColumn<bool>("demoClaimsDecoy");
        QTest::newRow("the practice's folder") << false;
        QTest::newRow("a demo claiming another folder") << true;
    }

    void finishRemovesOnlyThePracticeFolder()
    {
        QFETCH(bool, demoClaimsDecoy);
        const QMap<QString, QByteArray> userFiles = folderSnapshot(m_userData->path());
        QTemporaryDir decoy;
        writeFile(decoy.filePath(QStringLiteral("precious.txt")), QByteArrayLiteral("keep me"));

        OnboardingPractice::Options options;
        if (demoClaimsDecoy) {
            options.makeDemo = [&decoy](const QString &) { return AppEnvironment::makePracticeDemo(decoy.path()); };
        }
        auto practice = makePractice(std::move(options));
        syncWait(practice->begin(*m_live));
        const QString folder = practice->folder();
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(folder.startsWith(m_temporaryRoot->path()));
        QCOMPARE(practice->demo()->directory(), demoClaimsDecoy ? decoy.path() : folder);
        QVERIFY(QFile::link(decoy.path(), QDir(folder).filePath(QStringLiteral("link"))));
        practice->openPanel();
        // The demo writes its store (an interaction logged in the practice).
        syncWait(practice->demo()->sync().updateRecord(OnboardingPractice::practiceContactID(),
                                                       [](PalloRecord &record) { record.about = QStringLiteral("x"); }));
        QPointer<AppEnvironment> demo(practice->demo());

        practice->finish();
        QVERIFY(!practice->demo());
        QVERIFY(!practice->isActive() && !practice->isReady() && !practice->hasStarted());
        QCOMPARE(m_live->practice(), nullptr);
        QTRY_VERIFY(!QFileInfo::exists(folder));
        QTRY_VERIFY(demo.isNull()); // released once written and removed
        QCOMPARE(folderSnapshot(decoy.path()).value(QStringLiteral("precious.txt")), QByteArrayLiteral("keep me"));
        QCOMPARE(folderSnapshot(m_userData->path()), userFiles);
    }

    void finishTearsTheDemoDown()
    {
        auto practice = readyPractice();
        practice->openPanel();
        AppEnvironment *demo = practice->demo();
        PanelController *panel = practice->demoPanel();
        QSignalSpy hidden(panel, &PanelController::hidden);
        QVERIFY(demo->keys().isInstalled());
        QVERIFY(demo->sync().isRunning());
        // Held on to by the clean-up until the folder is gone.
        QPointer<AppEnvironment> alive(demo);
        practice->finish();
        QCOMPARE(hidden.size(), 1);
        QVERIFY(!practice->demoPanel());
        if (alive) {
            QVERIFY(!alive->keys().isInstalled());
            QVERIFY(!alive->sync().isRunning());
            QCOMPARE(alive->practice(), nullptr);
            QCOMPARE(alive->panel(), nullptr);
        }
        QVERIFY(!practice->revealDestination);
    }

    // Activated but never begun: finishing only detaches it.
    void finishBeforeBegin()
    {
        auto practice = makePractice();
        practice->activate(*m_live);
        QCOMPARE(m_live->practice(), practice.get());
        practice->finish();
        QCOMPARE(m_live->practice(), nullptr);
        QVERIFY(QDir(m_temporaryRoot->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    // The checklist's states: completed wins over current; the key caps' texts.
    void checklistRows()
    {
        const QVariantList start = PracticeChecklist::rows(QStringLiteral("Not set"), {}, std::nullopt);
        QCOMPARE(start.size(), 3);
        for (const QVariant &row : start) {
            QCOMPARE(row.toMap().value(QStringLiteral("state")).toInt(), int(PracticeKeyState::pending));
            QCOMPARE(row.toMap().value(QStringLiteral("accessibleValue")).toString(), QString());
        }
        QCOMPARE(start.at(0).toMap().value(QStringLiteral("keyText")).toString(), QStringLiteral("Not set"));
        QCOMPARE(start.at(1).toMap().value(QStringLiteral("keyText")).toString(), QStringLiteral("Alex"));
        QCOMPARE(start.at(2).toMap().value(QStringLiteral("keyText")).toString(), QStringLiteral("Ctrl+M"));
        // Connectors below the first and the second step only.
        QList<bool> connectors;
        for (const QVariant &row : start) {
            connectors.append(row.toMap().value(QStringLiteral("connector")).toBool());
        }
        QCOMPARE(connectors, (QList<bool>{true, true, false}));

        const QVariantList rows = PracticeChecklist::rows(QStringLiteral("Ctrl+Alt+K"),
                                                          {PracticeTask::openPallo, PracticeTask::findAlex},
                                                          PracticeTask::findAlex);
        QCOMPARE(rows.at(0).toMap().value(QStringLiteral("state")).toInt(), int(PracticeKeyState::done));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("state")).toInt(), int(PracticeKeyState::done));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("accessibleValue")).toString(), QStringLiteral("Done"));
        QCOMPARE(rows.at(2).toMap().value(QStringLiteral("state")).toInt(), int(PracticeKeyState::pending));
        QCOMPARE(PracticeChecklist::stateOf(PracticeTask::message, {}, PracticeTask::message),
                 PracticeKeyState::current);
        QCOMPARE(PracticeChecklist::hotkeyText(std::nullopt), QStringLiteral("Not set"));
    }

    // The right to focus that comes with the shell's hotkey or show reaches the demo panel.
    void theShellsTokenReachesTheDemoPanel()
    {
        AppDelegate delegate(nullptr, shellOptions());
        QVERIFY(delegate.launch(false, {}));
        auto practice = makePractice();
        syncWait(practice->begin(*delegate.environment()));
        QVERIFY(practice->isIntercepting());

        delegate.togglePanel(QStringLiteral("hotkey_TIME11"));
        QVERIFY(practice->isPanelShown());
        QCOMPARE(practice->demoPanel()->window().activation().token(), QStringLiteral("hotkey_TIME11"));
        delegate.togglePanel(QStringLiteral("hotkey_TIME12"));
        QVERIFY(!practice->isPanelShown());
        delegate.showPanel(QStringLiteral("launch_TIME13"));
        QVERIFY(practice->isPanelShown());
        QCOMPARE(practice->demoPanel()->window().activation().token(), QStringLiteral("launch_TIME13"));
        QCOMPARE(delegate.panelShowRequests(), 0);
        syncWait(delegate.quit());
    }

    // The shell hands its hotkey, show-panel and quick-capture commands to an intercepting
    // practice, and takes them back on the contacts page.
    void theShellHandsItsCommandsOver()
    {
        AppDelegate delegate(nullptr, shellOptions());
        QVERIFY(delegate.launch(false, {}));
        auto practice = makePractice();
        practice->activate(*delegate.environment());

        delegate.togglePanel();
        QCOMPARE(practice->pending(), std::optional(OnboardingPractice::Request::panel));
        delegate.quickCapture();
        QCOMPARE(practice->pending(), std::optional(OnboardingPractice::Request::capture));
        delegate.showPanel();
        QCOMPARE(practice->pending(), std::optional(OnboardingPractice::Request::panel));
        QCOMPARE(delegate.panelShowRequests(), 0);

        practice->setStep(OnboardingStep::contacts);
        delegate.togglePanel();
        delegate.showPanel();
        QCOMPARE(delegate.panelShowRequests(), 2);
        QCOMPARE(practice->pending(), std::optional(OnboardingPractice::Request::panel));

        // Quitting while the practice runs leaves no practice folder behind.
        syncWait(practice->begin(*delegate.environment()));
        const QString folder = practice->folder();
        QVERIFY(QFileInfo(folder).isDir());
        syncWait(delegate.quit());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!practice->isActive());
        QVERIFY(!delegate.environment()->settings().hasSkippedOnboarding());
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QTemporaryDir> m_temporaryRoot;
    std::unique_ptr<QTemporaryDir> m_userData;
    std::unique_ptr<AppEnvironment> m_live;
};

QTEST_MAIN(TestOnboardingPractice)
#include "tst_OnboardingPractice.moc"
