/*
 * Drives BannerLayer.qml through a real AppRouter in a shown window and reads the result back from
 * the layer's `shown` property. Each test gets a fresh router, window and layer from init(), while
 * the QML engine is shared. Views are held in QPointers, so a test can tell a banner that has left
 * `shown` from a view that has been destroyed. Motion is set on the Theme singleton, so cleanup()
 * has to put it back.
 */
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Theme/Theme.h"

#include "PinnedFonts.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

// The banner layer draws what the router's banner holds: it shows a banner, swaps it for a newer
// one and lets it leave when the router's timer takes it away.
class tst_BannerLayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        pinTestFonts();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void init()
    {
        // Full motion makes the transitions run whatever the desktop prefers; the reduced-motion
        // test overrides this.
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
        m_router = std::make_unique<AppRouter>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(480, 320);
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Pallo/BannerLayer.qml")));
        // The router is passed as an initial property, so it is set before the layer's bindings
        // are first evaluated.
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("router"), QVariant::fromValue(m_router.get())}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_layer = qobject_cast<QQuickItem *>(object);
        QVERIFY(m_layer);
        // This sets the visual parent only. The window does not own the layer, which is why
        // cleanup() deletes it.
        m_layer->setParentItem(m_window->contentItem());
        m_layer->setSize(QSizeF(480, 320));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The layer goes first, because it sits in the window and points to the router.
        delete m_layer;
        m_window.reset();
        m_router.reset();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::unknown);
    }

    void nothingShownWithoutABanner() { QVERIFY(!shown()); }

    void showsTheBannerAndLetsItLeave()
    {
        // 300 ms is well inside the five seconds a QTRY macro waits by default, so the expiry
        // below is seen without a longer timeout.
        BannerState state{
            .message = QStringLiteral("Saved"), .style = BannerStyle::success, .timeout = 300ms};
        m_router->showBanner(state);
        QPointer<QQuickItem> view = shown();
        QVERIFY(view);
        QCOMPARE(view->property("message").toString(), QStringLiteral("Saved"));
        QCOMPARE(view->property("style").toInt(), int(BannerStyle::success));
        QCOMPARE(view->property("actionTitle").toString(), QString());
        QVERIFY(!view->property("hasAction").toBool());

        // It moves in from the bottom edge to 46 above it, 12 from both sides.
        QTRY_COMPARE(view->opacity(), 1.0);
        QCOMPARE(view->x(), 12.0);
        QCOMPARE(view->width(), 480.0 - 24);
        // The bottom edge settles at 320 - 46 = 274, and the width above is 480 - 24 = 456.
        QTRY_COMPARE(view->y() + view->height(), 320.0 - 46);

        // The router's timer takes the banner away; the view fades out and goes.
        QTRY_VERIFY(!m_router->banner());
        // `shown` is already empty while the old view still exists. The view is disabled during
        // its fade, so it takes no clicks, and the QPointer turns null once it is destroyed.
        QVERIFY(!shown());
        QVERIFY(view && !view->isEnabled());
        QTRY_VERIFY(!view);
    }

    void aNewerBannerSwapsTheView()
    {
        m_router->showBanner(BannerState{.message = QStringLiteral("first")});
        QPointer<QQuickItem> first = shown();
        m_router->showBanner(BannerState{.message = QStringLiteral("second")});
        QPointer<QQuickItem> second = shown();
        // A new banner gets a new item instead of new text in the old one; the first item is then
        // destroyed.
        QVERIFY(second && second != first);
        QCOMPARE(second->property("message").toString(), QStringLiteral("second"));
        QTRY_VERIFY(!first);

        // The same banner stored again keeps its view.
        BannerState same = *m_router->banner();
        // A copy with another message still counts as the same banner, so the view is not matched
        // to its banner by text.
        same.message = QStringLiteral("second, again");
        m_router->setBanner(same);
        QCOMPARE(shown(), second.data());
    }

    void withReducedMotionItComesAndGoesAtOnce()
    {
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        m_router->showBanner(BannerState{.message = QStringLiteral("Saved")});
        QPointer<QQuickItem> view = shown();
        QVERIFY(view);
        // Compared without waiting: opacity and position have to be final as soon as showBanner()
        // returns.
        QCOMPARE(view->opacity(), 1.0);
        QCOMPARE(view->y() + view->height(), 320.0 - 46);
        m_router->dismissBanner();
        QVERIFY(!shown());
        QTRY_VERIFY_WITH_TIMEOUT(!view, 100); // destroyed on the next turn, not after a transition
    }

    void theActionKeyCapRunsTheShownBannersAction()
    {
        // Captured by reference, so the action has to run while this slot is on the stack; the
        // click below runs it synchronously.
        int runs = 0;
        // Six seconds outlasts the default QTRY wait, so the banner does not expire before the
        // click.
        BannerState state{.message = QStringLiteral("Link removed"),
                          .actionTitle = QStringLiteral("Undo"),
                          .actionShortcut = QStringLiteral("Ctrl+Z"),
                          .timeout = 6000ms};
        state.action = [this, &runs] {
            m_router->dismissBanner();
            ++runs;
        };
        m_router->showBanner(state);
        QQuickItem *view = shown();
        QVERIFY(view);
        QCOMPARE(view->property("actionTitle").toString(), QStringLiteral("Undo"));
        QCOMPARE(view->property("actionShortcut").toString(), QStringLiteral("Ctrl+Z"));
        QTRY_COMPARE(view->opacity(), 1.0);
        QQuickItem *keyCap = nullptr;
        for (QQuickItem *child : view->findChildren<QQuickItem *>()) {
            if (child->objectName() == QLatin1String("bannerAction")) {
                keyCap = child;
            }
        }
        QVERIFY(keyCap && keyCap->isVisible());
        // mouseClick() takes window coordinates, so the key cap's centre is mapped from its own
        // coordinates to the scene, which fills the window.
        const QPointF centre = keyCap->mapToScene(QPointF(keyCap->width() / 2, keyCap->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(runs, 1);
        QVERIFY(!m_router->banner());
    }

private:
    // Null when the layer shows no banner, since value() yields a null pointer if there is no item
    // to convert.
    QQuickItem *shown() const { return m_layer->property("shown").value<QQuickItem *>(); }

    // Declared first and so destroyed last, after whatever it created.
    QQmlEngine m_engine;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by the fixture: created in init(), deleted in cleanup().
    QQuickItem *m_layer = nullptr;
};

QTEST_MAIN(tst_BannerLayer)
#include "tst_BannerLayer.moc"
