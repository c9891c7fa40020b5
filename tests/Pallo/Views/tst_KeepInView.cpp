#include "Pallo/Profile/ProfileListModel.h"
#include "Pallo/Profile/ProfilePage.h"
#include "Pallo/Settings/SettingsWindow.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Views/KeepInView.h"
#include "PalloCore/AI/ProposalBuilder.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/TagCatalog.h"
#include "PalloPlatform/Panel/PanelPlacement.h"

#include "../AI/GatedProvider.h"
#include "../Settings/SettingsFixtures.h"
#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

#include <functional>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

const QString kAnn = QStringLiteral("ann");
const QUuid kMemory = QUuid(QStringLiteral("{6F1C2A3B-0000-4000-8000-000000000002}"));

// The panel at its width and height on a 1600 × 1000 desktop.
QSize panelSize()
{
    return PanelPlacement::frame(QRect(0, 0, 1600, 1000), width(SettingsStore::PanelWidth::regular)).size();
}

QString describe(const QQuickItem *item)
{
    QString name;
    for (const QQuickItem *named = item; named && name.isEmpty(); named = named->parentItem()) {
        name = named->objectName();
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(item->metaObject()->className()), name);
}

// Why `item` is not wholly in view, or nothing when it is: it lies inside every clipping item
// around it and inside its window. An item in a scroller nested in the page's (a text area's)
// stands for that scroller.
QString outOfView(QQuickItem *item)
{
    QList<QQuickItem *> scrollers;
    for (QQuickItem *around = item->parentItem(); around; around = around->parentItem()) {
        if (around->inherits("QQuickFlickable")) {
            scrollers.append(around);
        }
    }
    QQuickItem *shown = scrollers.size() > 1 ? scrollers.at(scrollers.size() - 2) : item;
    const auto sceneRect = [](QQuickItem *of) { return of->mapRectToScene(QRectF(0, 0, of->width(), of->height())); };
    const QRectF rect = sceneRect(shown);
    const auto inside = [&rect](const QRectF &box) { return rect.adjusted(0.5, 0.5, -0.5, -0.5).intersected(box) == rect.adjusted(0.5, 0.5, -0.5, -0.5); };
    const auto where = [](const QRectF &r) {
        return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    if (!item->isVisible()) {
        return QStringLiteral("%1 hidden").arg(describe(item));
    }
    for (QQuickItem *around = shown->parentItem(); around; around = around->parentItem()) {
        if (around->clip() && !inside(sceneRect(around))) {
            return QStringLiteral("%1 at %2 outside %3 at %4")
                .arg(describe(item), where(rect), describe(around), where(sceneRect(around)));
        }
    }
    const QQuickWindow *window = item->window();
    const QRectF box(0, 0, window->width(), window->height());
    if (!inside(box)) {
        return QStringLiteral("%1 at %2 outside the window %3").arg(describe(item), where(rect), where(box));
    }
    return {};
}

// All of the form field `item` belongs to: the outermost item around it named as a field or a
// block of fields ("emailField", "birthdayBlock": label, text, line and message), else the item.
QQuickItem *wholeField(QQuickItem *item)
{
    QQuickItem *whole = item;
    for (QQuickItem *around = item; around; around = around->parentItem()) {
        if (around->objectName().endsWith(QLatin1String("Field")) || around->objectName().endsWith(QLatin1String("Block"))) {
            whole = around;
        }
    }
    return whole;
}

// The scroller `item` lies in, or null.
QQuickItem *scrollerAround(QQuickItem *item)
{
    for (QQuickItem *around = item ? item->parentItem() : nullptr; around; around = around->parentItem()) {
        if (around->inherits("QQuickFlickable")) {
            return around;
        }
    }
    return nullptr;
}

// Waits until `item` is in view as its window's next frame shows it (a layout may still move it);
// its fault when it never is.
QString awaitInView(QQuickItem *item)
{
    const auto shown = [item] {
        static_cast<void>(item->window()->grabWindow());
        return outOfView(item).isEmpty();
    };
    static_cast<void>(QTest::qWaitFor(shown, 1000));
    return outOfView(item);
}

// Tabs round the window's focus chain with real key presses (at most `most`), waiting at each
// stop for the focused item to be in view; the faults.
QStringList walkByTab(QQuickWindow &window, int most)
{
    QStringList faults;
    QQuickItem *first = window.activeFocusItem();
    for (int i = 1; i <= most; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem *focus = window.activeFocusItem();
        if (!focus) {
            faults << QStringLiteral("Tab %1: no focus").arg(i);
            break;
        }
        if (const QString fault = awaitInView(focus); !fault.isEmpty()) {
            faults << QStringLiteral("Tab %1: %2").arg(i).arg(fault);
        }
        if (focus == first) {
            break;
        }
    }
    return faults;
}

// The visible items under `root` drawn as selected (the keyboard's highlight of a screen moved by
// arrows).
QList<QQuickItem *> selectedUnder(QQuickItem *root)
{
    QList<QQuickItem *> found;
    if (!root->isVisible()) {
        return found;
    }
    if (root->property("isSelected").toBool()) {
        found.append(root);
    }
    for (QQuickItem *child : root->childItems()) {
        found += selectedUnder(child);
    }
    return found;
}

} // namespace

// What the keyboard is on is always in view: on every screen of the panel and every pane of the
// settings window, at their sizes, in both faces, each stop reached by Tab (and by Down where the
// screen moves its highlight by arrows) lies wholly inside its scroller and its window.
class TestKeepInView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_provider = std::make_shared<GatedProvider>();
        EnvironmentParts parts;
        parts.name = QStringLiteral("keep-in-view");
        parts.aiProviders = [provider = m_provider] {
            return AIService::ProviderTable{{provider->id(), provider}};
        };
        QList<Person> people;
        Person ann;
        ann.id = kAnn;
        ann.givenName = QStringLiteral("Ann");
        ann.familyName = QStringLiteral("Lee");
        ann.organization = QStringLiteral("Beta Labs");
        ann.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("ann@beta.example")}};
        ann.birthday = DateComponents{1990, 3, 14};
        people.append(ann);
        for (int i = 0; i < 40; ++i) {
            Person other;
            other.id = QStringLiteral("p%1").arg(i);
            other.givenName = QStringLiteral("Person%1").arg(i);
            other.familyName = QStringLiteral("Lane");
            people.append(other);
        }
        m_env = AppEnvironment::makeInMemory(std::move(parts), people);
        m_env->settings().setAiEnabled(true);
        m_env->settings().setAiProvider(m_provider->id());
        syncWait(m_env->start());
        TagCatalog &tags = m_env->tags();
        QStringList circles;
        for (int i = 0; i < 16; ++i) {
            circles.append(tags.ensureTag(QStringLiteral("Circle %1").arg(i)).id);
        }
        syncWait(m_env->sync().updateRecord(kAnn, [&circles](PalloRecord &record) {
            record.tags = circles.mid(0, 3);
            record.details.school = QStringLiteral("MIT");
            record.about = QStringLiteral("Plays cello on Sundays.");
            for (int i = 0; i < 12; ++i) {
                record.insertInteraction(Interaction(i == 0 ? kMemory : QUuid::createUuid(),
                                                     QDateTime(QDate(2026, 3, 1 + i), QTime(8, 0), Qt::UTC),
                                                     Interaction::Kind::note,
                                                     QStringLiteral("Memory number %1 about Ann.").arg(i),
                                                     Interaction::Source::user()));
            }
            record.links = {QuickLink{QUuid::createUuid(), QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                                      QStringLiteral("https://instagram.com/ann")}};
        }));
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())}});
        m_view->resize(panelSize());
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_env->keys().setTargetWindow(m_view.get());
        m_env->keys().install();
    }

    void cleanupTestCase()
    {
        m_settings.reset();
        m_settingsFixture.reset();
        m_env->keys().uninstall();
        m_view.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void init()
    {
        ScreenDrawing::useRowFace();
        m_env->router().reset();
        m_env->router().dismissBanner();
        // The screens the last test left go now, with the keys they took.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void revealOffset_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<qreal>("itemTop");
        QTest::addColumn<qreal>("itemHeight");
        QTest::addColumn<qreal>("expected");
        // A view 200 high over content 1000 high.
        QTest::newRow("in view: no movement") << 100.0 << 150.0 << 40.0 << 100.0;
        QTest::newRow("touching both edges") << 100.0 << 100.0 << 200.0 << 100.0;
        QTest::newRow("above: its top at the top") << 300.0 << 120.0 << 30.0 << 120.0;
        QTest::newRow("partly above") << 300.0 << 290.0 << 30.0 << 290.0;
        QTest::newRow("below: its bottom at the bottom") << 0.0 << 400.0 << 36.0 << 236.0;
        QTest::newRow("partly below") << 0.0 << 180.0 << 36.0 << 16.0;
        QTest::newRow("taller than the view: its top") << 0.0 << 300.0 << 500.0 << 300.0;
        QTest::newRow("never past the end") << 0.0 << 990.0 << 40.0 << 800.0;
        QTest::newRow("never before the start") << 50.0 << -10.0 << 20.0 << 0.0;
    }
    void revealOffset()
    {
        QFETCH(qreal, offset);
        QFETCH(qreal, itemTop);
        QFETCH(qreal, itemHeight);
        QFETCH(qreal, expected);
        QCOMPARE(KeepInView::revealOffset(offset, 200, itemTop, itemHeight, 1000), expected);
    }

    void shortContentNeverScrolls() { QCOMPARE(KeepInView::revealOffset(0, 500, 400, 200, 300), 0.0); }

    void panelStopsInView_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("byArrows");
        const QList<std::pair<const char *, bool>> screens{
            {"search", true},        {"profile", true},  {"contactForm", false}, {"newContact", false},
            {"logInteraction", false}, {"editInteraction", false}, {"quickLink", false}, {"manageTags", true},
            {"capture", false},      {"enrich", false},  {"review", true},       {"diagnostics", false}};
        for (const char *face : {"", "-dejavu"}) {
            for (const auto &[screen, byArrows] : screens) {
                QTest::addRow("%s%s", screen, face) << QString::fromLatin1(screen) << byArrows;
            }
        }
    }

    void panelStopsInView()
    {
        QFETCH(QString, screen);
        QFETCH(bool, byArrows);
        ScreenDrawing::QmlWarnings warnings;
        AppRouter &router = m_env->router();
        if (screen != QLatin1String("search")) {
            router.push(Route::profile(kAnn));
        }
        if (screen == QLatin1String("contactForm")) {
            router.push(Route::contactForm(ContactFormMode::edit(kAnn)));
        } else if (screen == QLatin1String("newContact")) {
            router.push(Route::contactForm(ContactFormMode::create()));
        } else if (screen == QLatin1String("logInteraction")) {
            router.push(Route::logInteraction(kAnn));
        } else if (screen == QLatin1String("editInteraction")) {
            router.push(Route::editInteraction(kAnn, kMemory));
        } else if (screen == QLatin1String("quickLink")) {
            router.push(Route::quickLinkForm(kAnn, std::nullopt));
        } else if (screen == QLatin1String("manageTags")) {
            router.push(Route::manageTags());
        } else if (screen == QLatin1String("capture")) {
            router.push(Route::capture(kAnn));
        } else if (screen == QLatin1String("enrich")) {
            router.push(Route::enrich(kAnn));
        } else if (screen == QLatin1String("review")) {
            router.push(Route::review(longProposal()));
        } else if (screen == QLatin1String("diagnostics")) {
            router.push(Route::diagnostics());
        }
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_VERIFY(m_view->activeFocusItem());
        QStringList faults = walkByTab(*m_view, 60);
        if (byArrows) {
            faults += walkByArrows();
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QCOMPARE(warnings.messages, QStringList());
    }

    void formFieldsShownWhole_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("backwards");
        QTest::newRow("edit, Tab") << false << false;
        QTest::newRow("edit, Shift+Tab") << false << true;
        QTest::newRow("new, Tab") << true << false;
        QTest::newRow("new, Shift+Tab") << true << true;
    }

    // A field of the contact form is shown whole, its label over its text and line and any message
    // under it, whichever way the keyboard came to it: each stop reached by real Tab or Shift+Tab
    // presses, once round the form.
    void formFieldsShownWhole()
    {
        QFETCH(bool, create);
        QFETCH(bool, backwards);
        m_env->router().push(Route::profile(kAnn));
        m_env->router().push(Route::contactForm(create ? ContactFormMode::create() : ContactFormMode::edit(kAnn)));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_VERIFY(m_view->activeFocusItem());
        QQuickItem *first = m_view->activeFocusItem();
        QStringList faults;
        int stops = 0;
        for (; stops < 60; ++stops) {
            if (backwards) {
                QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            } else {
                QTest::keyClick(m_view.get(), Qt::Key_Tab);
            }
            QQuickItem *focus = m_view->activeFocusItem();
            QVERIFY(focus);
            if (const QString fault = awaitInView(wholeField(focus)); !fault.isEmpty()) {
                faults << QStringLiteral("stop %1: %2").arg(stops + 1).arg(fault);
            }
            if (focus == first) {
                break;
            }
        }
        QVERIFY2(stops >= 20, qPrintable(QString::number(stops)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // In a long review, Down to the last change and Up back to the first: the first change shows
    // with what stands above it, where the proposal came from and who the changes are for.
    void reviewBackToTheFirstChangeShowsTheHeader()
    {
        m_env->router().push(Route::profile(kAnn));
        m_env->router().push(Route::review(longProposal()));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_VERIFY(!highlighted().isEmpty());
        // The rows are drawn anew as the highlight moves: the first is known by its title.
        const QString first = highlighted().constFirst()->property("title").toString();
        QVERIFY(!first.isEmpty());
        QQuickItem *person = screenItem()->findChild<QQuickItem *>(QStringLiteral("reviewPerson"));
        QVERIFY(person && person->isVisible());
        int moves = 0;
        for (; moves < 60; ++moves) {
            const QList<QQuickItem *> before = highlighted();
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            if (highlighted() == before) {
                break;
            }
        }
        QVERIFY(moves > 10);
        // The list scrolled: the header went out of view.
        static_cast<void>(m_view->grabWindow());
        QVERIFY(!outOfView(person).isEmpty());
        for (int i = 0; i < moves; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Up);
        }
        QQuickItem *row = highlighted().value(0);
        QVERIFY(row);
        QCOMPARE(row->property("title").toString(), first);
        QCOMPARE(awaitInView(row), QString());
        QCOMPARE(awaitInView(person), QString());
    }

    // Back on the person page after a long review is applied, the row the page had selected low in
    // the view shows above the "Applied … changes." banner, not under it.
    void bannerLeavesTheSelectionInView()
    {
        const PalloRecord saved = *m_env->sync().profile(kAnn)->record;
        const auto restore = qScopeGuard([&] {
            syncWait(m_env->sync().updateRecord(kAnn, [&saved](PalloRecord &record) { record = saved; }));
        });
        AppRouter &router = m_env->router();
        router.push(Route::profile(kAnn));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_VERIFY(m_view->activeFocusItem());
        QQuickItem *scroller = nullptr;
        // Down until the selection is on the view's last line, scrolled to keep it in view.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            QQuickItem *selected = highlighted().value(0);
            scroller = scrollerAround(selected);
            if (scroller && awaitInView(selected).isEmpty() && scroller->property("contentY").toReal() > 0) {
                break;
            }
        }
        QVERIFY(scroller && scroller->property("contentY").toReal() > 0);
        const QString selectedID = screenItem()->property("page").value<ProfilePage *>()->selectedID();

        const Proposal proposal = longProposal();
        QVERIFY(proposal.selected.size() > 10);
        router.push(Route::review(proposal));
        QTRY_COMPARE(router.current().kind(), Route::Kind::review);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_COMPARE(router.current(), Route::profile(kAnn));
        QVERIFY(router.banner().has_value());
        ProfilePage *page = screenItem()->property("page").value<ProfilePage *>();
        QVERIFY(page);
        QCOMPARE(page->selectedID(), selectedID);
        // The banner layer's view of the router's banner (where it comes to rest is its own).
        const std::function<QQuickItem *(QQuickItem *)> bannerUnder = [&bannerUnder](QQuickItem *root) -> QQuickItem * {
            for (QQuickItem *child : root->childItems()) {
                if (!child->property("restY").isValid()) {
                    if (QQuickItem *found = bannerUnder(child)) {
                        return found;
                    }
                } else {
                    return child;
                }
            }
            return nullptr;
        };
        QPointer<QQuickItem> banner;
        QTRY_VERIFY((banner = bannerUnder(m_view->contentItem())));
        const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        // While the banner is still there.
        const auto clear = [&] {
            static_cast<void>(m_view->grabWindow());
            QQuickItem *selected = highlighted().value(0);
            return banner && banner->isEnabled() && router.banner().has_value() && selected &&
                   !sceneRect(selected).intersects(sceneRect(banner)) && outOfView(selected).isEmpty();
        };
        QTRY_VERIFY(clear());
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), QStringLiteral("applied-banner")).isNull());
    }

    // In a form, Ctrl+End and Ctrl+Home reach the last and the first field, Page Down and Page Up
    // move about a view's height along the fields; each shows the field it reaches.
    void formPagingKeys()
    {
        m_env->router().push(Route::profile(kAnn));
        m_env->router().push(Route::contactForm(ContactFormMode::edit(kAnn)));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        const auto field = [this] {
            for (const QQuickItem *item = m_view->activeFocusItem(); item; item = item->parentItem()) {
                if (item->objectName().endsWith(QLatin1String("Field"))) {
                    return item->objectName();
                }
            }
            return QString();
        };
        const auto top = [this] { return m_view->activeFocusItem()->mapToScene(QPointF()).y(); };
        QTRY_COMPARE(field(), QStringLiteral("givenNameField"));
        QTest::keyClick(m_view.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(field(), QStringLiteral("tagsTextField"));
        QCOMPARE(awaitInView(m_view->activeFocusItem()), QString());
        QTest::keyClick(m_view.get(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(field(), QStringLiteral("givenNameField"));
        QCOMPARE(awaitInView(m_view->activeFocusItem()), QString());
        const qreal first = top();
        QTest::keyClick(m_view.get(), Qt::Key_PageDown);
        const QString paged = field();
        QVERIFY2(!paged.isEmpty() && paged != QLatin1String("familyNameField") && paged != QLatin1String("givenNameField"),
                 qPrintable(paged));
        QCOMPARE(awaitInView(m_view->activeFocusItem()), QString());
        const qreal down = top();
        QVERIFY(down > first);
        QTest::keyClick(m_view.get(), Qt::Key_PageUp);
        QVERIFY(field() != paged);
        QCOMPARE(awaitInView(m_view->activeFocusItem()), QString());
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_PageUp);
        }
        QCOMPARE(field(), QStringLiteral("givenNameField"));
        QCOMPARE(top(), first);
    }

    void settingsStopsInView_data()
    {
        QTest::addColumn<int>("pane");
        const char *const panes[] = {"general", "calendar", "actions", "ai", "data", "about"};
        for (const char *face : {"", "-dejavu"}) {
            for (int pane = 0; pane < 6; ++pane) {
                QTest::addRow("%s%s", panes[pane], face) << pane;
            }
        }
    }

    // Each pane at the window's size as it opens, AI on with the local model server (its longest).
    // The last stop of a pane that scrolls shows the pane's end with it: its last line of text.
    void settingsStopsInView()
    {
        QFETCH(int, pane);
        if (!m_settings) {
            m_settingsFixture = std::make_unique<SettingsFixture>();
            AppEnvironment &env = *m_settingsFixture->env;
            syncWait(env.sync().start());
            env.settings().setAiEnabled(true);
            env.settings().setAiProvider(AIProviderID::onDevice);
            m_settings = std::make_unique<SettingsWindow>(env, m_engine, nullptr, nullptr);
            QVERIFY(m_settings->create());
        }
        ScreenDrawing::QmlWarnings warnings;
        QQuickWindow *window = m_settings->window();
        m_settings->showPane(pane);
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(window->activeFocusItem());
        QStringList faults = walkByTab(*window, 80);
        // Once round the chain again, to the pane's last stop: Tab goes on out of the pane from it.
        QQuickItem *page = nullptr;
        for (int i = 0; i < 80; ++i) {
            QQuickItem *around = scrollerAround(window->activeFocusItem());
            if (page && !around) {
                break;
            }
            page = around ? around : page;
            QTest::keyClick(window, Qt::Key_Tab);
        }
        QVERIFY(page);
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(scrollerAround(window->activeFocusItem()), page);
        static_cast<void>(window->grabWindow());
        const qreal end = page->property("contentHeight").toReal() - page->height();
        if (end > 0 && page->property("contentY").toReal() < end - 0.5) {
            faults << QStringLiteral("the last stop %1 leaves the pane's end out of view").arg(describe(window->activeFocusItem()));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QCOMPARE(warnings.messages, QStringList());
    }

private:
    // A review of Ann's record with many changes: most of her fields, circles, links and memories.
    Proposal longProposal() const
    {
        ExtractedProfile extracted;
        extracted.company = QStringLiteral("Beta Robotics");
        extracted.jobTitle = QStringLiteral("Staff engineer, infrastructure");
        extracted.team = QStringLiteral("Platform");
        extracted.school = QStringLiteral("Stanford");
        extracted.major = QStringLiteral("Physics");
        extracted.graduationYear = QStringLiteral("2012");
        extracted.currentCity = QStringLiteral("Lisbon");
        extracted.hometown = QStringLiteral("Porto");
        extracted.phone = QStringLiteral("+351 555 0100");
        extracted.tags = {QStringLiteral("Climbing"), QStringLiteral("Cello"), QStringLiteral("Book club")};
        extracted.links = {{QStringLiteral("linkedin"), QStringLiteral("https://www.linkedin.com/in/ann-lee")},
                           {QStringLiteral("github"), QStringLiteral("https://github.com/annlee")}};
        extracted.summary = QStringLiteral("Ann moved to Beta Robotics and leads their infra team.");
        Proposal proposal = ProposalBuilder::fromExtraction(extracted, *m_env->sync().profile(kAnn),
                                                            Interaction::Source::ai(QStringLiteral("test-model")), true);
        for (int i = 0; i < 4; ++i) {
            proposal.items.append(ProposalItem::addInteraction(
                Interaction(QUuid::createUuid(), QDateTime(QDate(2026, 12, 10 + i), QTime(12, 0), QTimeZone::utc()),
                            Interaction::Kind::met, QStringLiteral("Coffee number %1").arg(i),
                            Interaction::Source::ai(QStringLiteral("test-model")))));
        }
        return proposal;
    }

    QQuickItem *screenItem() const
    {
        auto *loader = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    // The items showing the keyboard's highlight: the person page's selected item as it keeps it in
    // view (the page itself for an item of its top bar), else every item drawn selected.
    QList<QQuickItem *> highlighted() const
    {
        QQuickItem *screen = screenItem();
        if (!screen) {
            return {};
        }
        if (auto *page = screen->property("page").value<ProfilePage *>()) {
            // The top bar's items (back, star) are no rows of the page: always in view.
            QQuickItem *item = page->items()->revealedFor(page->selectedID());
            return {item ? item : screen};
        }
        return selectedUnder(screen);
    }

    // Presses Down until the highlight stays where it is (at most 60 times), waiting at each stop
    // for the highlight to be in view; the faults.
    QStringList walkByArrows()
    {
        QStringList faults;
        QList<QQuickItem *> before = highlighted();
        for (int i = 1; i <= 60; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            const QList<QQuickItem *> now = highlighted();
            if (now.isEmpty()) {
                faults << QStringLiteral("Down %1: nothing highlighted").arg(i);
                break;
            }
            for (QQuickItem *item : now) {
                if (const QString fault = awaitInView(item); !fault.isEmpty()) {
                    faults << QStringLiteral("Down %1: %2").arg(i).arg(fault);
                }
            }
            if (now == before) {
                break;
            }
            before = now;
        }
        return faults;
    }

    QQmlEngine m_engine;
    std::shared_ptr<GatedProvider> m_provider;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<SettingsFixture> m_settingsFixture;
    std::unique_ptr<SettingsWindow> m_settings;
};

QTEST_MAIN(TestKeepInView)
#include "tst_KeepInView.moc"
