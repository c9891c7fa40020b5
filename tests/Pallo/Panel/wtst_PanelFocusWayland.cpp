#include "Pallo/Panel/PalloPanel.h"

#include "TestSession.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <csignal>
#include <sys/types.h>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

// The panel on a Wayland compositor (weston at scale 2, scripts/test-wayland-session). A compositor
// focuses the panel when it takes the panel's first frame and never says when it will not; one
// that is behind on a loaded machine must not be taken for one that refuses.
class wtst_PanelFocusWayland : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        m_compositor = qEnvironmentVariableIntValue("PALLO_TEST_COMPOSITOR_PID");
        QVERIFY(m_compositor > 0);
    }

    void aCompositorThatIsBehindIsWaitedFor()
    {
        QQmlEngine engine;
        PalloPanel panel(&engine, 50ms);
        panel.setSource(QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Panel/TextFieldContent.qml")));
        QCOMPARE(panel.status(), QQuickView::Ready);
        QSignalSpy hidden(&panel, &PalloPanel::panelHidden);

        // The compositor stops as the panel's first frame is drawn, before that frame is sent:
        // it takes the frame, and gives the focus, only once it goes on again.
        bool stopped = false;
        connect(
            &panel, &QQuickWindow::frameSwapped, &panel,
            [&] {
                if (!stopped) {
                    stopped = ::kill(m_compositor, SIGSTOP) == 0;
                }
            },
            Qt::DirectConnection);
        auto resume = qScopeGuard([&] {
            if (stopped) {
                ::kill(m_compositor, SIGCONT);
            }
        });
        panel.showPanel();
        QTRY_VERIFY(stopped);

        // The deadline runs out meanwhile: the panel waits for the compositor's answer.
        QTRY_VERIFY(panel.activation().isOverdue());
        QVERIFY(panel.isVisible());

        resume.dismiss();
        QCOMPARE(::kill(m_compositor, SIGCONT), 0);
        QTRY_VERIFY(panel.isActive());
        QVERIFY(panel.isVisible());
        QCOMPARE(hidden.count(), 0);
        QTRY_VERIFY(panel.activeFocusItem() && panel.activeFocusItem()->inherits("QQuickTextInput"));
    }

private:
    pid_t m_compositor = 0;
};

QTEST_MAIN(wtst_PanelFocusWayland)
#include "wtst_PanelFocusWayland.moc"
