#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Panel/ScreenTable.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/AI/ProposalBuilder.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentCandidate.h"
#include "PalloCore/Records/TagCatalog.h"

#include "../AI/AIScreenFixture.h"
#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QAccessible>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

const QString kAnn = QStringLiteral("ann");
const QString kBob = QStringLiteral("bob");
const QUuid kMemory = QUuid(QStringLiteral("{6F1C2A3B-0000-4000-8000-000000000002}"));

// QObject::isSignalConnected() is protected; its member pointer, named through a class that makes
// it public, may be called on any object. It counts QML handlers (`onClicked:`) too.
struct SignalPeek : QObject {
    using QObject::isSignalConnected;
};

// Whether any of the signals called `names` of `object` has a receiver.
bool hasReceiver(const QObject *object, const QSet<QByteArray> &names)
{
    constexpr auto connected = &SignalPeek::isSignalConnected;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && names.contains(method.name()) && (object->*connected)(method)) {
            return true;
        }
    }
    return false;
}

// What a pointer can press: a visible, enabled mouse area, tap handler or button that something
// listens to (a handler of its click, press, release, tap or toggle). Hover and wheel areas, and
// areas that only block the pointer, are not controls.
bool isPressable(const QObject *object)
{
    static const QSet<QByteArray> areaSignals{"clicked", "pressed", "released", "doubleClicked", "pressAndHold"};
    static const QSet<QByteArray> tapSignals{"tapped", "singleTapped", "doubleTapped", "longPressed"};
    static const QSet<QByteArray> buttonSignals{"clicked", "pressed", "released", "doubleClicked", "pressAndHold",
                                                "toggled"};
    if (object->inherits("QQuickTapHandler")) {
        const auto *parent = qobject_cast<const QQuickItem *>(object->parent());
        return object->property("enabled").toBool() && parent && parent->isVisible() && parent->isEnabled() &&
               hasReceiver(object, tapSignals);
    }
    const auto *item = qobject_cast<const QQuickItem *>(object);
    if (!item || !item->isVisible() || !item->isEnabled() || item->width() <= 0 || item->height() <= 0) {
        return false;
    }
    if (item->inherits("QQuickMouseArea")) {
        return item->property("acceptedButtons").toInt() != 0 && hasReceiver(item, areaSignals);
    }
    if (item->inherits("QQuickAbstractButton")) {
        return hasReceiver(item, buttonSignals);
    }
    return false;
}

// The item a pressable object belongs to: the item itself, or a handler's item.
QQuickItem *itemOf(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    return item ? item : qobject_cast<QQuickItem *>(object->parent());
}

// Whether a left click presses `pressable`: an area for the right button alone opens a context
// menu, which no key that runs an item does.
bool isPrimary(const QObject *pressable)
{
    const QVariant buttons = pressable->property("acceptedButtons");
    return !buttons.isValid() || (buttons.toInt() & Qt::LeftButton);
}

// The pressable objects of `item` itself: it, or the tap handlers on it.
QList<QObject *> ownPressables(QQuickItem *item)
{
    QList<QObject *> found;
    if (isPressable(item)) {
        found.append(item);
    }
    for (QObject *child : item->children()) {
        if (child->inherits("QQuickTapHandler") && isPressable(child)) {
            found.append(child);
        }
    }
    return found;
}

void collectPressables(QQuickItem *item, QList<QObject *> &found)
{
    if (!item->isVisible()) {
        return;
    }
    found.append(ownPressables(item));
    for (QQuickItem *child : item->childItems()) {
        collectPressables(child, found);
    }
}

// What the keyboard reaches when it reaches `item` (has it focused or selected): the item's own
// pressables, else those of its nearest descendants that have any (a date part's pointer area, the
// chips of a group that takes the keyboard as one stop); context menus not.
QList<QObject *> standsFor(QQuickItem *item)
{
    QList<QQuickItem *> level{item};
    while (!level.isEmpty()) {
        QList<QObject *> found;
        QList<QQuickItem *> next;
        for (QQuickItem *candidate : level) {
            if (!candidate->isVisible()) {
                continue;
            }
            for (QObject *pressable : ownPressables(candidate)) {
                if (isPrimary(pressable)) {
                    found.append(pressable);
                }
            }
            next.append(candidate->childItems());
        }
        if (!found.isEmpty()) {
            return found;
        }
        level = next;
    }
    return {};
}

// The attached object of type name `className` on `item`, if it was made.
QObject *attached(const QQuickItem *item, const char *className)
{
    for (QObject *child : item->children()) {
        if (child->inherits(className)) {
            return child;
        }
    }
    return nullptr;
}

// Whether `item` shows itself as the keyboard's selection: its own `isSelected`, its accessible
// selected state, or KeepInView's `selected`.
bool isSelected(const QQuickItem *item)
{
    if (item->property("isSelected").toBool()) {
        return true;
    }
    const QObject *accessible = attached(item, "QQuickAccessibleAttached");
    if (accessible && accessible->property("selected").toBool()) {
        return true;
    }
    const QObject *keep = attached(item, "KeepInView");
    return keep && keep->property("selected").toBool();
}

void collectSelected(QQuickItem *item, QList<QQuickItem *> &found)
{
    if (!item->isVisible()) {
        return;
    }
    if (isSelected(item)) {
        found.append(item);
    }
    for (QQuickItem *child : item->childItems()) {
        collectSelected(child, found);
    }
}

// Whether `item` is a radio button to a screen reader: one of a group whose arrows move the choice.
bool isRadioButton(const QQuickItem *item)
{
    const QObject *traits = item ? attached(item, "AccessibleTraits") : nullptr;
    return traits && traits->property("role").toInt() == QAccessible::RadioButton;
}

bool isAncestor(const QQuickItem *ancestor, const QQuickItem *item)
{
    for (const QQuickItem *up = item; up; up = up->parentItem()) {
        if (up == ancestor) {
            return true;
        }
    }
    return false;
}

QRectF sceneRect(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The first text shown inside `item`, to tell rows apart.
QString shownText(const QQuickItem *item)
{
    if (item->inherits("QQuickText") && item->isVisible()) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty()) {
            return text;
        }
    }
    for (const QQuickItem *child : item->childItems()) {
        const QString text = shownText(child);
        if (!text.isEmpty()) {
            return text;
        }
    }
    return {};
}

// A control as a reader finds it: its type, its title or the accessible name of the nearest item
// that has one (else the first text in it), and the named item it is in.
QString describe(QObject *object)
{
    QString type = QString::fromLatin1(object->metaObject()->className());
    type.remove(QRegularExpression(QStringLiteral("_QML.*$"))).remove(QRegularExpression(QStringLiteral("^QQuick")));
    QString title = object->property("title").toString();
    QString where;
    for (QQuickItem *up = itemOf(object); up && where.isEmpty(); up = up->parentItem()) {
        const QObject *accessible = attached(up, "QQuickAccessibleAttached");
        if (title.isEmpty() && accessible) {
            title = accessible->property("name").toString();
        }
        where = up->objectName();
    }
    if (title.isEmpty()) {
        title = shownText(itemOf(object));
    }
    return QStringLiteral("%1 “%2” in %3").arg(type, title, where);
}

// The name of the nearest named item at or above `object`.
QString namedPlace(QObject *object)
{
    for (QQuickItem *up = itemOf(object); up; up = up->parentItem()) {
        if (!up->objectName().isEmpty()) {
            return up->objectName();
        }
    }
    return {};
}

// Pointer areas that a key of the screen's table presses though they show no key cap: in the
// named place, on screens whose state begins so, the key does what a click does.
struct KeyEquivalent {
    const char *states;
    const char *place;
    Qt::Key key;
};
const KeyEquivalent kKeyEquivalents[] = {
    // The dimmed screen around the palette closes it, as Escape does.
    {"palette", "overlayBackdrop", Qt::Key_Escape},
};

// The screens' context-menu key, as desktops have it.
constexpr Qt::Key kMenuKey = Qt::Key_F10;
constexpr Qt::KeyboardModifier kMenuKeyModifier = Qt::ShiftModifier;

// The pop-up menu that holds the window's keyboard: the menu its active focus item is in (the
// item holding a popup's content is a child of the popup); null for none.
QObject *menuWithKeyboard(const QQuickWindow &window)
{
    for (QQuickItem *item = window.activeFocusItem(); item; item = item->parentItem()) {
        if (QObject *owner = item->parent(); owner && owner->inherits("QQuickMenu")) {
            return owner;
        }
    }
    return nullptr;
}

} // namespace

// Every control of every panel screen that a pointer can press can be reached by the keyboard.
//
// A control is what a pointer can press: a visible, enabled MouseArea, TapHandler or button with a
// handler of its press (isPressable()). The sweep walks each screen as a user would, from where it
// opens: Down, then Up, until the screen's selection stays put for a few presses; then Tab round
// the chain. A control counts as reached when
// - Tab gives it the keyboard, or gives it to an item the control belongs to (a date part's pointer
//   area, a chip of a group that takes the keyboard as one stop);
// - it is a button of a radio group that Tab reaches (at its checked button), and the arrow keys
//   move the keyboard onto it;
// - the screen's keys select it or an item it belongs to (Return then runs it, as each screen's key
//   table says), or it is a pointer area laid over a selected item (a list's one area for all
//   rows);
// - it shows a key cap of its own: the cap comes from the screen's key table, and that key runs it;
// - it is one of the few areas a key presses without showing a cap (kKeyEquivalents), and the key
//   takes the panel where a click takes it.
// - it opens a menu declared on its item (a More button, a chip's context menu), and the
//   context-menu key (Shift+F10), pressed while the selection or the keyboard is on an item the
//   control is in, opens that very menu holding the keyboard; Down reaches each of its entries
//   (the first is highlighted as it opens), and Escape closes it, giving the keyboard back and
//   leaving the selection where it was.
// A context menu (an area for the right button alone) is not reached by selecting its item: Return
// runs the item, not its menu. The palette's own commands are rows of the palette, reached by its
// keys like any selection; no control of a screen has the palette as its only way from the keyboard.
// Anything else is named in the failure, so a control added without a way from the keyboard fails.
class TestKeyboardReach : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        m_fixture = std::make_unique<AIScreenFixture>();
        AppEnvironment &env = *m_fixture->env;
        TagCatalog &tags = env.tags();
        const QString climbing = tags.ensureTag(QStringLiteral("Climbing")).id;
        const QString work = tags.ensureTag(QStringLiteral("work")).id;
        syncWait(env.sync().updateRecord(kAnn, [=](PalloRecord &record) {
            record.tags = {climbing, work};
            record.details.school = QStringLiteral("MIT");
            record.details.currentCity = QStringLiteral("Lisbon");
            record.birthday = DateComponents{1990, 3, 14};
            record.about = QStringLiteral("Plays cello on Sundays.");
            record.messageHandle = QStringLiteral("+15550100");
            record.insertInteraction(Interaction(kMemory, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC),
                                                 Interaction::Kind::note, QStringLiteral("Prefers tea over coffee."),
                                                 Interaction::Source::user()));
            record.insertInteraction(Interaction(QUuid::createUuid(), QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC),
                                                 Interaction::Kind::met, QStringLiteral("Lunch at the harbour"),
                                                 Interaction::Source::user()));
            record.links = {QuickLink{QUuid::createUuid(), QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                                      QStringLiteral("https://instagram.com/ann")}};
        }));
        env.starred().toggle(kBob);
        env.recents().record(kAnn);

        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(&env)}});
        m_view->resize(680, 560);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        env.keys().setTargetWindow(m_view.get());
        env.keys().install();
        m_view->show();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

    void cleanupTestCase()
    {
        m_fixture->env->keys().uninstall();
        m_view.reset();
        m_fixture.reset();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void everyControlIsReached_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("kind"); // the kind of the screen's route; -1: the actions palette
        // Keys pressed after a first walk, before walking again: a step the screen asks for first.
        QTest::addColumn<QList<int>>("then");
        const auto row = [](const char *state, int kind, QList<int> then = {}) {
            QTest::newRow(state) << QString::fromLatin1(state) << kind << then;
        };
        row("search", int(Route::Kind::search));
        row("search-results", int(Route::Kind::search));
        row("profile", int(Route::Kind::profile));
        row("contact-new", int(Route::Kind::contactForm));
        row("contact-without-birthday", int(Route::Kind::contactForm));
        row("contact-with-birthday", int(Route::Kind::contactForm));
        row("quick-link", int(Route::Kind::quickLinkForm));
        row("log-interaction", int(Route::Kind::logInteraction));
        row("memory-editor", int(Route::Kind::editInteraction));
        row("review", int(Route::Kind::review));
        // The changes are gone through once the person they are for is chosen.
        row("review-person-picker", int(Route::Kind::review), {Qt::Key_Return});
        row("capture", int(Route::Kind::capture));
        row("enrich", int(Route::Kind::enrich));
        row("moment", int(Route::Kind::momentCapture));
        row("diagnostics", int(Route::Kind::diagnostics));
        row("circles", int(Route::Kind::manageTags));
        row("palette-search", -1);
        row("palette-person", -1);
    }

    void everyControlIsReached()
    {
        QFETCH(QString, state);
        QFETCH(int, kind);
        QFETCH(QList<int>, then);
        QVERIFY(open(state));
        QQuickItem *scope = kind < 0 ? named(QStringLiteral("overlayLayer")) : screen();
        QVERIFY(scope);
        if (kind >= 0) {
            QCOMPARE(scope->objectName(), lowerFirst(ScreenTable::screenName(Route::Kind(kind))));
        }

        walk(scope);
        for (const int key : std::as_const(then)) {
            QTest::keyClick(m_view.get(), Qt::Key(key));
            walk(scope);
        }
        // The walk stayed on the screen.
        QVERIFY(kind < 0 ? bool(m_fixture->env->router().overlay()) : scope == screen());

        QStringList unreached;
        QList<const KeyEquivalent *> equivalents;
        for (const QPointer<QObject> &control : std::as_const(m_pressables)) {
            if (!control || m_reached.contains(control.data()) || !control->property("shortcut").toString().isEmpty()) {
                continue;
            }
            const KeyEquivalent *equivalent = nullptr;
            for (const KeyEquivalent &candidate : kKeyEquivalents) {
                if (state.startsWith(QLatin1String(candidate.states)) &&
                    namedPlace(control) == QLatin1String(candidate.place)) {
                    equivalent = &candidate;
                }
            }
            if (equivalent) {
                equivalents.append(equivalent);
            } else {
                unreached.append(describe(control));
            }
        }
        for (const KeyEquivalent *equivalent : std::as_const(equivalents)) {
            QVERIFY2(keyDoesWhatClickDoes(state, *equivalent), equivalent->place);
        }
        unreached.removeDuplicates();
        QVERIFY2(m_menuFaults.isEmpty(), qPrintable(m_menuFaults.join(QLatin1Char('\n'))));
        QVERIFY2(unreached.isEmpty(), qPrintable(QStringLiteral("the keyboard cannot reach:\n  ") +
                                                 unreached.join(QStringLiteral("\n  "))));
    }

    void init()
    {
        m_pressables.clear();
        m_reached.clear();
        m_menuFaults.clear();
    }

private:

    // Sets up the screen of `state` as a user finds it: the panel showing it, active.
    bool open(const QString &state)
    {
        AppEnvironment &env = *m_fixture->env;
        AppRouter &router = env.router();
        router.reset();
        router.dismissBanner();
        SearchViewModel &search = env.search();
        const QString query = state == QLatin1String("search-results") ? QStringLiteral("an") : QString();
        if (search.query() != query) {
            QSignalSpy applied(&search, &SearchViewModel::applied);
            search.setQuery(query);
            if (!applied.wait()) {
                return false;
            }
        }
        const Profile ann = *env.sync().profile(kAnn);
        if (state == QLatin1String("profile") || state == QLatin1String("palette-person")) {
            router.push(Route::profile(kAnn));
        } else if (state == QLatin1String("contact-new")) {
            router.push(Route::contactForm(ContactFormMode::create()));
        } else if (state == QLatin1String("contact-without-birthday")) {
            router.push(Route::contactForm(ContactFormMode::edit(kBob)));
        } else if (state == QLatin1String("contact-with-birthday")) {
            router.push(Route::contactForm(ContactFormMode::edit(kAnn)));
        } else if (state == QLatin1String("quick-link")) {
            router.push(Route::quickLinkForm(kAnn, std::nullopt));
        } else if (state == QLatin1String("log-interaction")) {
            router.push(Route::logInteraction(kAnn));
        } else if (state == QLatin1String("memory-editor")) {
            router.push(Route::editInteraction(kAnn, kMemory));
        } else if (state == QLatin1String("review")) {
            ExtractedProfile extracted;
            extracted.company = QStringLiteral("Beta Robotics");
            extracted.tags = {QStringLiteral("Climbing")};
            extracted.links = {{QStringLiteral("linkedin"), QStringLiteral("https://www.linkedin.com/in/ann-lee")}};
            router.push(Route::review(ProposalBuilder::fromExtraction(
                extracted, ann, Interaction::Source::ai(QStringLiteral("qwen")), false)));
        } else if (state == QLatin1String("review-person-picker")) {
            CaptureResult capture;
            capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Beta")}};
            capture.interactionText = QStringLiteral("Had coffee, she moved to Beta");
            router.setPendingSuggestedName(QStringLiteral("An"));
            router.push(Route::review(ProposalBuilder::fromCapture(capture, Profile(), std::nullopt,
                                                                   QDateTime::currentDateTimeUtc(),
                                                                   Interaction::Source::ai(QStringLiteral("qwen")), false)));
        } else if (state == QLatin1String("capture")) {
            router.push(Route::capture(std::nullopt));
        } else if (state == QLatin1String("enrich")) {
            router.push(Route::enrich(kAnn));
        } else if (state == QLatin1String("moment")) {
            const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(-600);
            router.push(Route::momentCapture(MomentCandidate(QStringLiteral("m1"), {}, QStringLiteral("c1"), kAnn,
                                                             QStringLiteral("Coffee"), end.addSecs(-1800), end, end,
                                                             end.addDays(2), QStringLiteral("series"), {})));
        } else if (state == QLatin1String("diagnostics")) {
            router.push(Route::diagnostics());
        } else if (state == QLatin1String("circles")) {
            router.push(Route::manageTags());
        }
        m_view->requestActivate();
        const QString expected = lowerFirst(ScreenTable::screenName(router.current().kind()));
        if (!QTest::qWaitForWindowActive(m_view.get()) ||
            !QTest::qWaitFor([&] { return screen() && screen()->objectName() == expected; })) {
            return false;
        }
        // The screen it replaced goes, with its key handler, before the user's next key.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (state.startsWith(QLatin1String("palette"))) {
            QTest::keyClick(m_view.get(), Qt::Key_K, Qt::ControlModifier);
            return QTest::qWaitFor([&] { return named(QStringLiteral("actionPanel")) != nullptr; });
        }
        return true;
    }

    // Walks the screen in `scope` by its keys (Down, then Up, until the selection stays put for a
    // few presses) and round the Tab chain, noting what it reaches.
    void walk(QQuickItem *scope)
    {
        tryMenu(scope, observe(scope));
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
            QList<QQuickItem *> last;
            for (int press = 0, still = 0; press < 80 && still < 4; ++press) {
                QTest::keyClick(m_view.get(), key);
                const QList<QQuickItem *> selected = observe(scope);
                still = selected == last ? still + 1 : 0;
                if (selected != last) {
                    tryMenu(scope, selected);
                }
                last = selected;
            }
        }
        QQuickItem *first = nullptr;
        for (int press = 0; press < 80; ++press) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            observe(scope);
            tryMenu(scope, {});
            QQuickItem *focus = m_view->activeFocusItem();
            if (focus && focus == first) {
                break;
            }
            if (!first) {
                first = focus;
            }
            if (isRadioButton(focus)) {
                walkRadioGroup(scope, focus);
            }
        }
    }

    // Walks the radio group whose button `start` has the keyboard: Right, then Left, until the
    // keyboard stays put or comes back to `start`, noting each button it lands on; after each way
    // the opposite arrow brings the keyboard, and the group's choice, back to `start`.
    void walkRadioGroup(QQuickItem *scope, QQuickItem *start)
    {
        const int buttons = int(start->parentItem()->childItems().size());
        for (const auto &[key, back] : {std::pair{Qt::Key_Right, Qt::Key_Left}, std::pair{Qt::Key_Left, Qt::Key_Right}}) {
            QQuickItem *last = start;
            for (int press = 0; press < buttons; ++press) {
                QTest::keyClick(m_view.get(), key);
                observe(scope);
                QQuickItem *focus = m_view->activeFocusItem();
                if (focus == last || focus == start || !isRadioButton(focus)) {
                    break;
                }
                last = focus;
            }
            for (int press = 0; press < buttons && m_view->activeFocusItem() != start; ++press) {
                QTest::keyClick(m_view.get(), back);
            }
        }
    }

    // Presses the context-menu key where the keyboard is now: on `places` (the items just
    // selected) and on the focused item in `scope`. A menu it opens must be declared on one of
    // those, reach each of its entries by Down, and close on Escape, giving the keyboard back and
    // leaving the selection as it was; the controls of the item it is declared on are then
    // reached. Anything else is noted in m_menuFaults.
    void tryMenu(QQuickItem *scope, QList<QQuickItem *> places)
    {
        QQuickItem *focus = m_view->activeFocusItem();
        if (focus && isAncestor(scope, focus)) {
            places.append(focus);
        }
        if (places.isEmpty()) {
            return;
        }
        QList<QQuickItem *> before;
        collectSelected(scope, before);
        QTest::keyClick(m_view.get(), kMenuKey, kMenuKeyModifier);
        QObject *menu = menuWithKeyboard(*m_view);
        if (!menu) {
            return;
        }
        const QString name = describe(menu);
        auto *owner = qobject_cast<QQuickItem *>(menu->parent());
        if (!owner || std::none_of(places.begin(), places.end(),
                                   [&](QQuickItem *place) { return isAncestor(place, owner); })) {
            m_menuFaults.append(QStringLiteral("the menu key opened a menu of another item: ") + name);
        }
        const int count = menu->property("count").toInt();
        // The entry highlighted as the menu opens is reached without a key.
        QSet<int> entries;
        if (const int highlighted = menu->property("currentIndex").toInt(); highlighted >= 0) {
            entries.insert(highlighted);
        }
        for (int press = 0; press < count; ++press) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            entries.insert(menu->property("currentIndex").toInt());
        }
        if (count == 0 || entries.size() != count) {
            m_menuFaults.append(QStringLiteral("Down does not reach every entry of ") + name);
        }
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QList<QQuickItem *> after;
        collectSelected(scope, after);
        if (menuWithKeyboard(*m_view) || menu->property("visible").toBool()) {
            m_menuFaults.append(QStringLiteral("Escape left open ") + name);
        } else if (m_view->activeFocusItem() != focus) {
            m_menuFaults.append(QStringLiteral("closing did not give the keyboard back: ") + name);
        } else if (after != before) {
            m_menuFaults.append(QStringLiteral("closing moved the selection: ") + name);
        } else {
            for (const QPointer<QObject> &control : std::as_const(m_pressables)) {
                if (control && itemOf(control) == owner) {
                    m_reached.insert(control.data());
                }
            }
        }
    }

    // Where the panel is: its routes and whether an overlay shows.
    std::pair<QList<Route>, bool> place() const
    {
        const AppRouter &router = m_fixture->env->router();
        return {router.stack(), router.overlay().has_value()};
    }

    // Whether a click on the pointer area of `equivalent`, clear of what lies over it, and a press
    // of its key each take the panel, opened anew on `state`, to the same place, away from where
    // it was.
    bool keyDoesWhatClickDoes(const QString &state, const KeyEquivalent &equivalent)
    {
        if (!open(state)) {
            return false;
        }
        const auto before = place();
        QQuickItem *area = named(QLatin1String(equivalent.place));
        if (!area) {
            return false;
        }
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, area->mapToScene(QPointF(4, 4)).toPoint());
        const auto clicked = place();
        if (!open(state)) {
            return false;
        }
        QTest::keyClick(m_view.get(), equivalent.key);
        return clicked != before && place() == clicked;
    }

    // Notes the pressables now shown in `scope` and what the keyboard reaches now; returns the
    // items now selected.
    QList<QQuickItem *> observe(QQuickItem *scope)
    {
        QList<QObject *> pressables;
        collectPressables(scope, pressables);
        for (QObject *object : pressables) {
            m_pressables.insert(object, object);
        }
        QList<QQuickItem *> reachedItems;
        collectSelected(scope, reachedItems);
        const QList<QQuickItem *> selected = reachedItems;
        if (QQuickItem *focus = m_view->activeFocusItem(); focus && isAncestor(scope, focus)) {
            reachedItems.append(focus);
        }
        for (QQuickItem *item : std::as_const(reachedItems)) {
            for (QObject *object : standsFor(item)) {
                m_reached.insert(object);
            }
            // A pointer area laid over the item, beside it in the tree rather than in it.
            const QRectF rect = sceneRect(item).adjusted(1, 1, -1, -1);
            for (QObject *object : pressables) {
                QQuickItem *area = itemOf(object);
                if (area && area->inherits("QQuickMouseArea") && area->parentItem() &&
                    isAncestor(area->parentItem(), item) && sceneRect(area).contains(rect)) {
                    m_reached.insert(object);
                }
            }
        }
        return selected;
    }

    QQuickItem *named(const QString &name) const { return m_view->rootObject()->findChild<QQuickItem *>(name); }

    QQuickItem *screen() const
    {
        QQuickItem *loader = named(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    static QString lowerFirst(const QString &name) { return name.at(0).toLower() + name.mid(1); }

    QQmlEngine m_engine;
    std::unique_ptr<AIScreenFixture> m_fixture;
    std::unique_ptr<QQuickView> m_view;
    QHash<QObject *, QPointer<QObject>> m_pressables;
    QSet<QObject *> m_reached;
    // What went wrong with a menu opened by the context-menu key.
    QStringList m_menuFaults;
};

QTEST_MAIN(TestKeyboardReach)
#include "tst_KeyboardReach.moc"
