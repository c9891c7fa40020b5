#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "Pallo/Views/AvatarView.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Network/HTTPTransport.h"

#include "../../PalloCore/Contacts/ContactTestSupport.h"
#include "LoopbackModelServer.h"
#include "SampleImages.h"
#include "ScreenDrawing.h"
#include "SyncWait.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

QList<Person> samplePeople()
{
    QList<Person> people;
    for (const auto &[given, family, organization] :
         {std::tuple{"Ann", "Lee", "Beta Labs"}, {"Anna", "Berg", "Northwind"}, {"Bob", "Stone", "Beta Labs"},
          {"Carla", "Mendes", ""}, {"Daniel", "Ortiz", "Harbour & Co"}, {"Hanna", "Sørensen", "Fjord"}}) {
        Person person;
        person.id = QStringLiteral("local:") + QString::fromLatin1(given).toLower();
        person.givenName = QString::fromLatin1(given);
        person.familyName = QString::fromUtf8(family);
        person.organization = QString::fromLatin1(organization);
        people.append(person);
    }
    return people;
}

// "Given" of "Family 0" up to "Family <count - 1>".
QList<Person> numberedPeople(int count)
{
    QList<Person> people;
    for (int i = 0; i < count; ++i) {
        Person person;
        person.id = QStringLiteral("local:%1").arg(i);
        person.givenName = QStringLiteral("Given");
        person.familyName = QStringLiteral("Family %1").arg(i);
        people.append(person);
    }
    return people;
}

} // namespace

// The search screen in the root view: its states drawn in both appearances (and in the second
// face), and what the empty
// state and the store notice say.
class TestSearchScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
    }

    void init() { ScreenDrawing::useRowFace(); }

    void cleanup()
    {
        m_view.reset();
        m_env.reset();
    }

    void draw_data()
    {
        ScreenDrawing::addStateRows(
            {"home", "empty", "results", "noresults", "circle", "ranked", "storeerror", "asking"},
            ScreenDrawing::Faces::interAndDejaVu);
    }

    void draw()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        EnvironmentParts parts;
        parts.name = QStringLiteral("screen");
        if (state == QLatin1String("storeerror")) {
            parts.contacts = std::make_shared<InMemoryContactRepository>(samplePeople(), ContactsAuthorization::denied);
        }
        // Ask waits for a local model server that has not answered yet.
        LoopbackModelServer server;
        server.content = QStringLiteral(R"({"items":[]})");
        if (state == QLatin1String("asking")) {
            parts.http = std::make_shared<NetworkTransport>();
        }
        m_env = AppEnvironment::makeInMemory(std::move(parts), samplePeople());
        if (state == QLatin1String("asking")) {
            m_env->settings().setAiEnabled(true);
            m_env->settings().setLocalModelBaseURL(server.baseURL());
            m_env->settings().setLocalChatModel(QStringLiteral("test-model"));
        }
        m_env->setHotkeyGlyphs(QStringLiteral("⌃⌥Space"));
        syncWait(m_env->start());
        if (state != QLatin1String("empty")) {
            m_env->starred().toggle(QStringLiteral("local:bob"));
            m_env->starred().toggle(QStringLiteral("local:hanna"));
            m_env->recents().record(QStringLiteral("local:carla"));
            m_env->recents().record(QStringLiteral("local:ann"));
            for (const QString &id : {QStringLiteral("local:ann"), QStringLiteral("local:daniel")}) {
                syncWait(m_env->sync().updateRecord(id, [](PalloRecord &r) { r.tags = {QStringLiteral("climbing")}; }));
            }
            m_env->tags().ensureTags({QStringLiteral("climbing"), QStringLiteral("book club")});
        }
        SearchViewModel &search = m_env->search();
        QSignalSpy applied(&search, &SearchViewModel::applied);

        ScreenDrawing::QmlWarnings warnings;
        QVERIFY(showRootView());
        QVERIFY(!applied.isEmpty() || applied.wait());

        const QHash<QString, QString> queries{{QStringLiteral("results"), QStringLiteral("an")},
                                              {QStringLiteral("noresults"), QStringLiteral("zqx ")},
                                              {QStringLiteral("circle"), QStringLiteral("#")},
                                              {QStringLiteral("ranked"), QStringLiteral("who climbs?")},
                                              {QStringLiteral("asking"), QStringLiteral("an")}};
        if (queries.contains(state)) {
            applied.clear();
            search.setQuery(queries.value(state));
            QVERIFY(applied.wait());
        }
        if (state == QLatin1String("ranked")) {
            search.showRanked(search.rankedRows({{QStringLiteral("local:daniel"), QStringLiteral("Climbs every Sunday")},
                                                 {QStringLiteral("local:ann"), QStringLiteral("In your Climbing circle")}}));
        }
        QTRY_COMPARE(m_env->sync().state().isError(), state == QLatin1String("storeerror"));
        // The command bar's indicator pulses while Ask waits for the model, and is gone after.
        auto *working = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("aiWorking"));
        QVERIFY(working);
        if (state == QLatin1String("asking")) {
            server.hold();
            spawn(search.ask(), &search);
            QTRY_COMPARE(server.requestCount(), 1);
            QVERIFY(search.isAsking());
            QTRY_VERIFY(working->isVisible());
        } else {
            QVERIFY(!working->isVisible());
        }

        auto *root = m_view->rootObject();
        auto *emptyText = root->findChild<QQuickItem *>(QStringLiteral("emptyText"));
        auto *notice = root->findChild<QQuickItem *>(QStringLiteral("storeNotice"));
        QVERIFY(emptyText && notice);
        const bool listsNothing = state == QLatin1String("empty") || state == QLatin1String("noresults") ||
                                  state == QLatin1String("storeerror");
        QTRY_COMPARE(emptyText->isVisible(), listsNothing);
        if (state == QLatin1String("noresults")) {
            // The blank typed after the query is not quoted.
            QCOMPARE(emptyText->property("text").toString(), QStringLiteral("No matches for “zqx”."));
        } else if (listsNothing) {
            QCOMPARE(emptyText->property("text").toString(), QStringLiteral("Type a name to find someone."));
        }
        // The panel is open: the empty state shows no key cap of the shortcut that opens it.
        for (auto *child : root->findChild<QQuickItem *>(QStringLiteral("emptyState"))->childItems()) {
            QVERIFY(!child->isVisible() || child == emptyText);
        }
        QCOMPARE(notice->isVisible(), state == QLatin1String("storeerror"));
        if (notice->isVisible()) {
            QCOMPARE(notice->property("message").toString(), SyncState::contactsDeniedText());
        }

        // Every section shows its title above its first row, in the list's order.
        QStringList sections;
        SearchRowsModel *rows = search.rowsModel();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QModelIndex index = rows->index(i);
            if (rows->data(index, SearchRowsModel::SectionStartRole).toBool()) {
                sections.append(rows->data(index, SearchRowsModel::SectionTitleRole).toString());
            }
        }
        // The list lays out its changed rows when it next polishes: the titles are read then.
        const auto shownTitles = [root] {
            QList<QQuickItem *> titles;
            const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
                if (!item->isVisible()) {
                    return;
                }
                if (item->objectName() == QLatin1String("sectionTitle")) {
                    titles.append(item);
                }
                for (QQuickItem *child : item->childItems()) {
                    collect(child);
                }
            };
            collect(root);
            std::ranges::sort(titles, {}, [](QQuickItem *title) { return title->mapToScene({}).y(); });
            QStringList shown;
            for (QQuickItem *title : titles) {
                shown.append(title->property("text").toString());
            }
            return shown;
        };
        QTRY_COMPARE(shownTitles(), sections);
        QCOMPARE(sections.isEmpty(), listsNothing);

        // The selected row alone shows the emphasised Enter key cap.
        if (!listsNothing) {
            QList<QQuickItem *> enterKeys;
            const std::function<void(QQuickItem *)> findEnter = [&](QQuickItem *item) {
                if (item->objectName() == QLatin1String("rowEnterKey") && item->isVisible()) {
                    enterKeys.append(item);
                }
                for (QQuickItem *child : item->childItems()) {
                    findEnter(child);
                }
            };
            findEnter(root);
            QCOMPARE(enterKeys.size(), 1);
            QCOMPARE(enterKeys.first()->property("text").toString(), QStringLiteral("Enter"));
            QVERIFY(enterKeys.first()->property("emphasized").toBool());
        }

        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("SearchScreen"), state).isNull());
        QCOMPARE(warnings.messages, QStringList());
        if (state == QLatin1String("asking")) {
            server.release();
            QTRY_VERIFY(!search.isAsking());
            QTRY_VERIFY(!working->isVisible());
        }
    }

    void drawLoading_data() { ScreenDrawing::addStateRows({"loading"}); }

    // While the address book is read in pages, a line under the command bar says how far, and
    // the people read so far are listed; the line goes when the last page is in.
    void drawLoading()
    {
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        auto contacts = std::make_shared<GatedContactRepository>(numberedPeople(1500));
        contacts->state().pageSize = 1000;
        contacts->state().pageGates = {std::make_shared<Gate>(), std::make_shared<Gate>()};
        EnvironmentParts parts;
        parts.name = QStringLiteral("screen");
        parts.contacts = contacts;
        m_env = AppEnvironment::makeInMemory(std::move(parts));
        auto started = track(m_env->start());
        QTRY_COMPARE(contacts->state().fetchCount, 1);
        contacts->state().pageGates[0]->open();
        QTRY_COMPARE(m_env->sync().profiles().size(), 1000);

        ScreenDrawing::QmlWarnings warnings;
        QVERIFY(showRootView());
        auto *line = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("loadingLine"));
        QVERIFY(line);
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->property("text").toString(), QStringLiteral("Loading contacts… 1,000 of 1,500"));
        // Someone of the first page is found already.
        SearchViewModel &search = m_env->search();
        QSignalSpy applied(&search, &SearchViewModel::applied);
        search.setQuery(QStringLiteral("Family 99"));
        QVERIFY(applied.wait());
        QTRY_VERIFY(search.rowsModel()->rowCount() > 0);
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("SearchScreen"), QStringLiteral("loading")).isNull());
        QCOMPARE(warnings.messages, QStringList());

        contacts->state().pageGates[1]->open();
        QTRY_VERIFY(started->succeeded());
        QTRY_VERIFY(!line->isVisible());
    }

    // For assistive technology the results are one list of people, its rows in their order on
    // screen under their sections' headings, each row one element "title, subtitle" with the
    // selected state; the field is "Search contacts" and says the count. Down and Up put the
    // keyboard on the selected row, so each row they reach is spoken; typing goes back to the
    // field and still filters; Return opens the row; a row's default action opens it too.
    void resultsAreAListTheKeysWalk()
    {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        m_env = AppEnvironment::makeInMemory(EnvironmentParts{}, samplePeople());
        syncWait(m_env->start());
        m_env->starred().toggle(QStringLiteral("local:bob"));
        m_env->recents().record(QStringLiteral("local:carla"));
        m_env->recents().record(QStringLiteral("local:ann"));
        SearchViewModel &search = m_env->search();
        QVERIFY(showRootView());
        KeyEventRouter &keys = m_env->keys();
        keys.setTargetWindow(m_view.get());
        keys.install();
        const auto uninstall = qScopeGuard([&keys] { keys.uninstall(); });
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        auto *list = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("resultList"));
        QVERIFY(list);
        QAccessibleInterface *listElement = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(listElement->role(), QAccessible::List);
        QCOMPARE(listElement->text(QAccessible::Name), QStringLiteral("Results"));

        // The sections, on screen and in the tree, top to bottom: Starred, then Recent.
        QTRY_VERIFY(!listedElements(search).isEmpty());
        QTRY_COMPARE(shownElements(listElement), listedElements(search));
        QCOMPARE(shownElements(listElement).first(), QStringLiteral("Starred"));
        QCOMPARE(shownElements(listElement).count(QStringLiteral("Recent")), 1);

        QSignalSpy applied(&search, &SearchViewModel::applied);
        for (const char key : {'a', 'n'}) {
            QTest::keyClick(m_view.get(), key);
        }
        QTRY_VERIFY(!applied.isEmpty() && applied.last().at(0).toString() == QLatin1String("an"));
        const QString count = search.countLabel().value_or(QString());
        QVERIFY(count.endsWith(QLatin1String(" results")));
        QQuickItem *field = m_view->activeFocusItem();
        QVERIFY(field);
        QAccessibleInterface *fieldElement = QAccessible::queryAccessibleInterface(field);
        QCOMPARE(fieldElement->role(), QAccessible::EditableText);
        QCOMPARE(fieldElement->text(QAccessible::Name), QStringLiteral("Search contacts"));
        QCOMPARE(fieldElement->text(QAccessible::Description), count);
        QCOMPARE(listElement->text(QAccessible::Description), count);
        QTRY_COMPARE(shownElements(listElement), listedElements(search));
        // The rows of the sections typing took away are not in the tree, though their delegates wait
        // hidden for rows to come: a screen reader counts every list item it finds.
        QCOMPARE(shownElements(listElement, Elements::all), listedElements(search));
        QStringList rows;
        for (const SearchRowItem &row : search.flat()) {
            rows.append(row.subtitle.value_or(QString()).isEmpty() ? row.title : row.title + QStringLiteral(", ") + *row.subtitle);
        }
        QVERIFY(rows.size() >= 3);

        // Down and Up: the row reached has the keyboard and is selected.
        for (const auto &[key, index] : {std::pair{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}}) {
            QTest::keyClick(m_view.get(), key);
            QCOMPARE(search.selectedIndex(), index);
            QTRY_VERIFY(m_view->activeFocusItem() && m_view->activeFocusItem()->objectName() == QLatin1String("searchRow"));
            QAccessibleInterface *row = QAccessible::queryAccessibleInterface(m_view->activeFocusItem());
            QCOMPARE(row->role(), QAccessible::ListItem);
            QCOMPARE(row->text(QAccessible::Name), rows.at(index));
            QVERIFY(row->state().selected && row->state().focused);
            QCOMPARE(row->parent()->object(), list);
        }

        // A letter goes to the field, which filters; the keyboard is back there.
        QTest::keyClick(m_view.get(), 'n');
        QCOMPARE(m_view->activeFocusItem(), field);
        QCOMPARE(search.query(), QStringLiteral("ann"));
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QTRY_VERIFY(m_view->activeFocusItem() != field);
        applied.clear();
        QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        QCOMPARE(m_view->activeFocusItem(), field);
        QCOMPARE(search.query(), QStringLiteral("an"));

        // Return on a row the keys reached opens it.
        QTRY_VERIFY(!applied.isEmpty());
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        const std::optional<QString> second = search.selectedProfileID();
        QVERIFY(second);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(m_env->router().current(), Route::profile(*second));
        m_env->router().reset();

        // The default action of a row opens it, as a click does.
        search.setQuery(QStringLiteral("carla"));
        QTRY_VERIFY(search.flat().size() == 1 && search.selectedProfileID());
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findShown(m_view->rootObject(), QStringLiteral("searchRow"))));
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(row);
        QVERIFY(element->actionInterface());
        QVERIFY(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(m_env->router().current() == Route::profile(QStringLiteral("local:carla")));
    }

    // Typing changes the footer's hints twice a key (the selection goes, then comes back with the
    // rows): the hints' items stay and show the new hints, none made anew.
    void typingKeepsTheFootersItems()
    {
        m_env = AppEnvironment::makeInMemory(EnvironmentParts{}, samplePeople());
        syncWait(m_env->start());
        SearchViewModel &search = m_env->search();
        QSignalSpy applied(&search, &SearchViewModel::applied);
        QVERIFY(showRootView());

        // The hint groups are the items of the footer's row of hints.
        auto *row = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("footerHints"));
        QVERIFY(row);
        const auto hintItems = [row] {
            QList<QPointer<QQuickItem>> items;
            for (QQuickItem *child : row->childItems()) {
                if (!child->childItems().isEmpty()) {
                    items.append(child);
                }
            }
            return items;
        };
        const auto shownNames = [&hintItems] {
            QStringList names;
            for (QQuickItem *item : hintItems()) {
                if (item->isVisible()) {
                    names.append(item->property("entry").toMap().value(QStringLiteral("label")).toString());
                }
            }
            return names;
        };
        search.setQuery(QStringLiteral("car"));
        QTRY_VERIFY(!applied.isEmpty() && search.selectedProfileID());
        const QStringList withSelection = shownNames();
        QVERIFY2(withSelection.contains(QStringLiteral("Message")), qPrintable(withSelection.join(u',')));
        const QList<QPointer<QQuickItem>> before = hintItems();

        applied.clear();
        search.setQuery(QStringLiteral("carl"));
        QVERIFY(!search.selectedProfileID());
        QVERIFY(!shownNames().contains(QStringLiteral("Message")));
        QTRY_VERIFY(!applied.isEmpty() && search.selectedProfileID());
        QCOMPARE(shownNames(), withSelection);
        const QList<QPointer<QQuickItem>> after = hintItems();
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            QVERIFY2(before.at(i) && before.at(i) == after.at(i), qPrintable(QString::number(i)));
        }
    }

    // The footer at the panel's compact width with AI on and a person found by typing (its longest,
    // five hints): the hints that fit are shown whole inside the footer, the first ones in their
    // order; those that do not fit are left out whole, never cut at the panel's edge.
    void footerFitsAtCompactWidth_data()
    {
        ScreenDrawing::addStateRows({"compact-footer"}, ScreenDrawing::Faces::interAndDejaVu);
    }

    void footerFitsAtCompactWidth()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        m_env = AppEnvironment::makeInMemory(EnvironmentParts{}, samplePeople());
        m_env->settings().setAiEnabled(true);
        syncWait(m_env->start());
        SearchViewModel &search = m_env->search();
        QSignalSpy applied(&search, &SearchViewModel::applied);
        ScreenDrawing::QmlWarnings warnings;
        QVERIFY(showRootView());
        m_view->resize(560, 600);
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        for (const char key : {'c', 'a', 'r'}) {
            QTest::keyClick(m_view.get(), key);
        }
        QTRY_COMPARE(search.query(), QStringLiteral("car"));
        QTRY_VERIFY(!applied.isEmpty() && search.selectedProfileID());
        const QList<std::pair<QString, QString>> hints = search.footerHints();
        QCOMPARE(hints.size(), 5);
        QCOMPARE(hints.last().first, QStringLiteral("Ask Pallo"));

        auto *note = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("footerNote"));
        QVERIFY(note);
        QQuickItem *footer = note->parentItem()->parentItem();
        const qreal end = footer->mapToScene(QPointF(footer->width(), 0)).x() - footer->property("inset").toReal();
        QCoreApplication::processEvents();
        QStringList shown;
        auto *row = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("footerHints"));
        QVERIFY(row);
        for (QQuickItem *child : row->childItems()) {
            if (child->childItems().isEmpty() || !child->isVisible()) {
                continue;
            }
            const QString label = child->property("entry").toMap().value(QStringLiteral("label")).toString();
            const qreal right = child->mapToScene(QPointF(child->width(), 0)).x();
            QVERIFY2(right <= end + 0.5, qPrintable(QStringLiteral("%1 ends at %2, the footer at %3").arg(label).arg(right).arg(end)));
            shown.append(label);
        }
        QVERIFY(!shown.isEmpty());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown.at(i), hints.at(i).first);
        }
        QVERIFY(!ScreenDrawing::draw(*m_view, QStringLiteral("SearchScreen"), state).isNull());
        QCOMPARE(warnings.messages, QStringList());
    }

    // Keys that replace a full page of rows hold the leaving rows beside the coming ones: once the
    // list has first filled its view it makes that many delegates ahead of the keys, so the keys
    // after it make none.
    void keysAfterTheFirstFullPageMakeNoRows()
    {
        QQuickItem *list = showNumberedResults(60, QStringLiteral("family"));
        QVERIFY(list);
        auto *content = list->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        const auto delegates = [content] {
            QSet<QQuickItem *> items;
            for (QQuickItem *child : content->childItems()) {
                items.insert(child);
            }
            return items;
        };
        const auto shownRows = [content] {
            int shown = 0;
            for (QQuickItem *child : content->childItems()) {
                shown += child->isVisible() ? 1 : 0;
            }
            return shown;
        };
        QTRY_VERIFY(shownRows() > 0);
        // The page and two more are made; the rows beyond the view come between frames.
        const auto madeDownTo = [content] {
            qreal bottom = 0;
            for (QQuickItem *child : content->childItems()) {
                bottom = std::max(bottom, child->y() + child->height());
            }
            return bottom;
        };
        QTRY_VERIFY(madeDownTo() >= 3 * list->height());
        const QSet<QQuickItem *> made = delegates();
        for (const QString &query :
             {QStringLiteral("family 4"), QStringLiteral("family 42"), QStringLiteral("family 4"),
              QStringLiteral("family"), QStringLiteral("family 3"), QStringLiteral("family")}) {
            QVERIFY(typeQuery(query));
            m_view->grabWindow(); // lays the rows out and draws them
            const QSet<QQuickItem *> now = delegates();
            QVERIFY2((now - made).isEmpty(), qPrintable(query));
        }
    }

    // The row the keyboard selects is in view with its section's title: moved past the view with
    // the keys, and the best match of a query typed while the list was scrolled down.
    void keyboardSelectionIsInView()
    {
        QQuickItem *list = showNumberedResults(60, QStringLiteral("family"));
        QVERIFY(list);
        SearchViewModel &search = m_env->search();
        auto *content = list->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        const auto selectedInView = [this, list, content]() -> QString {
            m_view->grabWindow(); // lays the rows out
            const qreal top = list->property("contentY").toReal();
            for (QQuickItem *entry : content->childItems()) {
                auto *row = entry->findChild<QQuickItem *>(QStringLiteral("searchRow"));
                if (row && entry->isVisible() && row->property("isSelected").toBool()) {
                    const bool shown =
                        entry->y() >= top && entry->y() + entry->height() <= top + list->height();
                    return shown ? QString()
                                 : QStringLiteral("selected row at %1, view at %2").arg(entry->y()).arg(top);
                }
            }
            return QStringLiteral("no selected row made");
        };

        for (int key = 0; key < 20; ++key) {
            search.moveSelection(1);
        }
        QCOMPARE(selectedInView(), QString());
        QVERIFY(list->property("contentY").toReal() > list->property("originY").toReal());
        for (const QString &query : {QStringLiteral("family 4"), QStringLiteral("family")}) {
            QVERIFY(typeQuery(query));
            QCOMPARE(selectedInView(), QString());
            // At the top of the list (the list may have moved its origin while rows changed).
            QCOMPARE(search.selectedIndex(), 0);
            QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
            for (int key = 0; key < 20; ++key) {
                search.moveSelection(1);
            }
        }
    }

    // Between a key and its search's result the list keeps the rows it showed, drawn where they
    // were: on the first letter, on the next one and back at the empty query only the selection
    // leaves before the new rows come. The frames are written beside the screens' drawings.
    void rowsStayUntilTheSearchReplacesThem_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("first letter") << QString() << QStringLiteral("f");
        QTest::newRow("next letter") << QStringLiteral("family") << QStringLiteral("family 4");
        QTest::newRow("back to the empty query") << QStringLiteral("family 4") << QString();
    }

    void rowsStayUntilTheSearchReplacesThem()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        m_env = AppEnvironment::makeInMemory(EnvironmentParts{}, numberedPeople(60));
        syncWait(m_env->start());
        for (const int n : {7, 3, 12}) {
            m_env->recents().record(QStringLiteral("local:%1").arg(n));
        }
        m_env->starred().toggle(QStringLiteral("local:5"));
        SearchViewModel &search = m_env->search();
        QVERIFY(showRootView());
        if (from.isEmpty()) {
            QTRY_VERIFY(!search.flat().isEmpty());
        } else {
            QVERIFY(typeQuery(from));
        }
        auto *list = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("resultList"));
        QVERIFY(list);
        auto *content = list->property("contentItem").value<QQuickItem *>();
        // The rows drawn, top to bottom: where each is and what it says.
        const auto drawnRows = [this, list, content] {
            m_view->grabWindow(); // lays out and draws, without running the event loop
            QList<std::pair<qreal, QString>> rows;
            const qreal top = list->property("contentY").toReal();
            for (QQuickItem *entry : content->childItems()) {
                if (entry->isVisible() && entry->y() + entry->height() > top && entry->y() < top + list->height()) {
                    rows.append({entry->y() - top, entry->property("title").toString()});
                }
            }
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        const auto frame = [this, &name](const char *moment) {
            ScreenDrawing::save(m_view->grabWindow(), QStringLiteral("SearchKeyFrames"), name + u'-' + QLatin1String(moment));
        };
        QSignalSpy applied(&search, &SearchViewModel::applied);
        const QList<SearchRowItem> before = search.flat();
        const auto shownBefore = drawnRows();
        QVERIFY(!shownBefore.isEmpty());
        frame("before");

        search.setQuery(to);
        frame("key");
        QCOMPARE(drawnRows(), shownBefore);
        QCOMPARE(search.flat(), before);
        QCOMPARE(search.rowsModel()->rowCount(), before.size());
        QVERIFY(applied.isEmpty());

        QTRY_VERIFY(!applied.isEmpty());
        frame("result");
        QVERIFY(drawnRows() != shownBefore);
    }

    // A person's new photo replaces the old one in the rows on screen while the screen stays up.
    void aNewPhotoReplacesTheOldOneInVisibleRows()
    {
        EnvironmentParts parts;
        parts.name = QStringLiteral("photos");
        m_env = AppEnvironment::makeInMemory(std::move(parts), samplePeople());
        syncWait(m_env->start());
        m_env->recents().record(QStringLiteral("local:ann"));
        const QByteArray first = pngBytes(Qt::red, QSize(8, 8));
        const QByteArray second = pngBytes(Qt::blue, QSize(8, 8));
        syncWait(m_env->sync().setPhoto(first, QStringLiteral("local:ann")));
        QVERIFY(showRootView());

        const auto photoOfAnn = [this] {
            QByteArray shown;
            const std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
                if (item->isVisible() && qobject_cast<AvatarView *>(item) &&
                    item->property("name").toString() == QLatin1String("Ann Lee")) {
                    shown = item->property("imageData").toByteArray();
                }
                for (QQuickItem *child : item->childItems()) {
                    find(child);
                }
            };
            find(m_view->rootObject());
            return shown;
        };
        QTRY_COMPARE(photoOfAnn(), first);
        syncWait(m_env->sync().setPhoto(second, QStringLiteral("local:ann")));
        QTRY_COMPARE(photoOfAnn(), second);
    }

private:
    // The section titles and rows the model lists, in its order, as the tree should name them.
    static QStringList listedElements(SearchViewModel &search)
    {
        QStringList names;
        SearchRowsModel *rows = search.rowsModel();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QModelIndex index = rows->index(i);
            if (rows->data(index, SearchRowsModel::SectionStartRole).toBool()) {
                names.append(rows->data(index, SearchRowsModel::SectionTitleRole).toString());
            }
            const QString title = rows->data(index, SearchRowsModel::TitleRole).toString();
            const QString subtitle = rows->data(index, SearchRowsModel::SubtitleRole).toString();
            names.append(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
        }
        return names;
    }

    enum class Elements { shown, all };

    // The names of the list's elements shown (or all in its tree), in the tree's order: the
    // headings and the rows.
    static QStringList shownElements(QAccessibleInterface *list, Elements which = Elements::shown)
    {
        QStringList names;
        const std::function<void(QAccessibleInterface *)> visit = [&](QAccessibleInterface *element) {
            for (int i = 0; i < element->childCount(); ++i) {
                QAccessibleInterface *child = element->child(i);
                if (!child || (which == Elements::shown && child->state().invisible)) {
                    continue;
                }
                if (child->role() == QAccessible::Heading || child->role() == QAccessible::ListItem) {
                    names.append(child->text(QAccessible::Name));
                } else {
                    visit(child);
                }
            }
        };
        visit(list);
        return names;
    }

    static QQuickItem *findShown(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name && item->isVisible()) {
            return item;
        }
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findShown(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // The root view over m_env, shown.
    // A root view over `count` numbered people showing the rows for `query`; its result list.
    QQuickItem *showNumberedResults(int count, const QString &query)
    {
        m_env = AppEnvironment::makeInMemory(EnvironmentParts{}, numberedPeople(count));
        syncWait(m_env->start());
        if (!showRootView() || !typeQuery(query)) {
            return nullptr;
        }
        return m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("resultList"));
    }

    // Sets the query and waits until its rows are applied.
    bool typeQuery(const QString &query)
    {
        QSignalSpy applied(&m_env->search(), &SearchViewModel::applied);
        m_env->search().setQuery(query);
        return QTest::qWaitFor([&applied, &query] {
            return std::any_of(applied.cbegin(), applied.cend(), [&query](const QList<QVariant> &call) {
                return call.at(0).toString() == query;
            });
        });
    }

    bool showRootView()
    {
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(m_env.get())}});
        m_view->resize(640, 480);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
        if (m_view->status() != QQuickView::Ready) {
            return false;
        }
        m_view->show();
        return QTest::qWaitForWindowExposed(m_view.get());
    }

    QQmlEngine m_engine;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(TestSearchScreen)
#include "tst_SearchScreen.moc"
