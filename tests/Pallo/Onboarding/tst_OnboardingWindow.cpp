/*
 * Drives the onboarding window and its model over an in-memory environment and checks texts, keys,
 * recorded settings, accessibility and drawings. For each test, and each data row, init() builds a
 * started environment, a loaded live panel and a window on top of them, and cleanup() takes them
 * down in reverse. Most tests then call reach() with a state name, which walks the window forward
 * through its own buttons until that state; the names in the data tables must therefore match the
 * strings reach() compares. The QML engine and the Theme singleton outlive single tests, so what a
 * test changes on the Theme stays until something sets it again.
 */
#include "Pallo/Onboarding/OnboardingWindow.h"
#include "Pallo/Onboarding/OnboardingWindowModel.h"
#include "Pallo/Onboarding/PracticeChecklist.h"
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/LinkRouter.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QScreen>
#include <QQuickItem>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QFontMetricsF>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <functional>

// The plugin is linked statically, so its class has to be named here; otherwise its QML types are
// not registered and the window's QML cannot load.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

namespace {

// Only the id and given name vary; the family name is fixed and no phone is set. leave() relies on
// the id "ann" that init() passes here when it pushes a profile route.
Person person(const QString &id, const QString &given)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = QStringLiteral("Lee");
    return p;
}

KeyEvent key(Qt::Key k) { return KeyEvent::ofKey(k); }

} // namespace

// The welcome window over its model: its pages, buttons and keys in each state of the practice and
// of the address book, the ways of leaving and what each records, a fresh practice when shown
// again; every page drawn in both appearances, and the practice strip in the demo panel.
class TestOnboardingWindow : public QObject {
    Q_OBJECT

private:
    // The cast exposes the setters that only the in-memory repository has: status, people and
    // fetch delay. Being a cast to a reference, it throws std::bad_cast if the environment holds
    // another kind of repository.
    InMemoryContactRepository &contacts() { return dynamic_cast<InMemoryContactRepository &>(m_live->contacts()); }
    OnboardingWindowModel &model() { return m_window->model(); }
    // Looked up through the model on each call because opening the window again replaces the
    // practice. A reference taken before such an open() must not be used after it. Like model(),
    // it needs m_window to be set.
    OnboardingPractice &practice() { return *model().practice(); }

    // Builds the window on the current m_live, so glyphs or other environment settings that matter
    // at construction have to be set before the call. A second call, as in noShortcut(),
    // constructs the new window first and destroys the old one on assignment.
    void makeWindow(GlobalHotkeyService *hotkeys = nullptr)
    {
        OnboardingPractice::Options options;
        // Short enough for the QTRY checks to see the window come back quickly, yet not zero:
        // reach("complete") still returns before the reveal has happened.
        options.revealDelay = 20ms;
        options.panel = PanelController::Options{true, 1h, std::nullopt};
        // Practice folders are made below the test's own temporary directory, so whatever a failed
        // test leaves there goes with it in cleanup().
        options.temporaryRoot = m_temporaryRoot->path();
        m_window = std::make_unique<OnboardingWindow>(*m_live, m_engine, hotkeys, options);
    }

    // A failing check in this helper returns from the helper only. The failure is recorded, but
    // the calling test runs on, so later failures in the same test may just be consequences.
    void openReady()
    {
        QVERIFY(m_window->open());
        QTRY_VERIFY(practice().isReady());
    }

    void typeInDemo(const QString &query)
    {
        SearchViewModel &search = practice().demo()->search();
        // wait() counts only signals that arrive after it starts. The helper therefore relies on
        // the search applying its result from the event loop, not from inside setQuery().
        QSignalSpy applied(&search, &SearchViewModel::applied);
        search.setQuery(query);
        QVERIFY(applied.wait());
    }

    // Brings the window to `state` (see pages_data).
    void reach(const QString &state)
    {
        if (state == QLatin1String("preparing")) {
            QVERIFY(m_window->open());
            // Checked straight after open(), without a wait: once the event loop runs, the demo
            // can finish loading and "preparing" is over.
            QVERIFY(!practice().isReady());
            return;
        }
        // From here on the states lie on one path and each test for a name is a stop on it:
        // "found" passes through welcome, practice and opened first. The order of the checks is
        // thus the order of the pages. A name that matches none of them runs through to the
        // contacts page without an error, so a misspelt state looks like "contacts-ready".
        openReady();
        if (state == QLatin1String("welcome")) {
            return;
        }
        model().primary(); // "Try it"
        if (state == QLatin1String("practice")) {
            return;
        }
        model().primary(); // "Open Pallo"
        if (state == QLatin1String("opened")) {
            return;
        }
        typeInDemo(QStringLiteral("Alex"));
        if (state == QLatin1String("found")) {
            return;
        }
        // Takes the route a screen of the demo uses for an address, so the practice receives
        // Alex's message link through its own interception. Nothing waits for the reveal delay
        // here; a test that needs the demo panel hidden has to wait itself.
        practice().demo()->destinations().redirect(
            LinkRouter::messagesURL(OnboardingPractice::practicePhone())->toString());
        if (state == QLatin1String("complete")) {
            return;
        }
        model().primary(); // "Continue"
        QCOMPARE(practice().step(), OnboardingStep::contacts);
        if (state == QLatin1String("contacts-denied")) {
            // init() has already started the environment, so the contacts states change the
            // repository first and then run the sync over it. In the other order the sync would
            // still read the old status or the old people.
            contacts().setStatus(ContactsAuthorization::denied);
            syncWait(m_live->sync().requestAccess());
            return;
        }
        if (state == QLatin1String("contacts-connect")) {
            // An address book not yet reached.
            contacts().setStatus(ContactsAuthorization::notDetermined);
            syncWait(m_live->sync().refresh());
            return;
        }
        if (state == QLatin1String("contacts-empty")) {
            // Removes Ann, the one contact init() put in, while the access status stays as it was.
            // That is what separates "no contacts found" from "can't reach".
            contacts().setPeople({});
            syncWait(m_live->sync().refresh());
        }
        // "contacts-ready": access was granted before (the live environment reached the address
        // book at its start), so the page offers the search at once.
    }

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        // Set on the singleton once for the whole run; no test changes the motion again before
        // cleanupTestCase().
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
    }

    void cleanupTestCase()
    {
        // The drawing tests set an appearance and cleanup() does not undo it, so the last row's
        // choice carries over to the tests after it. A test that depends on the appearance has to
        // set it itself.
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void init()
    {
        m_temporaryRoot = std::make_unique<QTemporaryDir>();
        m_live = AppEnvironment::makeInMemory(QStringLiteral("live-test"),
                                              {person(QStringLiteral("ann"), QStringLiteral("Ann"))});
        m_live->setHotkeyGlyphs(QStringLiteral("Ctrl+Alt+K"));
        // Waits until the start has finished, so the address book with Ann has been reached before
        // any page is shown. "contacts-ready" depends on this.
        syncWait(m_live->start());
        // Stands for the real panel, as opposed to the practice's demo panel. No test opens it
        // directly: leave() waits for it to become visible as the result of leaving the
        // onboarding.
        m_livePanel = std::make_unique<PanelController>(*m_live, m_engine, PanelController::Options{false, 1h, std::nullopt});
        QVERIFY(m_livePanel->load());
        makeWindow();
    }

    void cleanup()
    {
        // The window and the live panel were built on *m_live, so they go before it, and the
        // temporary directory goes last because the practice folder lies inside it. Tests that
        // have already reset m_window make the first line a no-op.
        m_window.reset();
        m_livePanel.reset();
        m_live.reset();
        m_temporaryRoot.reset();
    }

    void pages_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("primary");
        // `enabled` and `returnKey` are independent. "preparing" has false and true: the button
        // cannot be pressed yet, but Return is still taken by the window instead of being passed
        // on.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("returnKey");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("caption");
        const QString alexCaption = QStringLiteral("Alex lives only in this tutorial and is never added to your contacts.");
        QTest::newRow("preparing") << "preparing" << "A one-minute tutorial." << "Preparing…" << false << true
                                   << "Skip" << alexCaption;
        QTest::newRow("welcome") << "welcome" << "A one-minute tutorial." << "Try it" << true << true << "Skip"
                                 << alexCaption;
        // Return is not the button's key here because a global shortcut is set and the practice
        // wants that one used. noShortcut() covers the same page without a shortcut, where Return
        // does belong to the button.
        QTest::newRow("practice") << "practice" << "Message Alex." << "Open Pallo" << true << false << "Skip"
                                  << alexCaption;
        // Finding Alex completes a task but leaves the page as it is: the texts equal those of the
        // "practice" row until Alex is messaged.
        QTest::newRow("found") << "found" << "Message Alex." << "Open Pallo" << true << false << "Skip"
                               << alexCaption;
        QTest::newRow("complete") << "complete" << "That's Pallo." << "Continue" << true << true << "Skip"
                                  << alexCaption;
        QTest::newRow("contacts-connect")
            << "contacts-connect" << "Now someone you know." << "Connect your address book" << true << true << "Later"
            << "Pallo reads the address book of your desktop. You can also connect later.";
        QTest::newRow("contacts-ready") << "contacts-ready" << "Now someone you know." << "Search my contacts" << true
                                        << true << "Later" << "Your contacts are ready. Search for someone you know.";
        QTest::newRow("contacts-empty")
            << "contacts-empty" << "Now someone you know." << "Search my contacts" << true << true << "Later"
            << "No contacts found yet. Add someone to your address book, then search for them in Pallo.";
        QTest::newRow("contacts-denied")
            << "contacts-denied" << "Now someone you know." << "Open Address Book" << true << false << "Later"
            << "Pallo can't reach your address book. Set up an account in your desktop's online accounts or in "
               "your address book app, or choose Later to explore Pallo.";
    }

    // The Return check has to stay last. Where the key is handled it can press the button and move
    // the page on, for example from welcome to practice, and the texts compared before it would no
    // longer match the row.
    void pages()
    {
        QFETCH(QString, state);
        QFETCH(QString, title);
        QFETCH(QString, primary);
        QFETCH(bool, enabled);
        QFETCH(bool, returnKey);
        QFETCH(QString, secondary);
        QFETCH(QString, caption);
        reach(state);
        QCOMPARE(model().title(), title);
        QCOMPARE(model().primaryTitle(), primary);
        QCOMPARE(model().primaryEnabled(), enabled);
        QCOMPARE(model().primaryHasReturn(), returnKey);
        QCOMPARE(model().secondaryTitle(), secondary);
        QCOMPARE(model().caption(), caption);
        // Derived from the title instead of a column of its own: "practice" and "found" expect the
        // glyphs set in init(), the other rows expect no shortcut beside the button.
        QCOMPARE(model().primaryShortcut(), primary == QLatin1String("Open Pallo") ? QStringLiteral("Ctrl+Alt+K") : QString());
        // Return runs only a primary button that has the Return key.
        QCOMPARE(model().handleKey(key(Qt::Key_Return)), returnKey ? KeyResult::handled : KeyResult::pass);
    }

    // Messaging Alex: "That's Pallo.", and the window comes back to the front after the delay;
    // "Continue" hides the demo panel and shows the contacts page with its three rows.
    void completeThenContinue()
    {
        reach(QStringLiteral("complete"));
        PalloPanel &demoPanel = practice().demoPanel()->window();
        // reach() returned before the reveal delay was over, so both the hiding of the demo panel
        // and the return of the window have to be waited for.
        QTRY_VERIFY(!demoPanel.isVisible());
        QTRY_VERIFY(m_window->window()->isActive());
        // The current task is passed as nullopt because all three tasks are done by now; the
        // model's list has to equal the one built directly from the completed tasks.
        QCOMPARE(PracticeChecklist::rows(QStringLiteral("Ctrl+Alt+K"), practice().completedTasks(), std::nullopt),
                 model().checklist());
        // The reveal has already hidden the demo panel. It is opened again so that the check after
        // "Continue" proves the button hides it; without this step that check would pass whatever
        // the button did.
        practice().openPanel();
        QVERIFY(demoPanel.isVisible());
        model().primary();
        QVERIFY(!demoPanel.isVisible());
        QCOMPARE(model().title(), QStringLiteral("Now someone you know."));
        const QVariantList rows = model().shortcutRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("Ctrl+M"));
        QCOMPARE(rows.at(2).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("Enter"));
        // On the contacts page the hotkey is the shell's again.
        QVERIFY(!practice().handleHotkey());
    }

    void leave_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("exit"); // "escape", "click", "primary", "close"
        // The page decides what is recorded, not the way out: leaving from welcome or practice
        // counts as skipped, leaving from the contacts page as completed, even with "Later" or by
        // closing the window.
        QTest::addColumn<bool>("skipped");
        QTest::newRow("Skip on the welcome page") << "welcome" << "escape" << true;
        QTest::newRow("Skip clicked on the practice page") << "opened" << "click" << true;
        QTest::newRow("Later") << "contacts-connect" << "escape" << false;
        QTest::newRow("Search my contacts") << "contacts-ready" << "primary" << false;
        QTest::newRow("closed on the welcome page") << "welcome" << "close" << true;
        QTest::newRow("closed on the practice page") << "opened" << "close" << true;
        QTest::newRow("closed on the contacts page") << "contacts-connect" << "close" << false;
    }

    void leave()
    {
        QFETCH(QString, state);
        QFETCH(QString, exit);
        QFETCH(bool, skipped);
        reach(state);
        SettingsStore &settings = m_live->settings();
        QSignalSpy versions(&settings, &SettingsStore::onboardingVersionChanged);
        // Puts the live environment into a used state, a query and a profile on top of the search.
        // Otherwise the later checks for an empty query and a stack of one would hold without
        // anything having been reset.
        m_live->search().setQuery(QStringLiteral("ann"));
        m_live->router().push(Route::profile(QStringLiteral("ann")));
        // Read before leaving, because leaving finishes the practice and the path is needed
        // afterwards to see the folder disappear.
        const QString folder = practice().folder();

        if (exit == QLatin1String("escape")) {
            QCOMPARE(model().handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        } else if (exit == QLatin1String("click")) {
            auto *button = m_window->window()->findChild<QQuickItem *>(QStringLiteral("onboardingSecondary"));
            QVERIFY(button);
            // Emits the button's signal directly, without a mouse event or a position. The result
            // of the call is not looked at; if the signal did not arrive, the hasLeft() check
            // below fails.
            QMetaObject::invokeMethod(button, "clicked");
        } else if (exit == QLatin1String("primary")) {
            model().primary();
        } else {
            m_window->window()->close();
        }
        QVERIFY(model().hasLeft());
        QVERIFY(!m_window->window()->isVisible());
        QCOMPARE(settings.hasSkippedOnboarding(), skipped);
        QCOMPARE(settings.hasCompletedOnboarding(), !skipped);
        // The version is written for both outcomes, skipped or completed.
        QCOMPARE(settings.onboardingVersion(), 3);
        QVERIFY(!practice().isActive());
        QCOMPARE(m_live->practice(), nullptr);
        // On the next turn: the real panel on an empty search.
        QTRY_VERIFY(m_livePanel->isVisible());
        QCOMPARE(m_live->search().query(), QString());
        QCOMPARE(m_live->router().stack(), QList<Route>{Route::search()});
        // The folder is removed some time after leaving, hence the polling. An empty path means
        // there was no folder to wait for.
        QTRY_VERIFY(folder.isEmpty() || !QFileInfo::exists(folder));

        // Leaving again (the window closing after a button) writes nothing more.
        const int written = versions.size();
        // `versions` has been counting since before the exit, so it is compared with the count
        // taken just now. These two spies start here and can be compared with zero: the second
        // leaving must not touch either flag.
        QSignalSpy skippedSpy(&settings, &SettingsStore::hasSkippedOnboardingChanged);
        QSignalSpy completedSpy(&settings, &SettingsStore::hasCompletedOnboardingChanged);
        model().leave(!skipped, true);
        model().disappeared();
        QCOMPARE(versions.size(), written);
        QCOMPARE(skippedSpy.size(), 0);
        QCOMPARE(completedSpy.size(), 0);
    }

    // The buttons from the keyboard: Tab goes to Skip, then to the primary button, each showing a
    // focus ring; Space, Enter and Return press the button the keyboard is on, and Return with no
    // button focused is still the primary one's.
    void buttonsByKeyboard_data()
    {
        // How often Tab is pressed: 0 leaves the keyboard on no button, 1 puts it on Skip, 2 on
        // the primary button.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("left"); // Skip pressed; else "Try it"
        QTest::newRow("Return on Skip") << 1 << int(Qt::Key_Return) << true;
        QTest::newRow("Space on Skip") << 1 << int(Qt::Key_Space) << true;
        QTest::newRow("Enter on Try it") << 2 << int(Qt::Key_Enter) << false;
        QTest::newRow("Space on Try it") << 2 << int(Qt::Key_Space) << false;
        QTest::newRow("Return without a focused button") << 0 << int(Qt::Key_Return) << false;
    }

    void buttonsByKeyboard()
    {
        QFETCH(int, tabs);
        // This local hides the helper key() for the rest of the function, so a KeyEvent cannot be
        // built with it here.
        QFETCH(int, key);
        QFETCH(bool, left);
        reach(QStringLiteral("welcome"));
        QQuickWindow *window = m_window->window();
        window->requestActivate();
        // Key clicks and the active focus item depend on the window being active; without the wait
        // the first Tab could arrive too early.
        QVERIFY(QTest::qWaitForWindowActive(window));
        const QStringList order{QStringLiteral("onboardingSecondary"), QStringLiteral("onboardingPrimary")};
        for (int i = 0; i < tabs; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focus = window->activeFocusItem();
            QVERIFY(focus);
            // Checked after each Tab, so with two tabs the first must land on Skip (index 0) and
            // the second on the primary button (index 1).
            QCOMPARE(focus->objectName(), order.at(i));
            auto *ring = focus->findChild<QQuickItem *>(QStringLiteral("keycapFocusRing"));
            QVERIFY(ring && ring->isVisible());
        }
        QTest::keyClick(window, Qt::Key(key));
        if (left) {
            QTRY_VERIFY(model().hasLeft());
            QVERIFY(m_live->settings().hasSkippedOnboarding());
        } else {
            QTRY_COMPARE(practice().step(), OnboardingStep::practice);
            // Pressing "Try it" moves to the practice page and must not also count as leaving.
            QVERIFY(!model().hasLeft());
        }
    }

    // Ctrl+Q quits Pallo from the window, on any page, as from the panel.
    void ctrlQQuits_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("welcome") << QStringLiteral("welcome");
        QTest::newRow("contacts") << QStringLiteral("contacts-ready");
    }

    void ctrlQQuits()
    {
        QFETCH(QString, state);
        m_live->setShellOffers(AppEnvironment::ShellOffer::quit);
        reach(state);
        QQuickWindow *window = m_window->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QSignalSpy quits(m_live.get(), &AppEnvironment::quitRequested);
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        // The environment only announces the wish to quit. No shell is connected in this test, so
        // the process runs on and the window's state can still be checked.
        QCOMPARE(quits.size(), 1);
        // Quitting is not leaving: the onboarding is neither skipped nor completed by it.
        QVERIFY(!model().hasLeft());
    }

    // The focus ring on each button, in both appearances.
    void drawFocus_data() { ScreenDrawing::addStateRows({"welcome-skip-focused", "welcome-primary-focused"}); }

    void drawFocus()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        // Created before the window is opened, so that QML warnings raised while opening, focusing
        // and drawing are all in the list compared at the end.
        ScreenDrawing::QmlWarnings warnings;
        reach(QStringLiteral("welcome"));
        QQuickWindow *window = m_window->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const bool primary = state.contains(QLatin1String("primary"));
        for (int i = 0; i < (primary ? 2 : 1); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
        }
        QVERIFY(window->activeFocusItem());
        // Confirms the focus before drawing; a changed Tab order would otherwise yield a picture
        // of the wrong button under this state's name.
        QCOMPARE(window->activeFocusItem()->objectName(),
                 primary ? QStringLiteral("onboardingPrimary") : QStringLiteral("onboardingSecondary"));
        const QImage image = ScreenDrawing::draw(*window, QStringLiteral("OnboardingWindow"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
        m_window.reset();
    }

    // The page's heading is read out by its text.
    void headingHasItsName()
    {
        QAccessible::setActive(true);
        // Accessibility is switched for the whole process. The guard turns it off on each way out,
        // including the early return of a failed check, so other tests do not run with it on.
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        openReady();
        auto *title = m_window->window()->findChild<QQuickItem *>(QStringLiteral("onboardingTitle"));
        QVERIFY(title);
        QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(title);
        QVERIFY(heading);
        QCOMPARE(heading->role(), QAccessible::Heading);
        QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("A one-minute tutorial."));
    }

    // The primary button is read with the page it goes on from, so a step that changes under the
    // keyboard is heard with the button's new name.
    void primaryButtonSaysItsPage_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("name");
        // The description begins with the page's title as listed in pages_data() and goes on with
        // its text, so a reworded title has to be changed in both tables.
        QTest::addColumn<QString>("description");
        QTest::newRow("welcome") << "welcome" << "Try it"
                                 << "A one-minute tutorial. Alex is a practice contact. Reach them with three keys and "
                                    "you know Pallo.";
        QTest::newRow("practice") << "practice" << "Open Pallo"
                                  << "Message Alex. Do it for real. Pallo opens over this window; Alex's number is "
                                     "made up.";
        QTest::newRow("done") << "complete" << "Continue"
                              << "That's Pallo. In real use your messaging app opens the conversation. Alex's "
                                 "number is made up, so nothing can reach anyone.";
    }

    void primaryButtonSaysItsPage()
    {
        QFETCH(QString, state);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        reach(state);
        auto *button = m_window->window()->findChild<QQuickItem *>(QStringLiteral("onboardingPrimary"));
        QVERIFY(button);
        QAccessibleInterface *primary = QAccessible::queryAccessibleInterface(button);
        QVERIFY(primary);
        QCOMPARE(primary->text(QAccessible::Name), name);
        QCOMPARE(primary->text(QAccessible::Description), description);
    }

    // The practice's steps are read with their keys; the current one is the selected one.
    void stepsAreReadWithTheirKeys()
    {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        reach(QStringLiteral("practice"));
        QList<QQuickItem *> steps;
        // A std::function because the lambda calls itself by name. It walks the visual children
        // from parent to child and in child order, so the steps are collected in the order of the
        // list and steps.first() is "Open Pallo".
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("practiceStep") && item->isVisible()) {
                steps.append(item);
            }
            for (QQuickItem *child : item->childItems()) {
                visit(child);
            }
        };
        visit(m_window->window()->contentItem());
        QCOMPARE(steps.size(), 3);
        QAccessibleInterface *first = QAccessible::queryAccessibleInterface(steps.first());
        QVERIFY(first);
        QCOMPARE(first->role(), QAccessible::ListItem);
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("Open Pallo, Ctrl+Alt+K"));
        // "Selected" marks the current step and "checked" a completed one. On a fresh practice
        // page the first step is current and not yet done.
        QVERIFY(first->state().selected);
        QVERIFY(!first->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(steps.at(1))->state().selected);
    }

    // Shown again after leaving: a fresh practice on the welcome page, active again, the window
    // centred on the screen again (also after it was moved).
    void showingAgainStartsAfresh()
    {
        reach(QStringLiteral("found"));
        const auto centred = [this] {
            const QRect available = m_window->window()->screen()->availableGeometry();
            // Allows one pixel in total over both axes for integer rounding. A screen area 801
            // wide has its centre at 400; a window 520 wide placed at (801 - 520) / 2 = 140 has
            // its centre at 399.
            return (m_window->window()->geometry().center() - available.center()).manhattanLength() <= 1;
        };
        QVERIFY(centred());
        // Moves the window off centre, so that the second check proves that open() places it
        // again.
        m_window->window()->setPosition(0, 0);
        // Kept only to compare the address later. It must not be dereferenced after open(), when
        // the model has a new practice.
        OnboardingPractice *first = model().practice();
        model().secondary();
        QVERIFY(!m_window->window()->isVisible());
        QVERIFY(m_window->open());
        QVERIFY(centred());
        QVERIFY(model().practice() != first);
        QVERIFY(!model().hasLeft());
        QCOMPARE(practice().step(), OnboardingStep::welcome);
        QVERIFY(practice().isActive());
        QCOMPARE(m_live->practice(), model().practice());
        QTRY_VERIFY(practice().isReady());
        // The first practice had been taken to "found", with two tasks completed; none of that may
        // carry over.
        QVERIFY(practice().completedTasks().isEmpty());
    }

    // "Connect" shows "Connecting…" (disabled) while the address book is being reached.
    void connecting()
    {
        reach(QStringLiteral("contacts-connect"));
        // Holds the fetch back long enough to look at the state in between. The checks after
        // primary() run without a wait, so the fetch is still under way; only the last line waits
        // for it to end.
        contacts().setFetchDelay(150ms);
        model().primary();
        QCOMPARE(model().primaryTitle(), QStringLiteral("Connecting…"));
        QVERIFY(!model().primaryEnabled());
        // Handled although the button is disabled: Return is swallowed while connecting and does
        // not start a second attempt elsewhere.
        QCOMPARE(model().handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QTRY_COMPARE(model().primaryTitle(), QStringLiteral("Search my contacts"));
    }

    // No address book reachable: the button opens the address book program; coming back to the
    // window checks again, and a reachable one turns the page to searching.
    void unreachableAddressBook()
    {
        reach(QStringLiteral("contacts-denied"));
        int opened = 0;
        // Replaces the launch of a real program. The lambda refers to a local, which is fine
        // because it is replaced by one without captures before this function ends, while the
        // model lives on until cleanup().
        model().openAddressBook = [&opened] {
            ++opened;
            return true;
        };
        model().primary();
        QCOMPARE(opened, 1);
        // Without an address book program the page says so.
        model().openAddressBook = [] { return false; };
        model().primary();
        QVERIFY(model().caption().startsWith(QStringLiteral("No address book program is installed.")));
        contacts().setStatus(ContactsAuthorization::authorized);
        // Called directly in place of a real change of focus, which would depend on the window
        // system. Setting the status alone does not turn the page; this call starts the new check.
        model().windowActivated();
        QTRY_COMPARE(model().primaryTitle(), QStringLiteral("Search my contacts"));
    }

    // Without a global shortcut the practice opens Pallo with Return, and its key caps and its
    // explanation say so; the contacts page shows no key for it, and the pages say how to get one.
    void noShortcut()
    {
        m_live->setHotkeyGlyphs(std::nullopt);
        GlobalHotkeyService hotkeys(m_live->preferences());
        // Replaces the window init() made without a service; the glyphs were cleared first, so the
        // new one never sees a shortcut.
        makeWindow(&hotkeys);
        reach(QStringLiteral("practice"));
        // Taken from the model's own key table, so the test checks that the button and the
        // checklist agree with it, not how the key is spelt.
        const QString returnCap = OnboardingWindowModel::keys().cap(OnboardingWindowModel::KeyAction::primary);
        QCOMPARE(model().primaryTitle(), QStringLiteral("Open Pallo"));
        QCOMPARE(model().primaryShortcut(), returnCap);
        QCOMPARE(model().checklist().at(0).toMap().value(QStringLiteral("keyText")).toString(), returnCap);
        // Return opens Pallo only from this window: the row says where it works.
        QVERIFY(!model()
                     .checklist()
                     .at(0)
                     .toMap()
                     .value(QStringLiteral("explanation"))
                     .toString()
                     .contains(QStringLiteral("any app")));
        // No key shows where none is set; the contacts page's row says how Pallo opens instead.
        const QVariantMap opening = model().shortcutRows().at(0).toMap();
        QCOMPARE(opening.value(QStringLiteral("key")).toString(), QString());
        QCOMPARE(opening.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Launch Pallo, then type a name"));
        QVERIFY(model().hotkeyNote().contains(QStringLiteral("pallo --toggle")));
        QCOMPARE(practice().stripRow().isEmpty(), false);
        // The opposite of the "practice" row in pages_data(): with no shortcut to practise, Return
        // has to open the demo panel itself.
        QVERIFY(model().primaryHasReturn());
        QCOMPARE(model().handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QTRY_VERIFY(practice().isPanelShown());
        // The window was given a pointer to the local `hotkeys`, which is destroyed at the end of
        // this function, while cleanup() runs only after that. The window has to go first.
        m_window.reset();
    }

    void draw_data()
    {
        ScreenDrawing::addStateRows({"preparing", "welcome", "practice", "found", "complete",
                                     "contacts-connect", "contacts-ready", "contacts-denied", "no-shortcut"});
    }

    void draw()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        std::unique_ptr<GlobalHotkeyService> hotkeys;
        ScreenDrawing::QmlWarnings warnings;
        // reach() does not know this name, so the state is built here: a window with a service but
        // no shortcut, drawn on its welcome page.
        if (state == QLatin1String("no-shortcut")) {
            m_live->setHotkeyGlyphs(std::nullopt);
            hotkeys = std::make_unique<GlobalHotkeyService>(m_live->preferences());
            makeWindow(hotkeys.get());
            reach(QStringLiteral("welcome"));
        } else {
            reach(state);
        }
        // Null as long as no demo panel has been made. In states such as "found" it has been
        // opened over the window, so it is hidden before the window is drawn.
        if (practice().demoPanel()) {
            practice().demoPanel()->hide();
        }
        QQuickWindow *window = m_window->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->width(), 520);
        // Compares two truth values, so it works both ways: the height is exactly 412 in the
        // ordinary states and must differ from 412 without a shortcut, where the page has more to
        // say.
        QCOMPARE(window->height() == 412, state != QLatin1String("no-shortcut"));
        const QImage image = ScreenDrawing::draw(*window, QStringLiteral("OnboardingWindow"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
        // Every key cap of the checklist holds its text at full size ("Ctrl+Alt+K" as large as
        // "Ctrl+M"), and all share one width.
        QList<QQuickItem *> keyTexts;
        // Through the item tree: a repeater's items are not the window's QObject children.
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (!item->isVisible()) {
                return;
            }
            if (item->objectName() == QLatin1String("practiceKeyText")) {
                keyTexts.append(item);
            }
            for (QQuickItem *child : item->childItems()) {
                collect(child);
            }
        };
        collect(window->contentItem());
        QList<qreal> keyWidths;
        for (const QQuickItem *text : std::as_const(keyTexts)) {
            const QFontMetricsF metrics(text->property("font").value<QFont>());
            const QQuickItem *cap = text->parentItem();
            // The cap has to hold the text measured in its actual font plus the padding on both
            // sides: a text 70 wide with a padding of 8 needs a cap of at least 86. A text shrunk
            // to fit would not show in this sum as a fault of the cap, so the cap's own width is
            // what counts.
            QVERIFY2(cap->width() >= metrics.horizontalAdvance(text->property("text").toString()) +
                                         2 * Theme::instance()->onboarding().keyPadding,
                     qPrintable(text->property("text").toString()));
            keyWidths.append(cap->width());
        }
        if (state == QLatin1String("welcome")) {
            // Guards the loop above against finding nothing; pages without a checklist may have no
            // key caps.
            QCOMPARE(keyWidths.size(), 3);
        }
        // For an empty list all_of() is true without calling the lambda, so constFirst() is never
        // asked for a missing element.
        QVERIFY(std::ranges::all_of(keyWidths, [&](qreal w) { return w == keyWidths.constFirst(); }));
        // The window's surface shows in its corner.
        const QColor corner = image.pixelColor(QPoint(4, 4) * image.devicePixelRatio());
        // The point is scaled because the image is in device pixels: at a ratio of 2, (4, 4)
        // becomes (8, 8). name() gives red, green and blue only, so transparency is not compared.
        QCOMPARE(corner.name(), Theme::instance()->surface().name());
        // Destroys the window before the local `hotkeys` it may point to.
        m_window.reset();
    }

    // The strip at the top of the demo panel: the current task, then the check mark when done.
    void drawStrip_data() { ScreenDrawing::addStateRows({"find", "message", "done"}); }

    void drawStrip()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::QmlWarnings warnings;
        reach(QStringLiteral("opened"));
        // "message" and "done" both need Alex found; "find" stays at the opened panel with an
        // empty search.
        if (state != QLatin1String("find")) {
            typeInDemo(QStringLiteral("Alex"));
        }
        if (state == QLatin1String("done")) {
            practice().interceptOpen(LinkRouter::messagesURL(OnboardingPractice::practicePhone())->toString());
            // Messaging Alex is answered with a banner in the demo. It is dismissed so that the
            // picture shows the strip alone.
            practice().demo()->router().dismissBanner();
        }
        PalloPanel &panel = practice().demoPanel()->window();
        panel.resize(640, 420);
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The drawing waits until the content has followed the window's new size.
        QTRY_COMPARE(panel.rootObject()->height(), 420.0);
        auto *strip = panel.rootObject()->findChild<QQuickItem *>(QStringLiteral("practiceStrip"));
        QVERIFY(strip && strip->isVisible());
        QVERIFY(strip->height() > 0);
        const QImage image = ScreenDrawing::draw(panel, QStringLiteral("PracticeStrip"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
        auto *tutorial = strip->findChild<QQuickItem *>(QStringLiteral("practiceStripTutorial"));
        QVERIFY(tutorial && tutorial->isVisible());
        m_window.reset();
    }

private:
    // Shared by all tests. Members are destroyed in reverse order, so the window, the live panel
    // and the environment go in the same order as in cleanup(), and the engine their QML runs in
    // goes last.
    QQmlEngine m_engine;
    std::unique_ptr<QTemporaryDir> m_temporaryRoot;
    std::unique_ptr<AppEnvironment> m_live;
    std::unique_ptr<PanelController> m_livePanel;
    std::unique_ptr<OnboardingWindow> m_window;
};

QTEST_MAIN(TestOnboardingWindow)
#include "tst_OnboardingWindow.moc"
