#include "Pallo/Panel/PalloPanel.h"

#include "TestSession.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/types.h>
#include <thread>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

namespace {

// Stops the compositor until resume(). Qt's Wayland client waits for some answers of the
// compositor without a limit (a process's first window, a frame with every buffer still held), so
// the test's own thread may be held up while the compositor is stopped: a guard thread then
// resumes it after `limit`, and the test goes on to its checks instead of hanging.
class CompositorStall {
public:
    explicit CompositorStall(pid_t compositor, std::chrono::milliseconds limit = 20s)
        : m_compositor(compositor), m_limit(limit)
    {
    }
    ~CompositorStall() { resume(); }

    // Once; from any thread (the render thread draws the frames).
    void stop()
    {
        if (m_stopped.load(std::memory_order_acquire) || ::kill(m_compositor, SIGSTOP) != 0) {
            return;
        }
        m_guard = std::thread([this] {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, m_limit, [this] { return m_resumed; });
            ::kill(m_compositor, SIGCONT);
        });
        m_stopped.store(true, std::memory_order_release);
    }
    // The test's thread, once isStopped().
    void resume()
    {
        if (!m_stopped.load(std::memory_order_acquire) || !m_guard.joinable()) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_resumed = true;
        }
        m_wake.notify_all();
        m_guard.join();
    }
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }

private:
    const pid_t m_compositor;
    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_resumed = false;
    std::thread m_guard;
    std::atomic<bool> m_stopped = false;
};

} // namespace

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

        CompositorStall stall(m_compositor);
        int frames = 0;
        connect(
            &panel, &QQuickWindow::frameSwapped, &panel,
            [&] {
                if (++frames == stallAtFrame) {
                    stall.stop();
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
            stall.stop();
        }
        panel.showPanel();
        QTRY_VERIFY(stall.isStopped());

        if (stallAtFrame > 0) {
            // Qt gives up waiting for the compositor's answer to the frame (after 100 ms, past the
            // deadline): the clock stops with it. (After an answered frame the focus may have come
            // already.)
            QTRY_VERIFY(panel.activation().isBehind() || panel.activation().hadFocus());
            QVERIFY(!panel.activation().isOverdue());
        }
        QVERIFY(panel.isVisible());

        stall.resume();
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
