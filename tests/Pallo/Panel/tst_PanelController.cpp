#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Shell/AppEnvironment.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

namespace {

KeyEvent key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { return KeyEvent::ofKey(k, modifiers); }

void typeInto(QWindow &window, const QString &text)
{
    for (const QChar c : text) {
        QTest::keyClick(&window, c.toLatin1());
    }
}

BannerState someBanner()
{
    BannerState banner;
    banner.message = QStringLiteral("Saved");
    return banner;
}

} // namespace

// The panel controller over the in-memory environment, on the offscreen platform (where a shown
// window is active at once; focus moving to other windows is tested under a window manager).
class TestPanelController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = AppEnvironment::makeInMemory(QStringLiteral("test"));
        m_controller = std::make_unique<PanelController>(*m_env, m_engine, PanelController::Options{true, 1h, std::nullopt});
        QVERIFY(m_controller->load());
        m_env->keys().install();
    }

    void cleanup()
    {
        m_controller.reset();
        m_env.reset();
    }

    // Each show goes back to the search screen and asks for the query field's focus, unless the
    // top screen is a form holding unsaved changes: that stays, as what the user typed does.
    void showResetsUnlessAFormHoldsChanges()
    {
        AppRouter &router = m_env->router();
        QCOMPARE(m_env->panel(), m_controller.get());
        router.push(Route::profile(QStringLiteral("p1")));
        const int focus = router.searchFocusRequest();
        m_controller->show();
        QVERIFY(m_controller->isVisible());
        QCOMPARE(router.stack(), QList<Route>{Route::search()});
        QCOMPARE(router.searchFocusRequest(), focus + 1);

        const Route form = Route::logInteraction(QStringLiteral("p1"));
        router.push(Route::profile(QStringLiteral("p1")));
        router.push(form);
        router.setHoldsUnsavedChanges(form, true);
        m_controller->hide();
        m_controller->show();
        QCOMPARE(router.current(), form);
        QCOMPARE(router.stack().size(), 3);

        // Saved or discarded: the next show resets as usual.
        router.setHoldsUnsavedChanges(form, false);
        m_controller->show();
        QCOMPARE(router.stack(), QList<Route>{Route::search()});

        // The mark leaves with its route.
        router.push(form);
        router.setHoldsUnsavedChanges(form, true);
        router.pop();
        router.push(form);
        m_controller->show();
        QCOMPARE(router.stack(), QList<Route>{Route::search()});
    }

    // A form that stays with what was typed in it keeps the keyboard where it was: typing after the
    // panel is shown again goes on in the same field.
    void aFormThatStaysKeepsTheKeyboard()
    {
        AppRouter &router = m_env->router();
        PalloPanel &window = m_controller->window();
        m_controller->show();
        QTRY_VERIFY(window.isActive());
        const Route form = Route::logInteraction(QStringLiteral("p1"));
        router.push(Route::profile(QStringLiteral("p1")));
        router.push(form);
        QTRY_VERIFY(window.activeFocusItem() && window.activeFocusItem()->inherits("QQuickTextEdit"));
        QQuickItem *field = window.activeFocusItem();
        typeInto(window, QStringLiteral("Lunch"));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("Lunch"));
        QTRY_VERIFY(router.holdsUnsavedChanges(form));

        m_controller->hide();
        m_controller->show();
        QTRY_VERIFY(window.isActive());
        QCOMPARE(router.current(), form);
        // The search screen's field, under the form, would take it on the next turn of the event
        // loop.
        QCoreApplication::processEvents();
        typeInto(window, QStringLiteral(" with Ada"));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("Lunch with Ada"));
    }

    // A waiting update is announced by the first show after it was found, and its button checks
    // for updates.
    void showAnnouncesAWaitingUpdateOnce()
    {
        AppRouter &router = m_env->router();
        QSignalSpy checks(m_env.get(), &AppEnvironment::updateCheckRequested);
        m_controller->show();
        QVERIFY(!router.banner());
        m_controller->hide();

        m_env->updateReminder().heldBack(QStringLiteral("2.0"));
        m_controller->show();
        QVERIFY(router.banner());
        QCOMPARE(router.banner()->message, QStringLiteral("Pallo 2.0 is available."));
        QVERIFY(router.triggerBannerAction(router.banner()->idText()));
        QCOMPARE(checks.size(), 1);

        m_controller->hide();
        m_controller->show();
        QVERIFY(!router.banner());
    }

    // Every hide closes the overlay and the banner and keeps the stack; hiding a hidden panel
    // touches nothing.
    void hideClosesOverlayAndBanner()
    {
        AppRouter &router = m_env->router();
        m_controller->show();
        router.push(Route::manageTags());
        router.setOverlay(Overlay::actions(ActionContext::search(std::nullopt)));
        router.showBanner(someBanner());
        QSignalSpy hidden(m_controller.get(), &PanelController::hidden);
        m_controller->hide();
        QCOMPARE(hidden.size(), 1);
        QVERIFY(!m_controller->isVisible());
        QVERIFY(!router.overlay());
        QVERIFY(!router.banner());
        QCOMPARE(router.current(), Route::manageTags());

        router.setOverlay(Overlay::actions(ActionContext::search(std::nullopt)));
        m_controller->hide();
        QCOMPARE(hidden.size(), 1);
        QVERIFY(router.overlay());
    }

    // The keys below every screen: Escape closes the overlay, else hides the panel, whatever the
    // modifiers, and passes while the panel is hidden; Ctrl+Q quits, Ctrl+, opens the settings.
    void rootKeys()
    {
        AppRouter &router = m_env->router();
        QSignalSpy quits(m_env.get(), &AppEnvironment::quitRequested);
        QSignalSpy settings(m_env.get(), &AppEnvironment::settingsRequested);
        // Without a shell that quits (the practice's demo panel), Ctrl+Q passes.
        QCOMPARE(m_controller->handleKey(key(Qt::Key_Q, Qt::ControlModifier)), KeyResult::pass);
        QCOMPARE(quits.size(), 0);
        m_env->setShellOffers(AppEnvironment::ShellOffer::quit);

        QCOMPARE(m_controller->handleKey(key(Qt::Key_Escape)), KeyResult::pass);
        m_controller->show();
        router.setOverlay(Overlay::actions(ActionContext::search(std::nullopt)));
        QCOMPARE(m_controller->handleKey(key(Qt::Key_Escape, Qt::ShiftModifier)), KeyResult::handled);
        QVERIFY(!router.overlay());
        QVERIFY(m_controller->isVisible());
        QCOMPARE(m_controller->handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(!m_controller->isVisible());

        QCOMPARE(m_controller->handleKey(key(Qt::Key_Q, Qt::ControlModifier)), KeyResult::handled);
        QCOMPARE(quits.size(), 1);
        QCOMPARE(m_controller->handleKey(key(Qt::Key_Comma, Qt::ControlModifier)), KeyResult::handled);
        QCOMPARE(settings.size(), 1);
        QCOMPARE(m_controller->handleKey(key(Qt::Key_Q)), KeyResult::pass);
        QCOMPARE(m_controller->handleKey(key(Qt::Key_Return)), KeyResult::pass);
    }

    // The chain through the window: the confirmation card takes Escape before the root view, the
    // root view's handler then hides the panel; both registered by the QML.
    void escapeChainThroughTheWindow()
    {
        AppRouter &router = m_env->router();
        m_controller->show();
        PalloPanel &window = m_controller->window();
        QTRY_VERIFY(window.isActive());
        int confirmed = 0;
        ConfirmRequest request;
        request.onConfirm = [&confirmed] { ++confirmed; };
        router.setOverlay(Overlay::confirm(request));
        QTRY_VERIFY(window.rootObject()->findChild<QQuickItem *>(QStringLiteral("confirmCard")));
        // Its key caps name the keys as every other screen does.
        auto *card = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("confirmCard"));
        QCOMPARE(card->findChild<QQuickItem *>(QStringLiteral("confirmKey"))->property("shortcut").toString(),
                 QStringLiteral("Enter"));
        QCOMPARE(card->findChild<QQuickItem *>(QStringLiteral("cancelKey"))->property("shortcut").toString(),
                 QStringLiteral("Esc"));

        QTest::keyClick(&window, Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(confirmed, 1);
        QVERIFY(!router.overlay());

        router.setOverlay(Overlay::confirm(request));
        QTRY_VERIFY(window.rootObject()->findChild<QQuickItem *>(QStringLiteral("confirmCard")));
        QTest::keyClick(&window, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!router.overlay());
        QVERIFY(window.isVisible());
        QTRY_VERIFY(!window.rootObject()->findChild<QQuickItem *>(QStringLiteral("confirmCard")));
        QTest::keyClick(&window, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!window.isVisible());
        QCOMPARE(confirmed, 1);
    }

    // The width setting frames the panel, also while it is shown.
    void widthFollowsTheSetting()
    {
        m_env->settings().setPanelWidth(SettingsStore::PanelWidth::wide);
        m_controller->show();
        QCOMPARE(m_controller->window().width(), 760);
        m_env->settings().setPanelWidth(SettingsStore::PanelWidth::compact);
        QCOMPARE(m_controller->window().width(), 560);
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<PanelController> m_controller;
};

QTEST_MAIN(TestPanelController)
#include "tst_PanelController.moc"
