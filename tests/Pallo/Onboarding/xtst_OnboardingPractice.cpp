#include "Pallo/Onboarding/OnboardingWindow.h"
#include "Pallo/Onboarding/OnboardingWindowModel.h"
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "DesktopSession.h"
#include "FirstLaunch.h"
#include "FolderSnapshot.h"
#include "TestSession.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using DesktopSession::focusedWindow;
using DesktopSession::xdotool;

using FirstLaunch::firstLaunch;
using FirstLaunch::tryIt;

// A first launch on an X11 desktop: the welcome window opens; the practice runs to its end with
// the real keys (the global shortcut, typing "Alex", Ctrl+M); leaving opens the real panel, and
// the user's data folder is as it was.
class xtst_OnboardingPractice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void firstLaunchRunsThePractice()
    {
        // The user's data folder, with what an earlier Pallo left there.
        const QString userData =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Pallo");
        DesktopSession::writeFile(userData + QStringLiteral("/pallo-store.json"),
                                  QByteArrayLiteral("{\"schema\":2,\"records\":{}}"));
        DesktopSession::writeFile(userData + QStringLiteral("/Photos/ann.jpg"), QByteArrayLiteral("jpeg"));
        const QMap<QString, QByteArray> before = folderSnapshot(userData, {QStringLiteral("pallo-store.lock")});
        const QStringList practiceFolders =
            QDir::temp().entryList({QStringLiteral("PalloPractice-*")}, QDir::Dirs | QDir::NoDotAndDotDot);

        AppDelegate delegate(nullptr, firstLaunch(userData));
        QVERIFY(delegate.launch(true, {}));
        // The running Pallo's own store holds a lock file there while it runs.
        AppEnvironment &env = *delegate.environment();

        // First launch: the welcome window, not the panel.
        QVERIFY(delegate.onboardingWindow());
        QQuickWindow *window = delegate.onboardingWindow()->window();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible() && window->isExposed());
        QVERIFY(!delegate.panel()->isVisible());
        OnboardingWindowModel &model = delegate.onboardingWindow()->model();
        OnboardingPractice *practice = model.practice();
        QTRY_VERIFY(practice->isReady());
        QCOMPARE(model.title(), QStringLiteral("A one-minute tutorial."));
        QTRY_COMPARE(delegate.hotkeys()->backend(), GlobalHotkeyService::Backend::x11Grab);

        // The global shortcut opens the demo panel over the window.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_VERIFY(practice->demoPanel());
        PalloPanel *demoPanel = &practice->demoPanel()->window();
        QTRY_VERIFY(demoPanel->isVisible() && demoPanel->isActive() && demoPanel->isExposed());
        QTRY_COMPARE(focusedWindow(), demoPanel->winId());
        QVERIFY(!delegate.panel()->isVisible());
        QCOMPARE(practice->step(), OnboardingStep::practice);
        QVERIFY(demoPanel->rootObject()->findChild<QQuickItem *>(QStringLiteral("practiceStrip"))->isVisible());
        auto *field = demoPanel->rootObject()->findChild<QQuickItem *>(QStringLiteral("queryField"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());

        // Typing Alex finds Alex.
        xdotool({QStringLiteral("type"), QStringLiteral("Alex")});
        SearchViewModel &search = practice->demo()->search();
        QTRY_COMPARE(search.query(), QStringLiteral("Alex"));
        QTRY_COMPARE(practice->currentTask(), std::optional(PracticeTask::message));

        // Ctrl+M messages Alex: the practice answers in the panel, then the window comes back.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+m")});
        QTRY_VERIFY(practice->messaged());
        QVERIFY(!practice->currentTask());
        QCOMPARE(practice->demo()->router().banner()->message, OnboardingPractice::messagedText());
        QTRY_VERIFY(!demoPanel->isVisible());
        QTRY_VERIFY(window->isActive());
        QCOMPARE(model.title(), QStringLiteral("That's Pallo."));
        const QString folder = practice->folder();
        QVERIFY(QFileInfo(folder).isDir());

        // Return: Continue; Escape: Later. The real panel opens; onboarding is recorded.
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(model.title(), QStringLiteral("Now someone you know."));
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(model.hasLeft());
        QTRY_VERIFY(!window->isVisible());
        QTRY_VERIFY(delegate.panel()->isVisible());
        QVERIFY(env.settings().hasCompletedOnboarding());
        QVERIFY(!env.settings().hasSkippedOnboarding());
        QCOMPARE(env.settings().onboardingVersion(), 3);
        QCOMPARE(env.practice(), nullptr);

        // The practice's folder is gone; the user's data is untouched.
        QTRY_VERIFY(!QFileInfo::exists(folder));
        QCOMPARE(QDir::temp().entryList({QStringLiteral("PalloPractice-*")}, QDir::Dirs | QDir::NoDotAndDotDot),
                 practiceFolders);
        QCOMPARE(folderSnapshot(userData, {QStringLiteral("pallo-store.lock")}), before);

        // The shortcut is the real panel's again.
        delegate.panel()->hide();
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_VERIFY(delegate.panel()->isVisible());
    }

    void thePracticePanelKeepsTheKeyboard_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("the window is opened again") << QStringLiteral("open");
        QTest::newRow("the desktop activates the window") << QStringLiteral("desktop");
    }

    // While the practice's panel is up, nothing of the welcome window takes the keyboard from it,
    // whatever asks the window forward: what the user types next goes to the panel. Once the
    // practice is done with its panel, the window comes back.
    void thePracticePanelKeepsTheKeyboard()
    {
        QFETCH(QString, trigger);
        QTemporaryDir userData;
        QVERIFY(userData.isValid());
        AppDelegate delegate(nullptr, firstLaunch(userData.path()));
        QVERIFY(delegate.launch(true, {}));
        QQuickWindow *window = delegate.onboardingWindow()->window();
        OnboardingPractice *practice = delegate.onboardingWindow()->model().practice();

        // "Try it", then the shortcut: the practice's panel has the keyboard.
        tryIt(delegate);
        if (QTest::currentTestFailed()) {
            return;
        }
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_VERIFY(practice->demoPanel());
        PalloPanel *demoPanel = &practice->demoPanel()->window();
        QTRY_VERIFY(demoPanel->isVisible() && demoPanel->isActive());
        QTRY_COMPARE(focusedWindow(), demoPanel->winId());
        QSignalSpy hidden(demoPanel, &PalloPanel::panelHidden);

        if (trigger == u"open") {
            delegate.environment()->openOnboarding();
        } else {
            xdotool({QStringLiteral("windowactivate"), QString::number(window->winId())});
        }

        // Typing Alex and Ctrl+M reach the panel: Alex is found and messaged.
        xdotool({QStringLiteral("type"), QStringLiteral("Alex")});
        SearchViewModel &search = practice->demo()->search();
        QTRY_COMPARE(search.query(), QStringLiteral("Alex"));
        QTRY_COMPARE(practice->currentTask(), std::optional(PracticeTask::message));
        QCOMPARE(hidden.count(), 0);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+m")});
        QTRY_VERIFY(practice->messaged());

        // The practice hides its panel and brings the window back, which takes the keys again.
        QTRY_VERIFY(!demoPanel->isVisible());
        QTRY_VERIFY(window->isActive());
        QTRY_COMPARE(focusedWindow(), window->winId());
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(practice->step(), OnboardingStep::contacts);
    }

    // Escape closes the practice's panel, and the keyboard goes back to the welcome window, which
    // the window manager passed over while the panel was up: the next key reaches the window.
    void escapeOnThePracticePanelGivesTheWindowTheKeyboard()
    {
        QTemporaryDir userData;
        QVERIFY(userData.isValid());
        AppDelegate delegate(nullptr, firstLaunch(userData.path()));
        QVERIFY(delegate.launch(true, {}));
        QQuickWindow *window = delegate.onboardingWindow()->window();
        OnboardingWindowModel &model = delegate.onboardingWindow()->model();
        OnboardingPractice *practice = model.practice();
        tryIt(delegate);
        if (QTest::currentTestFailed()) {
            return;
        }
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_VERIFY(practice->isPanelShown());
        PalloPanel &demoPanel = practice->demoPanel()->window();
        QTRY_VERIFY(demoPanel.isActive());
        QTRY_COMPARE(focusedWindow(), demoPanel.winId());

        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!practice->isPanelShown());
        QTRY_COMPARE(focusedWindow(), window->winId());
        QTRY_VERIFY(window->isActive());
        // Escape on the practice page leaves onboarding.
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(model.hasLeft());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    xtst_OnboardingPractice test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_OnboardingPractice.moc"
