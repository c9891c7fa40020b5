/*
 * Checks the list of actions offered by the palette for a search or a person, and what running
 * each tested entry does to the router, the records, the recents and the address book. init()
 * builds a new in-memory environment for each test and data row, and the tests set their
 * conditions on it before constructing a model from its services. Activation is then judged by its
 * traces: the overlay, the route stack, the banner, the logged windows and the records. Entries
 * that ask first go through confirmShown() and answer(), which stand in for the card. Record edits
 * and deletions finish later, so those results are awaited.
 */
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Panel/ActionPanelHost.h"
#include "Pallo/Panel/ActionPanelViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"

#include "SyncWait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The ids of the two people init() puts into the environment. Tests use "gone" for an id that
// belongs to nobody.
const QString kAnn = QStringLiteral("ann");
const QString kBob = QStringLiteral("bob");

// Sets the id and the two names and leaves the other fields at their defaults. init() adds a phone
// number to Ann afterwards.
Person person(const QString &id, const QString &given, const QString &family)
{
    Person made;
    made.id = id;
    made.givenName = given;
    made.familyName = family;
    return made;
}

// Keeps the order of the rows, so comparing the result with an expected list checks the order as
// well as which entries are there.
QStringList ids(const ActionPanelViewModel &model)
{
    QStringList result;
    for (const ActionItem &item : model.items()) {
        result.append(item.id);
    }
    return result;
}

// Gives nullopt when no row has the id. Tests that dereference the result directly need the row to
// be in the palette under the conditions they set.
std::optional<ActionItem> item(const ActionPanelViewModel &model, const QString &id)
{
    for (const ActionItem &candidate : model.items()) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Gives -1 when the entry is missing, so an activate() fed from here relies on the entry being
// offered.
int indexOf(const ActionPanelViewModel &model, const QString &id) { return int(ids(model).indexOf(id)); }

// Lets the data tables write a palette as one line of ids separated by spaces. Empty parts are
// skipped, so a text without any id gives an empty list instead of a list with one empty id.
QStringList split(const char *list) { return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

enum class Tray { shown, hidden, unknown };

} // namespace

// Test data columns store their values as QVariant, which needs these types known to the meta-type
// system. The macro specialises a Qt template and so has to stand outside the unnamed namespace
// above.
Q_DECLARE_METATYPE(Tray)
Q_DECLARE_METATYPE(PhotoOverride::Kind)

// The palette's model over an in-memory environment: the entries of each context under their
// conditions, moving and running them, the confirmations, and the pure sizing helpers.
class TestActionPanelViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, on the same
    // test object. Whatever a row changes in the environment is therefore gone for the next one,
    // but the members have to be reset by hand.
    void init()
    {
        Person ann = person(kAnn, QStringLiteral("Ann"), QStringLiteral("Lee"));
        ann.phones = {{QStringLiteral("mobile"), QStringLiteral("+49 151 12345")}};
        m_env = AppEnvironment::makeInMemory(QStringLiteral("test"),
                                             {ann, person(kBob, QStringLiteral("Bob"), QStringLiteral("Stone"))});
        // The people have to be loaded before a test builds a palette for one of them, so the
        // start is waited for here.
        syncWait(m_env->start());
        // The log and the counter belong to the test object, not to the environment, and would
        // otherwise carry over from the test before.
        m_windows.clear();
        m_quits = 0;
        // The shell of a desktop with a tray: it opens windows and quits.
        m_env->setShellOffers(AppEnvironment::ShellOffer::windows | AppEnvironment::ShellOffer::quit);
        // With a tray shown, "about" and "quit" stay out of the search palette. Tests that want
        // them turn this off before they build their model.
        m_env->setTrayShown(true);
        // Logs window requests by name instead of opening anything. The sender is destroyed in
        // cleanup(), which ends the connection too, so connecting again in each init() does not
        // make entries appear twice.
        connect(m_env.get(), &AppEnvironment::windowRequested, this, [this](AppEnvironment::Window window) {
            m_windows.append(window == AppEnvironment::Window::onboarding ? QStringLiteral("onboarding")
                                                                          : QStringLiteral("about"));
        });
        connect(m_env.get(), &AppEnvironment::quitRequested, this, [this] { ++m_quits; });
        connect(m_env.get(), &AppEnvironment::settingsRequested, this,
                [this] { m_windows.append(QStringLiteral("settings")); });
        // Tests start from the search screen alone; profileWithoutPerson() compares the whole
        // stack with exactly that.
        m_env->router().reset();
    }

    // Runs after each test or row, failed ones included. A test that has already dropped its
    // environment is fine, as resetting an empty pointer does nothing.
    void cleanup() { m_env.reset(); }

    // Each row switches one condition, or a pair of them, against the plain case, so the expected
    // lists show which entries the condition adds or removes and at which place.
    void searchEntries_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("ai");
        QTest::addColumn<bool>("recents");
        QTest::addColumn<bool>("practice");
        QTest::addColumn<Tray>("tray");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("expected");

        const auto base = "create-contact manage-tags settings diagnostics setup-guide";
        // The person's five entries stand between "create-contact" and "manage-tags"; the rest
        // keeps the order of the base list.
        const auto person = "create-contact action-message action-call action-mail star log-interaction "
                            "manage-tags settings diagnostics setup-guide";
        QTest::newRow("nothing selected") << QString() << false << false << false << Tray::shown << true << split(base);
        QTest::newRow("a person") << kAnn << false << false << false << Tray::shown << true << split(person);
        // A selected id that matches nobody must give the same list as no selection, without rows
        // for a person who cannot be named.
        QTest::newRow("an id without a profile")
            << QStringLiteral("gone") << false << false << false << Tray::shown << true << split(base);
        QTest::newRow("AI on") << QString() << true << false << false << Tray::shown << true
                               << split("create-contact quick-capture manage-tags settings diagnostics setup-guide");
        // With both conditions on, "quick-capture" comes after the person's entries and before
        // "manage-tags".
        QTest::newRow("AI on, a person")
            << kAnn << true << false << false << Tray::shown << true
            << split("create-contact action-message action-call action-mail star log-interaction quick-capture "
                     "manage-tags settings diagnostics setup-guide");
        QTest::newRow("recents") << QString() << false << true << false << Tray::shown << true
                                 << split("create-contact manage-tags settings diagnostics clear-recents setup-guide");
        // Recents are on here as well, which shows that the practice drops "diagnostics" and
        // "setup-guide" but keeps "clear-recents".
        QTest::newRow("practice") << QString() << false << true << true << Tray::shown << true
                                  << split("create-contact manage-tags settings clear-recents");
        // The shell offers only quitting in this row, so "setup-guide" goes. "quit" is still
        // absent because the tray is shown.
        QTest::newRow("no window opener") << QString() << false << false << false << Tray::shown << false
                                          << split("create-contact manage-tags settings diagnostics");
        QTest::newRow("no tray") << QString() << false << false << false << Tray::hidden << true
                                 << split("create-contact manage-tags settings diagnostics setup-guide about quit");
        QTest::newRow("tray unknown") << QString() << false << false << false << Tray::unknown << true
                                      << split("create-contact manage-tags settings diagnostics setup-guide about quit");
        // "about" needs a shell that opens windows while "quit" does not, so only "quit" is left
        // of the two entries that a missing tray adds.
        QTest::newRow("no tray, no window opener") << QString() << false << false << false << Tray::hidden << false
                                                   << split("create-contact manage-tags settings diagnostics quit");
    }

    // The search context's entries, in order, under each condition.
    void searchEntries()
    {
        QFETCH(QString, selection);
        QFETCH(bool, ai);
        QFETCH(bool, recents);
        QFETCH(bool, practice);
        QFETCH(Tray, tray);
        QFETCH(bool, windows);
        QFETCH(QStringList, expected);
        m_env->settings().setAiEnabled(ai);
        if (recents) {
            // One recorded person is enough to make the recents non-empty, which is the condition
            // for "clear-recents".
            m_env->recents().record(kBob);
        }
        m_env->setPracticeDemo(practice);
        // Only the shown state passes true; the two other states pass false, and their rows expect
        // the same list.
        m_env->setTrayShown(tray == Tray::shown);
        if (!windows) {
            // Replaces the pair of offers set in init(), leaving quitting without windows.
            m_env->setShellOffers(AppEnvironment::ShellOffer::quit);
        }
        // Built last, after all the conditions are in place, because the palette shows the state
        // it was opened in.
        ActionPanelViewModel model(m_env->actionPanelServices(), searchContext(selection));
        QCOMPARE(ids(model), expected);
        QCOMPARE(model.count(), expected.size());
        // The first row is selected from the start, so Return works without a move.
        QCOMPARE(model.selectedIndex(), 0);
        // Only clearing the recents is destructive, and only it asks first.
        for (const ActionItem &row : model.items()) {
            QCOMPARE(row.destructive, row.id == QLatin1String("clear-recents"));
            QVERIFY(!row.subtitle);
        }
    }

    // The person rows name the person and show the star state of the moment the palette opens.
    void searchPersonTitles_data()
    {
        QTest::addColumn<bool>("starred");
        QTest::addColumn<QString>("starTitle");
        QTest::addColumn<QString>("starSymbol");
        QTest::newRow("not starred") << false << QStringLiteral("Star Ann Lee") << QStringLiteral("star");
        QTest::newRow("starred") << true << QStringLiteral("Unstar Ann Lee") << QStringLiteral("star.slash");
    }

    void searchPersonTitles()
    {
        QFETCH(bool, starred);
        QFETCH(QString, starTitle);
        QFETCH(QString, starSymbol);
        // The starred list starts empty in a new environment, so a single toggle stars Ann.
        if (starred) {
            m_env->starred().toggle(kAnn);
        }
        ActionPanelViewModel model(m_env->actionPanelServices(), searchContext(kAnn));
        QCOMPARE(item(model, QStringLiteral("star"))->title, starTitle);
        QCOMPARE(item(model, QStringLiteral("star"))->systemImage, starSymbol);
        QCOMPARE(item(model, QStringLiteral("action-call"))->title, QStringLiteral("Call Ann Lee"));
        QCOMPARE(item(model, QStringLiteral("log-interaction"))->title, QStringLiteral("Log interaction with Ann Lee"));

        // Running the star flips it; a palette opened afterwards offers the other one.
        m_env->router().setOverlay(Overlay::actions(searchContext(kAnn)));
        model.activate(indexOf(model, QStringLiteral("star")));
        QCOMPARE(m_env->starred().contains(kAnn), !starred);
        // The overlay was set just before the activation, so finding none here shows that running
        // the entry closed the palette.
        QVERIFY(!m_env->router().overlay());
        ActionPanelViewModel again(m_env->actionPanelServices(), searchContext(kAnn));
        QVERIFY(item(again, QStringLiteral("star"))->title != starTitle);
    }

    void profileEntries_data()
    {
        QTest::addColumn<bool>("gmail");
        QTest::addColumn<bool>("findMy");
        QTest::addColumn<bool>("ai");
        QTest::addColumn<PhotoOverride::Kind>("photo");
        QTest::addColumn<bool>("optedOut");
        QTest::addColumn<QStringList>("expected");

        const auto tail = "log-interaction add-link edit-details add-tag star change-photo";
        const auto end = "cloud-ai remove-pallo-data delete-contact";
        // Puts the list together in palette order: the contact actions, the fixed middle part, the
        // photo entry if there is one, and the fixed end. A photo entry thus lands between
        // "change-photo" and "cloud-ai".
        const auto rows = [&](const char *head, const char *photo = "") {
            return split(head) + split(tail) + split(photo) + split(end);
        };
        QTest::newRow("plain") << false << false << false << PhotoOverride::Kind::none << false
                               << rows("action-message action-call action-mail");
        QTest::newRow("web mail") << true << false << false << PhotoOverride::Kind::none << false
                                  << rows("action-message action-call action-mail action-gmail");
        QTest::newRow("location link") << false << true << false << PhotoOverride::Kind::none << false
                                       << rows("action-message action-call action-mail action-findmy");
        // The optional actions have a fixed order of their own: web mail, location, then the three
        // AI entries, all ahead of "log-interaction".
        QTest::newRow("AI on, everything")
            << true << true << true << PhotoOverride::Kind::none << false
            << rows("action-message action-call action-mail action-gmail action-findmy action-draft draft-email enrich");
        QTest::newRow("own photo") << false << false << false << PhotoOverride::Kind::data << false
                                   << rows("action-message action-call action-mail", "remove-photo");
        // The only row with the opt-out set, so it is also the one that checks the "Allow cloud
        // AI" title below.
        QTest::newRow("photo removed") << false << false << false << PhotoOverride::Kind::removed << true
                                       << rows("action-message action-call action-mail", "use-contacts-photo");
    }

    // The person context's entries, in order, under each condition.
    void profileEntries()
    {
        QFETCH(bool, gmail);
        QFETCH(bool, findMy);
        QFETCH(bool, ai);
        QFETCH(PhotoOverride::Kind, photo);
        QFETCH(bool, optedOut);
        QFETCH(QStringList, expected);
        m_env->settings().setAiEnabled(ai);
        // The edit captures this function's locals by reference, which works because syncWait()
        // keeps the function from going on until the edit is through.
        syncWait(m_env->sync().updateRecord(kAnn, [&](PalloRecord &record) {
            if (gmail) {
                record.gmailTemplate = QStringLiteral("https://mail.example.com/?to={email}");
            }
            if (findMy) {
                record.findMyURL = QStringLiteral("https://find.example.com/ann");
            }
            record.aiCloudOptOut = optedOut;
        }));
        // An own photo needs bytes to go with its kind and is made by the data() helper. The other
        // kinds carry no bytes, so the kind with an empty payload is enough.
        m_env->profileModel(kAnn).photos().setPhotoOverride(photo == PhotoOverride::Kind::data
                                                       ? PhotoOverride::data(QByteArray("png"))
                                                       : PhotoOverride{photo, {}});
        ActionPanelViewModel model(m_env->actionPanelServices(), ActionContext::profile(kAnn));
        QCOMPARE(ids(model), expected);
        QCOMPARE(item(model, QStringLiteral("cloud-ai"))->title,
                 optedOut ? QStringLiteral("Allow cloud AI") : QStringLiteral("Keep off cloud AI"));
        // On the person's own page the title leaves out the name, unlike "Star Ann Lee" in the
        // search palette.
        QCOMPARE(item(model, QStringLiteral("star"))->title, QStringLiteral("Star"));
        // Without AI the entry is not in the list, and item() would have nothing to dereference.
        if (ai) {
            QCOMPARE(item(model, QStringLiteral("action-draft"))->title, QStringLiteral("Draft message"));
        }
        const QStringList destructive{QStringLiteral("remove-pallo-data"), QStringLiteral("delete-contact")};
        for (const ActionItem &row : model.items()) {
            QCOMPARE(row.destructive, destructive.contains(row.id));
        }
    }

    // A person who is gone gives an empty palette: moves and activation do nothing.
    void profileWithoutPerson()
    {
        ActionPanelViewModel model(m_env->actionPanelServices(),
                                   ActionContext::profile(QStringLiteral("gone")));
        QCOMPARE(model.count(), 0);
        // The spy is attached before the calls, so even a move that went away and came back would
        // be counted.
        QSignalSpy moved(&model, &ActionPanelViewModel::selectedIndexChanged);
        model.moveSelection(1);
        model.activateSelected();
        model.activate(0);
        QCOMPARE(moved.count(), 0);
        // Zero is also the resting value of an empty palette, where it points at no row. Code that
        // uses the index has to look at the count first.
        QCOMPARE(model.selectedIndex(), 0);
        QCOMPARE(m_env->router().stack(), QList<Route>{Route::search()});
    }

    void moves_data()
    {
        // "steps" are the moves made one after the other from row 0, and "signals" counts the
        // changes of the index, not the calls.
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("signals");
        // Five rows: create-contact manage-tags settings diagnostics setup-guide.
        QTest::newRow("up at the top") << QList<int>{-1} << 0 << 0;
        QTest::newRow("down") << QList<int>{1, 1} << 2 << 2;
        // Six steps down over five rows: the first four go to 1, 2, 3 and 4 and notify, the last
        // two stay at 4 and are silent.
        QTest::newRow("down past the end") << QList<int>{1, 1, 1, 1, 1, 1} << 4 << 4;
        // A step of 10 from row 0 lands on 4 in one change, so there is one signal and not four.
        QTest::newRow("a long step clamps") << QList<int>{10} << 4 << 1;
        QTest::newRow("back up") << QList<int>{3, -1} << 2 << 2;
    }

    // Moves are clamped at both ends and notify only on a change.
    void moves()
    {
        QFETCH(QList<int>, steps);
        QFETCH(int, expected);
        QFETCH(int, signals);
        ActionPanelViewModel model(m_env->actionPanelServices(), searchContext({}));
        // The expected indexes in the table hold for five rows only, so a changed list fails here
        // first, with a clearer message.
        QCOMPARE(model.count(), 5);
        QSignalSpy moved(&model, &ActionPanelViewModel::selectedIndexChanged);
        for (const int step : std::as_const(steps)) {
            model.moveSelection(step);
        }
        QCOMPARE(model.selectedIndex(), expected);
        QCOMPARE(moved.count(), signals);
    }

    // Home and End, pressed in the shown palette, select its first and last entry from anywhere in
    // the list; in an empty palette they do nothing, and the palette keeps them either way.
    void homeAndEndGoToTheEnds_data()
    {
        QTest::addColumn<QString>("profile"); // empty: the search context
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected");
        const int home = Qt::Key_Home;
        const int end = Qt::Key_End;
        const int down = Qt::Key_Down;
        // Five rows: create-contact manage-tags settings diagnostics setup-guide.
        QTest::newRow("End from the top") << QString() << QList<int>{end} << 4;
        QTest::newRow("Home from the end") << QString() << QList<int>{end, home} << 0;
        QTest::newRow("Home from the middle") << QString() << QList<int>{down, down, home} << 0;
        QTest::newRow("End at the end") << QString() << QList<int>{end, end} << 4;
        QTest::newRow("End then Down stays") << QString() << QList<int>{end, down} << 4;
        // The id belongs to nobody, which gives a person palette without rows. The index stays 0
        // and the keys still count as handled.
        QTest::newRow("empty palette") << QStringLiteral("gone") << QList<int>{end, home, end} << 0;
    }

    // Sends the keys through the host that the environment creates for the overlay, the way the
    // shown palette gets them, instead of calling the model directly.
    void homeAndEndGoToTheEnds()
    {
        QFETCH(QString, profile);
        QFETCH(QList<int>, keys);
        QFETCH(int, expected);
        const Overlay palette = Overlay::actions(profile.isEmpty() ? searchContext({}) : ActionContext::profile(profile));
        m_env->router().setOverlay(palette);
        // The host arrives inside a QVariant. A missing entry or another type turns into a null
        // pointer, which the next check catches.
        auto *host = m_env->overlayProperties(palette).value(QStringLiteral("host")).value<ActionPanelHost *>();
        QVERIFY(host);
        auto *model = qobject_cast<ActionPanelViewModel *>(host->model());
        QVERIFY(model);
        QCOMPARE(model->count(), profile.isEmpty() ? 5 : 0);
        for (const int key : std::as_const(keys)) {
            // Each key must be reported as handled even when the selection cannot move, so that it
            // is not passed on while the palette is open.
            QCOMPARE(host->handleKey(KeyEvent::ofKey(Qt::Key(key))), KeyResult::handled);
        }
        QCOMPARE(model->selectedIndex(), expected);
        QVERIFY(m_env->router().overlay() == palette);
    }

    // Settings closes the palette and gives the query field the keys again; Create contact
    // pushes its form and asks for no focus; an entry on another screen asks for none either.
    void activation()
    {
        AppRouter &router = m_env->router();
        // One spy serves all the blocks below, so its count adds up: the settings entry brings it
        // to 1 and it must still be 1 after the later entries.
        QSignalSpy focus(&router, &AppRouter::searchFocusRequestChanged);
        {
            router.setOverlay(Overlay::actions(searchContext({})));
            ActionPanelViewModel model(m_env->actionPanelServices(), searchContext({}));
            model.activate(indexOf(model, QStringLiteral("settings")));
            QCOMPARE(m_windows, QStringList{QStringLiteral("settings")});
            QVERIFY(!router.overlay());
            QCOMPARE(focus.count(), 1);
        }
        {
            router.setOverlay(Overlay::actions(searchContext({})));
            ActionPanelViewModel model(m_env->actionPanelServices(), searchContext({}));
            model.activateSelected(); // the first row: Create contact
            QCOMPARE(router.current(), Route::contactForm(ContactFormMode::create()));
            QVERIFY(!router.overlay());
            QCOMPARE(focus.count(), 1);
        }
        {
            // The router is not reset here, so the profile goes on top of the contact form left by
            // the block before. Only the current route is compared.
            router.push(Route::profile(kAnn));
            router.setOverlay(Overlay::actions(ActionContext::profile(kAnn)));
            ActionPanelViewModel model(m_env->actionPanelServices(), ActionContext::profile(kAnn));
            model.activate(indexOf(model, QStringLiteral("add-link")));
            QCOMPARE(router.current(), Route::quickLinkForm(kAnn, std::nullopt));
            QCOMPARE(focus.count(), 1);
        }
        {
            // Add to circle opens the page's circle chooser in place of the palette.
            router.reset();
            router.push(Route::profile(kAnn));
            router.setOverlay(Overlay::actions(ActionContext::profile(kAnn)));
            ActionPanelViewModel model(m_env->actionPanelServices(), ActionContext::profile(kAnn));
            QCOMPARE(item(model, QStringLiteral("add-tag"))->title, QStringLiteral("Add to circle"));
            model.activate(indexOf(model, QStringLiteral("add-tag")));
            // Read through the environment and not through the palette's model, since the
            // chooser's state belongs to the profile page.
            QVERIFY(m_env->profileModel(kAnn).isAddingTag());
            QVERIFY(!router.overlay());
            QCOMPARE(router.current(), Route::profile(kAnn));
            m_env->profileModel(kAnn).setAddingTag(false);
        }
        {
            // Without a tray, Quit is in the palette.
            router.reset();
            // Has to come before the model is built, or the list would have no "quit" and
            // indexOf() would give -1.
            m_env->setTrayShown(false);
            ActionPanelViewModel model(m_env->actionPanelServices(), searchContext({}));
            model.activate(indexOf(model, QStringLiteral("quit")));
            QCOMPARE(m_quits, 1);
        }
    }

    // Clearing the recents asks first: the card replaces the palette; cancelling keeps the list,
    // confirming empties it.
    void clearRecents()
    {
        AppRouter &router = m_env->router();
        m_env->recents().record(kBob);
        // Cancelling goes first because confirming empties the list. The other way round, the
        // second pass would find no "clear-recents" to activate.
        for (const bool confirmed : {false, true}) {
            router.setOverlay(Overlay::actions(searchContext({})));
            ActionPanelViewModel model(m_env->actionPanelServices(), searchContext({}));
            model.activate(indexOf(model, QStringLiteral("clear-recents")));
            const ConfirmRequest request = confirmShown();
            QCOMPARE(request.title, QStringLiteral("Clear recently searched?"));
            QCOMPARE(request.confirmTitle, QStringLiteral("Clear"));
            QVERIFY(request.destructive);
            answer(request, confirmed);
            QCOMPARE(m_env->recents().ids(), confirmed ? QStringList() : QStringList{kBob});
            QVERIFY(!router.overlay());
        }
    }

    // The cloud-AI entry sets the value its title offered: two palettes opened before the first
    // write lands both keep the person off cloud AI, instead of the second flipping it back.
    void cloudAISetsWhatItOffered()
    {
        ActionPanelViewModel first(m_env->actionPanelServices(), ActionContext::profile(kAnn));
        // Built before the first entry is run, so both palettes hold the same offer. With a plain
        // flip, the two activations would go from false to true and back to false.
        ActionPanelViewModel second(m_env->actionPanelServices(), ActionContext::profile(kAnn));
        QCOMPARE(item(first, QStringLiteral("cloud-ai"))->title, QStringLiteral("Keep off cloud AI"));
        first.activate(indexOf(first, QStringLiteral("cloud-ai")));
        second.activate(indexOf(second, QStringLiteral("cloud-ai")));
        // Record edits run in order: once this one is through, both before it are.
        syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &) {}));
        QVERIFY(m_env->sync().profile(kAnn)->record->aiCloudOptOut);

        ActionPanelViewModel next(m_env->actionPanelServices(), ActionContext::profile(kAnn));
        QCOMPARE(item(next, QStringLiteral("cloud-ai"))->title, QStringLiteral("Allow cloud AI"));
        next.activate(indexOf(next, QStringLiteral("cloud-ai")));
        // An empty edit used as a barrier: it queues behind the write just started, so waiting for
        // it waits for that write too.
        syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &) {}));
        QVERIFY(!m_env->sync().profile(kAnn)->record->aiCloudOptOut);
    }

    // A record change the palette starts and nobody awaits (the records file is another copy's)
    // says why it failed in the banner, instead of only in the log.
    void aFailedRecordChangeShowsItsReason_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("asks");
        QTest::newRow("keep off cloud AI") << QStringLiteral("cloud-ai") << false;
        QTest::newRow("remove Pallo data") << QStringLiteral("remove-pallo-data") << true;
    }

    // Opens a second store over a folder that another store has already loaded, which makes the
    // environment's own store read-only. Each record change is then refused, and the refusal has
    // to reach the banner.
    void aFailedRecordChangeShowsItsReason()
    {
        QFETCH(QString, entry);
        QFETCH(bool, asks);
        QTemporaryDir folder;
        PalloStore owner(folder.path());
        // The first store must have taken the folder before the environment starts on it; this
        // order decides which of the two is read-only.
        syncWait(owner.load());
        EnvironmentParts parts;
        parts.name = QStringLiteral("readOnly");
        parts.directory = folder.path();
        // Replaces the environment from init(). The window and quit connections went with the old
        // one, so nothing is logged in this test.
        m_env = AppEnvironment::makeInMemory(std::move(parts), {person(kAnn, QStringLiteral("Ann"), QStringLiteral("Lee"))});
        syncWait(m_env->sync().start());
        QVERIFY(m_env->store().isReadOnly());

        {
            // The model lives only in this block, so the failure has to be reported even though
            // the palette that started the change is gone.
            ActionPanelViewModel model(m_env->actionPanelServices(), ActionContext::profile(kAnn));
            model.activate(indexOf(model, entry));
        }
        if (asks) {
            answer(confirmShown(), true);
        }
        QTRY_VERIFY(m_env->router().banner());
        QCOMPARE(m_env->router().banner()->style, BannerStyle::error);
        // The banner carries the store's own reason word for word, not a general message.
        QCOMPARE(m_env->router().banner()->message, m_env->store().saveRefusal());
        QVERIFY(!m_env->sync().profile(kAnn)->record->aiCloudOptOut);
        // The folder and its owner are locals and go at the end of this function, while m_env is a
        // member that cleanup() would only drop after that.
        m_env.reset(); // before the folder's owner goes
    }

    // Removing Pallo's data asks, then empties the record; the contact and the page stay.
    void removeData()
    {
        AppRouter &router = m_env->router();
        syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &record) {
            record.about = QStringLiteral("Likes tea");
        }));
        router.push(Route::profile(kAnn));
        router.setOverlay(Overlay::actions(ActionContext::profile(kAnn)));
        ActionPanelViewModel model(m_env->actionPanelServices(), ActionContext::profile(kAnn));
        model.activate(indexOf(model, QStringLiteral("remove-pallo-data")));
        const ConfirmRequest request = confirmShown();
        QCOMPARE(request.title, QStringLiteral("Remove Pallo data for Ann Lee?"));
        QCOMPARE(request.message, QStringLiteral("Circles, links, notes, and the timeline are deleted. The contact "
                                                 "stays in your address book."));
        answer(request, true);
        // Nobody hands back the result of the removal, so the record is polled. Reading it through
        // the profile also shows that the contact is still there.
        QTRY_VERIFY(m_env->sync().profile(kAnn)->record->about.isEmpty());
        QCOMPARE(router.current(), Route::profile(kAnn));
    }

    void deleteContact_data()
    {
        // "above" holds the screens pushed over Ann's page before the deletion runs, and "after"
        // what must be left above the search screen once it is done.
        QTest::addColumn<QList<Route>>("above");
        QTest::addColumn<QList<Route>>("after");
        const Route profile = Route::profile(kAnn);
        QTest::newRow("the page on top") << QList<Route>{} << QList<Route>{};
        QTest::newRow("another person's form on top")
            << QList<Route>{Route::logInteraction(kBob)} << QList<Route>{Route::logInteraction(kBob)};
        QTest::newRow("circles on top") << QList<Route>{Route::manageTags()} << QList<Route>{Route::manageTags()};
        // A form about Ann goes together with her page, while the same form about Bob in the row
        // above stays.
        QTest::newRow("the person's form on top") << QList<Route>{Route::logInteraction(kAnn)} << QList<Route>{};
    }

    // Deleting the contact asks, deletes, drops the person from the starred and recent lists and
    // removes only that person's screens: a screen opened while the address book answered stays.
    void deleteContact()
    {
        QFETCH(QList<Route>, above);
        QFETCH(QList<Route>, after);
        AppRouter &router = m_env->router();
        m_env->starred().toggle(kAnn);
        m_env->recents().record(kAnn);
        router.push(Route::profile(kAnn));
        router.setOverlay(Overlay::actions(ActionContext::profile(kAnn)));
        ActionPanelViewModel model(m_env->actionPanelServices(), ActionContext::profile(kAnn));
        model.activate(indexOf(model, QStringLiteral("delete-contact")));
        const ConfirmRequest request = confirmShown();
        QCOMPARE(request.title, QStringLiteral("Delete Ann Lee from your address book?"));
        QCOMPARE(request.confirmTitle, QStringLiteral("Delete"));
        // Does the steps of the card by hand instead of using answer(), which confirms before it
        // dismisses. The extra screens have to be on the stack before the deletion starts.
        router.dismissOverlay();
        for (const Route &route : std::as_const(above)) {
            router.push(route);
        }
        request.onConfirm();
        QTRY_VERIFY(!m_env->sync().profile(kAnn));
        // Ann's page is missing from the expected stack in each row; only the search screen and
        // the surviving screens remain, in their old order.
        QTRY_COMPARE(router.stack(), QList<Route>{Route::search()} + after);
        QVERIFY(!m_env->starred().contains(kAnn));
        QVERIFY(!m_env->recents().ids().contains(kAnn));
        QVERIFY(!router.banner());
    }

    // A deletion the address book refuses shows the name in a warning and keeps the page.
    void deleteContactFails()
    {
        AppRouter &router = m_env->router();
        // The test needs setPeople(), which it reaches through the in-memory type. The cast to a
        // reference throws if the environment ever uses another repository.
        auto &contacts = dynamic_cast<InMemoryContactRepository &>(m_env->contacts());
        router.push(Route::profile(kAnn));
        router.setOverlay(Overlay::actions(ActionContext::profile(kAnn)));
        ActionPanelViewModel model(m_env->actionPanelServices(), ActionContext::profile(kAnn));
        // Ann is taken out of the address book only after the palette was built, so the entry and
        // her name are still there but the deletion finds nobody to delete.
        contacts.setPeople({person(kBob, QStringLiteral("Bob"), QStringLiteral("Stone"))});
        model.activate(indexOf(model, QStringLiteral("delete-contact")));
        answer(confirmShown(), true);
        QTRY_VERIFY(router.banner());
        QCOMPARE(router.banner()->message, QStringLiteral("Ann Lee could not be deleted."));
        QCOMPARE(router.banner()->style, BannerStyle::warning);
        QCOMPARE(router.current(), Route::profile(kAnn));
    }

    void paletteHeight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("overlay");
        QTest::addColumn<double>("expected");
        // The 42 is the fixed part of the height; the other rows add 36 for each entry.
        QTest::newRow("empty: header and padding") << 0 << 0.0 << 42.0;
        // A layer height of 0 means that it is not known yet, so no cap applies: 42 + 20 * 36 =
        // 762.
        QTest::newRow("no layer height: the estimate") << 20 << 0.0 << 762.0;
        // 42 + 5 * 36 = 222, which is below 60 % of 480, or 288, and so is used as it is.
        QTest::newRow("fits") << 5 << 480.0 << 222.0;
        // Eleven rows would need 42 + 11 * 36 = 438, so the cap of 288 wins.
        QTest::newRow("capped at 60 %") << 11 << 480.0 << 288.0;
        // Both sides meet here: 42 + 2 * 36 = 114, and 60 % of 190 is 114 too.
        QTest::newRow("exactly at the cap") << 2 << 190.0 << 114.0;
    }

    void paletteHeight()
    {
        QFETCH(int, count);
        QFETCH(double, overlay);
        QFETCH(double, expected);
        // For doubles QCOMPARE allows a tiny relative difference, so the rounding in the 60 %
        // product does not matter.
        QCOMPARE(ActionPanelViewModel::paletteHeight(count, overlay), expected);
    }

    void pointerMoved_data()
    {
        QTest::addColumn<std::optional<QPointF>>("last");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("moved");
        const QPointF origin(100, 200);
        // Without an earlier place there is nothing to compare with, and the pointer counts as
        // moved.
        QTest::newRow("no place yet") << std::optional<QPointF>() << origin << true;
        QTest::newRow("resting") << std::optional<QPointF>(origin) << origin << false;
        // Exactly 0.5 on both axes is still resting. The straight distance would be about 0.71, so
        // the axes are judged one by one and the limit itself does not count as a move.
        QTest::newRow("half a point both ways") << std::optional<QPointF>(origin) << QPointF(100.5, 199.5) << false;
        QTest::newRow("more than half across") << std::optional<QPointF>(origin) << QPointF(100.6, 200) << true;
        // 0.6 on one axis is enough, and the direction does not matter.
        QTest::newRow("more than half up") << std::optional<QPointF>(origin) << QPointF(100, 199.4) << true;
    }

    void pointerMoved()
    {
        QFETCH(std::optional<QPointF>, last);
        QFETCH(QPointF, point);
        QFETCH(bool, moved);
        QCOMPARE(ActionPanelViewModel::pointerMoved(last, point), moved);
    }

    // A hover selects its row only after the pointer really moved from where it rested when the
    // palette appeared.
    void hover()
    {
        ActionPanelViewModel model(m_env->actionPanelServices(), searchContext({}));
        // Stores where the pointer rests when the palette appears, so the first hover is compared
        // with that place.
        model.seedPointer(QPointF(50, 50));
        // Only 0.3 away from the seeded place, so row 2 is not selected although the pointer is
        // over it.
        model.hoverRow(2, QPointF(50.3, 50));
        QCOMPARE(model.selectedIndex(), 0);
        model.hoverRow(2, QPointF(50, 60));
        QCOMPARE(model.selectedIndex(), 2);
        // The keyboard moves the selection from 2 to 3. The next hover reports the same place as
        // the last one and must not pull it back to 2.
        model.moveSelection(1);
        model.hoverRow(2, QPointF(50, 60)); // the list scrolled under a resting pointer
        QCOMPARE(model.selectedIndex(), 3);
        // The pointer did move this time, but the palette has no row 99, so the selection stays.
        model.hoverRow(99, QPointF(0, 0));
        QCOMPARE(model.selectedIndex(), 3);
    }

private:
    // Turns an empty id into nullopt, so data rows and calls with {} can say "nobody selected"
    // without building an optional.
    static ActionContext searchContext(const QString &selection)
    {
        return ActionContext::search(selection.isEmpty() ? std::nullopt : std::optional<QString>(selection));
    }

    // Returns a copy, so the request can still be answered after the overlay that held it is
    // dismissed. It stops the program with qFatal() because QVERIFY leaves by a plain return,
    // which a function with a result cannot use.
    ConfirmRequest confirmShown() const
    {
        const std::optional<Overlay> &overlay = m_env->router().overlay();
        if (!overlay || !overlay->isConfirm()) {
            qFatal("no confirmation shown");
        }
        return overlay->as<Overlay::Confirm>()->request;
    }

    // What the confirmation card does with an answer.
    void answer(const ConfirmRequest &request, bool confirmed)
    {
        // Confirming runs the action before the card goes; cancelling runs nothing and only closes
        // the card.
        if (confirmed) {
            request.onConfirm();
        }
        m_env->router().dismissOverlay();
    }

    // Made by init() and dropped by cleanup(), so no environment is shared between two tests or
    // data rows.
    std::unique_ptr<AppEnvironment> m_env;
    // The windows asked for, in order, as "onboarding", "about" or "settings".
    QStringList m_windows;
    int m_quits = 0;
};

// Runs the tests under a QCoreApplication: there is an event loop for the awaited results, but no
// display is needed.
QTEST_GUILESS_MAIN(TestActionPanelViewModel)
#include "tst_ActionPanelViewModel.moc"
