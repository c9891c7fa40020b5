#include "Pallo/Panel/PalloPanel.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"
#include "PalloPlatform/Panel/PanelPlacement.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <atomic>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

namespace {
const QString kToggle = QStringLiteral("togglePallo");

const QString kOtherTitle = QStringLiteral("Another application");

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}
void pressHotkey() { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}); }

// xdotool's answer, or empty when it finds nothing.
QString ask(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString activeWindowName()
{
    return ask({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

// A plain window of another application elsewhere on the screen, to click into. It runs in a
// process of its own, so Pallo's X connection never sees the click.
class OtherWindow : public QRasterWindow {
public:
    OtherWindow()
    {
        setTitle(kOtherTitle);
        setGeometry(20, 20, 200, 120);
    }
};

int runOtherApplication(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    OtherWindow window;
    window.show();
    return QGuiApplication::exec();
}

// The panel as Pallo runs it: a real X11 hotkey toggling it, under openbox.
struct Fixture {
    InMemoryKeyValueStore prefs;
    QQmlEngine engine;
    PalloPanel panel{&engine};
    GlobalHotkeyService hotkeys{prefs, session(), QDBusConnection::sessionBus(), 5s};

    Fixture()
    {
        panel.setSource(QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Panel/TextFieldContent.qml")));
        hotkeys.registerShortcut(kToggle, QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        QObject::connect(&hotkeys, &GlobalHotkeyService::activated, &panel,
                         [this](const QString &, const QString &token) { panel.togglePanel(token); });
    }
    static GlobalHotkeyService::Session session()
    {
        GlobalHotkeyService::Session s;
        s.x11Display = qgetenv("DISPLAY");
        return s;
    }
    QString query() const { return panel.rootObject()->property("query").toString(); }
};
} // namespace

class xtst_PanelFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void hotkeyTypingAndClickingAway()
    {
        Fixture f;
        QCOMPARE(f.panel.status(), QQuickView::Ready);
        syncWait(f.hotkeys.start());
        QCOMPARE(f.hotkeys.backend(), GlobalHotkeyService::Backend::x11Grab);

        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--other-application")});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowName(), kOtherTitle, 20000);

        // The hotkey shows the panel centred on the screen, focused, with the text field ready.
        pressHotkey();
        QTRY_VERIFY(f.panel.isVisible() && f.panel.isActive() && f.panel.isExposed());
        QTRY_COMPARE(activeWindowName(), QStringLiteral("Pallo"));
        QCOMPARE(f.panel.geometry(), PanelPlacement::frame(f.panel.screen()->availableGeometry(), 640));
        QTRY_VERIFY(f.panel.activeFocusItem() && f.panel.activeFocusItem()->inherits("QQuickTextInput"));

        xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), QStringLiteral("ann")});
        QTRY_COMPARE(f.query(), QStringLiteral("ann"));

        // The hotkey again hides it.
        pressHotkey();
        QTRY_VERIFY(!f.panel.isVisible());

        // Shown again, a click into the other window hides it. (Qt finishes activating a window when
        // it learns that it is mapped; a click before that would be undone by it.)
        pressHotkey();
        QTRY_VERIFY(f.panel.isVisible() && f.panel.isActive() && f.panel.isExposed());
        QTRY_COMPARE(activeWindowName(), QStringLiteral("Pallo"));
        xdotool({QStringLiteral("mousemove"), QStringLiteral("120"), QStringLiteral("80"),
                 QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY(!f.panel.isVisible());
        QTRY_COMPARE(activeWindowName(), kOtherTitle);

        // After that click the window manager knows a newer user action than the panel's last one;
        // the hotkey's own time still lets the panel take focus.
        pressHotkey();
        QTRY_VERIFY(f.panel.isVisible() && f.panel.isActive() && f.panel.isExposed());
        QTRY_COMPARE(activeWindowName(), QStringLiteral("Pallo"));
        xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), QStringLiteral("b")});
        QTRY_COMPARE(f.query(), QStringLiteral("annb"));

        other.kill();
        other.waitForFinished();
    }

    void aPanelThatGetsNoFocusDoesNotStay()
    {
        InMemoryKeyValueStore prefs;
        QQmlEngine engine;
        PalloPanel panel(&engine, 100ms);
        panel.setSource(QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Panel/TextFieldContent.qml")));
        // The window manager refuses focus to a window that does not take input.
        panel.setFlag(Qt::WindowDoesNotAcceptFocus);
        QSignalSpy hidden(&panel, &PalloPanel::panelHidden);
        // The deadline runs from the first frame presented (a cold start may take longer than the
        // deadline to draw it), never from the show.
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> firstFrame{-1};
        connect(
            &panel, &QQuickWindow::frameSwapped, &panel,
            [&] {
                qint64 unset = -1;
                firstFrame.compare_exchange_strong(unset, clock.elapsed());
            },
            Qt::DirectConnection);
        qint64 hiddenAt = -1;
        connect(&panel, &PalloPanel::panelHidden, &panel, [&] { hiddenAt = clock.elapsed(); });
        panel.showPanel();
        QVERIFY(panel.isVisible());
        QTRY_VERIFY(!panel.isVisible());
        QCOMPARE(hidden.count(), 1);
        QVERIFY(!panel.isActive());
        QVERIFY(firstFrame >= 0);
        QVERIFY2(hiddenAt - firstFrame >= 100, qPrintable(QStringLiteral("hidden %1 ms after the first frame")
                                                              .arg(hiddenAt - firstFrame)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--other-application") == 0) {
        return runOtherApplication(argc, argv);
    }
    QApplication app(argc, argv);
    xtst_PanelFocus test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_PanelFocus.moc"
