/*
 * Loads the application's QML root view over six made-up people and gives a suite the means to
 * open pages, press keys and measure what is drawn. setUp() starts the environment, fills in one
 * full record and only then loads the view, so the first screen already has its data. Tests then
 * change state through the router and the sync engine, fetch the result with currentScreen() and
 * hand it to the static helpers, which walk the item tree and compare rectangles in scene
 * coordinates. The environment and the view are shared by all tests of a suite, so changes to
 * records, the theme or the navigation stack carry over unless something puts them back.
 */
#pragma once

// The person page's screen tests share this: the people and their records, a root view over the
// in-memory environment drawn offscreen at the panel's width, and what the tests read off the page.
// Each suite derives from Page too: its initTestCase() calls setUp(), its cleanupTestCase() tearDown().

#include "Pallo/Forms/QuickLinkFormViewModel.h"
#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Profile/ProfilePage.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Views/FileChooser.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <QtQml/QQmlExtensionPlugin>

// The macro specialises a Qt template, so it has to stand at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(TestFace)

namespace ProfileScreenFixture {

// Each ID serves both as the person's address book ID and as the key for their record and their
// profile route.
inline const QString fullID = QStringLiteral("local:mara");
inline const QString newID = QStringLiteral("local:new");
inline const QString longID = QStringLiteral("local:long");
inline const QString freshID = QStringLiteral("local:fresh");
inline const QString mayaID = QStringLiteral("local:maya");
inline const QString adaID = QStringLiteral("local:ada");

// Phones, emails, birthday and work fields stay at their defaults; callers add what they need. The
// family name may be empty, as it is for Jules.
inline Person person(const QString &id, const QString &given, const QString &family)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = family;
    return p;
}

// Draws a portrait in code, so the tests need no image file. The head spans y 44 to 164 (centre
// 104, radius 60); the shoulders would span 170 to 350 (centre 260, radius 90) and are cut off by
// the edge at 256.
inline QByteArray photoBytes()
{
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, QColor(0xf2, 0x9b, 0x6c));
    gradient.setColorAt(1, QColor(0x5b, 0x3f, 0x9e));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0xfb, 0xe3, 0xc8));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(128, 104), 52, 60);
    painter.drawEllipse(QPoint(128, 260), 100, 90);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into the byte array, so the array is complete once the image is
    // saved.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A plain class rather than a QObject, so a suite can list it after its QObject base, which moc
// wants first.
class Page {
protected:
    // The people, the full person's record and the root view at 640 by 1720, shown.
    void setUp()
    {
        ScreenDrawing::prepare();
        // The theme is one object for the whole process, so this setting outlives the page until
        // tearDown() sets full motion again.
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        // Only the address book's side of Mara; her record, photo and briefing come from
        // fillFullPerson().
        Person mara = person(fullID, QStringLiteral("Mara"), QStringLiteral("Okafor"));
        mara.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("+41 79 555 12 34")}};
        mara.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("mara@northwind.example")}};
        mara.birthday = DateComponents{1991, 3, 5};
        // One name that mixes right-to-left script, an emoji and a hyphenated Latin surname, to
        // strain both text direction and width.
        Person longName = person(longID, QStringLiteral("عبد الرحمن بن محمد"),
                                 QStringLiteral("الفاسي القرطبي الأندلسي 🌙 Montgomery-Abernathy"));
        // Never contacted: no record, only what the address book knows.
        Person fresh = person(freshID, QStringLiteral("Noor"), QStringLiteral("Haddad"));
        fresh.organization = QStringLiteral("Lumen Labs");
        fresh.jobTitle = QStringLiteral("Product designer");
        fresh.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("+44 7700 900123")}};
        fresh.emails = {LabeledValue{QStringLiteral("home"), QStringLiteral("noor.haddad@example.org")}};
        fresh.birthday = DateComponents{1994, 11, 2};
        // As a user's address book had her when the header broke in the desktop's own font.
        Person maya = person(mayaID, QStringLiteral("Maya"), QStringLiteral("Lindqvist"));
        maya.organization = QStringLiteral("Northwind Labs");
        maya.jobTitle = QStringLiteral("Product Designer");
        maya.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("maya@northwind.example")},
                       LabeledValue{QStringLiteral("home"), QStringLiteral("maya.lindqvist@example.org")}};
        maya.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("+46 70 123 45 67")}};
        maya.birthday = DateComponents{1990, 3, 4};
        m_env = AppEnvironment::makeInMemory(
            QStringLiteral("test"), {mara, person(newID, QStringLiteral("Jules"), QString()), longName, fresh,
                                     maya, person(adaID, QStringLiteral("Ada"), QStringLiteral("Lovelace"))});
        syncWait(m_env->start());
        // The provider is chosen before the records are filled, because fillFullPerson() ends by
        // having the AI service make a briefing cache, and a cache of another model does not count
        // as fresh.
        m_env->settings().setAiEnabled(true);
        m_env->settings().setAiProvider(AIProviderID::claude);
        fillFullPerson();

        // The view borrows the engine and does not own it, so the engine has to live longer.
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Initial properties are applied while the root object is created, so they must be set
        // before the source. The environment goes in as a bare pointer and stays owned by this
        // class.
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())},
                                      {QStringLiteral("isOffscreen"), true}});
        m_view->resize(640, 1720);
        // Constructed before the source is loaded, so that warnings from loading and first showing
        // count in the comparison at the end.
        ScreenDrawing::QmlWarnings warnings;
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        // A failed check returns from setUp() only; the suite's initTestCase() carries on with its
        // next statement.
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QCOMPARE(warnings.messages, QStringList());
    }

    // Restores the process-wide theme for whatever runs next. The view goes first, so no live page
    // reacts to the change; the environment stays until the suite object itself is destroyed.
    void tearDown()
    {
        m_view.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    // The page of the person never contacted, with no record again, in `appearance`.
    QQuickItem *openUntouchedPage(SettingsStore::Appearance appearance)
    {
        Theme::instance()->setAppearance(appearance);
        // Assigning a default record wipes whatever an earlier test stored for her, so the page
        // can be opened repeatedly from the same state.
        syncWait(m_env->sync().updateRecord(freshID, [](PalloRecord &record) { record = PalloRecord(); }));
        // Clearing the stack first means that pages left open by an earlier test do not lie under
        // this one.
        m_env->router().reset();
        m_env->router().push(Route::profile(freshID));
        // Gives queued work one pass of the event loop before the screen is read. The result may
        // still be null, which verifyHeader() checks first.
        QCoreApplication::processEvents();
        return currentScreen();
    }

    // Rectangles in scene coordinates. An item that was not found leaves an empty rectangle at the
    // origin, not an error.
    struct HeaderGeometry {
        QRectF name, addTag, strip;
    };

    // Accepts null, so a lookup can be passed in directly; a missing item then shows up as zero
    // height and a top of 0.
    static QRectF sceneRect(QQuickItem *item)
    {
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }

    // Depth first, starting with the item itself, which must not be null. It follows visual
    // children, so it reaches a repeater's items, and it does not skip hidden ones. With several
    // items of the same name the first in tree order wins.
    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name) {
            return item;
        }
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // The strip's rectangle is that of the first action in it, since the lookup stops at the first
    // match.
    static HeaderGeometry headerGeometry(QQuickItem *screen)
    {
        return {sceneRect(findItem(screen, QStringLiteral("profileName"))),
                sceneRect(findItem(screen, QStringLiteral("addTag"))),
                sceneRect(findItem(screen, QStringLiteral("stripAction")))};
    }

    // The header of the page `screen` as it should stand: the name one line high, the role line
    // (when `hasRole`) under it, "Add to circle" under that with its symbol under the name's start, all
    // above the action strip.
    static void verifyHeader(QQuickItem *screen, bool hasRole)
    {
        // These checks return from this helper only, so a test that must stop after a failure has
        // to ask QTest itself whether it has failed.
        QVERIFY(screen);
        QQuickItem *nameItem = findItem(screen, QStringLiteral("profileName"));
        QVERIFY(nameItem);
        QCOMPARE(nameItem->property("lineCount").toInt(), 1);
        const QFontMetricsF metrics(nameItem->property("font").value<QFont>());
        const HeaderGeometry header = headerGeometry(screen);
        // Catches a name item that is too tall even though it reports one line. With a font height
        // of 20, a height of 29 passes and two lines at 40 fail.
        QVERIFY2(header.name.height() < 1.5 * metrics.height(),
                 qPrintable(QStringLiteral("the name is %1 high, a line %2")
                                .arg(header.name.height())
                                .arg(metrics.height())));
        // Holds the lower edge of the lowest line seen so far: the name, then the role line if
        // there is one.
        qreal below = header.name.bottom();
        if (hasRole) {
            const QRectF role = sceneRect(findItem(screen, QStringLiteral("roleLine")));
            // A missing role line has an empty rectangle, so it fails here and not with a puzzling
            // position below.
            QVERIFY(role.height() > 0);
            QCOMPARE(role.top(), below + Theme::instance()->profile().nameSpacing);
            below = role.bottom();
        }
        // Touching is allowed. A missing item has a top of 0 and fails here as long as the name
        // ends below the scene's upper edge, which keeps the lookup of the symbol further down
        // from starting at null.
        QVERIFY2(header.addTag.top() >= below,
                 qPrintable(QStringLiteral("\"Add to circle\" at %1, the lines above end at %2")
                                .arg(header.addTag.top())
                                .arg(below)));
        QVERIFY2(header.addTag.bottom() <= header.strip.top(),
                 qPrintable(QStringLiteral("\"Add to circle\" ends at %1, the strip starts at %2")
                                .arg(header.addTag.bottom())
                                .arg(header.strip.top())));
        // Without circles before it, its symbol starts where the name does.
        const QRectF symbol =
            sceneRect(findItem(findItem(screen, QStringLiteral("addTag")), QStringLiteral("quietSymbol")));
        // Half a pixel of tolerance absorbs fractional layout positions.
        QVERIFY2(qAbs(symbol.left() - header.name.left()) <= 0.5,
                 qPrintable(QStringLiteral("\"Add to circle\" starts at %1, the name at %2")
                                .arg(symbol.left())
                                .arg(header.name.left())));
    }

    // The items named by any of `names`, shown or not, in the item tree's order.
    static QList<QPointer<QQuickItem>> itemsNamed(QQuickItem *root, const QStringList &names)
    {
        // Guarded pointers, because a page change can delete items while a test still holds the
        // list; such entries turn null instead of dangling.
        QList<QPointer<QQuickItem>> found;
        // A std::function, because a lambda held in an auto variable cannot call itself by name.
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (names.contains(item->objectName())) {
                found.append(item);
            }
            for (QQuickItem *child : item->childItems()) {
                visit(child);
            }
        };
        visit(root);
        return found;
    }

    // The texts of the visible items under `root`.
    static QStringList textsOf(QQuickItem *root)
    {
        QStringList texts;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            // An item counts as invisible when any of its ancestors is hidden, so the whole branch
            // can be skipped. A hidden root gives an empty list.
            if (!item->isVisible()) {
                return;
            }
            // Items without a text property, or with one of another type, are passed over; empty
            // strings are kept. A control and the label inside it may both report the same text,
            // so duplicates are possible.
            const QVariant text = item->property("text");
            if (text.metaType() == QMetaType::fromType<QString>()) {
                texts.append(text.toString());
            }
            for (QQuickItem *child : item->childItems()) {
                visit(child);
            }
        };
        visit(root);
        return texts;
    }

    // Whether `item` lies within the view of `scroller`, or starts at its top when taller.
    static bool inView(QQuickItem *item, QQuickItem *scroller)
    {
        // Looks at the vertical direction only, with half a pixel of slack. For a scroller from
        // 100 to 700, an item from 650 to 720 is out of view because it would fit but ends too
        // low, while one 900 high counts as in view only if it starts between 99.5 and 100.5.
        const QRectF shown = sceneRect(scroller);
        const QRectF drawn = sceneRect(item);
        const bool fits = drawn.height() <= shown.height();
        return drawn.top() >= shown.top() - 0.5 &&
               (fits ? drawn.bottom() <= shown.bottom() + 0.5 : qAbs(drawn.top() - shown.top()) <= 0.5);
    }

    // The scene rectangles of the detail values shown, in the grid's order.
    static QList<QRectF> detailCells(QQuickItem *screen)
    {
        QList<QRectF> cells;
        // Through the item tree: a repeater's items are not the screen's QObject children.
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible()) {
                return;
            }
            // The rectangle taken is that of the value's parent, the cell around it, not of the
            // text alone.
            if (item->objectName() == QLatin1String("detailValue") && item->parentItem()) {
                const QQuickItem *cell = item->parentItem();
                cells.append(cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())));
            }
            for (QQuickItem *child : item->childItems()) {
                visit(child);
            }
        };
        visit(screen);
        // Sorts by top and then left, so the result does not depend on tree order: cells at (left
        // 300, top 10), (0, 40) and (0, 10) come out as (0, 10), (300, 10), (0, 40). Cells of one
        // row must share exactly the same top for this to hold.
        std::sort(cells.begin(), cells.end(), [](const QRectF &a, const QRectF &b) {
            return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
        });
        return cells;
    }

    // A cell without height counts as overlapping too, since a collapsed cell would otherwise pass
    // unnoticed. Cells that merely share an edge do not intersect. An empty list gives false, so
    // callers should check the number of cells as well.
    static bool overlapping(const QList<QRectF> &cells)
    {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (cells.at(i).height() <= 0) {
                return true;
            }
            for (qsizetype j = i + 1; j < cells.size(); ++j) {
                if (cells.at(i).intersects(cells.at(j))) {
                    return true;
                }
            }
        }
        return false;
    }

    // Gives Mara something in each section of the page. It needs a started environment with the AI
    // provider already chosen.
    void fillFullPerson()
    {
        syncWait(m_env->sync().setPhoto(photoBytes(), fullID));
        QStringList tags;
        // The record stores the IDs of circles, not their names, so each one is first ensured in
        // the catalog. The names are plain char literals and need decoding as UTF-8 because of the
        // umlaut.
        for (const char *name : {"Climbing", "Work", "Book club", "Zürich"}) {
            tags.append(m_env->tags().ensureTag(QString::fromUtf8(name)).id);
        }
        // Read once, so that all dates below are counted back from the same moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The captures are copies, so the function does not depend on these locals whenever the
        // update calls it.
        syncWait(m_env->sync().updateRecord(fullID, [tags, now](PalloRecord &record) {
            record.tags = tags;
            record.details.company = QStringLiteral("Northwind Robotics");
            record.details.jobTitle = QStringLiteral("Staff engineer");
            record.details.team = QStringLiteral("Perception");
            record.details.workLocation = QStringLiteral("Zürich HQ");
            record.details.school = QStringLiteral("ETH Zürich");
            record.details.major = QStringLiteral("Computer science");
            record.details.graduationYear = QStringLiteral("2013");
            record.details.howWeMet =
                QStringLiteral("At the bouldering gym, fighting over the same green route");
            record.details.mutuals = QStringLiteral("Priya, Tom");
            record.details.hometown = QStringLiteral("Lagos");
            record.details.currentCity = QStringLiteral("Zürich");
            record.findMyURL = QStringLiteral("https://maps.example/share/mara");
            // Blank space at both ends and line breaks are part of the sample, so the page
            // receives notes that nobody has trimmed.
            record.about = QStringLiteral("\n  Vegetarian. Training for the Jungfrau marathon; ask how it "
                                          "went.\nTwo kids, Ada and Femi.  \n");
            // The addresses vary in form: with a trailing slash, with a query, with a deeper path.
            // The IDs are new on each run, so tests have to read them from the record.
            record.links = {
                QuickLink{QUuid::createUuid(), QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                          QStringLiteral("https://instagram.com/mara.climbs/")},
                QuickLink{QUuid::createUuid(), QuickLink::Kind::linkedin, QStringLiteral("LinkedIn"),
                          QStringLiteral("https://www.linkedin.com/in/maraokafor?trk=profile")},
                QuickLink{QUuid::createUuid(), QuickLink::Kind::x, QStringLiteral("X"),
                          QStringLiteral("https://x.com/maraok")},
                QuickLink{QUuid::createUuid(), QuickLink::Kind::custom, QStringLiteral("Blog"),
                          QStringLiteral("https://mara.dev/notes/")},
                QuickLink{QUuid::createUuid(), QuickLink::Kind::custom, QStringLiteral("Strava"),
                          QStringLiteral("https://www.strava.com/athletes/123456")},
            };
            const QStringList texts{
                QStringLiteral("Coffee at Sprüngli, talked about her move to the perception team"),
                QStringLiteral("Opened messaging app"),
                QStringLiteral("Birthday dinner with the climbing crew"),
                QStringLiteral("She recommended “The Overstory”"),
                QStringLiteral("Called about the marathon training plan"),
                QStringLiteral("Sent the photos from the Ticino trip"),
                QStringLiteral("Met her partner Tom at the book club"),
                QStringLiteral("Lunch near the office"),
                QStringLiteral("Helped her move flats"),
                QStringLiteral("Opened email"),
                QStringLiteral("Board games night"),
            };
            for (int i = 0; i < texts.size(); ++i) {
                // The positions are tied to the list above: 1 and 9 are the two "Opened" texts,
                // logged automatically, and 4 is attributed to a model. Adding or moving a text
                // means adjusting these numbers.
                const auto source = i == 1 || i == 9 ? Interaction::Source::auto_()
                                    : i == 4 ? Interaction::Source::ai(QStringLiteral("claude-sonnet-4-5"))
                                             : Interaction::Source::user();
                // Entries lie three days apart: number 0 is one day and one hour old, number 10 is
                // 31 days and one hour old. The kind follows the position too, so 0, 3, 6 and 9
                // are meetings whatever their text says.
                record.insertInteraction(Interaction(
                    QUuid::createUuid(), now.addDays(-3 * i - 1).addSecs(-3600),
                    i % 3 == 0 ? Interaction::Kind::met : Interaction::Kind::note, texts.at(i), source));
            }
            // The new value agrees with the current city set above, so the history and the details
            // tell the same story.
            record.recordChange(
                QStringLiteral("currentCity"), QStringLiteral("Berlin"), QStringLiteral("Zürich"),
                Interaction::Source::ai(QStringLiteral("claude-sonnet-4-5")), now.addDays(-5));
        }));
        // Has to come last, because the briefing cache is made from the profile as it stands at
        // that moment.
        fillBriefing(false);
    }

    // A current briefing for `id` (the full person unless given); `optOut` keeps them off cloud AI.
    void fillBriefing(bool optOut, const QString &id = fullID)
    {
        // The opt-out is stored first, so the profile read next, from which the cache is made,
        // already includes it.
        syncWait(
            m_env->sync().updateRecord(id, [optOut](PalloRecord &record) { record.aiCloudOptOut = optOut; }));
        // Dereferenced without a check, so the ID must belong to a person the environment knows.
        const Profile profile = *m_env->sync().profile(id);
        const BriefingCache cache = m_env->ai().briefingCache(
            Briefing{
                QStringLiteral("Mara is a staff engineer on Northwind's perception team and an avid climber. "
                               "You last met for coffee three days ago; she is training for the Jungfrau "
                               "marathon."),
                QStringLiteral("How did the long run on Sunday go — still on track for Jungfrau?")},
            profile, QDateTime::currentDateTimeUtc());
        syncWait(
            m_env->sync().updateRecord(id, [cache](PalloRecord &record) { record.briefingCache = cache; }));
    }

    // Saves a link to `url` for `id` through the link form, as the user does.
    void saveLinkFromForm(const QString &id, const QString &url)
    {
        // No link ID means that the form creates a new link instead of editing one.
        const Route form = Route::quickLinkForm(id, std::nullopt);
        m_env->router().push(form);
        // The model is looked up by the very route that was pushed, so the test works on the form
        // that is open.
        auto &model = *m_env->routeModels().model<QuickLinkFormViewModel>(form);
        model.setUrl(url);
        syncWait(model.save());
    }

    // Shows the full person's page as the panel opens it, nothing selected and the panel's keys
    // live; the guard puts back what a test changed (the record, the motion, the keys, the stack).
    [[nodiscard]] QScopeGuard<std::function<void()>> showPageWithKeys()
    {
        // Keep the returned guard in a named variable for the whole test: once it is destroyed,
        // the keys are off and the record is back. It captures this object and must not outlive
        // it.
        m_env->router().reset();
        // A copy taken before the test can change anything; the guard writes it back whole.
        const PalloRecord saved = m_env->profileModel(fullID).record();
        KeyEventRouter &keys = m_env->keys();
        m_env->router().push(Route::profile(fullID));
        // The window is set before the key router is installed, and cleared only after it is
        // uninstalled.
        keys.setTargetWindow(m_view.get());
        keys.install();
        // Not every platform grants activation to a window, so the outcome of the wait is
        // deliberately ignored.
        m_view->requestActivate();
        (void)QTest::qWaitForWindowActive(m_view.get());
        return QScopeGuard<std::function<void()>>([this, &keys, saved] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
            Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
            m_env->router().reset();
            m_env->router().dismissBanner();
            syncWait(m_env->sync().updateRecord(fullID, [saved](PalloRecord &record) { record = saved; }));
        });
    }

    // Presses Down until `itemID` is selected; false when it never is.
    bool selectByKeys(ProfilePage &page, const QString &itemID)
    {
        // At most one press per item, so an ID that is not in the list ends the loop instead of
        // running forever. The selection is read again before each press, so an item already
        // selected needs none.
        for (int i = 0; i < page.items()->count() && page.selectedID() != itemID; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        }
        return page.selectedID() == itemID;
    }

    // In scene coordinates, which for the root window are also window coordinates, so the point
    // can go straight to a simulated mouse click.
    static QPoint centre(const QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // The menu of `item` (declared on it or inside it) that is open; null for none.
    static QObject *openMenu(const QQuickItem *item)
    {
        // Searches QObject children, because a pop-up is not a visual item and would be missed by
        // a walk through child items.
        const QList<QObject *> objects = item->findChildren<QObject *>();
        const auto open = std::find_if(objects.begin(), objects.end(), [](const QObject *object) {
            // Matching by class name avoids Qt's private headers. The property turns true only
            // once the opening transition has ended, so a test may have to wait for it.
            return object->inherits("QQuickMenu") && object->property("opened").toBool();
        });
        return open == objects.end() ? nullptr : *open;
    }

    // The pop-up menu that holds the window's keyboard: the menu its active focus item is in.
    QObject *menuWithKeyboard() const
    {
        // Climbs the visual parents and asks each for its QObject owner, since the item that draws
        // a pop-up belongs to the menu object. The nearest menu wins, so an open submenu is found
        // before its parent.
        for (QQuickItem *item = m_view->activeFocusItem(); item; item = item->parentItem()) {
            if (QObject *owner = item->parent(); owner && owner->inherits("QQuickMenu")) {
                return owner;
            }
        }
        return nullptr;
    }

    // Needs a loaded root view. Null when there is no loader or it holds nothing. Fetch it again
    // after each navigation, as the loader may have replaced its item.
    QQuickItem *currentScreen() const
    {
        auto *loader = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    // The order matters: members are destroyed in reverse, so the view goes before the environment
    // and the engine, both of which it uses through bare pointers.
    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
};

} // namespace ProfileScreenFixture
