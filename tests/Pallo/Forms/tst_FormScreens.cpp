/*
 * Drives the panel's forms in a real QQuickView and checks what they show, store and tell
 * assistive technology. One in-memory environment with a single contact is built once and shared:
 * a test pushes a route on its router, brings the form to a state through its view model or with
 * key presses, then checks focus, records, accessibility or a drawn image. Before each row the
 * router and the banner are reset, but the contact's record and the tags are not, so a change made
 * by one test reaches later ones unless that test undoes it. QTest runs the slots in the order
 * they are declared, and several tests rely on it.
 */
#include "Pallo/Forms/ContactFormViewModel.h"
#include "Pallo/Forms/InteractionEditorViewModel.h"
#include "Pallo/Forms/LogInteractionViewModel.h"
#include "Pallo/Forms/ManageTagsViewModel.h"
#include "Pallo/Forms/QuickLinkFormViewModel.h"
#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/TagCatalog.h"

#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <functional>

#include <QtQml/QQmlExtensionPlugin>

// Needed when the QML module is linked statically: without a reference to its plugin class the
// linker may drop it, and RootView.qml could not be loaded by its module path.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

// The id under which the contact is seeded; the routes, the record updates and the checks all name
// the contact by it.
const QString kAnn = QStringLiteral("local:ann");
// Fixed, so that a route to the stored memory can be built without looking its id up in the record
// first.
const QUuid kMemory = QUuid(QStringLiteral("{6F1C2A3B-0000-4000-8000-000000000001}"));

// Finds the view model kept for `route` and dereferences it without a check, so call it only once
// that route has been opened. A base class works too: storedControlsOpenClean() asks for
// FormViewModel to read isDirty() of either of two forms.
template <typename Model> Model &modelOf(AppEnvironment &env, const Route &route)
{
    return *env.routeModels().find<Model>(route);
}

} // namespace

// Every editor drawn in the panel, empty, filled and with an error, in both appearances and in both
// faces; none may print a QML warning.
class TestFormScreens : public QObject {
    Q_OBJECT

    // Routes the view's keys through the panel's key router, as in the panel, while the returned
    // guard lives.
    [[nodiscard]] auto routeKeys()
    {
        // The guard holds the key router by reference, and m_env outlives each test function.
        // Since uninstall() runs from the guard, it also happens when a failing QCOMPARE returns
        // early, and the next test starts without the router installed.
        KeyEventRouter &keys = m_env->keys();
        keys.setTargetWindow(m_view.get());
        keys.install();
        return qScopeGuard([&keys] { keys.uninstall(); });
    }

private Q_SLOTS:
    // Runs once, in a fixed order: the theme, the seeded environment, the contact's record, and
    // only then the view, so that the first screen already finds complete data.
    void initTestCase()
    {
        // Controls give assistive technology their names only while it listens.
        QAccessible::setActive(true);
        ScreenDrawing::prepare();
        // Theme is one object for the whole process, so what is set here is put back in
        // cleanupTestCase().
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        Person ann;
        ann.id = kAnn;
        ann.givenName = QStringLiteral("Ann");
        ann.familyName = QStringLiteral("Lee");
        ann.organization = QStringLiteral("Beta Labs");
        ann.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("ann@beta.example")}};
        // The parts are year, month and day: 14 March with no year. The birthday rows of draw()
        // depend on the year being absent.
        ann.birthday = DateComponents{std::nullopt, 3, 14};
        m_env = AppEnvironment::makeInMemory(QStringLiteral("screens"), {ann});
        syncWait(m_env->start());
        TagCatalog &tags = m_env->tags();
        // The record stores the ids of tags and not their names, so both tags must exist in the
        // catalog before the record is updated.
        const QString climbing = tags.ensureTag(QStringLiteral("Climbing")).id;
        const QString work = tags.ensureTag(QStringLiteral("Work")).id;
        // syncWait() holds the test until the update is done. The two ids are captured by value,
        // so the change does not depend on these locals.
        syncWait(m_env->sync().updateRecord(kAnn, [=](PalloRecord &record) {
            record.tags = {climbing, work};
            record.details.school = QStringLiteral("MIT");
            record.about = QStringLiteral("Plays cello on Sundays.");
            // The one memory with a known id, which the Edit memory tests open. Its text is
            // compared literally in memoryEditorByKeyboard(), so change both together.
            record.insertInteraction(Interaction(kMemory, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC),
                                                 Interaction::Kind::note,
                                                 QStringLiteral("Prefers tea over coffee; ask about the marathon."),
                                                 Interaction::Source::user()));
            record.links = {QuickLink{QUuid::createUuid(), QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                                      QStringLiteral("https://instagram.com/ann")}};
        }));
        // The view borrows m_engine and does not own it, which is why the engine is a member that
        // lives longer than the view.
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Must come before setSource(): initial properties are applied while the root object is
        // being created and have no effect on one that already exists.
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())}});
        // The root object follows this size, so it also decides how much of a long form is in
        // view, which the inScroller() checks depend on.
        m_view->resize(680, 560);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        // A qrc source is loaded at once, so Ready is expected here without waiting; a QML error
        // would give another status.
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // The view goes first, while the environment its root object was given still exists. The
    // theme's settings are then put back, as they belong to the process and not to this class.
    void cleanupTestCase()
    {
        m_view.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    // Runs before each data row, not just before each test function. Closing the last row's
    // screens and banner makes a banner seen later in draw() the work of the row itself.
    void init()
    {
        ScreenDrawing::useRowFace();
        m_env->router().reset();
        m_env->router().dismissBanner();
    }

    // The kind chips keep their whole titles in the desktop's fonts (here DejaVu Sans, wider than
    // the pinned Inter, at a larger size): each chip is as wide as its title. First of the tests:
    // the titles were cut when the form was first made in fonts used for the first time.
    void kindChipsFollowTheFonts_data() { ScreenDrawing::addStateRows({"fonts-changed"}); }

    // Changes the font setup before the form is pushed, so the chips are created in the new fonts
    // and measured there, rather than adjusted after the fact.
    void kindChipsFollowTheFonts()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        // Made before any screen is pushed, so that warnings printed while the form is being
        // created count too, and compared with an empty list at the very end.
        ScreenDrawing::QmlWarnings warnings;
        const FontSetup pinned = Theme::instance()->fontSetup();
        // Copies the setup it has to put back, and runs on an early return as well, so a failure
        // here does not leave the wide font to the tests that follow.
        const auto restore = qScopeGuard([pinned] { Theme::instance()->setFontSetup(pinned); });
        // Keeps the monospace family and changes just the text family and the scale, to 1.2 times.
        Theme::instance()->setFontSetup(FontSetup{QStringLiteral("DejaVu Sans"), pinned.monospaceFamily, 1.2});
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        router.push(Route::logInteraction(kAnn));
        QQuickItem *chips = nullptr;
        // The assignment is repeated on each try until the form has been loaded and has its chips;
        // the extra parentheses keep the macro from misreading it.
        QTRY_VERIFY((chips = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("kindChips"))));
        // Lets events already posted be handled before the titles are asked whether they are cut.
        QCoreApplication::processEvents();
        const auto titles = chips->findChildren<QQuickItem *>(QStringLiteral("keycapTitle"));
        // Without the count, a renamed title item would leave the list empty and the loop below
        // would pass having checked nothing.
        QCOMPARE(titles.size(), 6);
        for (const QQuickItem *title : titles) {
            QVERIFY2(!title->property("truncated").toBool(), qPrintable(title->property("text").toString()));
        }
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("LogInteractionForm"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

    // The log form from the keyboard: the text area has the focus first; Tab leaves it without
    // typing a tab and Shift+Tab comes back; Tab goes round the kind chips (one stop, the arrows
    // pick a kind) and every date part.
    void logFormByKeyboard_data() { ScreenDrawing::addStateRows({"kinds-focused"}); }

    // Walks the focus round the whole form and back, then moves the chosen kind with the arrows,
    // comparing the focused item's name, the model and the accessible state after the steps.
    void logFormByKeyboard()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        const Route route = Route::logInteraction(kAnn);
        router.push(route);
        auto &model = modelOf<LogInteractionViewModel>(*m_env, route);
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        // An unnamed focus item is reported under its direct parent's name, one level up and no
        // further; with no focus item the result is an empty string.
        const auto stop = [this] {
            const QQuickItem *item = m_view->activeFocusItem();
            if (item && item->objectName().isEmpty() && item->parentItem()) {
                item = item->parentItem(); // a date part's field
            }
            return item ? item->objectName() : QString();
        };
        const QString area = QStringLiteral("formTextAreaInput");
        // Waits, because the focus may settle only after the window has become active.
        QTRY_COMPARE(stop(), area);

        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        // The empty text shows that Tab moved the focus without also being typed into the area.
        QCOMPARE(model.text(), QString());
        QVERIFY(stop() != area);
        QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(stop(), area);

        // Seven presses are one full round from the text area: one stop for the kinds, five for
        // the date parts, and the area again.
        QStringList stops;
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            stops.append(stop());
        }
        // The kinds are one stop, where the chosen chip takes the keyboard.
        QCOMPARE(stops, (QStringList{QStringLiteral("kindChip1"), QStringLiteral("datePartDay"),
                                     QStringLiteral("datePartMonth"), QStringLiteral("datePartYear"),
                                     QStringLiteral("datePartHour"), QStringLiteral("datePartMinute"), area}));

        QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(stop(), QStringLiteral("datePartMinute"));
        // From the minute, five steps back pass the hour, year, month and day and end on the
        // chosen chip.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        }
        QCOMPARE(stop(), QStringLiteral("kindChip1"));
        QCOMPARE(model.kind(), Interaction::Kind::met);
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QCOMPARE(model.kind(), Interaction::Kind::message);
        // The keyboard follows the choice, which a screen reader reads as a checked radio button.
        QCOMPARE(stop(), QStringLiteral("kindChip2"));
        // Taken for the second chip's item and kept, so the same element can be asked again after
        // the choice has moved elsewhere.
        QAccessibleInterface *chosen = QAccessible::queryAccessibleInterface(m_view->activeFocusItem());
        QVERIFY(chosen);
        QCOMPARE(chosen->role(), QAccessible::RadioButton);
        QCOMPARE(chosen->text(QAccessible::Name), QStringLiteral("Message"));
        QVERIFY(chosen->state().checkable && chosen->state().checked);
        // One press more than needed: from chip 2 the first two reach chips 1 and 0, and the third
        // must stay at 0 instead of wrapping round to the last chip.
        QTest::keyClick(m_view.get(), Qt::Key_Left);
        QTest::keyClick(m_view.get(), Qt::Key_Left);
        QTest::keyClick(m_view.get(), Qt::Key_Left);
        QCOMPARE(model.kind(), Interaction::Kind::note);
        QCOMPARE(stop(), QStringLiteral("kindChip0"));
        // `chosen` still stands for chip 2, which has to lose its checked state when another kind
        // is picked.
        QVERIFY(!chosen->state().checked);
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("LogInteractionForm"), state).isNull());
    }

    // The log form's date typed with real key presses, as a date field of the desktop takes them:
    // digits replace the part and move on, Backspace empties it, Up steps it. A year left at two
    // digits is the form's error on Ctrl+Enter and nothing is stored; typed whole, it is.
    void logFormDateByKeyboard_data() { ScreenDrawing::addStateRows({"incomplete-year"}); }

    // Each step builds on the one before: 09:30 becomes 23:30, then 07:30, then 08:30, and the
    // year goes from 2026 through a refused 14 to 2027. The entry stored at the end carries all of
    // these.
    void logFormDateByKeyboard()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::QmlWarnings warnings;
        // Ctrl+Enter reaches the form through the panel's key router, as in the panel.
        const auto routed = routeKeys();
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        const Route route = Route::logInteraction(kAnn);
        router.push(route);
        auto &model = modelOf<LogInteractionViewModel>(*m_env, route);
        // Day, month, year, hour and minute: 14 December 2026, 09:30. A fixed start keeps the
        // expected dates below independent of the clock.
        QVERIFY(model.setDateParts(14, 12, 2026, 9, 30));
        // The screens the form replaced go first, and their keys with them.
        QTRY_VERIFY(!m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("profileScreen")));
        QTRY_VERIFY(!m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("searchScreen")));
        // Reads the profile anew on each call, so the count is the stored one at that moment and
        // not a copy from the start.
        const auto entries = [this] { return m_env->sync().profile(kAnn)->record->interactions.size(); };
        const qsizetype before = entries();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_COMPARE(focusStop(), QStringLiteral("formTextAreaInput"));
        // Stricter than the member tabTo() it hides: the stop's own name must match. Eight presses
        // are enough, since a full round of this form takes seven.
        const auto tabTo = [this](const char *stop) {
            for (int i = 0; i < 8 && focusStop() != QLatin1String(stop); ++i) {
                QTest::keyClick(m_view.get(), Qt::Key_Tab);
            }
            return focusStop() == QLatin1String(stop);
        };

        QVERIFY(tabTo("datePartHour"));
        // Two digits fill the hour and move the focus to the minute with no Tab, so 09:30 turns
        // into 23:30.
        typeKeys("23");
        QCOMPARE(model.date(), QDateTime(QDate(2026, 12, 14), QTime(23, 30)));
        QCOMPARE(focusStop(), QStringLiteral("datePartMinute"));
        // Back to the hour, where a single Backspace must empty the whole part, leaving neither 2
        // nor 23.
        QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        QCOMPARE(model.when()->text(FormDateEditor::Hour), QString());
        // One 7 completes the hour as 07 and moves on to the minute. That is why the next
        // Shift+Tab lands on the hour again, where Up gives 8; had the focus stayed, it would have
        // stepped the year.
        typeKeys("7");
        QCOMPARE(model.when()->text(FormDateEditor::Hour), QStringLiteral("07"));
        QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Up);
        QCOMPARE(model.date(), QDateTime(QDate(2026, 12, 14), QTime(8, 30)));

        QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusStop(), QStringLiteral("datePartYear"));
        // Selects the 2026 in the field so that 14 replaces it, leaving the year with two digits.
        QTest::keyClick(m_view.get(), Qt::Key_A, Qt::ControlModifier);
        typeKeys("14");
        QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ControlModifier);
        // A refused save must leave the number of entries and the open route alike unchanged.
        QCOMPARE(entries(), before);
        QCOMPARE(router.current(), route);
        auto *error = current()->findChild<QQuickItem *>(QStringLiteral("dateError"));
        QVERIFY(error);
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Enter the year with all four digits."));
        // The focus has to be on the refused part, because the next digits are typed with no Tab
        // in between.
        QCOMPARE(focusStop(), QStringLiteral("datePartYear"));
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("LogInteractionForm"), state).isNull());

        // Nothing is selected first: these digits must take the place of the 14, not follow it.
        // The message goes as soon as the year is whole, before the form is saved again.
        typeKeys("2027");
        QVERIFY(!error->isVisible());
        QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ControlModifier);
        // The form closes when the save has finished, which may take some turns of the event loop;
        // the count and the date are read after that.
        QTRY_COMPARE(router.current(), Route::profile(kAnn));
        QCOMPARE(entries(), before + 1);
        // The new entry is expected at the front of the list, with the year typed last and the
        // 08:30 left by the earlier keys.
        QCOMPARE(m_env->sync().profile(kAnn)->record->interactions.first().date,
                 QDateTime(QDate(2027, 12, 14), QTime(8, 30)));
        QCOMPARE(warnings.messages, QStringList());
    }

    // The link form from the keyboard: the address has the focus first; Tab reaches the kind chips
    // (one stop, the chosen chip ringed) and then the title, Shift+Tab comes back; the arrows pick
    // a kind as on the log form.
    void linkFormByKeyboard_data() { ScreenDrawing::addStateRows({"kinds-focused"}); }

    // Tells apart the kind worked out from the address and the kind the user picked: typing sets
    // the first, the arrows the second, and neither may change the address.
    void linkFormByKeyboard()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        // With no link given, the form is opened to add one, so it starts without an address.
        const Route route = Route::quickLinkForm(kAnn, std::nullopt);
        router.push(route);
        auto &model = modelOf<QuickLinkFormViewModel>(*m_env, route);
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        // Climbs past unnamed items and past the shared name formFieldInput, which says nothing
        // about the field, until an item with a name of its own is found; focusStop() would stop
        // at the shared name.
        const auto stop = [this] {
            const QQuickItem *item = m_view->activeFocusItem();
            while (item && (item->objectName().isEmpty() || item->objectName() == QLatin1String("formFieldInput"))) {
                item = item->parentItem(); // a field's input
            }
            return item ? item->objectName() : QString();
        };
        QTRY_COMPARE(stop(), QStringLiteral("urlField"));
        for (const char c : QByteArrayLiteral("x.com/ann")) {
            QTest::keyClick(m_view.get(), c);
        }
        // Nothing has been picked yet, so this kind follows from the typed address alone.
        QCOMPARE(model.effectiveKind(), QuickLink::Kind::x);

        QStringList stops;
        // Three presses make the full round here: the chosen chip, the title, and the address
        // again.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            stops.append(stop());
        }
        QCOMPARE(stops, (QStringList{QStringLiteral("kindChip2"), QStringLiteral("titleField"),
                                     QStringLiteral("urlField")}));
        QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(stop(), QStringLiteral("kindChip2"));

        // Lists the chips whose focus ring is visible, going from the ring up two parents to the
        // chip. As it is a list, two rings showing at once would fail the comparison as well.
        const auto ringedChip = [this] {
            QStringList ringed;
            for (QQuickItem *ring : current()->findChildren<QQuickItem *>(QStringLiteral("keycapFocusRing"))) {
                if (ring->isVisible()) {
                    ringed.append(ring->parentItem()->parentItem()->objectName());
                }
            }
            return ringed;
        };
        QCOMPARE(ringedChip(), QStringList{QStringLiteral("kindChip2")});
        QTest::keyClick(m_view.get(), Qt::Key_Left);
        QCOMPARE(model.effectiveKind(), QuickLink::Kind::linkedin);
        // Moving with the arrows counts as picking, so the model now holds an explicit choice
        // beside the effective kind.
        QCOMPARE(model.pickedKind(), std::optional(QuickLink::Kind::linkedin));
        QCOMPARE(ringedChip(), QStringList{QStringLiteral("kindChip1")});
        // Down and Right both go to the next chip: from 1 to 2, then to 3, the custom kind.
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QCOMPARE(model.effectiveKind(), QuickLink::Kind::custom);
        QCOMPARE(stop(), QStringLiteral("kindChip3"));
        // The arrow keys belonged to the chips, so the address is still as it was typed.
        QCOMPARE(model.url(), QStringLiteral("x.com/ann"));
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("QuickLinkForm"), state).isNull());
        // Leaving the chips takes the ring away.
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        QCOMPARE(ringedChip(), QStringList());
    }

    // Edit memory from the keyboard: Escape right after opening leaves at once; typing goes after
    // the stored text, and Escape then asks before the typing is lost.
    void memoryEditorByKeyboard()
    {
        // Escape reaches the form by way of the key router, so the guard has to live to the end of
        // the test.
        const auto routed = routeKeys();
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        const Route route = Route::editInteraction(kAnn, kMemory);
        router.push(route);
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        const QString area = QStringLiteral("formTextAreaInput");
        QTRY_COMPARE(focusStop(), area);
        // Nothing was typed, so no question may appear and the page is shown at once.
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QVERIFY(!router.overlay());
        QCOMPARE(router.current(), Route::profile(kAnn));

        // Opens the same memory a second time; the expected text below shows that typing starts
        // behind the stored text, with the space included.
        router.push(route);
        QTRY_COMPARE(focusStop(), area);
        typeKeys(" ok");
        QCOMPARE(modelOf<InteractionEditorViewModel>(*m_env, route).text(),
                 QStringLiteral("Prefers tea over coffee; ask about the marathon. ok"));
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        // The question lies over the form, which stays the current route until it is answered.
        // init() clears both away before the next test.
        QVERIFY(router.overlay());
        QCOMPARE(router.current(), route);
    }

    // Keys the desktop delivers together (a busy machine reads them in one go) are handled in one
    // turn of the event loop, before anything deferred runs: the form Escape closes is destroyed
    // only after the keys that came with it. Each key still goes to the screen shown when it is
    // handled, once: Ctrl+J right after the Escape opens the form again from the page, and Escape
    // over typed text asks once, the question then answering the key that came with it.
    void keysDeliveredTogether_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<int>("stackSize"); // search, the page, the form
        QTest::addColumn<bool>("asking");
        QTest::addColumn<QString>("text"); // in the form shown at the end

        const QKeyCombination escape(Qt::Key_Escape);
        // Escape takes the form off the stack, leaving two, and Ctrl+J puts a new one on, making
        // three. Its text must be empty.
        QTest::newRow("Escape, then Ctrl+J") << QString() << QList{escape, Qt::CTRL | Qt::Key_J} << 3 << false
                                             << QString();
        // The letter has to arrive in the form just opened and not in the one being closed, which
        // still exists at that moment.
        QTest::newRow("Escape, then Ctrl+J, then a letter")
            << QString() << QList{escape, Qt::CTRL | Qt::Key_J, QKeyCombination(Qt::Key_A)} << 3 << false
            << QStringLiteral("a");
        QTest::newRow("Escape over text") << QStringLiteral("tea") << QList{escape} << 3 << true
                                          << QStringLiteral("tea");
        // The first Escape raises the question and the second cancels it: the form stays with its
        // text and nothing is asked any more.
        QTest::newRow("Escape over text, then Escape")
            << QStringLiteral("tea") << QList{escape, escape} << 3 << false << QStringLiteral("tea");
        // Return confirms the question, so the form is left and two entries remain. The text
        // column is not compared in this case, as no form is shown.
        QTest::newRow("Escape over text, then Return")
            << QStringLiteral("tea") << QList{escape, QKeyCombination(Qt::Key_Return)} << 2 << false << QString();
    }

    void keysDeliveredTogether()
    {
        QFETCH(QString, typed);
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(int, stackSize);
        QFETCH(bool, asking);
        QFETCH(QString, text);
        const auto routed = routeKeys();
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        // Opens the form with its shortcut from the page, so each row starts from a form opened
        // the way a user would.
        QTest::keyClick(m_view.get(), Qt::Key_J, Qt::ControlModifier);
        const Route form = Route::logInteraction(kAnn);
        QCOMPARE(router.current(), form);
        QTRY_COMPARE(focusStop(), QStringLiteral("formTextAreaInput"));
        typeKeys(typed.toLatin1().constData());
        QCOMPARE(modelOf<LogInteractionViewModel>(*m_env, form).text(), typed);

        // As the desktop's keys reach Qt, each press with its shortcut override, but one after
        // the other without the event loop turning between them.
        for (const QKeyCombination key : std::as_const(keys)) {
            // A key event carries its text apart from its key code: the letter and Return need
            // theirs, while Escape and the Ctrl shortcut are sent without any.
            const QString character =
                key.key() == Qt::Key_A ? QStringLiteral("a") : key.key() == Qt::Key_Return ? QStringLiteral("\r") : QString();
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                qt_handleKeyEvent(m_view.get(), type, key.key(), key.keyboardModifiers(), character);
            }
        }
        // Compared without waiting, since the keys must have had their full effect in this same
        // turn of the event loop.
        QCOMPARE(router.stack().size(), stackSize);
        QCOMPARE(router.overlay().has_value(), asking);
        // A stack of three means the form is on top and its text can be read; with two, the page
        // is on top and the form's model is not asked for.
        if (stackSize == 3) {
            QCOMPARE(router.current(), form);
            QCOMPARE(modelOf<LogInteractionViewModel>(*m_env, form).text(), text);
        } else {
            QCOMPARE(router.current(), Route::profile(kAnn));
        }
        if (asking) {
            QTest::keyClick(m_view.get(), Qt::Key_Escape); // Cancel, for the next test
        }
    }

    // A memory and notes an earlier version stored with NUL, BEL, an override, an isolate and a
    // line separator open without them in Edit memory and in the contact form, and Escape with
    // nothing typed leaves at once, writing nothing.
    void storedControlsOpenClean_data() { ScreenDrawing::addStateRows({"stored-controls", "stored-controls-notes"}); }
    // One body for two places: the state picks either a new memory with the stored text or the
    // contact's notes. The form must show the cleaned text and still count as unchanged, and the
    // store must keep the original.
    void storedControlsOpenClean()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        const bool memory = state == QLatin1String("stored-controls");
        // A new id for each row, so the entry can be found again and removed without touching the
        // contact's other memories.
        const QUuid entryID = QUuid::createUuid();
        // Holds NUL, BEL, U+202E with its end U+202C, the line separator U+2028, and U+2066 with
        // its end U+2069.
        const QString stored = QStringLiteral("Plays") + QChar(0) + QStringLiteral(" cello") + QChar(7) +
                               QStringLiteral(" with \u202EAda\u202C\u2028on \u2066Sundays\u2069");
        // The line separator turns into a newline; the other control characters disappear, and the
        // words and spaces around them stay.
        const QString clean = QStringLiteral("Plays cello with Ada\non Sundays");
        QString aboutBefore;
        // Filling a local by reference works because syncWait() returns only after the update has
        // run.
        syncWait(m_env->sync().updateRecord(kAnn, [&](PalloRecord &record) {
            aboutBefore = record.about;
            if (memory) {
                record.insertInteraction(Interaction(entryID, QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC),
                                                     Interaction::Kind::note, stored, Interaction::Source::user()));
            } else {
                record.about = stored;
            }
        }));
        // Undoes both variants without asking which one ran: in the memory row the notes are
        // written back as they were, and in the notes row no entry has this id, so nothing is
        // removed.
        const auto restore = qScopeGuard([&] {
            syncWait(m_env->sync().updateRecord(kAnn, [entryID, aboutBefore](PalloRecord &record) {
                record.about = aboutBefore;
                record.interactions.removeIf([entryID](const Interaction &entry) { return entry.id == entryID; });
            }));
        });
        const auto routed = routeKeys();
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        const Route route = memory ? Route::editInteraction(kAnn, entryID)
                                   : Route::contactForm(ContactFormMode::edit(kAnn));
        router.push(route);
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        if (memory) {
            QTRY_COMPARE(focusStop(), QStringLiteral("formTextAreaInput"));
            QCOMPARE(modelOf<InteractionEditorViewModel>(*m_env, route).text(), clean);
        } else {
            QTRY_VERIFY(m_view->activeFocusItem());
            QCOMPARE(modelOf<ContactFormViewModel>(*m_env, route).aboutText(), clean);
        }
        // The cleaned text differs from the stored one, yet the form must not count that as an
        // edit; otherwise Escape would ask about changes the user never made.
        QVERIFY(!modelOf<FormViewModel>(*m_env, route).isDirty());
        if (!memory) {
            // The notes lie further down the form, so they are reached by Tab and have to be
            // scrolled into view before the drawing is made.
            QVERIFY(tabTo("aboutField"));
            QTRY_VERIFY(inScroller(m_view->activeFocusItem()));
        }
        QVERIFY(!ScreenDrawing::draw(*m_view, memory ? QStringLiteral("InteractionEditorScreen")
                                                     : QStringLiteral("ContactForm"),
                                     state)
                     .isNull());
        // Asked again after the drawing and, for the notes, after tabbing through the fields:
        // passing through them must not count as an edit either.
        QVERIFY(!modelOf<FormViewModel>(*m_env, route).isDirty());

        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QVERIFY(!router.overlay());
        QCOMPARE(router.current(), Route::profile(kAnn));
        const PalloRecord record = m_env->sync().profile(kAnn)->record;
        if (memory) {
            // Looked up by id, as nothing here depends on the entry's place in the list.
            const auto entry = std::find_if(record.interactions.cbegin(), record.interactions.cend(),
                                            [entryID](const Interaction &e) { return e.id == entryID; });
            QVERIFY(entry != record.interactions.cend());
            // The text still has its control characters: opening and closing the form has written
            // nothing back.
            QCOMPARE(entry->text, stored);
        } else {
            QCOMPARE(record.about, stored);
        }
    }

    // Every control a form draws has a name for assistive technology; a field's example is its
    // description, never its text; a date part is a spin button whose value is the number it shows;
    // a choice is a radio button; a button that cannot be used now is disabled.
    void formControlsHaveNames_data()
    {
        QTest::addColumn<int>("form");
        QTest::newRow("log interaction") << 0;
        QTest::newRow("add link") << 1;
        QTest::newRow("contact") << 2;
    }

    // Gathers the visible accessible elements below the window into one flat list, checks the
    // rules shared by all controls, then what is particular to the form the number stands for.
    void formControlsHaveNames()
    {
        QFETCH(int, form);
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        router.push(form == 0   ? Route::logInteraction(kAnn)
                    : form == 1 ? Route::quickLinkForm(kAnn, std::nullopt)
                                : Route::contactForm(ContactFormMode::edit(kAnn)));
        QVERIFY(current());
        QList<QAccessibleInterface *> shown;
        // Goes depth first and leaves out an invisible element together with everything beneath
        // it. It is a std::function because it has to call itself.
        const std::function<void(QAccessibleInterface *)> collect = [&](QAccessibleInterface *element) {
            for (int i = 0; i < element->childCount(); ++i) {
                QAccessibleInterface *child = element->child(i);
                if (child && !child->state().invisible) {
                    shown.append(child);
                    collect(child);
                }
            }
        };
        collect(QAccessible::queryAccessibleInterface(m_view.get()));
        // Other roles, such as plain text and groupings, are passed over: the rule about names is
        // applied to what a user can operate.
        const QList<QAccessible::Role> controls{QAccessible::Button, QAccessible::CheckBox, QAccessible::EditableText,
                                                QAccessible::RadioButton, QAccessible::SpinBox};
        QStringList names;
        int radios = 0;
        int parts = 0;
        for (QAccessibleInterface *element : std::as_const(shown)) {
            const QAccessible::Role role = element->role();
            if (!controls.contains(role)) {
                continue;
            }
            const QString name = element->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("a control of role %1 has no name").arg(int(role))));
            names << name;
            // Applies to fields that have a description; an empty field must not report its
            // example as if it had been typed.
            if (role == QAccessible::EditableText && !element->text(QAccessible::Description).isEmpty()) {
                QVERIFY2(element->textInterface()->text(0, -1) != element->text(QAccessible::Description), qPrintable(name));
            }
            if (role == QAccessible::SpinBox) {
                ++parts;
                QVERIFY2(element->valueInterface(), qPrintable(name));
                // Compared as numbers, not as text, so a part that shows 09 agrees with the value
                // 9.
                const QString shownDigits = element->object()->property("text").toString();
                QCOMPARE(element->valueInterface()->currentValue().toInt(), shownDigits.toInt());
            }
            if (role == QAccessible::RadioButton) {
                ++radios;
                QVERIFY(element->state().checkable);
            }
        }
        if (form == 0) {
            QVERIFY2(names.contains(QStringLiteral("What happened")), qPrintable(names.join(u',')));
            // Six kind chips and five date parts: day, month, year, hour and minute. A new kind or
            // part changes these counts.
            QCOMPARE(radios, 6);
            QCOMPARE(parts, 5);
        } else if (form == 1) {
            QVERIFY2(names.contains(QStringLiteral("URL")), qPrintable(names.join(u',')));
            // The link form offers four kinds, chips 0 to 3.
            QCOMPARE(radios, 4);
            // Nothing to save before an address is typed.
            for (QAccessibleInterface *element : std::as_const(shown)) {
                if (element->role() == QAccessible::Button && element->text(QAccessible::Name) == QLatin1String("Save")) {
                    QVERIFY(element->state().disabled);
                }
            }
        } else {
            QVERIFY2(names.contains(QStringLiteral("First name")), qPrintable(names.join(u',')));
        }
    }

    // The contact form names each block once: a field right under a section heading that says
    // the same ("About", "Circles") shows no caption of its own.
    void contactFormSaysEachLabelOnce()
    {
        m_env->router().push(Route::profile(kAnn));
        m_env->router().push(Route::contactForm(ContactFormMode::edit(kAnn)));
        QQuickItem *form = current();
        QVERIFY(form);
        QCOMPARE(form->objectName(), QStringLiteral("contactForm"));
        QStringList headings;
        QStringList captions;
        // Collects titles and captions in the order of the child items, skipping hidden branches
        // whole. A caption that exists but is not shown therefore does not count as a repetition.
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible()) {
                return;
            }
            if (item->objectName() == QLatin1String("sectionTitle")) {
                headings.append(item->property("text").toString());
            } else if (item->objectName() == QLatin1String("formCaption")) {
                captions.append(item->property("text").toString());
            }
            for (QQuickItem *child : item->childItems()) {
                visit(child);
            }
        };
        visit(form);
        // The exact list also proves that the headings were found, and in this order; the loop
        // below would have nothing to compare with an empty one.
        QCOMPARE(headings, (QStringList{QStringLiteral("Contact"), QStringLiteral("Details"), QStringLiteral("Links"),
                                        QStringLiteral("About"), QStringLiteral("Circles")}));
        for (const QString &heading : std::as_const(headings)) {
            QVERIFY2(!captions.contains(heading), qPrintable(heading));
        }
        // A caption that must be there: without it, a renamed caption item would leave the list
        // empty and the test would still pass.
        QVERIFY(captions.contains(QStringLiteral("First name")));
    }

    // Makes 17 screen states in two faces and two appearances, 68 rows in all. The face has no
    // column of its own and appears only in the row's name, as in
    // "QuickLinkForm-error-light-dejavu".
    void draw_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("state");
        QTest::addColumn<SettingsStore::Appearance>("appearance");
        const QList<std::pair<const char *, const char *>> rows{
            {"LogInteractionForm", "empty"},       {"LogInteractionForm", "filled"},
            {"LogInteractionForm", "error"},       {"InteractionEditorScreen", "empty"},
            {"InteractionEditorScreen", "filled"}, {"InteractionEditorScreen", "error"},
            {"QuickLinkForm", "empty"},            {"QuickLinkForm", "filled"},
            {"QuickLinkForm", "error"},            {"ContactForm", "empty"},
            {"ContactForm", "filled"},             {"ContactForm", "error"},
            {"ContactForm", "birthday"},           {"ContactForm", "birthday-incomplete"},
            {"ManageTagsScreen", "empty"},         {"ManageTagsScreen", "filled"},
            {"ManageTagsScreen", "error"}};
        // In Inter, then in the second face (useRowFace()).
        for (const char *face : {"", "-dejavu"}) {
            for (const auto &[screen, state] : rows) {
                QTest::addRow("%s-%s-dark%s", screen, state, face) << QString::fromLatin1(screen)
                                                                  << QString::fromLatin1(state)
                                                                  << SettingsStore::Appearance::dark;
                QTest::addRow("%s-%s-light%s", screen, state, face) << QString::fromLatin1(screen)
                                                                   << QString::fromLatin1(state)
                                                                   << SettingsStore::Appearance::light;
            }
        }
    }

    // Each branch opens one screen, brings it to the row's state and says whether its Save should
    // be usable; the checks at the end are shared. The interactions cleared in the editor's error
    // rows are not put back, so tests that need the stored memory are declared before this one.
    void draw()
    {
        QFETCH(QString, screen);
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::QmlWarnings warnings;
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        const bool filled = state == QLatin1String("filled");
        const bool error = state == QLatin1String("error");
        // Stays unset for the tags screen, for which the look at the Save button is then skipped.
        std::optional<bool> saveEnabled;
        if (screen == QLatin1String("LogInteractionForm")) {
            const Route route = Route::logInteraction(kAnn);
            router.push(route);
            auto &model = modelOf<LogInteractionViewModel>(*m_env, route);
            // A fixed date, so the drawing does not change with the day on which the test runs.
            QVERIFY(model.setDateParts(14, 12, 2026, 9, 30));
            if (filled) {
                model.setKind(Interaction::Kind::call);
                model.setText(QStringLiteral("Caught up about the move to Lisbon.\nShe starts in March."));
            } else if (error) {
                model.setKind(Interaction::Kind::note);
            }
            // The form can be saved without any text in its first kind, but a note without text
            // cannot, and that is the error state.
            saveEnabled = !error;
        } else if (screen == QLatin1String("InteractionEditorScreen")) {
            const Route route = Route::editInteraction(kAnn, kMemory);
            router.push(route);
            auto &model = modelOf<InteractionEditorViewModel>(*m_env, route);
            if (state == QLatin1String("empty")) {
                model.setText(QString());
            } else if (error) {
                model.setText(QStringLiteral("Prefers tea over coffee."));
                // The memory is taken away behind the open editor, so the save that follows no
                // longer has an entry to change.
                syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &record) { record.interactions.clear(); }));
                syncWait(model.save());
            }
            // Follows the text the model really holds: an emptied memory cannot be saved, while
            // after a failed save the typed text is still there to be tried again.
            saveEnabled = !model.text().isEmpty();
        } else if (screen == QLatin1String("QuickLinkForm")) {
            const Route route = Route::quickLinkForm(kAnn, std::nullopt);
            router.push(route);
            auto &model = modelOf<QuickLinkFormViewModel>(*m_env, route);
            if (filled) {
                model.setUrl(QStringLiteral("www.example.org/ann"));
                model.setTitle(QStringLiteral("Portfolio"));
            } else if (error) {
                // The space makes the address unusable, so Save is expected to be off just as it
                // is for an empty form.
                model.setUrl(QStringLiteral("example .org"));
            }
            saveEnabled = filled;
        } else if (screen == QLatin1String("ContactForm")) {
            const bool birthday = state == QLatin1String("birthday");
            // The filled and both birthday states edit the seeded contact, the error state edits
            // an id that no contact has, and the empty state creates a new one.
            const ContactFormMode mode =
                filled || state.startsWith(QLatin1String("birthday")) ? ContactFormMode::edit(kAnn)
                       : error ? ContactFormMode::edit(QStringLiteral("local:gone")) : ContactFormMode::create();
            const Route route = Route::contactForm(mode);
            router.push(route);
            auto &model = modelOf<ContactFormViewModel>(*m_env, route);
            if (error) {
                model.setValue(ContactFormViewModel::Field::givenName, QStringLiteral("Bo"));
                // Saving to the missing contact must raise a banner and leave the form open, with
                // the typed name in it and Save still usable.
                syncWait(model.save());
                QVERIFY(router.banner());
            }
            saveEnabled = !state.startsWith(QLatin1String("empty"));
            if (state == QLatin1String("birthday-incomplete")) {
                // The year asked for, then from the keyboard: a year left at two digits and
                // Ctrl+Enter. The save stops with the field's error, and the form shows the field
                // with it.
                model.setBirthdayYearUnknown(false);
                // Lives only to the end of this block, so the key router is out again before the
                // shared checks and the drawing.
                const auto routed = routeKeys();
                m_view->requestActivate();
                QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
                QVERIFY(tabTo("datePartYear"));
                typeKeys("19");
                QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ControlModifier);
                QCOMPARE(router.current(), route);
                QTRY_COMPARE(model.birthdayField()->error(), QStringLiteral("Enter the year with all four digits."));
                auto *error = current()->findChild<QQuickItem *>(QStringLiteral("dateError"));
                QVERIFY(error);
                // As a frame shows them.
                const auto shown = [this](const QQuickItem *item) {
                    static_cast<void>(m_view->grabWindow());
                    return inScroller(item);
                };
                QTRY_VERIFY2(shown(error), "the refused field's message is out of view");
                // Beside the message, the part that has to be corrected must be in view too.
                QVERIFY(shown(m_view->activeFocusItem()));
            }
            if (birthday) {
                // The end of the form, reached by Tab: the birthday without a year, links, about
                // and circles.
                m_view->requestActivate();
                QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
                QVERIFY(tabTo("tagsTextField"));
                QTRY_VERIFY(inScroller(m_view->activeFocusItem()));
            }
        } else {
            // Starts each row from an empty catalog, removing the tags of initTestCase() and of
            // earlier rows, so the list drawn does not depend on the order of the rows.
            for (const Tag &tag : m_env->tags().tags()) {
                m_env->tags().remove(tag.id);
            }
            if (state != QLatin1String("empty")) {
                for (const char *name : {"Climbing", "Work", "Family", "Book club"}) {
                    m_env->tags().ensureTag(QString::fromUtf8(name));
                }
            }
            router.push(Route::manageTags());
            auto &model = modelOf<ManageTagsViewModel>(*m_env, Route::manageTags());
            if (filled) {
                model.select(QStringLiteral("climbing"));
            } else if (error) {
                model.select(QStringLiteral("climbing"));
                model.beginRename();
                // Another tag already has this name, so the rename is refused and a banner says
                // so.
                model.setEditingName(QStringLiteral("Work"));
                syncWait(model.commitRename());
                QVERIFY(router.banner());
            }
        }
        QQuickItem *item = current();
        QVERIFY(item);
        // The root item's name is the screen's name with a small first letter:
        // "LogInteractionForm" gives "logInteractionForm". It makes sure that the intended screen
        // is the one drawn.
        QCOMPARE(item->objectName(), QString(screen.at(0).toLower() + screen.mid(1)));
        if (saveEnabled) {
            auto *save = item->findChild<QQuickItem *>(QStringLiteral("saveKey"));
            QVERIFY(save);
            QCOMPARE(save->isEnabled(), *saveEnabled);
        }
        const QImage image = ScreenDrawing::draw(*m_view, screen, state);
        QVERIFY(!image.isNull());
        // Checked after the drawing, so warnings from creating, filling and rendering the screen
        // are all covered.
        QCOMPARE(warnings.messages, QStringList());
    }

    // The state decides both the keys pressed and the birthday expected: 14 March 1990, 14 March
    // without a year, or none.
    void contactBirthdayByKeyboard_data() { ScreenDrawing::addStateRows({"added", "year-unknown", "cleared"}); }

    // A birthday given, made year-less and cleared with keys alone: Tab reaches "Add birthday",
    // "Year unknown" and "Clear", each ringed while it has the keyboard, Space or Enter presses it,
    // and the keyboard goes on to what takes a pressed button's place. Ctrl+Enter saves it so.
    void contactBirthdayByKeyboard()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::QmlWarnings warnings;
        const auto routed = routeKeys();
        AppRouter &router = m_env->router();
        const bool cleared = state == QLatin1String("cleared");
        if (cleared) {
            // Puts a full date in the record, beside the one the person already has; after Clear
            // and the save, neither may be left.
            syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &record) { record.birthday = DateComponents{1990, 3, 14}; }));
            router.push(Route::profile(kAnn));
        }
        router.push(Route::contactForm(cleared ? ContactFormMode::edit(kAnn) : ContactFormMode::create()));
        // The screens it replaced go, with their key handlers, before the user's first key.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_COMPARE(focusStop(), QStringLiteral("formFieldInput"));
        // Three things must hold together: the button exists in the current form, it has the
        // focus, and its ring is visible. It is looked up on each call, since pressing a button
        // can replace it with another.
        const auto ringed = [this](const char *name) {
            const QQuickItem *button = current()->findChild<QQuickItem *>(QLatin1String(name));
            const QQuickItem *ring = button ? button->findChild<QQuickItem *>(QStringLiteral("keycapFocusRing")) : nullptr;
            return button && button->hasActiveFocus() && ring && ring->isVisible();
        };

        if (cleared) {
            QVERIFY(tabTo("clearBirthday"));
            QVERIFY(ringed("clearBirthday"));
            QTest::keyClick(m_view.get(), Qt::Key_Space);
            // Clear has gone with the date; the focus must move to the button shown instead and
            // not get lost.
            QVERIFY(ringed("addBirthday"));
        } else {
            typeKeys("Ann");
            QVERIFY(tabTo("addBirthday"));
            QVERIFY(ringed("addBirthday"));
            QTest::keyClick(m_view.get(), Qt::Key_Space);
            QCOMPARE(focusStop(), QStringLiteral("datePartDay"));
            // The parts take their digits in turn without a Tab: 14 for the day, 03 for the month,
            // 1990 for the year. The focus is then on the year, one Tab before "Year unknown".
            typeKeys("14031990");
            if (state == QLatin1String("year-unknown")) {
                QTest::keyClick(m_view.get(), Qt::Key_Tab);
                QVERIFY(ringed("yearUnknown"));
                // Return without Ctrl presses the focused button and does not save the form;
                // unlike Clear, this button stays and keeps the focus.
                QTest::keyClick(m_view.get(), Qt::Key_Return);
                QVERIFY(ringed("yearUnknown"));
            }
        }
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ContactForm"), QStringLiteral("keyboard-") + state).isNull());
        QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(router.current().kind(), Route::Kind::profile);
        // A new contact gets its id on saving, so the id is taken from the page the form leads to.
        const std::optional<Profile> saved = m_env->sync().profile(router.current().contactID());
        QVERIFY(saved);
        const std::optional<DateComponents> expected =
            cleared ? std::nullopt
                    : std::optional<DateComponents>(state == QLatin1String("added") ? DateComponents{1990, 3, 14}
                                                                                     : DateComponents{std::nullopt, 3, 14});
        QCOMPARE(saved->person->birthday, expected);
        // The birthday is kept with the person; the record must have none of its own in any of the
        // three states.
        QVERIFY(!saved->record->birthday);
        QCOMPARE(warnings.messages, QStringList());
    }

private:
    // Presses Tab until the item named `name` (or a part of it) has the keyboard; false when it
    // never does.
    bool tabTo(const char *name)
    {
        // Looks from the focus item up through its parents, so the inner input of a named field
        // counts as that field.
        const auto reached = [this, name] {
            for (const QQuickItem *item = m_view->activeFocusItem(); item; item = item->parentItem()) {
                if (item->objectName() == QLatin1String(name)) {
                    return true;
                }
            }
            return false;
        };
        // Presses nothing if the item already has the focus. The limit of 40 ends the search when
        // the name is missing or Tab keeps going round without reaching it.
        for (int i = 0; i < 40 && !reached(); ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
        }
        return reached();
    }

    // Whether `item` lies wholly inside the visible part of the form's scroller.
    bool inScroller(const QQuickItem *item) const
    {
        // Without a scroller or an item, or with a hidden item, the answer is false and not a
        // crash, so it can be polled while the form is still changing.
        auto *scroller = current()->findChild<QQuickItem *>(QStringLiteral("formScroller"));
        if (!item || !scroller || !item->isVisible()) {
            return false;
        }
        // Both rectangles are brought to scene coordinates, where they can be compared however
        // deep the item sits; one that is partly cut off does not count.
        const QRectF view = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return view.contains(rect);
    }

    // Types `keys` into the view one key press at a time (QTest::keyClicks takes widgets only).
    void typeKeys(const char *keys)
    {
        // Stops at the terminating NUL, so an empty string presses nothing;
        // keysDeliveredTogether() relies on that for its rows with no typed text.
        for (const char *key = keys; *key; ++key) {
            QTest::keyClick(m_view.get(), *key);
        }
    }

    // The objectName of the item with the keyboard (a text field's own part stands for its field).
    QString focusStop() const
    {
        const QQuickItem *item = m_view->activeFocusItem();
        if (item && item->objectName().isEmpty() && item->parentItem()) {
            item = item->parentItem();
        }
        return item ? item->objectName() : QString();
    }

    // The root item of the screen now shown, or null if the loader or its item is missing. Look it
    // up again after a change of route, because the loader then holds another item.
    QQuickItem *current() const
    {
        auto *loader = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    // Members are destroyed in reverse order, so the view goes before the environment and the
    // engine it uses, even when cleanupTestCase() has not released it.
    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
};

// Supplies main() with the application object and runs the private slots. The moc file is included
// below because a class with Q_OBJECT defined in a .cpp has no header through which its generated
// code could be compiled.
QTEST_MAIN(TestFormScreens)
#include "tst_FormScreens.moc"
