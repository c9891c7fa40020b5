#include "Pallo/Panel/ScreenTable.h"
#include "Pallo/Panel/ActionPanelViewModel.h"
#include "Pallo/Search/SearchViewModel.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Navigation/BannerState.h"

#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <functional>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

// A route of each kind, with a payload where the kind has one.
Route sampleRoute(Route::Kind kind)
{
    const QString person = QStringLiteral("local:ann");
    switch (kind) {
    case Route::Kind::search:
        return Route::search();
    case Route::Kind::profile:
        return Route::profile(person);
    case Route::Kind::contactForm:
        return Route::contactForm(ContactFormMode::edit(person));
    case Route::Kind::quickLinkForm:
        return Route::quickLinkForm(person, std::nullopt);
    case Route::Kind::manageTags:
        return Route::manageTags();
    case Route::Kind::logInteraction:
        return Route::logInteraction(person);
    case Route::Kind::capture:
        return Route::capture(std::nullopt);
    case Route::Kind::enrich:
        return Route::enrich(person);
    case Route::Kind::review: {
        Proposal proposal;
        proposal.id = QUuid::createUuid();
        proposal.personID = person;
        return Route::review(proposal);
    }
    case Route::Kind::diagnostics:
        return Route::diagnostics();
    case Route::Kind::momentCapture:
        return Route::momentCapture(MomentCandidate(QStringLiteral("m1"), {}, QStringLiteral("c1"), person,
                                                    QStringLiteral("Coffee"), {}, {}, {}, {}, std::nullopt, {}));
    case Route::Kind::editInteraction:
        return Route::editInteraction(person, QUuid::createUuid());
    }
    return Route::search();
}

// `top` drawn over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) { return qRound(a * t + (1 - a) * b); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

} // namespace

// The root view over the in-memory environment: every screen of the route table loads without a
// QML warning, and the frame, an overlay and a confirmation card are drawn in both appearances.
class TestRootView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        // Drawn at rest: no transition runs under reduced motion.
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        QList<Person> people;
        for (const auto &[given, family] : {std::pair{"Ann", "Lee"}, {"Anna", "Berg"}, {"Bob", "Stone"},
                                            {"Carla", "Mendes"}, {"Daniel", "Ortiz"}}) {
            Person person;
            person.id = QStringLiteral("local:") + QString::fromLatin1(given).toLower();
            person.givenName = QString::fromLatin1(given);
            person.familyName = QString::fromLatin1(family);
            person.organization = QStringLiteral("Beta Labs");
            people.append(person);
        }
        m_env = AppEnvironment::makeInMemory(QStringLiteral("test"), people);
        syncWait(m_env->start());
        m_env->starred().toggle(QStringLiteral("local:bob"));
        m_env->recents().record(QStringLiteral("local:carla"));
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())}});
        m_view->resize(640, 480);
        ScreenDrawing::QmlWarnings warnings;
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QCOMPARE(warnings.messages, QStringList());
    }

    void cleanupTestCase()
    {
        m_view.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void init() { m_env->router().reset(); }

    // Each kind names a screen whose file is in the module.
    void routeTable()
    {
        for (const Route::Kind kind : ScreenTable::allKinds()) {
            const QString name = ScreenTable::screenName(kind);
            QVERIFY2(!name.isEmpty(), qPrintable(name));
            const QUrl source = ScreenTable::source(kind);
            QVERIFY2(QFile::exists(QLatin1Char(':') + source.path()), qPrintable(source.toString()));
            QCOMPARE(source.fileName(), name + QLatin1String(".qml"));
        }
    }

    // Every route's screen loads with what the environment gives it, without a warning; a route
    // equal to the top one keeps the screen.
    void selfTest()
    {
        for (const Route::Kind kind : ScreenTable::allKinds()) {
            ScreenDrawing::QmlWarnings warnings;
            m_env->router().push(sampleRoute(kind));
            QQuickItem *item = screen();
            QVERIFY(item);
            QCOMPARE(item->objectName(), lowerFirst(ScreenTable::screenName(kind)));
            QCOMPARE(warnings.messages, QStringList());
        }
        QQuickItem *before = screen();
        m_env->router().push(m_env->router().current());
        QCOMPARE(screen(), before);
        m_env->router().push(Route::profile(QStringLiteral("another")));
        QVERIFY(screen() != before);
    }

    // Under the palette or a question the screen is dimmed and out of the accessibility tree, so a
    // screen reader reads only what has the keyboard; it is back once the overlay goes. In a
    // question Tab, Shift+Tab and the arrows move the keyboard between its two buttons, and Return
    // presses the one it is on.
    void overlaysHideTheScreenFromAssistiveTechnology_data()
    {
        QTest::addColumn<bool>("question");
        QTest::newRow("palette") << false;
        QTest::newRow("question") << true;
    }

    void overlaysHideTheScreenFromAssistiveTechnology()
    {
        QFETCH(bool, question);
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        KeyEventRouter &keys = m_env->keys();
        keys.setTargetWindow(m_view.get());
        keys.install();
        const auto uninstall = qScopeGuard([&keys] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
        });
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_COMPARE(focusName(), QStringLiteral("queryField"));
        QVERIFY(inTree(QStringLiteral("Search contacts")));
        QTRY_COMPARE(markedSearchRows(), 1);

        int confirmed = 0;
        if (question) {
            ConfirmRequest request;
            request.title = QStringLiteral("Clear recent searches?");
            request.confirmTitle = QStringLiteral("Clear");
            request.onConfirm = [&confirmed] { ++confirmed; };
            m_env->router().setOverlay(Overlay::confirm(request));
            QTRY_COMPARE(focusName(), QStringLiteral("confirmKey"));
        } else {
            QTest::keyClick(m_view.get(), Qt::Key_K, Qt::ControlModifier);
            QTRY_COMPARE(focusName(), QStringLiteral("paletteRow"));
        }
        QVERIFY(!inTree(QStringLiteral("Search contacts")));
        QVERIFY(inTree(question ? QStringLiteral("Clear") : QStringLiteral("Actions")));
        // Under the dimming the screen's selection is not marked: one mark, the overlay's.
        QCOMPARE(markedSearchRows(), 0);

        if (question) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            QTRY_COMPARE(focusName(), QStringLiteral("cancelKey"));
            QTest::keyClick(m_view.get(), Qt::Key_Left);
            QTRY_COMPARE(focusName(), QStringLiteral("confirmKey"));
            QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(focusName(), QStringLiteral("cancelKey"));
            QTest::keyClick(m_view.get(), Qt::Key_Return);
        } else {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!m_env->router().overlay());
        QCOMPARE(confirmed, 0);
        QTRY_COMPARE(focusName(), QStringLiteral("queryField"));
        QVERIFY(inTree(QStringLiteral("Search contacts")));
        QCOMPARE(markedSearchRows(), 1);
    }

    void draw_data()
    {
        ScreenDrawing::addStateRows(
            {"search", "results", "palette", "palette-person", "confirm", "profile", "banner"});
    }

    void draw()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme *theme = Theme::instance();
        theme->setAppearance(appearance);
        AppRouter &router = m_env->router();
        SearchViewModel &search = m_env->search();
        QSignalSpy applied(&search, &SearchViewModel::applied);
        const QString query = state == QLatin1String("results") ? QStringLiteral("an") : QString();
        if (search.query() != query) {
            search.setQuery(query);
            QVERIFY(applied.wait());
        }
        if (state == QLatin1String("palette")) {
            router.setOverlay(Overlay::actions(ActionContext::search(std::nullopt)));
        } else if (state == QLatin1String("palette-person")) {
            // More rows than fit: the palette is capped and scrolls to the keyboard's selection.
            router.push(Route::profile(QStringLiteral("local:ann")));
            router.setOverlay(Overlay::actions(ActionContext::profile(QStringLiteral("local:ann"))));
            ActionPanelViewModel *model = paletteModel();
            QVERIFY(model);
            model->moveSelection(model->count());
        } else if (state == QLatin1String("confirm")) {
            ConfirmRequest request;
            request.title = QStringLiteral("Delete “Climbing”?");
            request.message = QStringLiteral("The circle is removed from 12 people. Their other circles stay, and "
                                             "so do their memories and links.");
            request.confirmTitle = QStringLiteral("Delete");
            request.destructive = true;
            router.setOverlay(Overlay::confirm(request));
        } else if (state == QLatin1String("profile")) {
            router.push(Route::profile(QStringLiteral("local:ann")));
        } else if (state == QLatin1String("banner")) {
            BannerState banner;
            banner.message = QStringLiteral("Saved to Ann Lee");
            banner.style = BannerStyle::success;
            router.showBanner(banner);
        }
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("RootView"), state);
        router.dismissOverlay();
        router.dismissBanner();
        QVERIFY(!image.isNull());

        // A point of the frame away from everything drawn on it: the tint over the panel's base,
        // dimmed by the overlay's scrim when a card is shown; the palette's sheet covers it.
        const qreal ratio = image.devicePixelRatio();
        const QColor tint = over(theme->panelTint(), theme->panelBase());
        const QColor expected = state.startsWith(QLatin1String("palette")) ? theme->cardFill()
                                : state == QLatin1String("confirm")        ? over(theme->overlayScrim(), tint)
                                                                           : tint;
        // Over a capped palette: inside its header, clear of the title and the key cap.
        const QPoint place = state == QLatin1String("palette-person") ? QPoint(320, 480 - 288 + 17) : QPoint(20, 470);
        const QColor actual = image.pixelColor(place * ratio);
        QVERIFY2(near(actual, expected), qPrintable(actual.name() + QLatin1String(" != ") + expected.name()));
        // The top highlight's line.
        const QColor top = image.pixelColor(QPoint(int(320 * ratio), 0));
        QVERIFY2(!near(top, tint) || theme->panelEdgeHighlight().alpha() == 0, qPrintable(top.name()));
    }

    void savingProblemsStandAboveTheScreen_data() { ScreenDrawing::addStateRows({"read-only"}); }

    // While another copy of Pallo holds the data folder, a warning card says so above every
    // screen, and the screen moves down below it; it goes when the store can write again.
    void savingProblemsStandAboveTheScreen()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        QTemporaryDir folder;
        auto owner = std::make_unique<PalloStore>(folder.path());
        syncWait(owner->load());
        EnvironmentParts parts;
        parts.name = QStringLiteral("readOnly");
        parts.directory = folder.path();
        QList<Person> people;
        for (const Profile &profile : m_env->sync().profiles()) {
            people.append(profile.person);
        }
        auto env = AppEnvironment::makeInMemory(std::move(parts), people);
        syncWait(env->start());
        const QString refusal = QStringLiteral("Changes aren't saved: another copy of Pallo is using your data. Quit "
                                               "both copies, then open Pallo again.");
        QCOMPARE(env->savingProblems(), QStringList{refusal});

        QQuickView view(&m_engine, nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(env.get())}});
        view.resize(640, 480);
        ScreenDrawing::QmlWarnings warnings;
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!ScreenDrawing::draw(view, QStringLiteral("RootView"), QStringLiteral("read-only")).isNull());
        QCOMPARE(warnings.messages, QStringList());

        auto *notices = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("savingNotices"));
        auto *loader = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        QVERIFY(notices && loader);
        QVERIFY(notices->isVisible());
        QStringList shown;
        for (const QQuickItem *child : notices->childItems()) {
            if (const auto *message = child->findChild<QQuickItem *>(QStringLiteral("bannerMessage"))) {
                shown.append(message->property("text").toString());
            }
        }
        QCOMPARE(shown, QStringList{refusal});
        const qreal noticesBottom = notices->mapToScene(QPointF(0, notices->height())).y();
        QVERIFY(noticesBottom > 30);
        QCOMPARE(loader->mapToScene(QPointF(0, 0)).y(), noticesBottom);

        // The other copy quits; the next load takes the folder and the card goes.
        owner.reset();
        syncWait(env->store().load());
        QCOMPARE(env->savingProblems(), QStringList());
        QTRY_VERIFY(!notices->isVisible());
        QTRY_COMPARE(loader->mapToScene(QPointF(0, 0)).y(), 0.0);
    }

    void aFolderAwayShowsWhereTheDataIs_data()
    {
        ScreenDrawing::addStateRows({"folder-away"}, ScreenDrawing::Faces::interAndDejaVu);
    }

    // The records file is kept through a link in a folder that isn't there (a synced folder not
    // mounted yet): the card above every screen says where the data is expected and why it
    // can't be read; it goes once the folder is back and read.
    void aFolderAwayShowsWhereTheDataIs()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::useRowFace();
        const auto interAgain = qScopeGuard([] { pinTestFonts(TestFace::inter); });
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        QVERIFY(QFile::link(sync + QStringLiteral("/pallo-store.json"), folder.filePath(QStringLiteral("pallo-store.json"))));
        EnvironmentParts parts;
        parts.name = QStringLiteral("folderAway");
        parts.directory = folder.path();
        QList<Person> people;
        for (const Profile &profile : m_env->sync().profiles()) {
            people.append(profile.person);
        }
        auto env = AppEnvironment::makeInMemory(std::move(parts), people);
        syncWait(env->start());
        QCOMPARE(env->savingProblems().size(), 1);
        QVERIFY2(env->savingProblems().first().startsWith(QStringLiteral("Pallo's data is in %1, which isn't there.").arg(sync)),
                 qPrintable(env->savingProblems().first()));

        QQuickView view(&m_engine, nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(env.get())}});
        view.resize(640, 480);
        ScreenDrawing::QmlWarnings warnings;
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!ScreenDrawing::draw(view, QStringLiteral("RootView"), QStringLiteral("folder-away")).isNull());
        QCOMPARE(warnings.messages, QStringList());
        auto *notices = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("savingNotices"));
        QVERIFY(notices && notices->isVisible());

        // The folder is back: looked at again (as when the window shows), read, and the card goes.
        QVERIFY(QDir().mkpath(sync));
        QFile synced(sync + QStringLiteral("/pallo-store.json"));
        QVERIFY(synced.open(QIODevice::WriteOnly));
        synced.write(R"({"records":{},"schema":2})");
        synced.close();
        env->store().recheckTarget();
        QTRY_COMPARE(env->savingProblems(), QStringList());
        QTRY_VERIFY(!notices->isVisible());
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("pallo-store.json"))).isSymLink());
    }

    // The palette rises from the bottom edge, as high as its rows but at most 60 % of the layer;
    // a keyboard move past the visible rows scrolls the selected row into view, the pointer
    // resting over the palette selects nothing, and a click runs the row under it.
    void paletteLayout()
    {
        AppRouter &router = m_env->router();
        router.push(Route::profile(QStringLiteral("local:ann")));
        router.setOverlay(Overlay::actions(ActionContext::profile(QStringLiteral("local:ann"))));
        ActionPanelViewModel *model = paletteModel();
        QVERIFY(model);
        QQuickItem *sheet = item(QStringLiteral("actionPanel"));
        auto *list = item(QStringLiteral("paletteList"));
        QVERIFY(sheet && list);
        QCOMPARE(sheet->height(), ActionPanelViewModel::paletteHeight(model->count(), 480));
        QCOMPARE(sheet->height(), 0.6 * 480);
        QTRY_COMPARE(sheet->mapToScene(QPointF(0, sheet->height())).y(), 480.0);

        QCOMPARE(list->property("contentY").toReal(), 0.0);
        model->moveSelection(model->count());
        const qreal rowHeight = ActionPanelViewModel::rowHeight;
        const qreal bottom = model->count() * rowHeight;
        const qreal contentY = list->property("contentY").toReal();
        QVERIFY2(contentY > 0 && contentY + list->height() >= bottom, qPrintable(QString::number(contentY)));
        // Back to the first row: the least scroll up brings it to the top.
        model->moveSelection(-model->count());
        QCOMPARE(list->property("contentY").toReal(), 0.0);

        // A click on a row that is not selected runs it.
        const int row = 3;
        QCOMPARE(model->items().at(row).id, QStringLiteral("log-interaction"));
        const QPointF point = list->mapToScene(QPointF(40, row * rowHeight + rowHeight / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, point.toPoint());
        QTRY_COMPARE(router.current(), Route::logInteraction(QStringLiteral("local:ann")));
        QVERIFY(!router.overlay());
        router.reset();
    }

    // Where the desktop composes windows the panel's face has rounded corners and the window is clear
    // outside them; elsewhere the face is square.
    void drawRounded_data() { ScreenDrawing::addStateRows({"rounded"}); }

    void drawRounded()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        QQuickView view(&m_engine, nullptr);
        QSurfaceFormat format = view.format();
        format.setAlphaBufferSize(8);
        view.setFormat(format);
        view.setColor(Qt::transparent);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())},
                                   {QStringLiteral("rounded"), true}});
        view.resize(640, 480);
        ScreenDrawing::QmlWarnings warnings;
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = ScreenDrawing::draw(view, QStringLiteral("RootView"), QStringLiteral("rounded"));
        QVERIFY(!image.isNull());
        const qreal scale = image.devicePixelRatio();
        // The window's clear colour outside the corners (the software grab has no alpha channel: it
        // comes out black), the panel's face inside them.
        const auto clear = [&image, scale](QPoint point) {
            const QColor colour = image.pixelColor(point * scale);
            return image.hasAlphaChannel() ? colour.alpha() == 0 : colour.rgb() == qRgb(0, 0, 0);
        };
        for (const QPoint corner : {QPoint(1, 1), QPoint(638, 1), QPoint(1, 478), QPoint(638, 478)}) {
            QVERIFY2(clear(corner), qPrintable(image.pixelColor(corner * scale).name(QColor::HexArgb)));
        }
        for (const QPoint inside : {QPoint(320, 240), QPoint(20, 2), QPoint(6, 6), QPoint(633, 473)}) {
            QVERIFY2(!clear(inside), qPrintable(QString::number(inside.x())));
        }
        QCOMPARE(warnings.messages, QStringList());
    }

    // With motion, the screen that leaves slides out to the left while it fades, the palette sinks
    // and fades and the card fades before they go; under reduced motion all of it happens at once.
    // The leaving copy is drawn only while a screen leaves (a copy kept live under every screen
    // cost the software renderer a second drawing of the screen on every frame), and it is the
    // screen as it was: the first frame after the change looks as the last one before it.
    void leavingTransitions_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::newRow("motion") << true;
        QTest::newRow("reduced motion") << false;
    }

    void leavingTransitions()
    {
        QFETCH(bool, motion);
        Theme::instance()->setDesktopMotion(motion ? DesktopSettings::Motion::full : DesktopSettings::Motion::reduced);
        const auto restore = qScopeGuard([] { Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced); });
        AppRouter &router = m_env->router();
        QQuickItem *leaving = item(QStringLiteral("leavingScreen"));
        QVERIFY(leaving);
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY(!leaving->isVisible());
        const QImage before = m_view->grabWindow();

        router.push(Route::profile(QStringLiteral("local:ann")));
        QCOMPARE(leaving->isVisible(), motion);
        if (motion) {
            // Text drawn through the copy is smoothed a little differently; nothing else changes.
            const double atChange = meanDifference(m_view->grabWindow(), before);
            QVERIFY(leaving->opacity() > 0.5);
            QTRY_VERIFY(leaving->x() < 0);
            QTRY_VERIFY(!leaving->isVisible());
            QCOMPARE(leaving->x(), 0.0);
            const double settled = meanDifference(m_view->grabWindow(), before);
            QVERIFY2(atChange * 10 < settled, qPrintable(QStringLiteral("%1 %2").arg(atChange).arg(settled)));
        }

        const auto loaded = [this](const char *loader) {
            return item(QString::fromLatin1(loader))->property("item").value<QQuickItem *>() != nullptr;
        };
        router.setOverlay(Overlay::actions(ActionContext::profile(QStringLiteral("local:ann"))));
        QTRY_VERIFY(loaded("paletteLoader"));
        router.dismissOverlay();
        QCOMPARE(loaded("paletteLoader"), motion);
        QTRY_VERIFY(!loaded("paletteLoader"));

        ConfirmRequest request;
        request.title = QStringLiteral("Delete?");
        request.confirmTitle = QStringLiteral("Delete");
        router.setOverlay(Overlay::confirm(request));
        QTRY_VERIFY(loaded("cardLoader"));
        router.dismissOverlay();
        QCOMPARE(loaded("cardLoader"), motion);
        QTRY_VERIFY(!loaded("cardLoader"));
        router.reset();
    }

    // For a screen reader: Ctrl+K puts the keyboard on the palette's selected entry, a list item
    // of the list "Actions", and each entry the arrows reach is spoken; Escape gives the keyboard
    // back to the query field. A question has the keyboard on the button Enter presses, which says
    // its key; a banner is an alert named by its message, shown as it arrives.
    void overlaysAndBannersAreSpoken()
    {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        KeyEventRouter &keys = m_env->keys();
        keys.setTargetWindow(m_view.get());
        keys.install();
        const auto uninstall = qScopeGuard([&keys] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
        });
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_COMPARE(m_view->activeFocusItem() ? m_view->activeFocusItem()->objectName() : QString(),
                     QStringLiteral("queryField"));

        QTest::keyClick(m_view.get(), Qt::Key_K, Qt::ControlModifier);
        ActionPanelViewModel *palette = nullptr;
        QTRY_VERIFY((palette = paletteModel()));
        QTRY_COMPARE(m_view->activeFocusItem() ? m_view->activeFocusItem()->objectName() : QString(),
                     QStringLiteral("paletteRow"));
        QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(m_view->activeFocusItem());
        QCOMPARE(entry->role(), QAccessible::ListItem);
        QVERIFY(entry->state().selected && entry->state().focused);
        QCOMPARE(entry->parent()->role(), QAccessible::List);
        QCOMPARE(entry->parent()->text(QAccessible::Name), QStringLiteral("Actions"));
        const QString first = entry->text(QAccessible::Name);
        QVERIFY(!first.isEmpty());
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QCOMPARE(palette->selectedIndex(), 1);
        QTRY_VERIFY(QAccessible::queryAccessibleInterface(m_view->activeFocusItem())->text(QAccessible::Name) != first);
        entry = QAccessible::queryAccessibleInterface(m_view->activeFocusItem());
        QCOMPARE(entry->role(), QAccessible::ListItem);
        QVERIFY(entry->state().selected && entry->state().focused);
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!m_env->router().overlay());
        QTRY_COMPARE(m_view->activeFocusItem() ? m_view->activeFocusItem()->objectName() : QString(),
                     QStringLiteral("queryField"));

        ConfirmRequest request;
        request.title = QStringLiteral("Remove Pallo data for Ann Lee?");
        request.message = QStringLiteral("Her notes and timeline go; the contact stays.");
        request.confirmTitle = QStringLiteral("Remove");
        request.destructive = true;
        m_env->router().setOverlay(Overlay::confirm(request));
        QTRY_COMPARE(m_view->activeFocusItem() ? m_view->activeFocusItem()->objectName() : QString(),
                     QStringLiteral("confirmKey"));
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(m_view->activeFocusItem());
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Remove"));
        QCOMPARE(button->text(QAccessible::Description), QStringLiteral("Enter"));
        QQuickItem *card = item(QStringLiteral("confirmCard"));
        QVERIFY(card && card->isAncestorOf(m_view->activeFocusItem()));
        QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(card);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QCOMPARE(dialog->text(QAccessible::Name), request.title);
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!m_env->router().overlay());

        const QString message = QStringLiteral("No app on this computer is set up to send text messages.");
        m_env->router().showBanner(BannerState::warning(message));
        QQuickItem *banner = nullptr;
        const auto shownMessage = [this]() -> QQuickItem * {
            for (QQuickItem *candidate : m_view->rootObject()->findChildren<QQuickItem *>(QStringLiteral("bannerMessage"))) {
                if (candidate->isVisible()) {
                    return candidate;
                }
            }
            return nullptr;
        };
        QTRY_VERIFY((banner = shownMessage()));
        // The notification is the message's nearest item that reads as one (the text itself
        // stands in the tree only through it).
        QAccessibleInterface *alert = nullptr;
        for (QQuickItem *it = banner; it && !alert; it = it->parentItem()) {
            QAccessibleInterface *candidate = QAccessible::queryAccessibleInterface(it);
            if (candidate && candidate->role() == QAccessible::Notification) {
                alert = candidate;
            }
        }
        QVERIFY(alert);
        QCOMPARE(alert->text(QAccessible::Name), message);
        QVERIFY(!alert->state().invisible);
    }

    // Empty: only the header and the bottom padding.
    void emptyPalette()
    {
        m_env->router().push(Route::profile(QStringLiteral("nobody")));
        m_env->router().setOverlay(Overlay::actions(ActionContext::profile(QStringLiteral("nobody"))));
        QQuickItem *sheet = item(QStringLiteral("actionPanel"));
        QVERIFY(sheet);
        QCOMPARE(sheet->height(), 42.0);
        m_env->router().reset();
    }

private:
    QString focusName() const
    {
        return m_view->activeFocusItem() ? m_view->activeFocusItem()->objectName() : QString();
    }

    // The search rows shown with the selection's mark.
    int markedSearchRows() const
    {
        int marked = 0;
        // Through the item tree: a list's rows are not its QObject children.
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible()) {
                return;
            }
            if (item->objectName() == QLatin1String("searchRow") && item->property("isSelected").toBool()) {
                ++marked;
            }
            for (QQuickItem *child : item->childItems()) {
                walk(child);
            }
        };
        walk(m_view->rootObject());
        return marked;
    }

    // Whether an element named `name` is in the window's accessibility tree, shown.
    bool inTree(const QString &name) const
    {
        const std::function<bool(QAccessibleInterface *)> walk = [&](QAccessibleInterface *iface) {
            for (int i = 0; i < iface->childCount(); ++i) {
                QAccessibleInterface *child = iface->child(i);
                if (!child || child->state().invisible) {
                    continue;
                }
                if (child->text(QAccessible::Name) == name || walk(child)) {
                    return true;
                }
            }
            return false;
        };
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(m_view.get());
        return root && walk(root);
    }

    // The mean difference of the colour channels of two pictures of one size (0–255).
    static double meanDifference(const QImage &a, const QImage &b)
    {
        if (a.size() != b.size() || a.isNull()) {
            return 255;
        }
        const QImage first = a.convertToFormat(QImage::Format_RGB32);
        const QImage second = b.convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        for (int y = 0; y < first.height(); ++y) {
            const auto *one = reinterpret_cast<const QRgb *>(first.constScanLine(y));
            const auto *two = reinterpret_cast<const QRgb *>(second.constScanLine(y));
            for (int x = 0; x < first.width(); ++x) {
                sum += std::abs(qRed(one[x]) - qRed(two[x])) + std::abs(qGreen(one[x]) - qGreen(two[x])) +
                       std::abs(qBlue(one[x]) - qBlue(two[x]));
            }
        }
        return sum / (3.0 * first.width() * first.height());
    }

    QQuickItem *item(const QString &name) const
    {
        return m_view->rootObject()->findChild<QQuickItem *>(name);
    }
    ActionPanelViewModel *paletteModel() const
    {
        QQuickItem *sheet = item(QStringLiteral("actionPanel"));
        return sheet ? sheet->property("model").value<ActionPanelViewModel *>() : nullptr;
    }
    QQuickItem *screen() const
    {
        auto *loader = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }
    static QString lowerFirst(QString name)
    {
        name[0] = name[0].toLower();
        return name;
    }

    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(TestRootView)
#include "tst_RootView.moc"
