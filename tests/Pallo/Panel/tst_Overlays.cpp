/*
 * Checks which keys the confirmation card and the palette host take, and how long the models
 * behind an overlay live. The tests hand KeyEvents straight to handleKey, without a window, and
 * read the effect from the router's overlay and from counters bumped by callbacks. A result of
 * handled can mean that a key was swallowed without effect, so the counters are checked beside it.
 * The router is the shared state: a card or host acts only while the overlay it belongs to is the
 * one shown there.
 */
#include "Pallo/Panel/ActionPanelHost.h"
#include "Pallo/Panel/ActionPanelViewModel.h"
#include "Pallo/Panel/ConfirmCardModel.h"
#include "Pallo/Shell/AppEnvironment.h"

#include <QPointer>
#include <QTest>

namespace {

// Builds an event without text. Where a key would type a character, as X and Space do, the tests
// call KeyEvent::ofKey themselves and pass the text too.
KeyEvent key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
{
    return KeyEvent::ofKey(k, modifiers, {}, repeat);
}

// A card is tied to its request by this text form of the id, upper case and without braces. The
// same form is expected back from requestID().
QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// A palette for the host: records what the keys asked of it.
class TestPalette : public ActionPanelModel {
public:
    // In the initializer the name outside the parentheses is the member and the one inside is the
    // parameter, which is moved from.
    explicit TestPalette(ActionContext context) : context(std::move(context)) {}
    void moveSelection(int delta) override { moves.append(delta); }
    void moveSelectionToEnd(int direction) override { ends.append(direction); }
    void activateSelected() override { ++activations; }

    ActionContext context;
    QList<int> moves;
    QList<int> ends;
    int activations = 0;
};

} // namespace

// Each test builds its own router or environment, so no overlay or counter carries over from one
// to the next.
class TestOverlays : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Return confirms once and closes the card; a held Return, arrows and letters do nothing;
    // Escape cancels; Ctrl+Q passes. A card whose request is no longer shown passes every key.
    void confirmationCardKeys()
    {
        AppRouter router;
        int confirmed = 0;
        ConfirmRequest request;
        request.title = QStringLiteral("Delete the circle?");
        request.onConfirm = [&confirmed] { ++confirmed; };
        router.setOverlay(Overlay::confirm(request));

        ConfirmCardModel card(router, idText(request.id));

        // The key counts as handled although it confirms nothing; the zero checked below, after
        // all these keys, is what proves that.
        QCOMPARE(card.handleKey(key(Qt::Key_Return, {}, true)), KeyResult::handled);
        QCOMPARE(card.handleKey(key(Qt::Key_Down)), KeyResult::handled);
        QCOMPARE(card.handleKey(KeyEvent::ofKey(Qt::Key_X, {}, QStringLiteral("x"))), KeyResult::handled);
        // Control turns Return into a swallowed key, while Shift, further down, still lets it
        // confirm.
        QCOMPARE(card.handleKey(key(Qt::Key_Return, Qt::ControlModifier)), KeyResult::handled);
        QCOMPARE(card.handleKey(key(Qt::Key_Q, Qt::ControlModifier)), KeyResult::pass);
        QCOMPARE(card.handleKey(key(Qt::Key_Comma, Qt::ControlModifier)), KeyResult::pass);
        QCOMPARE(confirmed, 0);
        QVERIFY(router.overlay());

        QCOMPARE(card.handleKey(key(Qt::Key_Return, Qt::ShiftModifier)), KeyResult::handled);
        QCOMPARE(confirmed, 1);
        QVERIFY(!router.overlay());
        // Gone: its keys pass and its buttons do nothing.
        QCOMPARE(card.handleKey(key(Qt::Key_Return)), KeyResult::pass);
        card.confirm();
        QCOMPARE(confirmed, 1);

        // The same request, and so the same id, brings the existing card back to life: it goes by
        // the id shown now and does not remember that it was closed.
        router.setOverlay(Overlay::confirm(request));
        QCOMPARE(card.handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(!router.overlay());
        QCOMPARE(confirmed, 1);

        // Another card took its place: only the new one answers.
        ConfirmRequest other = request;
        // The copy shares onConfirm with the first request and differs only in its id. Had the old
        // card still answered, the counter would have gone from 1 to 2.
        other.id = QUuid::createUuid();
        router.setOverlay(Overlay::confirm(other));
        QCOMPARE(card.handleKey(key(Qt::Key_Return)), KeyResult::pass);
        QCOMPARE(confirmed, 1);
    }

    // Tab, Shift+Tab, Left and Right move the keyboard between the confirming button and Cancel;
    // Return and Space press the one it is on. Ctrl+Tab is not a move.
    void confirmationCardMovesBetweenButtons_data()
    {
        QTest::addColumn<QList<KeyEvent>>("moves");
        QTest::addColumn<Qt::Key>("press");
        QTest::addColumn<bool>("confirms");
        QTest::addColumn<bool>("onCancel");
        const KeyEvent tab = key(Qt::Key_Tab);
        QTest::newRow("Return where it starts") << QList<KeyEvent>{} << Qt::Key_Return << true << false;
        QTest::newRow("Tab, Return") << QList<KeyEvent>{tab} << Qt::Key_Return << false << true;
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still set.
        QTest::newRow("Shift+Tab, Return")
            << QList<KeyEvent>{key(Qt::Key_Backtab, Qt::ShiftModifier)} << Qt::Key_Return << false << true;
        QTest::newRow("Left, Return")
            << QList<KeyEvent>{key(Qt::Key_Left)} << Qt::Key_Return << false << true;
        QTest::newRow("Right, Space")
            << QList<KeyEvent>{key(Qt::Key_Right)} << Qt::Key_Space << false << true;
        // There are two buttons and the keyboard starts on the confirming one, so a second move
        // wraps around to it: confirm, Cancel, confirm.
        QTest::newRow("Tab twice, Return") << QList<KeyEvent>{tab, tab} << Qt::Key_Return << true << false;
        QTest::newRow("Space where it starts") << QList<KeyEvent>{} << Qt::Key_Space << true << false;
        // The key is still expected to be handled, as every move is below; it just leaves the
        // keyboard on the confirming button, so Return confirms.
        QTest::newRow("Ctrl+Tab stays")
            << QList<KeyEvent>{key(Qt::Key_Tab, Qt::ControlModifier)} << Qt::Key_Return << true << false;
    }

    void confirmationCardMovesBetweenButtons()
    {
        QFETCH(QList<KeyEvent>, moves);
        QFETCH(Qt::Key, press);
        QFETCH(bool, confirms);
        QFETCH(bool, onCancel);
        AppRouter router;
        int confirmed = 0;
        ConfirmRequest request;
        request.onConfirm = [&confirmed] { ++confirmed; };
        router.setOverlay(Overlay::confirm(request));
        ConfirmCardModel card(router, idText(request.id));

        for (const KeyEvent &move : moves) {
            QCOMPARE(card.handleKey(move), KeyResult::handled);
        }
        // Read before the press, since the press closes the card.
        QCOMPARE(card.isOnCancel(), onCancel);
        QCOMPARE(card.handleKey(
                     KeyEvent::ofKey(press, {}, press == Qt::Key_Space ? QStringLiteral(" ") : QString())),
                 KeyResult::handled);
        QCOMPARE(confirmed, confirms ? 1 : 0);
        // Both buttons close the card, so only the counter tells a confirmation from a cancel.
        QVERIFY(!router.overlay());
    }

    // An action that asks another question keeps that card; one that leaves the card closes it.
    void confirmingMayOpenAnotherCard()
    {
        AppRouter router;
        ConfirmRequest second;
        ConfirmRequest first;
        // The action swaps the overlay while confirm() is still running. Closing whatever is shown
        // afterwards would take the second card away, so the close has to depend on the first one
        // still being there.
        first.onConfirm = [&router, &second] { router.setOverlay(Overlay::confirm(second)); };
        router.setOverlay(Overlay::confirm(first));
        ConfirmCardModel card(router, idText(first.id));
        card.confirm();
        QVERIFY(router.overlay() == Overlay::confirm(second));
        ConfirmCardModel next(router, idText(second.id));
        // This request has no onConfirm, so the call also covers confirming without an action: the
        // card simply closes.
        next.confirm();
        QVERIFY(!router.overlay());
    }

    // Puts a recording palette behind the host through the environment's factory, then compares
    // the recorded calls with the keys sent.
    void paletteHostKeys()
    {
        int made = 0;
        TestPalette *palette = nullptr;
        EnvironmentParts parts;
        parts.name = QStringLiteral("test");
        parts.actionPanel = [&made, &palette](AppEnvironment &, const ActionContext &context) {
            ++made;
            auto model = std::make_unique<TestPalette>(context);
            // Taken before the model is returned, because ownership leaves with the unique_ptr.
            // The raw pointer is only good while the host keeps this model.
            palette = model.get();
            return model;
        };
        auto env = AppEnvironment::makeInMemory(std::move(parts));
        AppRouter &router = env->router();
        const ActionContext context = ActionContext::profile(QStringLiteral("p1"));
        router.setOverlay(Overlay::actions(context));

        const auto hostOf = [&env](const Overlay &overlay) {
            return env->overlayProperties(overlay).value(QStringLiteral("host")).value<ActionPanelHost *>();
        };
        ActionPanelHost *shown = hostOf(*router.overlay());
        QVERIFY(shown);
        ActionPanelHost &host = *shown;
        QCOMPARE(made, 1);
        QVERIFY(host.model() == palette);
        QVERIFY(palette->context == context);

        QCOMPARE(host.handleKey(key(Qt::Key_Down)), KeyResult::handled);
        QCOMPARE(host.handleKey(key(Qt::Key_Down, {}, true)), KeyResult::handled);
        QCOMPARE(host.handleKey(key(Qt::Key_Up)), KeyResult::handled);
        // Down gives 1 and Up gives -1. The held Down counts as a second move, unlike a held
        // Return, which must not activate again.
        QCOMPARE(palette->moves, (QList<int>{1, 1, -1}));
        QCOMPARE(host.handleKey(key(Qt::Key_End)), KeyResult::handled);
        QCOMPARE(host.handleKey(key(Qt::Key_Home)), KeyResult::handled);
        QCOMPARE(palette->ends, (QList<int>{1, -1}));
        QCOMPARE(host.handleKey(key(Qt::Key_Return, {}, true)), KeyResult::handled);
        QCOMPARE(palette->activations, 0);
        QCOMPARE(host.handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QCOMPARE(palette->activations, 1);
        // A shortcut the palette has no use for is swallowed, while Ctrl+Comma is let through.
        QCOMPARE(host.handleKey(KeyEvent::ofKey(Qt::Key_M, Qt::ControlModifier)), KeyResult::handled);
        QCOMPARE(host.handleKey(key(Qt::Key_Comma, Qt::ControlModifier)), KeyResult::pass);

        // Another palette context without passing through none keeps the first model.
        router.setOverlay(Overlay::actions(ActionContext::search(std::nullopt)));
        QCOMPARE(hostOf(*router.overlay()), &host);
        // The equal address alone could come from a new host placed where the old one was; the
        // unchanged count shows that the factory did not run again.
        QCOMPARE(made, 1);

        // Ctrl+K closes the palette. The host is still used after this, which works because it
        // outlives the dismissal.
        QCOMPARE(host.handleKey(key(Qt::Key_K, Qt::ControlModifier)), KeyResult::handled);
        QVERIFY(!router.overlay());
        // No palette shown, or a card: the host passes.
        QCOMPARE(host.handleKey(key(Qt::Key_Down)), KeyResult::pass);
        router.setOverlay(Overlay::confirm(ConfirmRequest{}));
        QCOMPARE(host.handleKey(key(Qt::Key_Escape)), KeyResult::pass);
        QVERIFY(router.overlay());
    }

    // The overlay layer's models come from the environment: the palette's host lives while the
    // overlay stays a palette and until the next palette replaces it (the layer animates it away
    // meanwhile); a card's model is its request's.
    void overlayModelsComeFromTheEnvironment()
    {
        // No palette factory is given here, so the environment's own choice of model is what gets
        // checked below.
        auto env = AppEnvironment::makeInMemory(QStringLiteral("test"));
        AppRouter &router = env->router();
        const auto modelOf = [&env](const Overlay &overlay, const char *name) {
            return env->overlayProperties(overlay).value(QString::fromLatin1(name)).value<QObject *>();
        };
        const Overlay palette = Overlay::actions(ActionContext::search(std::nullopt));
        router.setOverlay(palette);
        // A QPointer turns null when its object is destroyed, so the host's end can be observed
        // without touching freed memory.
        QPointer<QObject> host = modelOf(palette, "host");
        QVERIFY(qobject_cast<ActionPanelHost *>(host));
        QVERIFY(qobject_cast<ActionPanelViewModel *>(qobject_cast<ActionPanelHost *>(host)->model()));
        QCOMPARE(env->overlayProperties(palette).value(QStringLiteral("keys")).value<KeyEventRouter *>(),
                 &env->keys());

        router.dismissOverlay();
        // Carries out pending deleteLater() calls now; otherwise a host already marked for
        // deletion would still look alive in the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(host); // still sinking away
        router.setOverlay(palette);
        QObject *next = modelOf(palette, "host");
        QVERIFY(next && next != host);
        // Retries with the event loop running, so the old host may be deleted at once or a little
        // later.
        QTRY_VERIFY(host.isNull());

        ConfirmRequest request;
        request.title = QStringLiteral("Delete?");
        request.message = QStringLiteral("It cannot be undone.");
        request.confirmTitle = QStringLiteral("Delete");
        request.destructive = true;
        const Overlay card = Overlay::confirm(request);
        router.setOverlay(card);
        const QVariantMap properties = env->overlayProperties(card);
        auto *cardModel = properties.value(QStringLiteral("model")).value<ConfirmCardModel *>();
        QVERIFY(cardModel);
        QCOMPARE(cardModel->requestID(), idText(request.id));
        QCOMPARE(properties.value(QStringLiteral("title")).toString(), request.title);
        QCOMPARE(properties.value(QStringLiteral("message")).toString(), request.message);
        QCOMPARE(properties.value(QStringLiteral("confirmTitle")).toString(), request.confirmTitle);
        QVERIFY(properties.value(QStringLiteral("destructive")).toBool());
        // Asking again for the same card must return the same model, not a fresh one.
        QCOMPARE(modelOf(card, "model"), cardModel);
        ConfirmRequest other;
        router.setOverlay(Overlay::confirm(other));
        auto *otherModel = modelOf(*router.overlay(), "model");
        QVERIFY(otherModel && otherModel != cardModel);
    }
};

// Runs on a QCoreApplication, which is enough because no window is created and the key events are
// built by hand.
QTEST_GUILESS_MAIN(TestOverlays)
#include "tst_Overlays.moc"
