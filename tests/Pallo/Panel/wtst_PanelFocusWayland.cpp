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

    // The compositor stops at a moment of the show (`stallAtFrame`: before the show, or as the
    // panel's first or second frame is drawn, before that frame is sent) for longer than the
    // deadline: it takes the frame, and gives the focus, only once it goes on again.
    void aStalledCompositorIsWaitedFor_data()
    {
        QTest::addColumn<int>("stallAtFrame");
        QTest::newRow("before the show") << 0;
        QTest::newRow("at the first frame") << 1;
        QTest::newRow("after one answered frame") << 2;
    }

    void aStalledCompositorIsWaitedFor()
    {
        QFETCH(int, stallAtFrame);
        QQmlEngine engine;
        PalloPanel panel(&engine, 50ms);
        panel.setSource(QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Panel/TextFieldContent.qml")));
        QCOMPARE(panel.status(), QQuickView::Ready);
        QSignalSpy hidden(&panel, &PalloPanel::panelHidden);

        bool stopped = false;
        auto stop = [&] {
            if (!stopped) {
                stopped = ::kill(m_compositor, SIGSTOP) == 0;
            }
        };
        auto resume = qScopeGuard([&] {
            if (stopped) {
                ::kill(m_compositor, SIGCONT);
            }
        });
        int frames = 0;
        connect(
            &panel, &QQuickWindow::frameSwapped, &panel,
            [&] {
                if (++frames == stallAtFrame) {
                    stop();
                }
            },
            Qt::DirectConnection);
        // The second frame is one the compositor answered: it is drawn once the first is shown.
        connect(
            &panel, &QQuickWindow::frameSwapped, &panel,
            [&] {
                if (frames == 1 && stallAtFrame == 2) {
                    panel.update();
                }
            },
            Qt::QueuedConnection);
        if (stallAtFrame == 0) {
            // Shown and hidden once first, as by the hotkey: a process's first window asks the
            // compositor a question and waits for the answer, which a test that resumes the
            // compositor itself could not give.
            panel.showPanel();
            QTRY_VERIFY(panel.isActive());
            panel.hidePanel();
            hidden.clear();
            stop();
        }
        panel.showPanel();
        QTRY_VERIFY(stopped);

        if (stallAtFrame > 0) {
            // Qt gives up waiting for the compositor's answer to the frame (after 100 ms, past the
            // deadline): the clock stops with it. (After an answered frame the focus may have come
            // already.)
            QTRY_VERIFY(panel.activation().isBehind() || panel.activation().hadFocus());
            QVERIFY(!panel.activation().isOverdue());
        }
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
