#include "Pallo/Onboarding/OnboardingPractice.h"
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"

#include "DesktopSession.h"
#include "FirstLaunch.h"
#include "TestSession.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using DesktopSession::focusedWindow;
using DesktopSession::xdotool;
using FirstLaunch::firstLaunch;
using FirstLaunch::tryIt;

// First launches on an X11 desktop, one after the other, as a person goes through the practice
// again and again (xtst_OnboardingPractice runs it once, to its end).
class xtst_PracticeKeepsTheKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // A first launch as a person goes through it, again and again: Return on "Try it", the shortcut
    // held down while the practice's panel comes up (its key grab takes the keyboard from the welcome
    // window until the keys are let go), then "Alex". Each time the panel keeps the keyboard from
    // the moment it gets it and receives what is typed. What goes wrong there in one launch of ten
    // says nothing in one launch.
    void thePracticePanelKeepsTheKeyboardEveryTime()
    {
        constexpr int launches = 25;
        // Keys still held when a check fails would stay down for everything after.
        const auto letGo = qScopeGuard([] {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k")});
        });
        for (int launch = 1; launch <= launches; ++launch) {
            const QByteArray which = "launch " + QByteArray::number(launch);
            int hides = 0; // outlives the delegate, whose practice announces its end
            QTemporaryDir userData;
            QVERIFY(userData.isValid());
            AppDelegate delegate(nullptr, firstLaunch(userData.path()));
            QVERIFY(delegate.launch(true, {}));
            tryIt(delegate);
            if (QTest::currentTestFailed()) {
                return;
            }
            OnboardingPractice *practice = delegate.onboardingWindow()->model().practice();
            connect(practice, &OnboardingPractice::panelShownChanged, practice,
                    [practice, &hides] { hides += practice->isPanelShown() ? 0 : 1; });

            xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k")});
            QTRY_VERIFY2(practice->isPanelShown() || hides > 0, which.constData());
            xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k")});
            PalloPanel &demoPanel = practice->demoPanel()->window();
            QTRY_VERIFY2(hides > 0 || (demoPanel.isActive() && focusedWindow() == demoPanel.winId()),
                         which.constData());
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"),
                     QStringLiteral("Alex")});
            QTRY_VERIFY2(hides > 0 || practice->demo()->search().query() == u"Alex", which.constData());
            QVERIFY2(hides == 0, (which + ": the panel hid itself").constData());
            QVERIFY2(practice->isPanelShown() && demoPanel.isActive(), which.constData());
        }
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    xtst_PracticeKeepsTheKeyboard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_PracticeKeepsTheKeyboard.moc"
