/*
 * Runs the person page's screen model without a window, on an in-memory environment holding one
 * contact. Before each test function the environment is built anew, the view model's link opener
 * is replaced by a recording one, and the page is fetched from that model. Tests edit the stored
 * record and read rows and texts back from the page, or send it keys and action ids and look at
 * the record, the router and the recorded links. The tests' own edits are waited for on the spot;
 * effects of the page's actions are mostly awaited with the retrying macros.
 */
#include "Pallo/Profile/ProfilePage.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "SyncWait.h"

#include <QKeySequence>
#include <QSignalSpy>
#include <QTest>

namespace {

// The seeded contact, the route, the view model and edit() must all name the same id, or the page
// would show a person other than the one being edited.
const QString annID = QStringLiteral("local:ann");

// Each call makes a fresh UUID, so two links of the same kind and title stay distinct. Keep the
// returned value: the tests build action ids from its id.
QuickLink link(QuickLink::Kind kind, const QString &title, const QString &url)
{
    return QuickLink{QUuid::createUuid(), kind, title, url};
}

// Rows reach the tests in three shapes: nested lists inside a row (menus, buttons), plain row
// lists and list models. The index must be in range in all three; check the size first where a row
// may be missing.
QVariantMap at(const QVariantList &list, int index) { return list.at(index).toMap(); }
QVariantMap at(const QList<QVariantMap> &rows, int index) { return rows.at(index); }
QVariantMap at(const ProfileListModel *list, int index) { return list->rows().at(index); }

// Takes one column in row order. A row without the key adds an empty string rather than being
// skipped, so a missing value shows up as a mismatch at its own place.
QStringList field(const QList<QVariantMap> &rows, const char *key)
{
    QStringList values;
    for (const QVariantMap &row : rows) {
        values.append(row.value(QLatin1String(key)).toString());
    }
    return values;
}

// Menus and buttons are stored in a row as a list of variants, so each is turned back into a map
// before the column is read.
QStringList field(const QVariantList &list, const char *key)
{
    QList<QVariantMap> rows;
    for (const QVariant &item : list) {
        rows.append(item.toMap());
    }
    return field(rows, key);
}

QStringList field(const ProfileListModel *list, const char *key) { return field(list->rows(), key); }

} // namespace

// The person page's screen model: what its views are given, the actions of their buttons and
// menus, and the page's keys.
class TestProfilePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Order matters here: the environment must have started before the model is asked for, the
    // opener must be replaced before a test opens a link, and the page is found through the model.
    void init()
    {
        Person ann;
        ann.id = annID;
        ann.givenName = QStringLiteral("Ann");
        ann.familyName = QStringLiteral("Lee");
        ann.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("+41 79 555 01 01")}};
        m_env = AppEnvironment::makeInMemory(QStringLiteral("test"), {ann});
        syncWait(m_env->start());
        m_model = &m_env->profileModel(annID);
        // One test object serves all test functions, so links recorded by the previous one would
        // otherwise still be counted.
        m_opened.clear();
        // Stands in for the real opener: it notes the address and reports success, so nothing is
        // launched and tests can compare exactly what would have been opened.
        m_model->open = [this](const QUrl &url) {
            m_opened.append(url.toString());
            return LinkOpener::Result::opened;
        };
        m_page = &ProfilePage::of(*m_model);
        // Ann's page goes on top of the search screen, which is why leaving it in the tests is
        // expected to lead to the search route.
        m_env->router().push(Route::profile(annID));
    }

    // The model and the page were reached through the environment and are not owned here, so their
    // pointers are cleared as soon as it is destroyed.
    void cleanup()
    {
        m_env.reset();
        m_model = nullptr;
        m_page = nullptr;
    }

    // Looking the page up again must give the very object init() stored; signal spies on m_page
    // would otherwise listen to a different page than the one other callers get.
    void onePagePerModel() { QCOMPARE(&ProfilePage::of(*m_model), m_page); }

    // Each chip runs the removal of its circle, from its remove control and from its context menu;
    // a circle the catalog does not know shows its id.
    void circleChips()
    {
        const Tag friends = m_env->tags().ensureTag(QStringLiteral("Friends"));
        // A record holds circle ids, not names. "Friends" was just added to the catalog and "gone"
        // never was, so the second chip has only its id to show.
        edit([friends](PalloRecord &record) { record.tags = {friends.id, QStringLiteral("gone")}; });
        const QList<QVariantMap> chips = m_page->circleChips()->rows();
        QCOMPARE(field(chips, "name"), (QStringList{QStringLiteral("Friends"), QStringLiteral("gone")}));
        // The same string, "tag-" plus the circle's id, is the chip's item id, its action and its
        // menu entry's action, so selecting and removing agree on one name.
        QCOMPARE(field(chips, "itemID"), (QStringList{QStringLiteral("tag-") + friends.id, QStringLiteral("tag-gone")}));
        QCOMPARE(field(chips, "action"), field(chips, "itemID"));
        const QVariantList menu = at(chips, 0).value(QStringLiteral("menu")).toList();
        QCOMPARE(menu.size(), 1);
        QCOMPARE(at(menu, 0).value(QStringLiteral("title")).toString(), QStringLiteral("Remove from circle"));
        QCOMPARE(at(menu, 0).value(QStringLiteral("action")).toString(), QStringLiteral("tag-") + friends.id);
        QCOMPARE(m_page->addTagTitle(), QStringLiteral("Edit circles"));

        QVERIFY(m_page->run(at(menu, 0).value(QStringLiteral("action")).toString()));
        // Running the action only starts the removal, so the record is polled. The unknown circle
        // must survive the first removal and be removable in its turn.
        QTRY_COMPARE(m_model->record().tags, QStringList{QStringLiteral("gone")});
        QVERIFY(m_page->run(at(chips, 1).value(QStringLiteral("action")).toString()));
        QTRY_VERIFY(m_model->record().tags.isEmpty());
        // The button's title follows the record: with any circle left it offers editing, and with
        // the last one gone it is back to adding.
        QCOMPARE(m_page->addTagTitle(), QStringLiteral("Add to circle"));
    }

    // Rows in the canonical order with their key caps (the named kinds by letter, X and custom
    // links numbered), a More menu of edit and delete, and Ctrl+digit opening the numbered ones.
    void quickLinks()
    {
        const QuickLink custom = link(QuickLink::Kind::custom, QStringLiteral("Blog"), QStringLiteral("https://ann.dev/"));
        const QuickLink x = link(QuickLink::Kind::x, QStringLiteral("X"), QStringLiteral("https://x.com/ann"));
        const QuickLink linkedin =
            link(QuickLink::Kind::linkedin, QStringLiteral("LinkedIn"), QStringLiteral("https://linkedin.com/in/annlee"));
        const QuickLink instagram =
            link(QuickLink::Kind::instagram, QStringLiteral("Instagram"), QStringLiteral("https://instagram.com/ann/"));
        const QuickLink second =
            link(QuickLink::Kind::instagram, QStringLiteral("Instagram"), QStringLiteral("https://instagram.com/ann2/"));
        // Stored in an order unlike the one shown, so the rows below prove that the page sorts
        // them and does not just repeat the record.
        edit([&](PalloRecord &record) { record.links = {custom, x, linkedin, instagram, second}; });

        const QList<QVariantMap> rows = m_page->links()->rows();
        // Five links give four rows: of the two Instagram links only the first stored gets one,
        // while X and the custom link follow the named kinds.
        QCOMPARE(field(rows, "title"), (QStringList{QStringLiteral("Instagram"), QStringLiteral("LinkedIn"),
                                                    QStringLiteral("X"), QStringLiteral("Blog")}));
        // Digits are dealt out in the order shown, not the order stored: X gets 1 and the blog 2,
        // although the blog comes first in the record.
        QCOMPARE(field(rows, "shortcut"), (QStringList{QStringLiteral("Ctrl+I"), QStringLiteral("Ctrl+L"),
                                                       QStringLiteral("Ctrl+1"), QStringLiteral("Ctrl+2")}));
        QCOMPARE(field(rows, "kind"), (QStringList{QStringLiteral("instagram"), QStringLiteral("linkedin"),
                                                   QStringLiteral("x"), QStringLiteral("custom")}));
        // Row 3 is the blog, the last of the four, so both menu actions must carry the custom
        // link's id.
        const QVariantList menu = at(rows, 3).value(QStringLiteral("menu")).toList();
        QCOMPARE(field(menu, "title"), (QStringList{QStringLiteral("Edit link"), QStringLiteral("Delete link")}));
        QCOMPARE(field(menu, "action"), (QStringList{ProfileAction::editLink(custom.id).id(),
                                                     ProfileAction::deleteLink(custom.id).id()}));
        QCOMPARE(at(rows, 3).value(QStringLiteral("action")).toString(), ProfileAction::link(custom.id).id());

        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_1)), KeyResult::handled);
        QTRY_COMPARE(m_opened, QStringList{x.url});
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_2)), KeyResult::handled);
        QTRY_COMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.last(), custom.url);
        // Only two links are numbered, so 3 has nothing to open, and 0 is no link's number. Both
        // keys pass, leaving them to whoever handles keys next.
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_3)), KeyResult::pass);
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_0)), KeyResult::pass);
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_I)), KeyResult::handled);
        QTRY_COMPARE(m_opened.size(), 3);
        // The letter opens the Instagram link that has the row, the first one stored, not the
        // second.
        QCOMPARE(m_opened.last(), instagram.url);

        // Deleting from the More menu takes the row away.
        QVERIFY(m_page->run(ProfileAction::deleteLink(custom.id).id()));
        // Four rows become three. The second Instagram link stays in the record but still has no
        // row of its own.
        QTRY_COMPARE(m_page->links()->count(), 3);
    }

    void withoutAnXLinkTheFirstCustomIsOne()
    {
        const QuickLink a = link(QuickLink::Kind::custom, QStringLiteral("A"), QStringLiteral("https://a.example/"));
        const QuickLink b = link(QuickLink::Kind::custom, QStringLiteral("B"), QStringLiteral("https://b.example/"));
        edit([&](PalloRecord &record) { record.links = {a, b}; });
        QCOMPARE(field(m_page->links(), "shortcut"), (QStringList{QStringLiteral("Ctrl+1"), QStringLiteral("Ctrl+2")}));
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_I)), KeyResult::pass);
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_1)), KeyResult::handled);
        QTRY_COMPARE(m_opened, QStringList{a.url});
    }

    // Each row pairs the stored override with whether a photo is visible. "Remove" goes with a
    // visible photo, from either source, and "Restore" with a removed one; "Change" is in all
    // four.
    void photoCaps_data()
    {
        QTest::addColumn<PhotoOverride::Kind>("override");
        QTest::addColumn<bool>("hasPhoto");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("actions");
        // Changing and removing use ids defined by the page itself, while restoring uses a
        // ProfileAction id. The page's run() accepts both sorts, as photoCapActions() shows.
        const QString change = ProfilePage::changePhotoID;
        const QString restore = ProfileAction::useContactsPhoto().id();
        const QString remove = ProfilePage::removePhotoID;
        QTest::newRow("no photo") << PhotoOverride::Kind::none << false << QStringList{QStringLiteral("Change")}
                                  << QStringList{change};
        QTest::newRow("address book photo")
            << PhotoOverride::Kind::none << true << QStringList{QStringLiteral("Change"), QStringLiteral("Remove")}
            << QStringList{change, remove};
        QTest::newRow("own photo") << PhotoOverride::Kind::data << true
                                   << QStringList{QStringLiteral("Change"), QStringLiteral("Remove")}
                                   << QStringList{change, remove};
        QTest::newRow("removed") << PhotoOverride::Kind::removed << false
                                 << QStringList{QStringLiteral("Change"), QStringLiteral("Restore")}
                                 << QStringList{change, restore};
    }
    void photoCaps()
    {
        QFETCH(PhotoOverride::Kind, override);
        QFETCH(bool, hasPhoto);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, actions);
        // The caps come from a static function of the two inputs, so the combinations can be
        // checked without storing a photo.
        const QList<QVariantMap> caps = ProfilePage::photoCapsFor(override, hasPhoto);
        QCOMPARE(field(caps, "title"), titles);
        QCOMPARE(field(caps, "action"), actions);
        // The visible title is just "Change", so the text for assistive tools has to say what is
        // changed.
        QCOMPARE(field(caps, "accessibility").first(), QStringLiteral("Change photo"));
    }

    // "Change" opens the picker; "Remove" hides the photo and "Restore" brings the address book's
    // back, through the photo store.
    void photoCapActions()
    {
        QSignalSpy picker(m_page, &ProfilePage::isPhotoPickerPresentedChanged);
        QVERIFY(m_page->run(ProfilePage::changePhotoID));
        QVERIFY(m_page->isPhotoPickerPresented());
        // Opening the picker must announce itself exactly once; the count is read before the line
        // that closes it, which may signal again.
        QCOMPARE(picker.count(), 1);
        m_page->setPhotoPickerPresented(false);

        QVERIFY(m_page->run(ProfilePage::removePhotoID));
        // The seeded contact has no photo, yet removing still records the override. The store
        // answers later, hence the polling.
        QTRY_COMPARE(m_model->photos().photoOverride().kind, PhotoOverride::Kind::removed);
        QCOMPARE(field(m_page->photoCaps(), "title").last(), QStringLiteral("Restore"));
        QVERIFY(m_page->run(ProfileAction::useContactsPhoto().id()));
        QTRY_COMPARE(m_model->photos().photoOverride().kind, PhotoOverride::Kind::none);
        // An id that is no known action is refused with false, so a caller can tell it from one
        // that ran.
        QVERIFY(!m_page->run(QStringLiteral("nothing-of-the-kind")));
    }

    // The steps build on each other: each key starts from the selection the previous one left, so
    // a step put in between shifts the expected ids after it.
    void keys()
    {
        // Nothing is selected on a fresh page, so Return has no item to run and passes; Left is
        // not taken either.
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Return)), KeyResult::pass);
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Left)), KeyResult::pass);
        QSignalSpy reveal(m_page, &ProfilePage::selectionRevealRequested);
        // The first Down selects the first item instead of skipping to the second, and asks the
        // view once to scroll it into sight.
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Down)), KeyResult::handled);
        QCOMPARE(m_page->selectedID(), QStringLiteral("back"));
        QCOMPARE(reveal.count(), 1);
        QCOMPARE(m_page->footerNote(), QStringLiteral("Back to search"));
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Down)), KeyResult::handled);
        QCOMPARE(m_page->selectedID(), QStringLiteral("star"));
        // Tab and Shift+Tab move the selection too, round the page.
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Tab)), KeyResult::handled);
        QCOMPARE(m_page->selectedID(), QStringLiteral("add-tag"));
        // Qt reports Shift+Tab as its own key, Backtab, with Shift still among the modifiers, so
        // the page has to accept that combination and not Tab with Shift.
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Backtab, Qt::ShiftModifier)), KeyResult::handled);
        QCOMPARE(m_page->selectedID(), QStringLiteral("star"));
        // Return runs the selected item, here the star. The change is stored asynchronously, and
        // the label then offers the opposite action.
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Return)), KeyResult::handled);
        QTRY_VERIFY(m_page->isStarred());
        QCOMPARE(m_page->starLabel(), QStringLiteral("Unstar Ann Lee"));

        // Ctrl+K opens the palette for the person, and passes while an overlay is shown.
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_K, Qt::ShiftModifier)), KeyResult::handled);
        QCOMPARE(m_env->router().overlay(), std::optional(Overlay::actions(ActionContext::profile(annID))));
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_K)), KeyResult::pass);
        // The overlay has to go before the next steps, which check the page's keys with nothing on
        // top of it.
        m_env->router().dismissOverlay();

        // Ctrl+Z runs the banner's action only when there is one.
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_Z)), KeyResult::pass);
        int undone = 0;
        BannerState banner;
        banner.message = QStringLiteral("Link removed");
        // The action only counts, so the check that follows proves it ran once: neither skipped
        // nor repeated.
        banner.action = [&undone] { ++undone; };
        m_env->router().showBanner(banner);
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_Z)), KeyResult::handled);
        QCOMPARE(undone, 1);

        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_Q)), KeyResult::pass);
        // Escape leaves the page; init() pushed just one route, so the search screen is what
        // remains.
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QCOMPARE(m_env->router().current(), Route::search());
    }

    // The context-menu keys (the Menu key, Shift+F10) ask the screen for the menu of the selected
    // item when it has one (a link row, a circle chip), and run nothing themselves: the selection,
    // the route and the record stay. On any other item, or with nothing selected, they pass.
    void menuKeys_data()
    {
        // Key and modifiers travel through the table as plain ints and are turned back into Qt's
        // types when the event is built.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("selected"); // "link", "circle", another item's id, or empty
        QTest::addColumn<bool>("opens");
        const int menu = Qt::Key_Menu;
        const int f10 = Qt::Key_F10;
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("Menu key on a link") << menu << 0 << "link" << true;
        QTest::newRow("Shift+F10 on a link") << f10 << shift << "link" << true;
        QTest::newRow("Menu key on a circle") << menu << 0 << "circle" << true;
        QTest::newRow("Shift+F10 on a circle") << f10 << shift << "circle" << true;
        QTest::newRow("Menu key on Add link") << menu << 0 << ProfileAction::addLink().id() << false;
        QTest::newRow("Shift+F10 on the star") << f10 << shift << ProfileAction::toggleStar().id() << false;
        QTest::newRow("Shift+F10 on Add to circle") << f10 << shift << ProfileAction::addTag().id() << false;
        QTest::newRow("Menu key, nothing selected") << menu << 0 << QString() << false;
        // F10 counts as a menu key with Shift and nothing else: without Shift, or with Ctrl added,
        // it passes even though the selected link has a menu.
        QTest::newRow("F10 alone on a link") << f10 << 0 << "link" << false;
        QTest::newRow("Ctrl+Shift+F10 on a link")
            << f10 << (shift | int(Qt::ControlModifier)) << "link" << false;
    }

    void menuKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, selected);
        QFETCH(bool, opens);
        const Tag friends = m_env->tags().ensureTag(QStringLiteral("Friends"));
        const QuickLink blog =
            link(QuickLink::Kind::custom, QStringLiteral("Blog"), QStringLiteral("https://ann.dev/"));
        // One link and one circle are stored for every row, so rows expected to pass do so because
        // of the key or the selection, not because the page has no menus.
        edit([&](PalloRecord &record) {
            record.tags = {friends.id};
            record.links = {blog};
        });
        // The ids of the link and the circle contain values made during the test, so the table can
        // only name them by a word that is resolved here. Any other text is already an item id.
        const QString itemID = selected == QLatin1String("link") ? ProfileAction::link(blog.id).id()
                               : selected == QLatin1String("circle")
                                   ? ProfileAction::removeTag(friends.id).id()
                                   : selected;
        // The model tells "nothing selected" by an empty optional, so an empty id must become that
        // and not a selection of the item named "".
        m_model->setSelectedID(itemID.isEmpty() ? std::nullopt : std::optional(itemID));
        // Taken after the setup edit, so the comparison at the end catches only what the key
        // itself changed.
        const PalloRecord before = m_model->record();
        QSignalSpy requested(m_page, &ProfilePage::menuRequested);

        const KeyResult result =
            m_page->handleKey(KeyEvent::ofKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers)));
        QCOMPARE(result, opens ? KeyResult::handled : KeyResult::pass);
        QCOMPARE(requested.count(), opens ? 1 : 0);
        if (opens) {
            // The signal's first argument is the id of the item whose menu is wanted, which the
            // screen needs to place it.
            QCOMPARE(requested.constFirst().constFirst().toString(), itemID);
        }
        // With no selection the page returns an empty string, which equals the empty itemID, so
        // this check holds for that row as well.
        QCOMPARE(m_page->selectedID(), itemID);
        QCOMPARE(m_env->router().current(), Route::profile(annID));
        QCOMPARE(m_model->record(), before);
        QVERIFY(m_opened.isEmpty());
    }

    // A key cap the page shows, on its buttons, in its sections' headings or in the footer, is
    // the key that runs its action: pressing the chord the cap names does what the button does.
    void capsPressTheirOwnKeys_data()
    {
        // The actions are named by their text ids and looked up again in the test.
        QTest::addColumn<QString>("actionID");
        // The name the sections' QML asks the cap by; empty for caps the model hands over.
        QTest::addColumn<QString>("capName");
        // The route the key leads to, or -1; the start of the link it opens, or empty.
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("opened");
        // Routes are stored as ints so that -1 can mean "no route expected", which the enumeration
        // has no value for.
        const auto kind = [](Route::Kind kind) { return int(kind); };
        QTest::newRow("back") << ProfileAction::back().id() << "back" << kind(Route::Kind::search)
                              << QString();
        QTest::newRow("edit details") << ProfileAction::editDetails().id() << "editDetails"
                                      << kind(Route::Kind::contactForm) << QString();
        QTest::newRow("add link") << ProfileAction::addLink().id() << "addLink"
                                  << kind(Route::Kind::quickLinkForm) << QString();
        QTest::newRow("log") << ProfileAction::logInteraction().id() << "logInteraction"
                             << kind(Route::Kind::logInteraction) << QString();
        // This row expects neither a route nor an opened link, so beyond the cap's text it only
        // shows that the key is taken while AI is off.
        QTest::newRow("briefing, AI off")
            << ProfileAction::generateBriefing().id() << "generateBriefing" << -1 << QString();
        QTest::newRow("message") << ProfileAction::message().id() << QString() << -1
                                 << QStringLiteral("sms:");
        QTest::newRow("call") << ProfileAction::call().id() << QString() << -1 << QStringLiteral("tel:");
    }

    void capsPressTheirOwnKeys()
    {
        QFETCH(QString, actionID);
        QFETCH(QString, capName);
        QFETCH(int, route);
        QFETCH(QString, opened);
        // The lookup gives an optional that is dereferenced unchecked, so every id in the table
        // must be one the action type can parse.
        const ProfileAction action = *ProfileAction::fromID(actionID);
        const QString cap = m_model->shortcutText(action);
        // An empty cap must stop the test here: the chord is read from it below, and an empty text
        // has no first chord to read.
        QVERIFY(!cap.isEmpty());
        if (!capName.isEmpty()) {
            QCOMPARE(m_page->keyCap(capName), cap);
        }
        // Only the row whose action is the current primary one reaches this check; there the
        // footer's first hint must show the same cap as the button.
        if (action == m_model->primaryAction()) {
            QCOMPARE(m_page->footerHints()->rows().constFirst().value(QStringLiteral("key")).toString(), cap);
        }
        // The cap is parsed back into a key and modifiers, so the test presses what the user
        // reads. If a cap's text changed without its key, or the other way round, the press below
        // would miss.
        const QKeyCombination chord = QKeySequence::fromString(cap, QKeySequence::PortableText)[0];
        QCOMPARE(m_page->handleKey(KeyEvent::ofKey(chord.key(), chord.keyboardModifiers())),
                 KeyResult::handled);
        // The form or screen may open a little later, so the route is polled. For "back" it is the
        // search screen under Ann's page.
        if (route >= 0) {
            QTRY_COMPARE(int(m_env->router().current().kind()), route);
        }
        if (!opened.isEmpty()) {
            QTRY_COMPARE(m_opened.size(), 1);
            // Only the scheme is compared, as the rest depends on the contact's number; on failure
            // the full address is printed.
            QVERIFY2(m_opened.first().startsWith(opened), qPrintable(m_opened.first()));
        }
    }

    // Ctrl+P calls through the model; Ctrl+= and Ctrl++ add a link, Ctrl+- edits the details.
    void commandKeys()
    {
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_P)), KeyResult::handled);
        QTRY_COMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().startsWith(QLatin1String("tel:")));
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_Equal)), KeyResult::handled);
        QTRY_COMPARE(m_env->router().current().kind(), Route::Kind::quickLinkForm);
        // Going back first is needed for the next check: with the form still on top, waiting for
        // the same kind of route would succeed at once, whatever the key did.
        m_env->router().pop();
        // On many keyboards plus is typed with Shift, so the event arrives with both modifiers and
        // must still be recognised.
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_Plus, Qt::ShiftModifier)), KeyResult::handled);
        QTRY_COMPARE(m_env->router().current().kind(), Route::Kind::quickLinkForm);
        m_env->router().pop();
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_Minus)), KeyResult::handled);
        QTRY_COMPARE(m_env->router().current().kind(), Route::Kind::contactForm);
        m_env->router().pop();
        // Quick capture with AI off says how to turn it on.
        QCOMPARE(m_page->handleKey(ctrl(Qt::Key_N)), KeyResult::handled);
        // The key counts as handled although the feature is off; the explanation comes as a
        // banner, which is awaited before its message is read.
        QTRY_VERIFY(m_env->router().banner());
        QCOMPARE(m_env->router().banner()->message, QStringLiteral("Turn on AI features in Settings to use Quick capture."));
    }

    // Rows set several inputs at once to fix their precedence: blocked beats failed, and failed
    // and loading each beat a briefing that is still current. Only an idle phase lets the fresh
    // flag decide between showing it and offering to make one.
    void briefingView_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<ProfileViewModel::BriefingPhase>("phase");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<QString>("view");
        using Phase = ProfileViewModel::BriefingPhase;
        QTest::newRow("blocked wins over failure") << true << Phase::failed << true << QStringLiteral("blocked");
        QTest::newRow("failure wins over a briefing") << false << Phase::failed << true << QStringLiteral("failed");
        QTest::newRow("loading") << false << Phase::loading << true << QStringLiteral("loading");
        QTest::newRow("current briefing") << false << Phase::idle << true << QStringLiteral("briefing");
        QTest::newRow("none yet") << false << Phase::idle << false << QStringLiteral("generate");
    }
    void briefingView()
    {
        QFETCH(bool, blocked);
        QFETCH(ProfileViewModel::BriefingPhase, phase);
        QFETCH(bool, fresh);
        QFETCH(QString, view);
        // The phase is handed over as an int, so its numeric values are part of this call and the
        // cast has to stay in step with the enumeration.
        QCOMPARE(ProfilePage::briefingViewFor(blocked, int(phase), fresh), view);
    }

    // The caption says "Sent to …" only under a briefing that really went there: before any
    // briefing (nothing was sent) it is not shown; "On this computer" is shown whenever the work
    // stays here.
    void provenanceCaptionOnlyWhenSent()
    {
        m_env->settings().setAiEnabled(true);
        m_env->settings().setAiProvider(AIProviderID::claude);
        // Choosing a remote provider is enough for the first answer, but with no briefing stored
        // the caption stays hidden: where the work would go and whether to say so are separate
        // questions.
        QVERIFY(m_page->provenanceLeftDevice());
        QVERIFY(!m_page->provenanceShown());

        const Profile ann = *m_env->sync().profile(annID);
        // The cache is built by the service from Ann's present profile and the provider in use,
        // and the page then treats it as a current briefing. Settings must therefore be chosen
        // before this line.
        const BriefingCache cache = AIService::briefingCache(Briefing{QStringLiteral("Plays cello"), QStringLiteral("Cello?")},
                                                             ann, QDateTime::currentDateTimeUtc(),
                                                             m_env->ai().provider().get());
        edit([cache](PalloRecord &r) { r.briefingCache = cache; });
        QCOMPARE(m_page->briefingView(), QStringLiteral("briefing"));
        QVERIFY(m_page->provenanceShown());
        QCOMPARE(m_page->provenanceProvider(), QStringLiteral("Claude"));

        // Both answers follow the setting at once, without another edit of the record: the work no
        // longer leaves the device, yet the caption remains.
        m_env->settings().setAiProvider(AIProviderID::onDevice);
        QVERIFY(!m_page->provenanceLeftDevice());
        QVERIFY(m_page->provenanceShown());
    }

    // What was stored before answers lost their hidden controls shows without them: the
    // timeline entry and the briefing card, never with "Ada" reversed by an override.
    void storedTextsShowWithoutHiddenControls()
    {
        m_env->settings().setAiEnabled(true);
        m_env->settings().setAiProvider(AIProviderID::claude);
        // Holds a NUL, an override with its closing mark, and a Windows line end. The first three
        // are expected to vanish without leaving a gap, and the carriage return with line feed to
        // become one line break.
        const QString lunch =
            QStringLiteral("Lunch") + QChar(0) + QStringLiteral(" with \u202EAda\u202C\r\nthen tea");
        edit([lunch](PalloRecord &record) {
            record.insertInteraction(Interaction(
                QUuid::createUuid(), QDateTime::currentDateTimeUtc().addDays(-1), Interaction::Kind::met,
                lunch, Interaction::Source::ai(QStringLiteral("claude-test"))));
        });
        // Read after the memory was stored, so the briefing is made for the person as she now
        // stands and not for an earlier state.
        const Profile ann = *m_env->sync().profile(annID);
        const BriefingCache cache =
            AIService::briefingCache(Briefing{QStringLiteral("\u2066Plays\u2069 cello\u2028daily"),
                                              QStringLiteral("Cello") + QChar(0x9B) + u'?'},
                                     ann, QDateTime::currentDateTimeUtc(), m_env->ai().provider().get());
        edit([cache](PalloRecord &r) { r.briefingCache = cache; });
        QCOMPARE(m_page->timeline()->rows().at(0).value(QStringLiteral("text")).toString(),
                 QStringLiteral("Lunch with Ada\nthen tea"));
        // The cleaning applies to both of the briefing's texts, so summary and opener are checked
        // separately.
        QCOMPARE(m_page->briefingSummary(), QStringLiteral("Plays cello\ndaily"));
        QCOMPARE(m_page->briefingOpener(), QStringLiteral("Cello?"));
    }

    // The notes, details, header lines, links, circles and recorded changes an earlier version
    // stored with NUL, BEL, an override, an isolate or a line separator show without them, never
    // reversed.
    void storedDetailsAndNotesShowWithoutHiddenControls()
    {
        // Kept as strings so they can be joined between literals.
        const QString nul(QChar(0));
        const QString bel(QChar(7));
        // The texts are put straight into the record, controls included, as data already stored
        // would be. Each field reaches the page by a different getter or list, so each needs its
        // own check below.
        edit([&](PalloRecord &record) {
            record.about = QStringLiteral("Plays") + nul + QStringLiteral(" cello with \u202EAda\u202C") + bel +
                           QStringLiteral("\u2028on \u2066Sundays\u2069");
            record.details.company = QStringLiteral("Beta") + bel + QStringLiteral(" Labs");
            record.details.jobTitle = QStringLiteral("\u202ELead\u202C");
            record.details.howWeMet = QStringLiteral("Chess") + nul + QStringLiteral(" club\u2069");
            // The change is appended directly with raw old and new values, so the timeline itself
            // has to clean them when it builds the row.
            record.changes.append(FieldChange(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                              QStringLiteral("howWeMet"), QStringLiteral("Ch\u202Eess"),
                                              QStringLiteral("Chess") + nul + QStringLiteral(" club"),
                                              Interaction::Source::user()));
            record.links = {link(QuickLink::Kind::custom, QStringLiteral("Bl\u202Eog") + bel,
                                 QStringLiteral("https://ann.dev/\u2066x"))};
            // No such circle is in the catalog, so the chip falls back to the id, and that
            // fallback text has to be cleaned too.
            record.tags = {QStringLiteral("Clim\u202Ebing") + nul};
        });
        QCOMPARE(m_page->notes(), QStringLiteral("Plays cello with Ada\non Sundays"));
        QCOMPARE(field(m_page->links()->rows(), "title"), QStringList{QStringLiteral("Blog")});
        // The address line is only checked for the isolate mark, since its exact form is not what
        // this test is about.
        QVERIFY(!field(m_page->links()->rows(), "detail").constFirst().contains(QChar(0x2066)));
        QCOMPARE(field(m_page->circleChips()->rows(), "name"), QStringList{QStringLiteral("Climbing")});
        // The role line joins two fields, each with its own control characters, so a single
        // untreated one would break the comparison.
        QCOMPARE(m_page->roleLine(), QStringLiteral("Lead @ Beta Labs"));
        // The details hold other rows as well, so the value is searched for; on failure all the
        // values are printed, separated by bars.
        QVERIFY2(field(m_page->detailRows(), "value").contains(QStringLiteral("Chess club")),
                 qPrintable(field(m_page->detailRows(), "value").join(u'|')));
        const QVariantMap change = at(m_page->timeline(), 0);
        QCOMPARE(change.value(QStringLiteral("oldValue")).toString(), QStringLiteral("Chess"));
        QCOMPARE(change.value(QStringLiteral("newValue")).toString(), QStringLiteral("Chess club"));
        // Shown clean, stored as it was: nothing is written until the user edits.
        QCOMPARE(m_model->record().about.count(QChar(0)), 1);
    }

    // Eight entries fit without a button, so 8 gives an empty title. With 9 the title names the
    // full number, and once expanded it offers the way back.
    void expandTitle()
    {
        QCOMPARE(ProfilePage::expandTitleFor(8, false), QString());
        QCOMPARE(ProfilePage::expandTitleFor(9, false), QStringLiteral("Show all 9"));
        QCOMPARE(ProfilePage::expandTitleFor(9, true), QStringLiteral("Show less"));
    }

    // A change's values: struck old, new, an em dash for nothing; memories offer edit and delete.
    void timelineRows()
    {
        // Read once, so the two entries lie exactly one and two days back and their order does not
        // depend on how fast the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        edit([now](PalloRecord &record) {
            record.insertInteraction(Interaction(QUuid::createUuid(), now.addDays(-1), Interaction::Kind::met,
                                                 QStringLiteral("Coffee <b>downtown</b>"), Interaction::Source::user()));
            // The missing old value is what the row must show as an em dash instead of an empty
            // space.
            record.recordChange(QStringLiteral("company"), std::nullopt, QStringLiteral("Acme"),
                                Interaction::Source::user(), now.addDays(-2));
        });
        // The newest comes first: the memory from a day ago is row 0 and the change from two days
        // ago row 1, although they are different kinds of entry.
        const QList<QVariantMap> entries = m_page->timeline()->rows();
        QCOMPARE(entries.size(), 2);
        // Markup typed by the user must come through letter by letter, neither interpreted nor
        // stripped.
        QCOMPARE(entries.at(0).value(QStringLiteral("text")).toString(), QStringLiteral("Coffee <b>downtown</b>"));
        QCOMPARE(field(entries.at(0).value(QStringLiteral("buttons")).toList(), "title"),
                 (QStringList{QStringLiteral("Edit"), QStringLiteral("Delete")}));
        const QVariantMap change = entries.at(1);
        QVERIFY(change.value(QStringLiteral("isChange")).toBool());
        QCOMPARE(change.value(QStringLiteral("label")).toString(), QStringLiteral("Company"));
        QCOMPARE(change.value(QStringLiteral("oldValue")).toString(), QStringLiteral("—"));
        QCOMPARE(change.value(QStringLiteral("newValue")).toString(), QStringLiteral("Acme"));
        // A change is not the user's own text, so it offers reverting where a memory offers
        // editing and deleting.
        QCOMPARE(field(change.value(QStringLiteral("buttons")).toList(), "title"), QStringList{QStringLiteral("Revert")});
        // Two entries are below the limit checked in expandTitle(), so there is nothing to expand.
        QCOMPARE(m_page->expandTitle(), QString());
    }

    // The page's lists follow the person: the items in the model's order with the selected row,
    // and the timeline changed in place while its entries stay (the views keep their rows), reset
    // when entries come or go.
    void listModels()
    {
        // Reads the list anew on each call, so the same helper can be used before and after an
        // edit.
        const auto itemIDs = [this] {
            QStringList ids;
            for (const QVariantMap &row : m_page->items()->rows())
                ids.append(row.value(QStringLiteral("itemID")).toString());
            return ids;
        };
        QStringList expected;
        // The expected order is taken from the model and not written out, so this keeps holding
        // when the page gains an item.
        for (const SelectableItem &item : m_model->selectableItems())
            expected.append(item.id);
        QCOMPARE(itemIDs(), expected);
        // -1 stands for no selection; 0 would already mean the first item.
        QCOMPARE(m_page->selectedRow(), -1);
        m_model->moveSelection(1);
        m_model->moveSelection(1);
        // From no selection the first move lands on row 0 and the second on row 1, the star.
        QCOMPARE(m_page->selectedRow(), 1);
        QCOMPARE(m_page->items()->rowOf(QStringLiteral("star")), 1);

        // Made beforehand so the id of the memory's delete button can be worked out and looked for
        // among the items.
        const QUuid memory = QUuid::createUuid();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        edit([&](PalloRecord &record) {
            record.insertInteraction(Interaction(memory, now.addDays(-1), Interaction::Kind::met,
                                                 QStringLiteral("Coffee"), Interaction::Source::user()));
        });
        ProfileListModel &timeline = *m_page->timeline();
        QCOMPARE(timeline.count(), 1);
        QVERIFY(itemIDs().contains(ProfileAction::deleteMemory(memory).id()));
        // The items grew by those of the new memory, but the star keeps both its selection and its
        // row.
        QCOMPARE(m_page->selectedRow(), 1);

        // The spies start after the first entry was added, so any reset from going from none to
        // one entry is not counted.
        QSignalSpy reset(&timeline, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&timeline, &QAbstractItemModel::dataChanged);
        // Same entry, new text: views must get one dataChanged for the row. A reset here would
        // make them throw away and rebuild their rows.
        edit([&](PalloRecord &record) { record.interactions.first().text = QStringLiteral("Tea"); });
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        // The role is looked up by name, as QML does, so the test does not depend on the role's
        // number.
        QCOMPARE(timeline.data(timeline.index(0), timeline.roleNames().key("text")).toString(), QStringLiteral("Tea"));

        QSignalSpy count(&timeline, &ProfileListModel::countChanged);
        edit([&](PalloRecord &record) {
            record.insertInteraction(Interaction(QUuid::createUuid(), now, Interaction::Kind::call,
                                                 QStringLiteral("Called"), Interaction::Source::user()));
        });
        // The spy has counted 0 so far, so 1 means that adding an entry caused exactly one reset,
        // with one count signal beside it.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(count.count(), 1);
        QCOMPARE(timeline.count(), 2);
    }

    // The footer's hints are known by their places: another primary action changes the first
    // hint's row in place, and the list is not rebuilt.
    void footerHintsChangeInPlace()
    {
        ProfileListModel &hints = *m_page->footerHints();
        QCOMPARE(hints.count(), 2);
        // A copy of the row as it was, kept to show at the end that the change really altered it.
        const QVariantMap first = at(&hints, 0);
        QSignalSpy reset(&hints, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&hints, &QAbstractItemModel::dataChanged);
        // Both the setting and then the selection change before anything is checked, and together
        // they may cause only one row change and no reset.
        m_env->settings().setPrimaryAction(SettingsStore::PrimaryAction::call);
        m_model->moveSelection(1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        // The first argument of dataChanged is the top left index, so this says that the change
        // began at the first hint.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(at(&hints, 0).value(QStringLiteral("label")).toString(),
                 m_model->title(ProfileAction::call()));
        QVERIFY(at(&hints, 0) != first);
    }

private:
    // Always adds Ctrl to whatever else is given, so Ctrl+Shift+K is written with Shift alone as
    // the second argument.
    static KeyEvent ctrl(Qt::Key key, Qt::KeyboardModifiers others = {})
    {
        return KeyEvent::ofKey(key, Qt::ControlModifier | others);
    }

    // Returns only once the update has finished, so tests can read the page directly afterwards
    // without polling.
    void edit(ProfileSyncEngine::RecordEdit change) { syncWait(m_env->sync().updateRecord(annID, std::move(change))); }

    // Owns everything the fixture uses and is replaced for each test function; the two pointers
    // below only borrow from it and are null between tests.
    std::unique_ptr<AppEnvironment> m_env;
    ProfileViewModel *m_model = nullptr;
    ProfilePage *m_page = nullptr;
    // The addresses in the order they were opened, filled by the opener that init() installs.
    QStringList m_opened;
};

// Starts a plain core application with no window system, which suffices because the tests touch
// models, keys and signals but no view.
QTEST_GUILESS_MAIN(TestProfilePage)
#include "tst_ProfilePage.moc"
