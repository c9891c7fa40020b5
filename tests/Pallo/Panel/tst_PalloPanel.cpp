#include "Pallo/Panel/PalloPanel.h"
#include "PalloPlatform/Panel/PanelPlacement.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

namespace {
QUrl panelView()
{
    return QUrl::fromLocalFile(QStringLiteral(PALLO_TEST_DATA "/Panel/TextFieldContent.qml"));
}
} // namespace

// Under the offscreen platform a shown window becomes active at once; focus refusal and other
// windows taking focus are tested under a window manager (xtst_PanelFocus).
class tst_PalloPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFramelessToolWindowOnTop()
    {
        QQmlEngine engine;
        PalloPanel panel(&engine);
        const auto flags = panel.flags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(panel.flags() & Qt::WindowType_Mask, Qt::Tool);
    }

    void showsCentredActiveAndFocused()
    {
        QQmlEngine engine;
        PalloPanel panel(&engine);
        panel.setSource(panelView());
        QCOMPARE(panel.status(), QQuickView::Ready);
        panel.setPanelWidth(560);
        QSignalSpy shown(&panel, &PalloPanel::panelShown);
        panel.showPanel();
        QCOMPARE(shown.count(), 1);
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.geometry(), PanelPlacement::frame(panel.screen()->availableGeometry(), 560));
        QTRY_VERIFY(panel.isActive());
        QTRY_VERIFY(panel.activeFocusItem() != nullptr);
        QVERIFY(panel.activeFocusItem()->inherits("QQuickTextInput"));
    }

    void hideAndToggle()
    {
        QQmlEngine engine;
        PalloPanel panel(&engine);
        panel.setSource(panelView());
        QSignalSpy hidden(&panel, &PalloPanel::panelHidden);
        panel.hidePanel(); // hidden already: nothing happens
        QCOMPARE(hidden.count(), 0);
        panel.togglePanel();
        QVERIFY(panel.isVisible());
        panel.togglePanel();
        QVERIFY(!panel.isVisible());
        QCOMPARE(hidden.count(), 1);
    }

    // What a show starts besides drawing waits for the show's first frame and the focus (a stall
    // of the main thread before the focus arrives would count against the desktop): settled comes
    // after both, once per show; at once for a panel that was up already; at the hide for a show
    // that never drew.
    void settlesAfterTheFirstFrame()
    {
        QQmlEngine engine;
        PalloPanel panel(&engine);
        panel.setSource(panelView());
        QSignalSpy settled(&panel, &PalloPanel::panelSettled);
        QSignalSpy drawn(&panel, &QQuickWindow::frameSwapped);
        bool activeWhenSettled = false;
        connect(&panel, &PalloPanel::panelSettled, this, [&] { activeWhenSettled = panel.isActive(); });
        panel.showPanel();
        QCOMPARE(settled.count(), 0);
        QTRY_COMPARE(settled.count(), 1);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(activeWhenSettled);
        panel.showPanel();
        QCOMPARE(settled.count(), 2);
        panel.hidePanel();
        QCOMPARE(settled.count(), 2);

        panel.showPanel();
        panel.hidePanel();
        QCOMPARE(settled.count(), 3);
    }

    void losingFocusHidesOnlyWhileAutoHiding_data()
    {
        QTest::addColumn<bool>("autoHides");
        QTest::newRow("auto-hiding") << true;
        QTest::newRow("kept") << false;
    }

    void losingFocusHidesOnlyWhileAutoHiding()
    {
        QFETCH(bool, autoHides);
        QQmlEngine engine;
        PalloPanel panel(&engine);
        panel.setSource(panelView());
        panel.setAutoHides(autoHides);
        panel.showPanel();
        QTRY_VERIFY(panel.isActive());
        QRasterWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(other.isActive());
        QTRY_COMPARE(panel.isVisible(), !autoHides);
    }
};

QTEST_MAIN(tst_PalloPanel)
#include "tst_PalloPanel.moc"
