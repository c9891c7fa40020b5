/*
 * Pins down what AppRouter holds and which signals it sends. Its state is a stack of routes with
 * search at the bottom, at most one overlay, at most one banner with a dismissal timer, and a few
 * values handed to the search and other screens. The signal spies matter as much as the values,
 * since QML bindings update only on these signals; a change that is not announced, or is announced
 * twice, fails here. The last tests read the same state from QML and through the variant getters
 * made for it.
 */
#include "Pallo/Navigation/AppRouter.h"

#include "PalloCore/Common/Text.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <memory>

// Keeps the static plugin in the binary; without it, "import Pallo" in readableFromQml would not
// find the types.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

using namespace std::chrono_literals;

namespace {

const QString kPerson = QStringLiteral("book:p1");

// Two calls give banners that the router treats as different, while a copy of one keeps its id and
// counts as the same banner. Tests that need the same banner therefore change a copy or the same
// object.
BannerState banner(const QString &message, std::chrono::milliseconds timeout = BannerState::defaultTimeout)
{
    return BannerState{.message = message, .timeout = timeout};
}

Overlay confirmOverlay() { return Overlay::confirm(ConfirmRequest{.title = QStringLiteral("Delete?")}); }

} // namespace

class tst_AppRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAtSearchWithNothingElse()
    {
        AppRouter router;
        QCOMPARE(router.stack(), QList<Route>{Route::search()});
        QCOMPARE(router.current(), Route::search());
        QVERIFY(!router.overlay());
        QVERIFY(!router.banner());
        QVERIFY(!router.hasBannerDismissal());
        QCOMPARE(router.searchFocusRequest(), 0);
        QVERIFY(!router.initialQuery());
        QVERIFY(!router.pendingSuggestedName());
    }

    void pushAppendsEvenAnEqualRoute()
    {
        AppRouter router;
        QSignalSpy stack(&router, &AppRouter::stackChanged);
        QSignalSpy current(&router, &AppRouter::currentChanged);
        // The stack grows from search alone to four routes, so a profile can lie on top of itself
        // and needs one pop for each push.
        router.push(Route::profile(kPerson));
        router.push(Route::profile(kPerson));
        router.push(Route::diagnostics());
        QCOMPARE(router.stack().size(), 4);
        QCOMPARE(router.stack().constFirst(), Route::search());
        QCOMPARE(router.current(), Route::diagnostics());
        QCOMPARE(stack.count(), 3);
        QCOMPARE(current.count(), 2); // the equal route kept the same screen
    }

    void pushClosesTheOverlay()
    {
        AppRouter router;
        router.setOverlay(Overlay::actions(ActionContext::search(std::nullopt)));
        // Attached after the overlay was opened, so the single signal counted below is its
        // closing.
        QSignalSpy overlay(&router, &AppRouter::overlayChanged);
        router.push(Route::manageTags());
        QVERIFY(!router.overlay());
        QCOMPARE(overlay.count(), 1);
        QCOMPARE(router.current(), Route::manageTags());
    }

    void popNeverEmptiesTheStack()
    {
        AppRouter router;
        router.push(Route::profile(kPerson));
        QSignalSpy stack(&router, &AppRouter::stackChanged);
        router.pop();
        QCOMPARE(router.stack(), QList<Route>{Route::search()});
        QCOMPARE(stack.count(), 1);

        // With search alone only the overlay goes.
        router.setOverlay(confirmOverlay());
        // The first pop closes the overlay and the second finds nothing to do. The stack count
        // stays at 1, from the real pop above.
        router.pop();
        router.pop();
        QCOMPARE(router.stack(), QList<Route>{Route::search()});
        QVERIFY(!router.overlay());
        QCOMPARE(stack.count(), 1);
    }

    void resetReturnsToSearch()
    {
        AppRouter router;
        int resets = 0;
        router.setOnReset([&] { ++resets; });
        router.push(Route::profile(kPerson));
        router.push(Route::enrich(kPerson));
        router.showBanner(banner(QStringLiteral("Saved")));
        // Requested before the spy is attached: the counter stands at 1 while the spy must remain
        // at 0 through both resets.
        router.requestSearchFocus();
        router.setOverlay(confirmOverlay());
        QSignalSpy stack(&router, &AppRouter::stackChanged);
        QSignalSpy overlay(&router, &AppRouter::overlayChanged);
        QSignalSpy focus(&router, &AppRouter::searchFocusRequestChanged);

        router.reset();
        QCOMPARE(router.stack(), QList<Route>{Route::search()});
        QVERIFY(!router.overlay());
        QCOMPARE(resets, 1);
        // Two routes were dropped in one step, so there is one announcement, not one for each
        // route.
        QCOMPARE(stack.count(), 1);
        QCOMPARE(overlay.count(), 1);
        // The banner and the focus request are not touched.
        QVERIFY(router.banner());
        QCOMPARE(router.searchFocusRequest(), 1);
        QCOMPARE(focus.count(), 0);

        // Already at search: the stack is not announced, the rest still happens.
        router.setOverlay(confirmOverlay());
        router.reset();
        QCOMPARE(stack.count(), 1);
        // One signal from the first reset, one from opening the overlay again and one from the
        // second reset make 3.
        QCOMPARE(overlay.count(), 3);
        QCOMPARE(resets, 2);
    }

    void resetHookSeesTheOverlayGone()
    {
        AppRouter router;
        router.setOverlay(confirmOverlay());
        // Starts as true, so the test also fails if the hook is never called.
        bool overlayDuringHook = true;
        router.setOnReset([&] { overlayDuringHook = router.overlay().has_value(); });
        router.reset();
        QVERIFY(!overlayDuringHook);
    }

    void overlayAnnouncedOnlyWhenItChanges()
    {
        AppRouter router;
        QSignalSpy overlay(&router, &AppRouter::overlayChanged);
        ConfirmRequest request{.title = QStringLiteral("Delete?")};
        router.setOverlay(Overlay::confirm(request));
        QCOMPARE(overlay.count(), 1);

        // Same id, other texts: the same card, not redrawn.
        ConfirmRequest sameID = request;
        sameID.title = QStringLiteral("Delete this person?");
        router.setOverlay(Overlay::confirm(sameID));
        QCOMPARE(overlay.count(), 1);

        // An actions overlay never equals a confirm overlay.
        router.setOverlay(Overlay::actions(ActionContext::profile(kPerson)));
        QCOMPARE(overlay.count(), 2);
        router.setOverlay(Overlay::actions(ActionContext::profile(kPerson)));
        QCOMPARE(overlay.count(), 2);
        // Actions overlays are compared by their context: search and profile differ even when both
        // name the same person.
        router.setOverlay(Overlay::actions(ActionContext::search(kPerson)));
        QCOMPARE(overlay.count(), 3);

        router.dismissOverlay();
        router.dismissOverlay();
        // The second dismissal had nothing to close, so the count goes from 3 to 4 only.
        QCOMPARE(overlay.count(), 4);
    }

    void valuesAnnouncedOnlyWhenTheyChange()
    {
        AppRouter router;
        QSignalSpy focus(&router, &AppRouter::searchFocusRequestChanged);
        QSignalSpy query(&router, &AppRouter::initialQueryChanged);
        QSignalSpy name(&router, &AppRouter::pendingSuggestedNameChanged);
        router.requestSearchFocus();
        router.requestSearchFocus();
        // Two requests have already raised the counter from 0 to 2, so storing 2 again is silent.
        router.setSearchFocusRequest(2);
        QCOMPARE(router.searchFocusRequest(), 2);
        QCOMPARE(focus.count(), 2);

        router.setInitialQuery(QStringLiteral("ann"));
        router.setInitialQuery(QStringLiteral("ann"));
        router.setInitialQuery(QString()); // an empty query is a query
        router.setInitialQuery(std::nullopt);
        // Announced for "ann", for the empty string and for the cleared value; the repeated "ann"
        // is not counted.
        QCOMPARE(query.count(), 3);
        // An invalid QVariant reaches QML as undefined, which is how a binding tells no query from
        // an empty one.
        QVERIFY(!router.initialQueryValue().isValid());

        router.setPendingSuggestedName(QStringLiteral("Ann"));
        router.setPendingSuggestedName(QStringLiteral("Ann"));
        QCOMPARE(name.count(), 1);
        QCOMPARE(router.pendingSuggestedNameValue(), QVariant(QStringLiteral("Ann")));
    }

    void bannerGoesWhenItsTimeIsUp()
    {
        AppRouter router;
        QSignalSpy changes(&router, &AppRouter::bannerChanged);
        router.showBanner(banner(QStringLiteral("Saved"), 30ms));
        QCOMPARE(router.banner()->message, QStringLiteral("Saved"));
        // The signal from showBanner was sent before this wait, so what ends the wait is the
        // banner leaving. That makes two signals in all.
        QVERIFY(changes.wait());
        QVERIFY(!router.banner());
        QCOMPARE(changes.count(), 2);
        // The spent timer stays until the next show or dismiss.
        QVERIFY(router.hasBannerDismissal());
    }

    void newerBannerReplacesAndRestartsTheTimer()
    {
        AppRouter router;
        QSignalSpy changes(&router, &AppRouter::bannerChanged);
        router.showBanner(banner(QStringLiteral("first"), 40ms));
        const BannerState second = banner(QStringLiteral("second"), 200ms);
        QElapsedTimer shown;
        // Started before the banner is shown, so the measured time cannot come out shorter than
        // the time the banner was really up.
        shown.start();
        router.showBanner(second);
        QCOMPARE(router.banner(), second);
        // Replacing a banner is one change, not a removal followed by a new banner.
        QCOMPARE(changes.count(), 2);
        // The first banner's time passes unnoticed: the second leaves on its own timer.
        QTRY_VERIFY_WITH_TIMEOUT(!router.banner(), 5000);
        QVERIFY2(shown.elapsed() >= 200, "the second banner left before its own timeout");
        QCOMPARE(changes.count(), 3);
    }

    void anOlderTimerNeverRemovesANewerBanner()
    {
        AppRouter router;
        router.showBanner(banner(QStringLiteral("old"), 20ms));
        // The timer is a child of the router, which is how the test reaches it without an
        // accessor.
        auto *timer = router.findChild<QTimer *>();
        QVERIFY(timer);
        QSignalSpy ranOut(timer, &QTimer::timeout);
        // Stored directly: the old banner's timer keeps running.
        const BannerState newer = banner(QStringLiteral("newer"));
        router.setBanner(newer);
        QSignalSpy changes(&router, &AppRouter::bannerChanged);
        // Waits for the old timer to fire, so the test proves that a timer which did run out left
        // the newer banner alone. The spy on changes was attached after setBanner, so any signal
        // it counts would come from that timer.
        QVERIFY(ranOut.wait());
        QCOMPARE(router.banner(), newer);
        QCOMPARE(changes.count(), 0);
    }

    void dismissBannerCancelsTheTimer()
    {
        AppRouter router;
        router.showBanner(banner(QStringLiteral("Saved"), 20ms));
        // QPointer turns null when the timer is deleted, so the checks below can tell a stopped
        // timer from a deleted one.
        QPointer<QTimer> timer = router.findChild<QTimer *>();
        QVERIFY(timer);
        QSignalSpy changes(&router, &AppRouter::bannerChanged);
        router.dismissBanner();
        QVERIFY(!router.banner());
        QVERIFY(!router.hasBannerDismissal());
        QCOMPARE(changes.count(), 1);
        // The timer may be deleted at once or later from the event loop. Until then it must at
        // least be stopped, so that it cannot fire after the dismissal.
        QVERIFY(!timer || !timer->isActive());
        QTRY_VERIFY(!timer); // and it is gone

        router.setBanner(std::nullopt);
        changes.clear();
        router.dismissBanner(); // nothing shown, no timer: nothing happens
        QCOMPARE(changes.count(), 0);
    }

    void sameBannerStoredSilently()
    {
        AppRouter router;
        BannerState state = banner(QStringLiteral("Saved"));
        router.setBanner(state);
        QSignalSpy changes(&router, &AppRouter::bannerChanged);
        // Only the message changes and the id stays, so the router stores the new text without a
        // signal. QML that already shows the banner is not told to read it again, so a visible
        // change of text needs a banner with a new id.
        state.message = QStringLiteral("Saved again");
        router.setBanner(state);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(router.banner()->message, QStringLiteral("Saved again"));
    }

    void bannerActionRunsOnlyForTheShownBanner()
    {
        AppRouter router;
        int runs = 0;
        BannerState undo = banner(QStringLiteral("Link removed"), 6000ms);
        undo.actionTitle = QStringLiteral("Undo");
        // The action dismisses its own banner while it runs, so triggerBannerAction has to cope
        // with the banner and its stored callback going away in the middle of the call.
        undo.action = [&] {
            router.dismissBanner();
            ++runs;
        };
        router.showBanner(undo);
        const QString id = Text::uuidText(undo.id);
        QVERIFY(!router.triggerBannerAction(QStringLiteral("00000000-0000-0000-0000-000000000000")));
        // Returns true only when the id belongs to the banner on show and that banner has an
        // action. A late click on a banner that has since gone therefore runs nothing.
        QVERIFY(router.triggerBannerAction(id));
        QCOMPARE(runs, 1);
        QVERIFY(!router.banner());
        QVERIFY(!router.triggerBannerAction(id)); // gone
        router.showBanner(banner(QStringLiteral("no action")));
        // The id matches this time, but without an action the result is still false and the run
        // count stays at 1.
        QVERIFY(!router.triggerBannerAction(Text::uuidText(router.banner()->id)));
        QCOMPARE(runs, 1);
    }

    void readableFromQml()
    {
        QQmlEngine engine;
        // The module's description lies in the resources under this path, and the engine needs it
        // to resolve "import Pallo".
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The readonly properties are bindings on the router, so they follow it only if its
        // properties announce their changes. Each router call below is followed by a read with no
        // event loop in between, which means the update has to arrive directly. A missing overlay
        // or banner must read as undefined, not null, for the strict comparisons to hold.
        component.setData(
            "import QtQml\nimport Pallo\n"
            "QtObject {\n"
            "  required property AppRouter router\n"
            "  readonly property int depth: router.stack.length\n"
            "  readonly property bool bottomIsSearch: router.stack[0].kind === RouteKind.Search\n"
            "  readonly property int kind: router.current.kind\n"
            "  readonly property string contact: router.current.contactID\n"
            "  readonly property bool overlaid: router.overlay !== undefined\n"
            "  readonly property string bannerText: router.banner === undefined ? '' : "
            "router.banner.message\n"
            "  readonly property bool bannerWarns: router.banner !== undefined && router.banner.style === "
            "BannerStyle.Warning\n"
            "}",
            QUrl());
        AppRouter router;
        // The router is a required property, so it must be supplied at creation. The view is
        // declared after the router and is therefore destroyed before it, which keeps the bindings
        // from outliving their source.
        std::unique_ptr<QObject> view(component.createWithInitialProperties(
            {{QStringLiteral("router"), QVariant::fromValue(&router)}}));
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->property("depth").toInt(), 1);
        QVERIFY(view->property("bottomIsSearch").toBool());
        router.push(Route::logInteraction(kPerson));
        QCOMPARE(view->property("depth").toInt(), 2);
        QCOMPARE(view->property("kind").toInt(), int(Route::Kind::logInteraction));
        QCOMPARE(view->property("contact").toString(), kPerson);
        QVERIFY(!view->property("overlaid").toBool());
        router.setOverlay(confirmOverlay());
        QVERIFY(view->property("overlaid").toBool());
        BannerState state = banner(QStringLiteral("Careful"));
        state.style = BannerStyle::warning;
        router.showBanner(state);
        QCOMPARE(view->property("bannerText").toString(), QStringLiteral("Careful"));
        QVERIFY(view->property("bannerWarns").toBool());
        router.dismissBanner();
        QCOMPARE(view->property("bannerText").toString(), QString());
    }

    void bannerForQml()
    {
        AppRouter router;
        QVERIFY(!router.bannerValue().isValid());
        BannerState state = banner(QStringLiteral("Pallo 2.0 is ready to install."), 8000ms);
        state.style = BannerStyle::warning;
        state.actionTitle = QStringLiteral("Update");
        router.showBanner(state);
        // The variant carries a copy of the banner, so the getters below are read from a value, as
        // QML does.
        const auto shown = router.bannerValue().value<BannerState>();
        QCOMPARE(shown.idText(), Text::uuidText(state.id));
        QCOMPARE(shown.styleValue(), int(BannerStyle::warning));
        QCOMPARE(shown.actionTitleValue(), QVariant(QStringLiteral("Update")));
        QVERIFY(!shown.actionShortcutValue().isValid());
        // A title alone does not make an action: hasAction stays false until a callback is set.
        QVERIFY(!shown.hasAction());
    }
};

// No window or GUI application is needed, because the QML under test is a plain QtObject.
QTEST_GUILESS_MAIN(tst_AppRouter)
#include "tst_AppRouter.moc"
