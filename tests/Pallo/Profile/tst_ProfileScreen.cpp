#include "Pallo/Forms/QuickLinkFormViewModel.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Profile/ProfilePage.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Views/FileChooser.h"
#include "Pallo/Shell/AppEnvironment.h"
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
#include <QUuid>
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

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

Q_DECLARE_METATYPE(TestFace)

namespace {

const QString fullID = QStringLiteral("local:mara");
const QString newID = QStringLiteral("local:new");
const QString longID = QStringLiteral("local:long");
const QString freshID = QStringLiteral("local:fresh");
const QString mayaID = QStringLiteral("local:maya");
const QString adaID = QStringLiteral("local:ada");

Person person(const QString &id, const QString &given, const QString &family)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = family;
    return p;
}

QByteArray photoBytes()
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
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The person page drawn in its states, in both appearances, without a QML warning: a full person,
// a new person with only a name, a long right-to-left name, each briefing state and the circle
// chooser open.
class TestProfileScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
        Person mara = person(fullID, QStringLiteral("Mara"), QStringLiteral("Okafor"));
        mara.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("+41 79 555 12 34")}};
        mara.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("mara@northwind.example")}};
        mara.birthday = DateComponents{1991, 3, 5};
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
        m_env = AppEnvironment::makeInMemory(QStringLiteral("test"),
                                             {mara, person(newID, QStringLiteral("Jules"), QString()), longName, fresh,
                                              maya, person(adaID, QStringLiteral("Ada"), QStringLiteral("Lovelace"))});
        syncWait(m_env->start());
        m_env->settings().setAiEnabled(true);
        m_env->settings().setAiProvider(AIProviderID::claude);
        fillFullPerson();

        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())},
                                      {QStringLiteral("isOffscreen"), true}});
        m_view->resize(640, 1720);
        ScreenDrawing::QmlWarnings warnings;
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QCOMPARE(warnings.messages, QStringList());
    }

    void init() { ScreenDrawing::useRowFace(); }

    void cleanupTestCase()
    {
        m_view.reset();
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void draw_data()
    {
        ScreenDrawing::addStateRows({"full", "new", "long-name", "briefing-generate", "briefing-loading",
                                     "briefing-failed", "briefing-blocked", "briefing-elsewhere", "adding-circle",
                                     "photo-hover"},
                                    ScreenDrawing::Faces::interAndDejaVu);
    }

    void draw()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        m_env->router().reset();
        const QString id = state == QLatin1String("new")         ? newID
                           : state == QLatin1String("long-name") ? longID
                                                                 : fullID;
        ProfileViewModel &model = m_env->profileModel(id);
        ScreenDrawing::QmlWarnings warnings;
        m_env->router().push(Route::profile(id));
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        QCOMPARE(screen->objectName(), QStringLiteral("profileScreen"));
        if (id == fullID) {
            QTRY_VERIFY(model.photos().photo().has_value());
        }

        if (state == QLatin1String("full")) {
            model.setShowAllTimeline(true);
            model.setSelectedID(QStringLiteral("action-call"));
        } else if (state == QLatin1String("briefing-generate")) {
            syncWait(m_env->sync().updateRecord(fullID, [](PalloRecord &record) { record.briefingCache.reset(); }));
        } else if (state == QLatin1String("briefing-loading")) {
            model.briefing().setBriefingState(ProfileViewModel::BriefingState::loading());
        } else if (state == QLatin1String("briefing-failed")) {
            model.briefing().setBriefingState(ProfileViewModel::BriefingState::failed(
                QStringLiteral("The AI provider could not be reached. Check your connection and try again.")));
            model.setSelectedID(QStringLiteral("briefing"));
        } else if (state == QLatin1String("briefing-blocked")) {
            syncWait(m_env->sync().updateRecord(fullID, [](PalloRecord &record) { record.aiCloudOptOut = true; }));
        } else if (state == QLatin1String("briefing-elsewhere")) {
            // Written by the local model provider's server on another machine.
            m_env->settings().setAiProvider(AIProviderID::onDevice);
            m_env->settings().setLocalModelBaseURL(QStringLiteral("https://192.0.2.2/v1"));
            m_env->settings().setLocalChatModel(QStringLiteral("qwen"));
            fillBriefing(false);
        } else if (state == QLatin1String("adding-circle")) {
            model.setAddingTag(true);
        } else if (state == QLatin1String("photo-hover")) {
            QQuickItem *header = screen->findChild<QQuickItem *>(QStringLiteral("photo"));
            QVERIFY(header);
            QQuickItem *headerRow = header->parentItem();
            QVERIFY(headerRow);
            headerRow->setProperty("isHoveringPhoto", true);
        }
        QCoreApplication::processEvents();
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state);
        QVERIFY(!image.isNull());
        QCOMPARE(warnings.messages, QStringList());
        // With the cloud provider chosen, "Sent to Claude" stands only under a briefing it wrote; a
        // model server elsewhere is named by its host.
        if (state == QLatin1String("full") || state.startsWith(QLatin1String("briefing-"))) {
            auto *caption = screen->findChild<QQuickItem *>(QStringLiteral("briefingCaption"));
            QVERIFY(caption);
            const bool written = state == QLatin1String("full") || state == QLatin1String("briefing-elsewhere");
            QCOMPARE(caption->isVisible(), written);
            if (written) {
                auto *text = caption->findChild<QQuickItem *>(QStringLiteral("provenanceText"));
                QVERIFY(text);
                QCOMPARE(text->property("text").toString(), state == QLatin1String("full")
                                                                ? QStringLiteral("Sent to Claude")
                                                                : QStringLiteral("Sent to the model server at 192.0.2.2"));
            }
        }

        // Undo what this state changed.
        model.briefing().setBriefingState(ProfileViewModel::BriefingState::idle());
        if (state == QLatin1String("briefing-elsewhere")) {
            m_env->settings().setAiProvider(AIProviderID::claude);
        }
        if (state == QLatin1String("briefing-generate") || state == QLatin1String("briefing-blocked") ||
            state == QLatin1String("briefing-elsewhere")) {
            fillBriefing(false);
        }
    }

    // The details of someone never contacted, drawn, then drawn again after their record changed
    // while the page shows (a message sent with Ctrl+M logs one, which adds "Last contacted"): the
    // cells stand side by side and one grid row under the other, never on top of each other, just
    // where the page opened afresh puts them.
    void detailsAfterTheRecordChanged_data() { ScreenDrawing::addStateRows({"record-changed"}); }

    void detailsAfterTheRecordChanged()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        ScreenDrawing::QmlWarnings warnings;
        QQuickItem *screen = openUntouchedPage(appearance);
        QVERIFY(screen);
        const QList<QRectF> before = detailCells(screen);
        QCOMPARE(before.size(), 3); // phone, email, birthday
        QVERIFY2(!overlapping(before), "the details overlap before the change");

        syncWait(m_env->sync().updateRecord(freshID, [](PalloRecord &record) {
            record.insertInteraction(Interaction(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                 Interaction::Kind::message, QStringLiteral("Opened messaging app"),
                                                 Interaction::Source::auto_()));
        }));
        QCoreApplication::processEvents();
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state);
        QVERIFY(!image.isNull());
        const QList<QRectF> after = detailCells(screen);
        QCOMPARE(after.size(), 4);
        QVERIFY2(!overlapping(after), "the details overlap after the change");

        m_env->router().reset();
        m_env->router().push(Route::profile(freshID));
        QCoreApplication::processEvents();
        QCOMPARE(detailCells(currentScreen()), after);
        QCOMPARE(warnings.messages, QStringList());
    }

    // The header at the regular width after a link was saved from the link form: the name keeps
    // one line and "Add to circle" stays above the action strip, as on a page opened afresh.
    void headerAfterALinkIsSaved_data()
    {
        ScreenDrawing::addStateRows({"link-saved"}, ScreenDrawing::Faces::interAndDejaVu);
    }

    void headerAfterALinkIsSaved()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        ScreenDrawing::QmlWarnings warnings;
        QQuickItem *screen = openUntouchedPage(appearance);
        QVERIFY(screen);
        const HeaderGeometry fresh = headerGeometry(screen);
        QVERIFY(fresh.addTag.bottom() <= fresh.strip.top());

        saveLinkFromForm(freshID, QStringLiteral("https://noor.example/notes"));
        QTRY_COMPARE(m_env->router().current(), Route::profile(freshID));
        QCoreApplication::processEvents();
        const QImage image = ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state);
        QVERIFY(!image.isNull());
        const HeaderGeometry after = headerGeometry(currentScreen());
        QCOMPARE(after.name, fresh.name);
        QCOMPARE(after.addTag, fresh.addTag);
        QCOMPARE(after.strip.top(), fresh.strip.top());
        QCOMPARE(warnings.messages, QStringList());
    }

    // The header in both faces, at the three widths, for a person with a role line and no circles
    // (Maya) and one with neither (Ada), with and without a stored briefing (whose card made the
    // page's first arrangement, before the page has its width, squeeze the header until the name
    // wrapped, and the header kept that arrangement): opened afresh, after her LinkedIn link was
    // saved from the link form, and opened again after Back. The name takes one line's height, the
    // role line stands right under it, "Add to circle" under that, and the action strip below the
    // header, none over another.
    void headerHolds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("width");
        QTest::addColumn<TestFace>("face");
        QTest::addColumn<bool>("briefed");
        for (const auto &[face, faceName] : {std::pair{TestFace::inter, "inter"}, {TestFace::dejaVu, "dejavu"}}) {
            for (const auto &[width, widthName] : {std::pair{640, "regular"}, {760, "wide"}, {560, "compact"}}) {
                for (const bool briefed : {false, true}) {
                    const char *briefing = briefed ? "-briefed" : "";
                    QTest::addRow("maya-%s-%s%s", widthName, faceName, briefing) << mayaID << width << face << briefed;
                    QTest::addRow("ada-%s-%s%s", widthName, faceName, briefing) << adaID << width << face << briefed;
                }
            }
        }
    }

    void headerHolds()
    {
        QFETCH(QString, id);
        QFETCH(int, width);
        QFETCH(TestFace, face);
        QFETCH(bool, briefed);
        pinTestFonts(face);
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        ScreenDrawing::QmlWarnings warnings;
        const QSize size = m_view->size();
        m_view->resize(width, size.height());
        const auto restore = qScopeGuard([&] {
            m_view->resize(size);
            syncWait(m_env->sync().updateRecord(id, [](PalloRecord &record) { record = PalloRecord(); }));
            pinTestFonts(TestFace::inter);
        });
        if (briefed) {
            fillBriefing(false, id);
        }
        m_env->router().reset();
        m_env->router().push(Route::profile(id));
        QCoreApplication::processEvents();
        verifyHeader(currentScreen(), id == mayaID);

        saveLinkFromForm(id, QStringLiteral("https://www.linkedin.com/in/maya-lindqvist"));
        QTRY_COMPARE(m_env->router().current(), Route::profile(id));
        QCoreApplication::processEvents();
        const QString state = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char('-'), 0, 1) +
                              (briefed ? QStringLiteral("-briefed") : QString());
        for (const auto appearance : {SettingsStore::Appearance::dark, SettingsStore::Appearance::light}) {
            Theme::instance()->setAppearance(appearance);
            QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state).isNull());
            verifyHeader(currentScreen(), id == mayaID);
        }

        m_env->router().pop();
        m_env->router().push(Route::profile(id));
        QCoreApplication::processEvents();
        verifyHeader(currentScreen(), id == mayaID);
        QCOMPARE(warnings.messages, QStringList());
    }

    // At the compact width, with so many circles that "Edit circles" starts a line of its own under
    // the chips, its symbol stands where the chips start, in both faces.
    void editCirclesLinesUpUnderWrappedChips_data()
    {
        QTest::addColumn<TestFace>("face");
        QTest::newRow("inter") << TestFace::inter;
        QTest::newRow("dejavu") << TestFace::dejaVu;
    }

    void editCirclesLinesUpUnderWrappedChips()
    {
        QFETCH(TestFace, face);
        pinTestFonts(face);
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        const QSize size = m_view->size();
        m_view->resize(560, size.height());
        const auto restore = qScopeGuard([&] {
            m_view->resize(size);
            syncWait(m_env->sync().updateRecord(adaID, [](PalloRecord &record) { record = PalloRecord(); }));
            pinTestFonts(TestFace::inter);
        });
        m_env->router().reset();
        m_env->router().push(Route::profile(adaID));
        QStringList circles;
        bool wrapped = false;
        for (int i = 0; i < 24 && !wrapped; ++i) {
            circles.append(m_env->tags().ensureTag(QStringLiteral("Circle %1").arg(i)).id);
            syncWait(m_env->sync().updateRecord(adaID, [&circles](PalloRecord &record) { record.tags = circles; }));
            QTRY_COMPARE(itemsNamed(currentScreen(), {QStringLiteral("tagChip")}).size(), circles.size());
            static_cast<void>(m_view->grabWindow());
            QQuickItem *add = findItem(currentScreen(), QStringLiteral("addTag"));
            const QRectF chip = sceneRect(itemsNamed(currentScreen(), {QStringLiteral("tagChip")}).constFirst());
            wrapped = circles.size() > 1 && sceneRect(add).top() > chip.bottom() && add->x() <= 0;
        }
        QVERIFY(wrapped);
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), QStringLiteral("compact-circles-wrapped")).isNull());
        const QRectF chip = sceneRect(itemsNamed(currentScreen(), {QStringLiteral("tagChip")}).constFirst());
        const QRectF symbol = sceneRect(findItem(findItem(currentScreen(), QStringLiteral("addTag")), QStringLiteral("quietSymbol")));
        QVERIFY2(qAbs(symbol.left() - chip.left()) <= 0.5,
                 qPrintable(QStringLiteral("\"Edit circles\" starts at %1, the chips at %2").arg(symbol.left()).arg(chip.left())));
    }

    // The drawn rows of the page's lists stay the same items while their rows stay: moving the
    // selection redraws no row, and a row whose value changes is updated in place (its new value
    // shown by the same item), so hover, an open menu or a text selection in it survives.
    void rowsKeepTheirItems_data()
    {
        QTest::addColumn<QString>("change");
        // The rows that stay: a changed detail is recorded in the timeline, whose rows move down.
        QTest::addColumn<QStringList>("names");
        const QStringList header{QStringLiteral("photoCap"), QStringLiteral("tagChip"),
                                 QStringLiteral("stripAction"), QStringLiteral("detailValue"),
                                 QStringLiteral("linkRow")};
        QTest::newRow("selection moves")
            << QStringLiteral("selection") << (header + QStringList{QStringLiteral("timelineEntry")});
        QTest::newRow("link renamed")
            << QStringLiteral("link") << (header + QStringList{QStringLiteral("timelineEntry")});
        QTest::newRow("detail changed") << QStringLiteral("detail") << header;
    }

    void rowsKeepTheirItems()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, names);
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        model.setSelectedID(QStringLiteral("action-message"));
        m_env->router().push(Route::profile(fullID));
        QTRY_VERIFY(model.photos().photo().has_value());
        QCoreApplication::processEvents();
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        const QList<QPointer<QQuickItem>> before = itemsNamed(screen, names);
        QVERIFY(before.size() > 20);

        const PalloRecord saved = model.record();
        const auto restore = qScopeGuard([&] {
            syncWait(m_env->sync().updateRecord(fullID, [saved](PalloRecord &record) { record = saved; }));
            model.setSelectedID(std::nullopt);
        });
        QString shown;
        if (change == QLatin1String("selection")) {
            model.moveSelection(1);
            model.moveSelection(1);
        } else if (change == QLatin1String("link")) {
            syncWait(m_env->sync().updateRecord(fullID, [](PalloRecord &record) {
                for (QuickLink &link : record.links) {
                    if (link.title == QLatin1String("Blog"))
                        link.title = QStringLiteral("Journal");
                }
            }));
            shown = QStringLiteral("Journal");
        } else {
            syncWait(m_env->sync().updateRecord(
                fullID, [](PalloRecord &record) { record.details.team = QStringLiteral("Planning"); }));
            shown = QStringLiteral("Planning");
        }
        QCoreApplication::processEvents();

        const QList<QPointer<QQuickItem>> after = itemsNamed(screen, names);
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            QVERIFY2(before.at(i), qPrintable(QStringLiteral("row %1 was drawn again").arg(i)));
            QCOMPARE(after.at(i), before.at(i));
        }
        if (!shown.isEmpty()) {
            QVERIFY2(textsOf(screen).contains(shown), qPrintable(shown));
        }
    }

    // Moving down a page taller than the panel keeps every selected item of the scrolling page in
    // view, each found through the page's list of items.
    void selectionStaysInView()
    {
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        model.setShowAllTimeline(true);
        model.setSelectedID(std::nullopt);
        const QSize size = m_view->size();
        m_view->resize(640, 600);
        const auto restore = qScopeGuard([&] {
            m_view->resize(size);
            model.setSelectedID(std::nullopt);
        });
        m_env->router().push(Route::profile(fullID));
        QCoreApplication::processEvents();
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        QQuickItem *scroller = findItem(screen, QStringLiteral("profileScroller"));
        QVERIFY(scroller);
        ProfilePage &page = ProfilePage::of(model);
        QVERIFY(scroller->property("contentHeight").toReal() > 2 * scroller->height());

        const QStringList topBar{ProfileAction::back().id(), ProfileAction::toggleStar().id()};
        for (int i = 0; i < page.items()->count(); ++i) {
            QCOMPARE(page.handleKey(KeyEvent::ofKey(Qt::Key_Down)), KeyResult::handled);
            const QString id = page.selectedID();
            QCOMPARE(page.selectedRow(), i);
            if (topBar.contains(id)) {
                continue;
            }
            QQuickItem *item = page.items()->delegateFor(id);
            QVERIFY2(item, qPrintable(id));
            QTRY_VERIFY2(inView(item, scroller), qPrintable(id));
        }
        QVERIFY(scroller->property("contentY").toReal() > 0);
    }

    // Down goes through the page's items in the order they are drawn, with real key presses: top to
    // bottom, and leading to trailing within a row (the circles and "Add to circle" under the name
    // before the action strip below them).
    void downFollowsTheDrawnOrder()
    {
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        KeyEventRouter &keys = m_env->keys();
        const auto restore = qScopeGuard([&] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
            model.setSelectedID(std::nullopt);
        });
        model.setSelectedID(std::nullopt);
        m_env->router().push(Route::profile(fullID));
        keys.setTargetWindow(m_view.get());
        keys.install();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QCoreApplication::processEvents();
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        QQuickItem *scroller = findItem(screen, QStringLiteral("profileScroller"));
        QVERIFY(scroller);
        auto *content = scroller->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);

        ProfilePage &page = ProfilePage::of(model);
        const QStringList topBar{ProfileAction::back().id(), ProfileAction::toggleStar().id()};
        QStringList order;
        QRectF previous;
        for (int i = 0; i < page.items()->count(); ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            const QString id = page.selectedID();
            QCOMPARE(page.selectedRow(), i);
            if (topBar.contains(id)) {
                continue;
            }
            QQuickItem *item = page.items()->delegateFor(id);
            QVERIFY2(item, qPrintable(id));
            const QRectF drawn = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
            if (!previous.isNull()) {
                const bool sameRow = drawn.top() < previous.bottom() && previous.top() < drawn.bottom();
                const bool after = sameRow ? drawn.left() >= previous.right() - 0.5 : drawn.top() >= previous.bottom() - 0.5;
                QVERIFY2(after, qPrintable(QStringLiteral("%1 at %2,%3 comes after %4 at %5,%6")
                                               .arg(id).arg(drawn.left()).arg(drawn.top())
                                               .arg(order.last()).arg(previous.left()).arg(previous.top())));
            }
            previous = drawn;
            order.append(id);
        }
        QVERIFY(order.contains(ProfileAction::addTag().id()));
    }

    // Down from the top of a page taller than the panel, with real key presses: every selected item
    // is wholly in view above the footer (a timeline entry's buttons with their whole entry, its
    // text wrapped over lines), and every timeline entry is reached, the last one, logged
    // automatically and without buttons, too.
    void downReachesEveryTimelineEntry_data() { ScreenDrawing::addStateRows({"last-entry-selected"}); }

    void downReachesEveryTimelineEntry()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        const PalloRecord saved = model.record();
        const QSize size = m_view->size();
        KeyEventRouter &keys = m_env->keys();
        const auto restore = qScopeGuard([&] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
            syncWait(m_env->sync().updateRecord(fullID, [saved](PalloRecord &record) { record = saved; }));
            m_view->resize(size);
            model.setSelectedID(std::nullopt);
        });
        // Memories long enough to wrap, and the oldest entry logged automatically.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        syncWait(m_env->sync().updateRecord(fullID, [now](PalloRecord &record) {
            record.interactions.clear();
            record.changes.clear();
            for (int i = 0; i < 5; ++i) {
                record.insertInteraction(Interaction(
                    QUuid::createUuid(), now.addDays(-3 * i - 1), Interaction::Kind::note,
                    QStringLiteral("Helped her move flats; she still owes us a dinner at the Thai place near "
                                   "the station, with Tom and the kids, once the last boxes are gone"),
                    Interaction::Source::user()));
            }
            record.insertInteraction(Interaction(QUuid::createUuid(), now.addDays(-20), Interaction::Kind::message,
                                                 QStringLiteral("Opened messaging app"),
                                                 Interaction::Source::auto_()));
        }));
        model.setSelectedID(std::nullopt);
        m_view->resize(560, 600);
        m_env->router().push(Route::profile(fullID));
        keys.setTargetWindow(m_view.get());
        keys.install();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QCoreApplication::processEvents();
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        QQuickItem *scroller = findItem(screen, QStringLiteral("profileScroller"));
        QVERIFY(scroller);
        QList<QQuickItem *> entries;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("timelineEntry") && item->isVisible()) {
                entries.append(item);
            }
            for (QQuickItem *child : item->childItems()) {
                collect(child);
            }
        };
        collect(screen);
        QCOMPARE(entries.size(), 6);
        const auto entryOf = [](QQuickItem *item) {
            while (item && item->objectName() != QLatin1String("timelineEntry")) {
                item = item->parentItem();
            }
            return item;
        };

        ProfilePage &page = ProfilePage::of(model);
        const QStringList topBar{ProfileAction::back().id(), ProfileAction::toggleStar().id()};
        QSet<QQuickItem *> reached;
        for (int i = 0; i < page.items()->count(); ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            const QString id = page.selectedID();
            QCOMPARE(page.selectedRow(), i);
            if (topBar.contains(id)) {
                continue;
            }
            QQuickItem *item = page.items()->delegateFor(id);
            QVERIFY2(item, qPrintable(id));
            QQuickItem *entry = entryOf(item);
            QTRY_VERIFY2(inView(entry ? entry : item, scroller), qPrintable(id));
            if (entry) {
                reached.insert(entry);
            }
        }
        QCOMPARE(reached.size(), entries.size());
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state).isNull());
    }

    // The oldest memory's Edit chosen by keys far down a long page, its editor left (saved, or
    // cancelled): the page comes back with that Edit still selected and in view.
    void comingBackShowsTheSelection_data()
    {
        QTest::addColumn<bool>("saves");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }

    void comingBackShowsTheSelection()
    {
        QFETCH(bool, saves);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(fullID);
        const PalloRecord saved = model.record();
        const QSize size = m_view->size();
        KeyEventRouter &keys = m_env->keys();
        const auto restore = qScopeGuard([&] {
            keys.uninstall();
            keys.setTargetWindow(nullptr);
            syncWait(m_env->sync().updateRecord(fullID, [saved](PalloRecord &record) { record = saved; }));
            m_view->resize(size);
            model.setSelectedID(std::nullopt);
        });
        const QUuid oldest = QUuid::createUuid();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        syncWait(m_env->sync().updateRecord(fullID, [now, oldest](PalloRecord &record) {
            record.interactions.clear();
            for (int i = 0; i < 6; ++i) {
                record.insertInteraction(Interaction(i == 5 ? oldest : QUuid::createUuid(), now.addDays(-3 * i - 1),
                                                     Interaction::Kind::note,
                                                     QStringLiteral("Helped her move flats, number %1").arg(i),
                                                     Interaction::Source::user()));
            }
        }));
        model.setSelectedID(std::nullopt);
        m_view->resize(640, 600);
        const Route profile = Route::profile(fullID);
        m_env->router().push(profile);
        keys.setTargetWindow(m_view.get());
        keys.install();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        ProfilePage &page = ProfilePage::of(model);
        const QString edit = ProfileAction::editMemory(oldest).id();
        for (int i = 0; i < page.items()->count() && page.selectedID() != edit; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        }
        QCOMPARE(page.selectedID(), edit);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_COMPARE(m_env->router().current(), Route::editInteraction(fullID, oldest));
        if (saves) {
            QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ControlModifier);
        } else {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
            if (m_env->router().current() != profile) {
                QTest::keyClick(m_view.get(), Qt::Key_Return); // "Discard"
            }
        }
        QTRY_COMPARE(m_env->router().current(), profile);
        QCOMPARE(page.selectedID(), edit);
        QQuickItem *screen = nullptr;
        QTRY_VERIFY((screen = currentScreen()) && screen->objectName() == QLatin1String("profileScreen"));
        QQuickItem *scroller = findItem(screen, QStringLiteral("profileScroller"));
        QVERIFY(scroller);
        QTRY_VERIFY(page.items()->revealedFor(edit));
        QTRY_VERIFY2(inView(page.items()->revealedFor(edit), scroller), qPrintable(edit));
    }

    // The menus of a link row and of a circle chip, opened and worked as a user does: by keys (Down
    // to the item, the context-menu key, then the menu's own keys) or by the pointer (the row's
    // More button, a chip's right button). Their entries do what their titles say ("Edit link"
    // opens the link's form, "Delete link" deletes it, "Remove from circle" takes the circle off),
    // also when that replaces the page the menu is on, with and without the screens' transitions.
    // Escape closes the menu only: the page keeps its route, its record, its selection and its keys.
    void contextMenus_data()
    {
        QTest::addColumn<QString>("item");    // "link" (the first link) or "circle" (the first circle)
        QTest::addColumn<QString>("opener");  // "Menu", "Shift+F10" or "pointer"
        QTest::addColumn<int>("entry");       // the entry chosen; -1: Escape
        QTest::addColumn<QString>("outcome"); // "edit", "delete", "remove" or "none"
        QTest::addColumn<bool>("motion");     // whether screens move as they change
        const auto row = [](const char *name, const char *item, const char *opener, int entry,
                            const char *outcome, bool motion = false) {
            QTest::newRow(name) << QString::fromLatin1(item) << QString::fromLatin1(opener) << entry
                                << QString::fromLatin1(outcome) << motion;
        };
        row("keys: edit link", "link", "Shift+F10", 0, "edit");
        row("keys: edit link, in motion", "link", "Menu", 0, "edit", true);
        row("keys: delete link", "link", "Menu", 1, "delete");
        row("keys: remove from circle", "circle", "Shift+F10", 0, "remove");
        row("keys: escape on a link", "link", "Shift+F10", -1, "none");
        row("keys: escape on a circle", "circle", "Menu", -1, "none");
        row("pointer: edit link", "link", "pointer", 0, "edit");
        row("pointer: edit link, in motion", "link", "pointer", 0, "edit", true);
        row("pointer: delete link", "link", "pointer", 1, "delete");
        row("pointer: remove from circle", "circle", "pointer", 0, "remove");
        row("pointer: escape on a link", "link", "pointer", -1, "none");
    }

    void contextMenus()
    {
        QFETCH(QString, item);
        QFETCH(QString, opener);
        QFETCH(int, entry);
        QFETCH(QString, outcome);
        QFETCH(bool, motion);
        const auto restore = showPageWithKeys();
        QVERIFY(m_view->isActive());
        ProfileViewModel &model = m_env->profileModel(fullID);
        const PalloRecord saved = model.record();
        Theme::instance()->setDesktopMotion(motion ? DesktopSettings::Motion::full
                                                   : DesktopSettings::Motion::reduced);
        const QUuid linkID = model.links().constFirst().id;
        const QString circle = saved.tags.constFirst();
        const QString itemID = item == QLatin1String("link") ? ProfileAction::link(linkID).id()
                                                             : ProfileAction::removeTag(circle).id();
        const Route profile = Route::profile(fullID);
        ProfilePage &page = ProfilePage::of(model);
        QQuickItem *row = page.items()->delegateFor(itemID);
        QVERIFY(row);

        const bool byKeys = opener != QLatin1String("pointer");
        if (byKeys) {
            QVERIFY(selectByKeys(page, itemID));
        }
        // The keyboard follows the selection: on the row the keys reached.
        const QPointer<QQuickItem> focus = m_view->activeFocusItem();
        QVERIFY(focus);
        QCOMPARE(focus.data() == row, byKeys);
        if (byKeys) {
            if (opener == QLatin1String("Menu")) {
                QTest::keyClick(m_view.get(), Qt::Key_Menu);
            } else {
                QTest::keyClick(m_view.get(), Qt::Key_F10, Qt::ShiftModifier);
            }
        } else if (item == QLatin1String("link")) {
            // The More button shows under the pointer.
            QTest::mouseMove(m_view.get(), centre(row));
            QQuickItem *more = findItem(row, QStringLiteral("linkMore"));
            QVERIFY(more);
            QTRY_VERIFY(more->isEnabled() && more->opacity() == 1);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre(more));
        } else {
            QTest::mouseClick(m_view.get(), Qt::RightButton, {}, centre(row));
        }
        // The item's own menu opens, holding the keyboard.
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = openMenu(row)));
        QTRY_COMPARE(menuWithKeyboard(), menu);
        // Opened by a key, its first entry is highlighted and has the keyboard.
        QCOMPARE(menu->property("currentIndex").toInt(), byKeys ? 0 : -1);
        const QString selected = page.selectedID();
        const QPointer<QObject> opened(menu);
        if (entry < 0) {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
        } else if (byKeys) {
            for (int i = 0; i < entry; ++i) {
                QTest::keyClick(m_view.get(), Qt::Key_Down);
            }
            QTest::keyClick(m_view.get(), entry == 0 ? Qt::Key_Return : Qt::Key_Enter);
        } else {
            QQuickItem *chosen = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, chosen), Q_ARG(int, entry));
            QVERIFY(chosen);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre(chosen));
        }

        if (outcome == QLatin1String("edit")) {
            QTRY_COMPARE(m_env->router().current(), Route::quickLinkForm(fullID, linkID));
            QTRY_COMPARE(currentScreen()->objectName(), QStringLiteral("quickLinkForm"));
            // The form has the keyboard, not the menu that was closing.
            QTRY_VERIFY(m_view->activeFocusItem() &&
                        currentScreen()->isAncestorOf(m_view->activeFocusItem()));
        } else if (outcome == QLatin1String("delete")) {
            QTRY_COMPARE(model.record().links.size(), saved.links.size() - 1);
            const QList<QuickLink> links = model.record().links;
            QVERIFY(std::none_of(links.begin(), links.end(),
                                 [&](const QuickLink &kept) { return kept.id == linkID; }));
            // By the keys, the selection and the keyboard go on to the next link, in view; after
            // a click nothing is selected.
            if (byKeys) {
                const QString next = ProfileAction::link(model.links().constFirst().id).id();
                QTRY_COMPARE(page.selectedID(), next);
                // Read afresh: the rows are made again as the links change.
                const auto nextRow = [&] { return page.items()->delegateFor(next); };
                QTRY_VERIFY(nextRow() && m_view->activeFocusItem() == nextRow());
                QTRY_VERIFY(inView(nextRow(), findItem(currentScreen(), QStringLiteral("profileScroller"))));
            } else {
                QCOMPARE(page.selectedID(), QString());
            }
        } else if (outcome == QLatin1String("remove")) {
            QTRY_VERIFY(!model.record().tags.contains(circle));
        } else {
            QTRY_VERIFY(!opened || !opened->property("visible").toBool());
            QCOMPARE(menuWithKeyboard(), nullptr);
            QCOMPARE(m_env->router().current(), profile);
            QCOMPARE(page.selectedID(), selected);
            QCOMPARE(model.record(), saved);
            // The keyboard is back where it was, and the page has its keys.
            QCOMPARE(m_view->activeFocusItem(), focus.data());
            const int before = page.selectedRow();
            QTest::keyClick(m_view.get(), Qt::Key_Down);
            QCOMPARE(page.selectedRow(), before + 1);
        }
        QCOMPARE(menuWithKeyboard(), nullptr);
        // What the chosen entry replaced goes, as it would once the event loop runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The menus of a link row and of a circle chip opened by keys, their first entry chosen.
    void drawMenus_data() { ScreenDrawing::addStateRows({"link-menu", "circle-menu"}); }

    void drawMenus()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        ScreenDrawing::QmlWarnings warnings;
        const auto restore = showPageWithKeys();
        QVERIFY(m_view->isActive());
        ProfileViewModel &model = m_env->profileModel(fullID);
        ProfilePage &page = ProfilePage::of(model);
        const QString itemID = state == QLatin1String("link-menu")
                                   ? ProfileAction::link(model.links().constFirst().id).id()
                                   : ProfileAction::removeTag(model.record().tags.constFirst()).id();
        QVERIFY(selectByKeys(page, itemID));
        QTest::keyClick(m_view.get(), Qt::Key_Menu);
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = menuWithKeyboard()) && menu->property("opened").toBool());
        QCOMPARE(menu->property("currentIndex").toInt(), 0);
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("ProfileScreen"), state).isNull());
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(warnings.messages, QStringList());
    }

    // The item a list gives back for a row is the first attached that is shown: one hidden, gone,
    // out of the scene or moved to another row is not given back, nor any while their parent is
    // hidden.
    void delegatesOfARow()
    {
        ProfileListModel list({"itemID"}, "itemID");
        const QString briefing = QStringLiteral("briefing");
        QQuickItem root;
        const auto attached = [&](QQuickItem *item) {
            auto *delegate = new ProfileListDelegate(item);
            delegate->setList(&list);
            delegate->setRowID(briefing);
            return delegate;
        };
        auto *retry = new QQuickItem(&root);
        auto *regenerate = new QQuickItem(&root);
        auto *generate = new QQuickItem(&root);
        retry->setVisible(false);
        ProfileListDelegate *retryDelegate = attached(retry);
        attached(regenerate);
        attached(generate);
        QCOMPARE(list.delegateFor(briefing), regenerate);
        retry->setVisible(true);
        QCOMPARE(list.delegateFor(briefing), retry);

        retryDelegate->setRowID(QStringLiteral("provider"));
        QCOMPARE(list.delegateFor(briefing), regenerate);
        QCOMPARE(list.delegateFor(QStringLiteral("provider")), retry);
        delete regenerate;
        QCOMPARE(list.delegateFor(briefing), generate);
        // Taken out of the scene (a repeater's row on its way out when its rows are made again),
        // it still says it is visible, and is not given back.
        generate->setParentItem(nullptr);
        QVERIFY(generate->isVisible());
        QCOMPARE(list.delegateFor(briefing), nullptr);
        generate->setParentItem(&root);
        QCOMPARE(list.delegateFor(briefing), generate);
        root.setVisible(false);
        QCOMPARE(list.delegateFor(briefing), nullptr);
        QCOMPARE(list.delegateFor(QStringLiteral("nothing")), nullptr);
    }

    // "Change photo…" opens the file dialog in the home folder; the file typed into it and Enter
    // become the photo.
    void photoPickerTakesTheTypedFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(folder.path()));
        const auto restoreHome = qScopeGuard([&oldHome] { qputenv("HOME", oldHome); });
        const QString file = folder.filePath(QStringLiteral("portrait.png"));
        QVERIFY(QImage::fromData(photoBytes()).save(file));
        Theme::instance()->setAppearance(SettingsStore::Appearance::light);
        m_env->router().reset();
        ProfileViewModel &model = m_env->profileModel(newID);
        m_env->router().push(Route::profile(newID));
        QQuickItem *screen = currentScreen();
        QVERIFY(screen);
        auto *chooser = screen->findChild<FileChooser *>(QStringLiteral("photoPicker"));
        QVERIFY(chooser);
        QVERIFY(!model.photos().photo().has_value());

        model.photos().setPhotoPickerPresented(true);
        QTRY_VERIFY(chooser->isVisible());
        QCOMPARE(QDir(chooser->dialog()->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        QWindow *dialog = chooser->dialog()->windowHandle();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        for (const QChar c : QStringLiteral("portrait.png")) {
            QTest::keyClick(dialog, c.toLatin1());
        }
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(!chooser->isVisible());
        QTRY_VERIFY(model.photos().photo().has_value());
        QVERIFY(!model.photos().isPhotoPickerPresented());
        m_env->router().reset();
    }

private:
    // The page of the person never contacted, with no record again, in `appearance`.
    QQuickItem *openUntouchedPage(SettingsStore::Appearance appearance)
    {
        Theme::instance()->setAppearance(appearance);
        syncWait(m_env->sync().updateRecord(freshID, [](PalloRecord &record) { record = PalloRecord(); }));
        m_env->router().reset();
        m_env->router().push(Route::profile(freshID));
        QCoreApplication::processEvents();
        return currentScreen();
    }

    struct HeaderGeometry {
        QRectF name, addTag, strip;
    };

    static QRectF sceneRect(QQuickItem *item)
    {
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }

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
        QVERIFY(screen);
        QQuickItem *nameItem = findItem(screen, QStringLiteral("profileName"));
        QVERIFY(nameItem);
        QCOMPARE(nameItem->property("lineCount").toInt(), 1);
        const QFontMetricsF metrics(nameItem->property("font").value<QFont>());
        const HeaderGeometry header = headerGeometry(screen);
        QVERIFY2(header.name.height() < 1.5 * metrics.height(),
                 qPrintable(QStringLiteral("the name is %1 high, a line %2").arg(header.name.height()).arg(metrics.height())));
        qreal below = header.name.bottom();
        if (hasRole) {
            const QRectF role = sceneRect(findItem(screen, QStringLiteral("roleLine")));
            QVERIFY(role.height() > 0);
            QCOMPARE(role.top(), below + Theme::instance()->profile().nameSpacing);
            below = role.bottom();
        }
        QVERIFY2(header.addTag.top() >= below,
                 qPrintable(QStringLiteral("\"Add to circle\" at %1, the lines above end at %2").arg(header.addTag.top()).arg(below)));
        QVERIFY2(header.addTag.bottom() <= header.strip.top(),
                 qPrintable(QStringLiteral("\"Add to circle\" ends at %1, the strip starts at %2").arg(header.addTag.bottom()).arg(header.strip.top())));
        // Without circles before it, its symbol starts where the name does.
        const QRectF symbol = sceneRect(findItem(findItem(screen, QStringLiteral("addTag")), QStringLiteral("quietSymbol")));
        QVERIFY2(qAbs(symbol.left() - header.name.left()) <= 0.5,
                 qPrintable(QStringLiteral("\"Add to circle\" starts at %1, the name at %2").arg(symbol.left()).arg(header.name.left())));
    }

    // The items named by any of `names`, shown or not, in the item tree's order.
    static QList<QPointer<QQuickItem>> itemsNamed(QQuickItem *root, const QStringList &names)
    {
        QList<QPointer<QQuickItem>> found;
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
            if (!item->isVisible()) {
                return;
            }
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
            if (item->objectName() == QLatin1String("detailValue") && item->parentItem()) {
                const QQuickItem *cell = item->parentItem();
                cells.append(cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())));
            }
            for (QQuickItem *child : item->childItems()) {
                visit(child);
            }
        };
        visit(screen);
        std::sort(cells.begin(), cells.end(), [](const QRectF &a, const QRectF &b) {
            return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
        });
        return cells;
    }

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

    void fillFullPerson()
    {
        syncWait(m_env->sync().setPhoto(photoBytes(), fullID));
        QStringList tags;
        for (const char *name : {"Climbing", "Work", "Book club", "Zürich"}) {
            tags.append(m_env->tags().ensureTag(QString::fromUtf8(name)).id);
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        syncWait(m_env->sync().updateRecord(fullID, [tags, now](PalloRecord &record) {
            record.tags = tags;
            record.details.company = QStringLiteral("Northwind Robotics");
            record.details.jobTitle = QStringLiteral("Staff engineer");
            record.details.team = QStringLiteral("Perception");
            record.details.workLocation = QStringLiteral("Zürich HQ");
            record.details.school = QStringLiteral("ETH Zürich");
            record.details.major = QStringLiteral("Computer science");
            record.details.graduationYear = QStringLiteral("2013");
            record.details.howWeMet = QStringLiteral("At the bouldering gym, fighting over the same green route");
            record.details.mutuals = QStringLiteral("Priya, Tom");
            record.details.hometown = QStringLiteral("Lagos");
            record.details.currentCity = QStringLiteral("Zürich");
            record.findMyURL = QStringLiteral("https://maps.example/share/mara");
            record.about = QStringLiteral("\n  Vegetarian. Training for the Jungfrau marathon; ask how it "
                                          "went.\nTwo kids, Ada and Femi.  \n");
            record.links = {
                QuickLink{QUuid::createUuid(), QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                          QStringLiteral("https://instagram.com/mara.climbs/")},
                QuickLink{QUuid::createUuid(), QuickLink::Kind::linkedin, QStringLiteral("LinkedIn"),
                          QStringLiteral("https://www.linkedin.com/in/maraokafor?trk=profile")},
                QuickLink{QUuid::createUuid(), QuickLink::Kind::x, QStringLiteral("X"), QStringLiteral("https://x.com/maraok")},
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
                const auto source = i == 1 || i == 9 ? Interaction::Source::auto_()
                                    : i == 4        ? Interaction::Source::ai(QStringLiteral("claude-sonnet-4-5"))
                                                    : Interaction::Source::user();
                record.insertInteraction(Interaction(QUuid::createUuid(), now.addDays(-3 * i - 1).addSecs(-3600),
                                                     i % 3 == 0 ? Interaction::Kind::met : Interaction::Kind::note,
                                                     texts.at(i), source));
            }
            record.recordChange(QStringLiteral("currentCity"), QStringLiteral("Berlin"), QStringLiteral("Zürich"),
                                Interaction::Source::ai(QStringLiteral("claude-sonnet-4-5")), now.addDays(-5));
        }));
        fillBriefing(false);
    }

    // A current briefing for `id` (the full person unless given); `optOut` keeps them off cloud AI.
    void fillBriefing(bool optOut, const QString &id = fullID)
    {
        syncWait(m_env->sync().updateRecord(id, [optOut](PalloRecord &record) { record.aiCloudOptOut = optOut; }));
        const Profile profile = *m_env->sync().profile(id);
        const BriefingCache cache = m_env->ai().briefingCache(
            Briefing{QStringLiteral("Mara is a staff engineer on Northwind's perception team and an avid climber. "
                                    "You last met for coffee three days ago; she is training for the Jungfrau "
                                    "marathon."),
                     QStringLiteral("How did the long run on Sunday go — still on track for Jungfrau?")},
            profile, QDateTime::currentDateTimeUtc());
        syncWait(m_env->sync().updateRecord(id, [cache](PalloRecord &record) { record.briefingCache = cache; }));
    }

    // Saves a link to `url` for `id` through the link form, as the user does.
    void saveLinkFromForm(const QString &id, const QString &url)
    {
        const Route form = Route::quickLinkForm(id, std::nullopt);
        m_env->router().push(form);
        auto &model = *m_env->routeModels().model<QuickLinkFormViewModel>(form);
        model.setUrl(url);
        syncWait(model.save());
    }

    // Shows the full person's page as the panel opens it, nothing selected and the panel's keys
    // live; the guard puts back what a test changed (the record, the motion, the keys, the stack).
    [[nodiscard]] QScopeGuard<std::function<void()>> showPageWithKeys()
    {
        m_env->router().reset();
        const PalloRecord saved = m_env->profileModel(fullID).record();
        KeyEventRouter &keys = m_env->keys();
        m_env->router().push(Route::profile(fullID));
        keys.setTargetWindow(m_view.get());
        keys.install();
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
        for (int i = 0; i < page.items()->count() && page.selectedID() != itemID; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        }
        return page.selectedID() == itemID;
    }

    static QPoint centre(const QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // The menu of `item` (declared on it or inside it) that is open; null for none.
    static QObject *openMenu(const QQuickItem *item)
    {
        const QList<QObject *> objects = item->findChildren<QObject *>();
        const auto open = std::find_if(objects.begin(), objects.end(), [](const QObject *object) {
            return object->inherits("QQuickMenu") && object->property("opened").toBool();
        });
        return open == objects.end() ? nullptr : *open;
    }

    // The pop-up menu that holds the window's keyboard: the menu its active focus item is in.
    QObject *menuWithKeyboard() const
    {
        for (QQuickItem *item = m_view->activeFocusItem(); item; item = item->parentItem()) {
            if (QObject *owner = item->parent(); owner && owner->inherits("QQuickMenu")) {
                return owner;
            }
        }
        return nullptr;
    }

    QQuickItem *currentScreen() const
    {
        auto *loader = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(TestProfileScreen)
#include "tst_ProfileScreen.moc"
