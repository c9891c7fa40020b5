/*
 * Drives the panel in this process with real key presses. The test launches an AppDelegate over an
 * in-memory environment, sets overlays straight on the router, and sends keys with xdotool. As
 * keys and window changes pass through the X server, their effects are awaited with QTRY checks.
 * The steps build on each other: the panel hidden by Escape is shown again before Ctrl+Q is tried.
 */
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Shell/AppDelegate.h"

#include "DesktopSession.h"
#include "TestSession.h"

#include <QApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using DesktopSession::focusedWindow;
using DesktopSession::xdotool;

// The shell as a user meets it on an X11 desktop: the launch shows the panel with the root view on
// the search screen; Escape closes an overlay, then hides the panel; Ctrl+Q quits (after saving
// what is pending), also over a confirmation card.
class xtst_PanelKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        // xdotool's keys reach only X11 windows, so under another platform plugin the waits below
        // would time out.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void escapeHidesAndCtrlQQuits()
    {
        AppDelegate::Options options;
        int exits = 0;
        // Replaces the real exit with a count, so the test outlives Ctrl+Q. The counter is
        // captured by reference and declared before the delegate, hence destroyed after it.
        options.exitApplication = [&exits] { ++exits; };
        options.makeEnvironment = [] {
            auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
            env->settings().setHasCompletedOnboarding(true);
            env->settings().setOnboardingVersion(3);
            return env;
        };
        AppDelegate delegate(nullptr, options);
        QVERIFY(delegate.launch(true, {}));
        QVERIFY(delegate.panel());
        PalloPanel *panel = &delegate.panel()->window();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        // Keys go to whichever window has the X focus, so the server's own answer is awaited
        // besides Qt's isActive().
        QTRY_COMPARE(focusedWindow(), panel->winId());
        QCOMPARE(panel->rootObject()->objectName(), QStringLiteral("rootView"));
        QVERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("searchScreen")));

        AppRouter &router = delegate.environment()->router();
        router.setOverlay(Overlay::actions(ActionContext::search(std::nullopt)));
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!router.overlay());
        // One press takes one step: the first Escape is spent on the overlay.
        QVERIFY(panel->isVisible());
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!panel->isVisible());

        QSignalSpy quitting(&delegate, &AppDelegate::quitting);
        delegate.showPanel();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        QTRY_COMPARE(focusedWindow(), panel->winId());
        ConfirmRequest request;
        request.title = QStringLiteral("Delete?");
        router.setOverlay(Overlay::confirm(request));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        QTRY_COMPARE(quitting.size(), 1);
        // Checked without waiting: the exit must have been asked for exactly once by the time the
        // signal is seen.
        QCOMPARE(exits, 1);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    xtst_PanelKeys test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_PanelKeys.moc"
