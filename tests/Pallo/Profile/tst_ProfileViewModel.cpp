/*
 * Checks how a person's profile page turns stored records into rows, hints and shortcuts, and what
 * running its actions does to the record, the router, the banner and the link opener. QtTest calls
 * the private slots, and a slot whose name ends in _data feeds rows to the test it is named after.
 * The cases share m_env and m_opener, which are renewed before each test function and data row. A
 * typical test asks model() for a page, drives it by selection or through actions(), and then
 * reads the result back from the environment. Work that is not awaited with syncWait is polled
 * with the QTRY macros.
 */
#include "ProfileFixture.h"

#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/Records/QuickLinkPolicy.h"

#include <QSignalSpy>
#include <QTest>

using namespace ProfileFixture;
using namespace std::chrono_literals;

// Lets the enum travel through QVariant, which is how QtTest stores a data column and how QFETCH
// reads it back. It has to stand at global scope and before the first use of the type in
// addColumn.
Q_DECLARE_METATYPE(LinkOpener::Result)

class TestProfileViewModel : public PageTest {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once, before the first test, so the setting is in place when the first
    // environment is built.
    void initTestCase() { pinLocaleAndZone(); }

    // QtTest runs this before each test function and again before each data row, so a record
    // edited or a banner shown by one row cannot reach the next.
    void init()
    {
        m_env = makeEnvironment();
        // A fresh value drops the links recorded so far and the result a reachOut row has set.
        m_opener = RecordingOpener{};
    }

    // Runs after each row, also after a failed one, so the old environment is destroyed before
    // init builds the next.
    void cleanup() { m_env.reset(); }

    // --- Actions: ids ---------------------------------------------------------------------------

    void actionIDsRoundTrip_data()
    {
        QTest::addColumn<ProfileAction>("action");
        QTest::addColumn<QString>("id");
        QTest::newRow("back") << ProfileAction::back() << "back";
        QTest::newRow("message") << ProfileAction::message() << "action-message";
        QTest::newRow("findMy") << ProfileAction::findMy() << "action-findmy";
        QTest::newRow("provider") << ProfileAction::changeAIProvider() << "briefing-provider";
        // Ids built from a UUID carry it in upper case, which is part of the format: the test
        // itself checks that the lower-case spelling is not recognised.
        QTest::newRow("link") << ProfileAction::link(kBlog) << "link-" + upper(kBlog);
        QTest::newRow("edit link") << ProfileAction::editLink(kBlog) << "edit-link-" + upper(kBlog);
        QTest::newRow("delete memory") << ProfileAction::deleteMemory(kMemory) << "delete-memory-" + upper(kMemory);
        QTest::newRow("revert") << ProfileAction::revert(kOddChange) << "revert-" + upper(kOddChange);
        // A circle's name goes into the id as it is, with its space and capitals, unlike the UUIDs
        // above. Normalising it would lead the id back to a different circle.
        QTest::newRow("circle keeps its case") << ProfileAction::removeTag(QStringLiteral("Work Friends"))
                                               << "tag-Work Friends";
        QTest::newRow("photo") << ProfileAction::useContactsPhoto() << "use-contacts-photo";
        QTest::newRow("timeline entry") << ProfileAction::timelineEntry(kMemory) << "entry-" + upper(kMemory);
    }

    // Every action has one stable id, and the id leads back to the same action (the page's
    // selection and the views' buttons carry only the id).
    void actionIDsRoundTrip()
    {
        QFETCH(ProfileAction, action);
        QFETCH(QString, id);
        QCOMPARE(action.id(), id);
        // The expected action is wrapped in an optional so that an id that is not recognised shows
        // up as a failed comparison, not as a read from an empty optional.
        QCOMPARE(ProfileAction::fromID(id), std::optional<ProfileAction>(action));
        // Both actions carry the same UUID, so equality has to look at the kind of action as well
        // as at its argument.
        QVERIFY(ProfileAction::link(kBlog) != ProfileAction::editLink(kBlog));
        // QUuid::toString writes lower-case hex digits, so this id differs from the accepted one
        // only in case, and fromID has to turn it down.
        QVERIFY(!ProfileAction::fromID(QStringLiteral("link-") + kBlog.toString(QUuid::WithoutBraces)));
        QVERIFY(!ProfileAction::fromID(QStringLiteral("nothing")));
    }

    // --- Items and selection --------------------------------------------------------------------

    // A full page offers its rows top to bottom as drawn: bar, the header's circles, reach-outs,
    // details, links, timeline (the buttons of memories and changes, entries without buttons
    // themselves); an empty one offers the empty-section actions last; a contact that is gone
    // offers nothing.
    void selectableItemsInPageOrder()
    {
        // Twenty rows. The memory adds two of them, edit and delete, and no entry row; the
        // automatic log entry has no buttons and adds its own row; each of the two changes adds a
        // revert row.
        const QStringList full{
            "back", "star", "tag-work", "tag-ghost", "add-tag", "action-message", "action-call", "action-mail",
            "action-gmail", "action-findmy", "edit-details", "add-link", "link-" + upper(kInstagram),
            "link-" + upper(kBlog), "log", "edit-memory-" + upper(kMemory), "delete-memory-" + upper(kMemory),
            "entry-" + upper(kAutoLog), "revert-" + upper(kCompanyChange), "revert-" + upper(kOddChange)};
        QCOMPARE(ids(model(kAnn).selectableItems()), full);

        const QList<SelectableItem> items = model(kAnn).selectableItems();
        // An id that is not listed gives an empty string, so a missing row fails the comparison of
        // its hint.
        const auto hintOf = [&items](const QString &id) {
            for (const SelectableItem &item : items) {
                if (item.id == id)
                    return item.hint;
            }
            return QString();
        };
        QCOMPARE(hintOf("star"), "Star Ann Lee");
        QCOMPARE(hintOf("action-call"), "Call Ann Lee");
        // The id says "work" but the hint says "Work", so the hint uses the circle's display name.
        // For "ghost" the hint shows the id unchanged.
        QCOMPARE(hintOf("tag-work"), "Remove Work");
        QCOMPARE(hintOf("tag-ghost"), "Remove ghost");
        QCOMPARE(hintOf("add-tag"), "Add or remove circles");
        QCOMPARE(hintOf("link-" + upper(kInstagram)), "Open Instagram");
        // The stored field is called "team" and the hint shows its label, "Team". A field name
        // without a label, as in the next line, is shown as stored.
        QCOMPARE(hintOf("revert-" + upper(kCompanyChange)), "Revert Team");
        QCOMPARE(hintOf("revert-" + upper(kOddChange)), "Revert favouriteColour");

        // Bob has no web-mail template, location link, circles, saved links or history, so those
        // rows drop out. Message, call and mail stay although he has no data for them; running
        // them ends in a banner, as reachOut checks.
        QCOMPARE(ids(model(kBob).selectableItems()),
                 QStringList({"back", "star", "add-tag", "action-message", "action-call", "action-mail",
                              "edit-details", "add-link", "log"}));
        // With no circle rows, index 2 after back and star is the add-tag row. Its hint differs
        // from Ann's because Bob is in no circle yet.
        QCOMPARE(model(kBob).selectableItems().at(2).hint, "Add to a circle");

        // For a missing contact the model still answers: a neutral name, an empty record and no
        // rows. Moving the selection over an empty list has to leave nothing selected.
        ProfileViewModel &gone = model(kGone);
        QVERIFY(gone.selectableItems().isEmpty());
        QCOMPARE(gone.displayName(), "this contact");
        QCOMPARE(gone.record(), PalloRecord::empty());
        gone.moveSelection(1);
        QCOMPARE(gone.selectedID(), std::nullopt);
    }

    // A timeline entry without buttons (logged automatically, written by AI) is an item of its own,
    // in the timeline's order, its text as the footer's hint; running it changes nothing.
    void entriesWithoutButtonsAreItems()
    {
        const QUuid logged = QUuid::createUuid();
        const QUuid written = QUuid::createUuid();
        // The two entries are one day apart and older than the rest, so their place is
        // predictable: the newer one, 40 days back, comes directly before the one 41 days back.
        syncWait(m_env->sync().updateRecord(kAnn, [&](PalloRecord &r) {
            r.insertInteraction(Interaction(logged, kNow.addDays(-40), Interaction::Kind::message,
                                            QStringLiteral("Opened messaging app"), Interaction::Source::auto_()));
            r.insertInteraction(Interaction(written, kNow.addDays(-41), Interaction::Kind::note,
                                            QStringLiteral("Moved to Lisbon"),
                                            Interaction::Source::ai(QStringLiteral("llama3.2"))));
        }));
        ProfileViewModel &ann = model(kAnn);
        const QStringList items = ids(ann.selectableItems());
        const qsizetype at = items.indexOf("entry-" + upper(logged));
        // indexOf gives -1 for a missing id, and -1 is never greater than another index, so this
        // also proves that the entry is listed before at is used as an index below.
        QVERIFY(at > items.indexOf("delete-memory-" + upper(kMemory)));
        QCOMPARE(items.value(at + 1), "entry-" + upper(written));
        // The memory already has its edit and delete rows; an entry row as well would make the
        // selection stop on it three times.
        QCOMPARE(items.indexOf("entry-" + upper(kMemory)), -1);
        QCOMPARE(ann.selectableItems().at(at).hint, "Opened messaging app");

        // Copies taken before the action, so that the record and the navigation stack can be
        // compared as a whole afterwards.
        const PalloRecord before = ann.record();
        const QList<Route> stack = m_env->router().stack();
        ann.setSelectedID("entry-" + upper(logged));
        // The return value only tells that a row's action was started. The awaited call below runs
        // the same action to its end before the state is compared.
        QVERIFY(ann.activateSelection());
        syncWait(ann.actions().perform(ProfileAction::timelineEntry(logged)));
        QCOMPARE(ann.record(), before);
        QCOMPARE(m_env->router().stack(), stack);
        QVERIFY(!m_env->router().overlay().has_value());
    }

    // Nine timeline entries list eight with a "show all" item after them; showing all lists the
    // ninth too and the item's hint turns.
    void longTimelineHasShowAllItem()
    {
        // Ann starts with four timeline entries, two interactions and two changes, so five more
        // make nine, one above the eight that are shown at first.
        syncWait(m_env->sync().updateRecord(kAnn, [](PalloRecord &r) {
            for (int i = 0; i < 5; ++i) {
                r.insertInteraction(Interaction(QUuid::createUuid(), kNow.addDays(-10 - i), Interaction::Kind::call,
                                                QStringLiteral("Called"), Interaction::Source::auto_()));
            }
        }));
        ProfileViewModel &ann = model(kAnn);
        QCOMPARE(ann.timelineEntries().size(), 9);
        QCOMPARE(ann.visibleTimelineEntries().size(), 8);
        QCOMPARE(ann.selectableItems().constLast().id, "timeline-showall");
        QCOMPARE(ann.selectableItems().constLast().hint, "Show the whole timeline");

        // The spy counts the signal for both toggles, so each flip has to announce itself exactly
        // once for the count of 2 at the end.
        QSignalSpy flipped(&ann, &ProfileViewModel::showAllTimelineChanged);
        syncWait(ann.actions().perform(ProfileAction::toggleTimeline()));
        QCOMPARE(ann.visibleTimelineEntries().size(), 9);
        QCOMPARE(ann.selectableItems().constLast().hint, "Show fewer entries");
        syncWait(ann.actions().perform(ProfileAction::toggleTimeline()));
        QCOMPARE(ann.showAllTimeline(), false);
        QCOMPARE(flipped.size(), 2);
    }

    // Arrow-style movement, which clamps and does not wrap. From no selection, a step down enters
    // at the first row and a step up at the last.
    void selectionStopsAtTheEnds_data()
    {
        QTest::addColumn<QString>("start"); // "" nothing selected
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        const QString last = "revert-" + upper(kOddChange);
        const QString beforeLast = "revert-" + upper(kCompanyChange);
        QTest::newRow("down from nothing") << "" << 1 << "back";
        QTest::newRow("up from nothing") << "" << -1 << last;
        QTest::newRow("up on the first") << "back" << -1 << "back";
        QTest::newRow("down on the last") << last << 1 << last;
        // Ann has 20 rows, so this one is at index 18; 18 + 3 = 21 lies past the end and is cut
        // back to the last index, 19.
        QTest::newRow("three from before last") << beforeLast << 3 << last;
        QTest::newRow("down in the middle") << "add-tag" << 1 << "action-message";
        // A random UUID gives a well-formed id that matches no row, like the id of a memory that
        // has since been deleted. It counts as no selection, so one step down reaches the first
        // row.
        QTest::newRow("stale id starts over") << "delete-memory-" + upper(QUuid::createUuid()) << 1 << "back";
    }

    // The start is set directly through setSelectedID, which accepts an id that matches no row;
    // sorting that out is left to moveSelection.
    void selectionStopsAtTheEnds()
    {
        QFETCH(QString, start);
        QFETCH(int, step);
        QFETCH(QString, expected);
        ProfileViewModel &ann = model(kAnn);
        ann.setSelectedID(start.isEmpty() ? std::nullopt : std::optional<QString>(start));
        ann.moveSelection(step);
        QCOMPARE(ann.selectedID(), std::optional<QString>(expected));
        // QCOMPARE leaves the test function when it fails, so the selected item is read only after
        // the id above has proved right.
        QCOMPARE(ann.selectedItem()->id, expected);
    }

    // Tab and Shift+Tab go round: the items, then nothing selected (the keyboard on the name),
    // then the items again.
    void tabGoesRound_data()
    {
        // Unlike moveSelection, the cycle has an extra stop for nothing selected. With Ann's 20
        // rows that makes 21 stops: Tab on the last row clears the selection and one more Tab
        // lands on "back".
        QTest::addColumn<QString>("start"); // "" nothing selected
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        const QString last = "revert-" + upper(kOddChange);
        QTest::newRow("Tab from nothing") << "" << 1 << "back";
        QTest::newRow("Shift+Tab from nothing") << "" << -1 << last;
        QTest::newRow("Tab on the last") << last << 1 << "";
        QTest::newRow("Shift+Tab on the first") << "back" << -1 << "";
        QTest::newRow("Tab in the middle") << "add-tag" << 1 << "action-message";
        // An id that matches no row is treated as the empty stop, so Tab goes on to the first row
        // and does not stay stuck.
        QTest::newRow("stale id is nothing") << "delete-memory-" + upper(QUuid::createUuid()) << 1 << "back";
    }

    void tabGoesRound()
    {
        QFETCH(QString, start);
        QFETCH(int, step);
        QFETCH(QString, expected);
        ProfileViewModel &ann = model(kAnn);
        ann.setSelectedID(start.isEmpty() ? std::nullopt : std::optional<QString>(start));
        ann.cycleSelection(step);
        // The empty stop has to be a true nullopt; an empty string stored as the selected id would
        // fail here.
        QCOMPARE(ann.selectedID(), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    }

    // A page keeps its selection until the panel's next showing resets the router.
    void pagesLastUntilTheRouterResets()
    {
        ProfileViewModel *first = &model(kAnn);
        first->moveSelection(1);
        // Asking twice for the same person has to give the same object. A second model would have
        // its own selection, and the one made through the first would be lost.
        QCOMPARE(&model(kAnn), first);
        QCOMPARE(first->selectedID(), std::optional<QString>(QStringLiteral("back")));
        // QPointer turns null when the object is destroyed, which makes the deletion visible. The
        // raw pointer must not be used once the router has been reset.
        QPointer<ProfileViewModel> old(first);
        m_env->router().reset();
        // Polled with the event loop running, because the page need not be gone by the time
        // reset() returns.
        QTRY_VERIFY(old.isNull());
        QCOMPARE(model(kAnn).selectedID(), std::nullopt);
    }

    // --- Actions: predicates and presentation ---------------------------------------------------

    void canPerform_data()
    {
        QTest::addColumn<QString>("person");
        QTest::addColumn<ProfileAction>("action");
        QTest::addColumn<bool>("expected");
        // Reach-outs depend on the stored data. The last three are true for everyone, even for a
        // link or change the person does not have, so a true answer does not prove that the action
        // has something to work on.
        const QList<std::pair<ProfileAction, std::array<bool, 3>>> table{
            // Ann, Bob, gone
            {ProfileAction::message(), {true, false, false}},
            {ProfileAction::call(), {true, false, false}},
            {ProfileAction::mail(), {true, false, false}},
            {ProfileAction::gmail(), {true, false, false}},
            {ProfileAction::findMy(), {true, false, false}},
            {ProfileAction::draft(), {true, true, true}},
            {ProfileAction::link(kBlog), {true, true, true}},
            {ProfileAction::revert(kOddChange), {true, true, true}},
        };
        // Each table line becomes three data rows, named for example "action-message Ann". The
        // string behind qPrintable lives to the end of the statement, by which time addRow has
        // formatted it.
        for (const auto &[action, expected] : table) {
            QTest::addRow("%s Ann", qPrintable(action.id())) << kAnn << action << expected[0];
            QTest::addRow("%s Bob", qPrintable(action.id())) << kBob << action << expected[1];
            QTest::addRow("%s gone", qPrintable(action.id())) << kGone << action << expected[2];
        }
    }

    void canPerform()
    {
        QFETCH(QString, person);
        QFETCH(ProfileAction, action);
        QFETCH(bool, expected);
        QCOMPARE(model(person).canPerform(action), expected);
    }

    // Reach-outs are listed for everyone; web mail and the location link only when stored (a
    // template of blanks counts, an empty one does not); the draft only with AI features on.
    void contactActionsFollowTheRecord()
    {
        const QList<ProfileAction> basic{ProfileAction::message(), ProfileAction::call(), ProfileAction::mail()};
        // Bob has none of the data these three need, yet they are listed: contactActions decides
        // what is shown, canPerform whether it can run.
        QCOMPARE(model(kBob).contactActions(), basic);
        syncWait(m_env->sync().updateRecord(kBob, [](PalloRecord &r) { r.gmailTemplate = QStringLiteral("  "); }));
        QCOMPARE(model(kBob).contactActions(), basic + QList<ProfileAction>{ProfileAction::gmail()});
        // Clearing the template takes web mail off the list again, so the last comparison differs
        // from the basic list by the draft alone.
        syncWait(m_env->sync().updateRecord(kBob, [](PalloRecord &r) { r.gmailTemplate = QString(); }));
        m_env->settings().setAiEnabled(true);
        QCOMPARE(model(kBob).contactActions(), basic + QList<ProfileAction>{ProfileAction::draft()});
    }

    // Key caps read as Linux names the keys; link caps follow the link's kind and position.
    void shortcutsAndTitles()
    {
        ProfileViewModel &ann = model(kAnn);
        QCOMPARE(ann.shortcut(ProfileAction::message()), std::optional<QString>("Ctrl+M"));
        QCOMPARE(ann.shortcut(ProfileAction::back()), std::optional<QString>("Esc"));
        QCOMPARE(ann.shortcut(ProfileAction::link(kInstagram)), std::optional<QString>("Ctrl+I"));
        // The blog is Ann's second saved link, after Instagram, yet it gets the digit 1, so the
        // digit is not simply the link's place in the whole list.
        QCOMPARE(ann.shortcut(ProfileAction::link(kBlog)), std::optional<QString>("Ctrl+1"));
        // A link the record does not hold has no place to derive a key from, so there is no
        // shortcut at all.
        QCOMPARE(ann.shortcut(ProfileAction::link(QUuid::createUuid())), std::nullopt);
        QCOMPARE(ann.shortcut(ProfileAction::toggleStar()), std::nullopt);
        QCOMPARE(ann.title(ProfileAction::addTag()), "Edit circles");
        QCOMPARE(model(kBob).title(ProfileAction::addTag()), "Add to circle");
        QCOMPARE(ann.hint(ProfileAction::findMy()), "Open location link");
        QCOMPARE(ann.systemImage(ProfileAction::call()), "phone");
        QCOMPARE(ann.firstLink(QuickLink::Kind::instagram)->id, kInstagram);
        QCOMPARE(ann.firstLink(QuickLink::Kind::linkedin), std::nullopt);
    }

    // --- Dispatch: reaching out -----------------------------------------------------------------

    void reachOut_data()
    {
        // The result column is what the fake opener will answer, not an expectation; the last
        // three columns are the expectations.
        QTest::addColumn<QString>("person");
        QTest::addColumn<ProfileAction>("action");
        QTest::addColumn<LinkOpener::Result>("result");
        QTest::addColumn<bool>("autoLog");
        QTest::addColumn<QString>("url");    // handed to the opener; "" none
        QTest::addColumn<QString>("banner"); // "" none
        QTest::addColumn<QString>("logged"); // the logged entry's kind and text; "" none
        using R = LinkOpener::Result;
        QTest::newRow("message") << kAnn << ProfileAction::message() << R::opened << true << "sms:+15551234567" << ""
                                 << "message Opened messaging app";
        // The same link is opened as in the row before. Only the log entry is missing, so the
        // setting must not hold back the link itself.
        QTest::newRow("message, logging off")
            << kAnn << ProfileAction::message() << R::opened << false << "sms:+15551234567" << "" << "";
        QTest::newRow("message, no app") << kAnn << ProfileAction::message() << R::noHandler << true
                                         << "sms:+15551234567"
                                         << "No app on this computer is set up to send text messages." << "";
        QTest::newRow("call") << kAnn << ProfileAction::call() << R::opened << true << "tel:+15551234567" << ""
                              << "call Called";
        QTest::newRow("call, no app") << kAnn << ProfileAction::call() << R::noHandler << true << "tel:+15551234567"
                                      << "No app on this computer is set up to make calls." << "";
        // A failure other than a missing app gets a general text, so the banner does not send the
        // user off to install something.
        QTest::newRow("call, refused") << kAnn << ProfileAction::call() << R::failed << true << "tel:+15551234567"
                                       << "That link could not be opened." << "";
        QTest::newRow("mail") << kAnn << ProfileAction::mail() << R::opened << true << "mailto:ann@example.org" << ""
                              << "email Opened email";
        QTest::newRow("mail, no app") << kAnn << ProfileAction::mail() << R::noHandler << true
                                      << "mailto:ann@example.org" << "No email app is set up on this computer." << "";
        QTest::newRow("web mail") << kAnn << ProfileAction::gmail() << R::opened << true
                                  << "https://mail.google.com/mail/?view=cm&to=ann@example.org" << ""
                                  << "email Opened Gmail";
        // Logging is on here, but location links and saved links leave no entry in the history;
        // only message, call, mail and web mail do.
        QTest::newRow("location") << kAnn << ProfileAction::findMy() << R::opened << true
                                  << "https://findmy.example.org/ann" << "" << "";
        QTest::newRow("saved link") << kAnn << ProfileAction::link(kBlog) << R::opened << true
                                    << "https://ann.blog/posts" << "" << "";
        QTest::newRow("saved link, no browser") << kAnn << ProfileAction::link(kBlog) << R::noHandler << true
                                                << "https://ann.blog/posts"
                                                << "No web browser is set up on this computer." << "";
        // The opener is still asked and refuses the address itself. The banner names the link by
        // its title so that the user knows which one to edit.
        QTest::newRow("saved link, scheme refused") << kAnn << ProfileAction::link(kBlog) << R::notAllowed << true
                                                    << "https://ann.blog/posts"
                                                    << "“Blog” is not a link Pallo can open." << "";
        // In the rows without a url the opener is never reached, so their result plays no part;
        // the missing data is found first.
        QTest::newRow("no handle") << kBob << ProfileAction::message() << R::opened << true << ""
                                   << "No message handle for Bob Stone." << "";
        QTest::newRow("no phone") << kBob << ProfileAction::call() << R::opened << true << ""
                                  << "No phone number for Bob Stone." << "";
        QTest::newRow("no email") << kBob << ProfileAction::mail() << R::opened << true << ""
                                  << "No email address for Bob Stone." << "";
        QTest::newRow("no template") << kBob << ProfileAction::gmail() << R::opened << true << ""
                                     << "No web-mail template for Bob Stone." << "";
        QTest::newRow("no location") << kBob << ProfileAction::findMy() << R::opened << true << ""
                                     << "No location link for Bob Stone." << "";
        // With no record to take a name from, the banner uses the same "this contact" that
        // displayName() gives.
        QTest::newRow("contact gone") << kGone << ProfileAction::message() << R::opened << true << ""
                                      << "No message handle for this contact." << "";
    }

    // A reach-out opens the person's link and, with automatic logging on, logs it only once the
    // link really opened; missing data and a desktop without a handler end in a warning banner.
    void reachOut()
    {
        QFETCH(QString, person);
        QFETCH(ProfileAction, action);
        QFETCH(LinkOpener::Result, result);
        QFETCH(bool, autoLog);
        QFETCH(QString, url);
        QFETCH(QString, banner);
        QFETCH(QString, logged);
        m_env->settings().setAutoLogInteractions(autoLog);
        m_opener.result = result;
        // The default Profile stands in when the contact does not exist, so the row for the
        // missing person can run through the same code.
        const PalloRecord before = m_env->sync().profile(person).value_or(Profile()).record;

        // Waiting for the whole action matters: the banner and the log entry come after the
        // opener's answer.
        syncWait(model(person).actions().perform(action));

        // Comparing the whole list also proves that the opener was called exactly once, or not at
        // all when no url is expected.
        QCOMPARE(m_opener.opened, url.isEmpty() ? QStringList() : QStringList{url});
        QCOMPARE(bannerText(), banner);
        if (!banner.isEmpty())
            QCOMPARE(m_env->router().banner()->style, BannerStyle::warning);
        // There is no stored record to compare for this person, so the opener and banner checks
        // are the whole test.
        if (person == kGone)
            return;
        const QList<Interaction> interactions = record(person).interactions;
        if (logged.isEmpty()) {
            QCOMPARE(interactions, before.interactions);
            return;
        }
        // One more than before means at least one, so constFirst() below has an entry to read. New
        // entries go to the front of the list.
        QCOMPARE(interactions.size(), before.interactions.size() + 1);
        const Interaction &entry = interactions.constFirst();
        // The kind and the text are joined with a space to fit one data column, for example
        // "email" and "Opened Gmail" as "email Opened Gmail".
        QCOMPARE(Interaction::rawValue(entry.kind) + ' ' + entry.text, logged);
        QCOMPARE(entry.source, Interaction::Source::auto_());
        QCOMPARE(entry.date, kNow);
    }

    // The practice's interceptor takes every link in place of the desktop.
    void destinationOpenerTakesTheLinks()
    {
        QStringList intercepted;
        m_env->destinations().setActive(true);
        connect(&m_env->destinations(), &DestinationRedirect::redirected, this,
                [&intercepted](const QString &url) { intercepted.append(url); });
        // The page is taken straight from the environment, and the link is expected in the
        // redirected signal, not in m_opener.
        ProfileViewModel &ann = m_env->profileModel(kAnn);
        syncWait(ann.actions().perform(ProfileAction::link(kBlog)));
        QCOMPARE(intercepted, QStringList{"https://ann.blog/posts"});
    }

    // --- Dispatch: editing ----------------------------------------------------------------------

    void editorsArePushed_data()
    {
        QTest::addColumn<ProfileAction>("action");
        QTest::addColumn<Route>("route");
        QTest::newRow("edit link") << ProfileAction::editLink(kBlog) << Route::quickLinkForm(kAnn, kBlog);
        // No link id in the route means the form is for a new link; with an id, as in the row
        // above, it edits that one.
        QTest::newRow("add link") << ProfileAction::addLink() << Route::quickLinkForm(kAnn, std::nullopt);
        QTest::newRow("edit memory") << ProfileAction::editMemory(kMemory) << Route::editInteraction(kAnn, kMemory);
        QTest::newRow("edit details") << ProfileAction::editDetails()
                                      << Route::contactForm(ContactFormMode::edit(kAnn));
        QTest::newRow("log") << ProfileAction::logInteraction() << Route::logInteraction(kAnn);
    }

    void editorsArePushed()
    {
        QFETCH(ProfileAction, action);
        QFETCH(Route, route);
        // The stack is then search, profile and, after the action, the editor. Two of the three
        // backs below close the upper pages; the third shows that search, the root, stays.
        m_env->router().push(Route::profile(kAnn));
        syncWait(model(kAnn).actions().perform(action));
        QCOMPARE(m_env->router().current(), route);
        syncWait(model(kAnn).actions().perform(ProfileAction::back()));
        syncWait(model(kAnn).actions().perform(ProfileAction::back()));
        syncWait(model(kAnn).actions().perform(ProfileAction::back()));
        QCOMPARE(m_env->router().stack(), QList<Route>{Route::search()});
    }

    // The provider choice opens the settings; quick capture is for this person, or explains
    // that it needs AI features; web mail without an address says the address is missing.
    void settingsCaptureAndWebMail()
    {
        int settingsOpened = 0;
        connect(m_env.get(), &AppEnvironment::settingsRequested, this, [&settingsOpened] { ++settingsOpened; });
        syncWait(model(kAnn).actions().perform(ProfileAction::changeAIProvider()));
        QCOMPARE(settingsOpened, 1);

        // AI features are still off here, so the first try ends in the banner. The same page then
        // succeeds once they are on, which means the setting is read when the action runs.
        syncWait(model(kAnn).actions().perform(ProfileAction::capture()));
        QCOMPARE(bannerText(), "Turn on AI features in Settings to use Quick capture.");
        m_env->settings().setAiEnabled(true);
        syncWait(model(kAnn).actions().perform(ProfileAction::capture()));
        QCOMPARE(m_env->router().current(), Route::capture(kAnn));

        // A template has to be present, otherwise the banner would complain about that and not
        // about the address.
        syncWait(m_env->sync().updateRecord(kBob, [](PalloRecord &r) { r.gmailTemplate = QStringLiteral("x"); }));
        syncWait(model(kBob).actions().perform(ProfileAction::gmail()));
        QCOMPARE(bannerText(), "No email address for Bob Stone.");
        QVERIFY(m_opener.opened.isEmpty());
    }

    // Deleting the selected link moves the selection to the row after it (the keyboard stays on the
    // page) and offers Undo for 6 seconds; Undo puts the whole earlier list back.
    void deletedLinkComesBackWithUndo()
    {
        ProfileViewModel &ann = model(kAnn);
        const QList<QuickLink> links = record(kAnn).links;
        ann.setSelectedID(ProfileAction::link(kBlog).id());
        syncWait(ann.actions().perform(ProfileAction::deleteLink(kBlog)));
        // Ann has two links, so without the blog only the first, Instagram, is left.
        QCOMPARE(record(kAnn).links, links.first(1));
        // In page order the log row follows the blog link, so it is the one that takes over the
        // selection.
        QCOMPARE(ann.selectedID(), std::optional<QString>(ProfileAction::logInteraction().id()));
        // A copy, because triggering the action removes the router's own banner, and the id is
        // needed to trigger it.
        const BannerState banner = *m_env->router().banner();
        QCOMPARE(banner.message, "Link removed");
        QCOMPARE(banner.style, BannerStyle::info);
        QCOMPARE(banner.actionTitle, std::optional<QString>("Undo"));
        QCOMPARE(banner.timeout, 6000ms);

        QVERIFY(m_env->router().triggerBannerAction(banner.idText()));
        QCOMPARE(m_env->router().banner(), std::nullopt);
        // The banner closes at once, but the list is written back in the background, so the record
        // has to be polled.
        QTRY_COMPARE(record(kAnn).links, links);
    }

    // Deleting a memory asks first; confirming removes it; a contact gone meanwhile gets a banner.
    void memoryIsDeletedAfterConfirmation()
    {
        ProfileViewModel &ann = model(kAnn);
        syncWait(ann.actions().perform(ProfileAction::deleteMemory(kMemory)));
        // Also a copy, so the request and its callback can still be used here whatever the router
        // does with its overlay.
        const std::optional<Overlay> overlay = m_env->router().overlay();
        QVERIFY(overlay && overlay->isConfirm());
        QCOMPARE(overlay->title(), "Delete memory?");
        QCOMPARE(overlay->confirmTitle(), "Delete");
        QVERIFY(overlay->destructive());
        // Both interactions are still there while the question is open; nothing may be deleted
        // before the answer.
        QCOMPARE(record(kAnn).interactions.size(), 2);

        // Calls what the Delete button would call. It does not wait for the write, hence the
        // polling in the next line.
        overlay->as<Overlay::Confirm>()->request.onConfirm();
        QTRY_COMPARE(record(kAnn).interactions.size(), 1);
        QCOMPARE(record(kAnn).interactions.constFirst().id, kAutoLog);
        QCOMPARE(bannerText(), QString());

        // Calls the deletion directly, since perform() would only open the question again and not
        // reach the failing write.
        syncWait(model(kGone).actions().deleteMemory(kMemory));
        QCOMPARE(bannerText(), "Could not delete this memory. Try again.");
    }

    // Reverting a change gives the field its earlier value back and records the user's change.
    void revertRestoresTheEarlierValue()
    {
        syncWait(model(kAnn).actions().perform(ProfileAction::revert(kCompanyChange)));
        const PalloRecord after = record(kAnn);
        QCOMPARE(after.details.team, std::optional<QString>("Infra"));
        // The revert is recorded as a change of its own at the front of the list, dated now and
        // credited to the user.
        QCOMPARE(after.changes.constFirst().field, "team");
        QCOMPARE(after.changes.constFirst().source, Interaction::Source::user());
        QCOMPARE(after.changes.constFirst().date, kNow);
    }

    // Circles: a removal clears the selection and keeps the circle in the catalog; adding trims,
    // reuses an existing circle, never adds one twice and ignores blanks.
    void circlesAreAddedAndRemoved()
    {
        ProfileViewModel &ann = model(kAnn);
        ann.setSelectedID(QStringLiteral("tag-work"));
        syncWait(ann.actions().perform(ProfileAction::removeTag(QStringLiteral("work"))));
        QCOMPARE(record(kAnn).tags, QStringList{"ghost"});
        QCOMPARE(ann.selectedID(), std::nullopt);
        // Taking a person out of a circle only edits the record, so the circle can still be chosen
        // for others.
        QVERIFY(m_env->tags().tag(QStringLiteral("work")));

        // Trimming gives "Work", which matches the existing circle and stores its id "work". The
        // second call finds it already there and the third has nothing left after trimming, so one
        // entry is added, behind "ghost".
        syncWait(ann.actions().addTag(QStringLiteral("  Work \n")));
        syncWait(ann.actions().addTag(QStringLiteral("work")));
        syncWait(ann.actions().addTag(QStringLiteral("   ")));
        QCOMPARE(record(kAnn).tags, QStringList({"ghost", "work"}));

        // The action of the same name takes no text and adds nothing; it only switches the page to
        // entering a circle.
        syncWait(ann.actions().perform(ProfileAction::addTag()));
        QVERIFY(ann.isAddingTag());
    }

    // A sixth star is refused with the limit in the banner; unstarring always works.
    void starLimitIsReported()
    {
        // Five other contacts use up the limit, so Ann would be the sixth.
        for (int i = 0; i < 5; ++i)
            m_env->starred().toggle(QStringLiteral("other-%1").arg(i));
        ProfileViewModel &ann = model(kAnn);
        syncWait(ann.actions().perform(ProfileAction::toggleStar()));
        QVERIFY(!ann.isStarred());
        QCOMPARE(bannerText(), "You can star up to 5 contacts.");
        // Toggling a starred contact removes its star: 5 becomes 4, and Ann's star then brings it
        // back to 5.
        m_env->starred().toggle(QStringLiteral("other-0"));
        ann.actions().toggleStar();
        QVERIFY(ann.isStarred());
        // Index 1 is the star row, right after back; its hint now offers the opposite action.
        QCOMPARE(ann.selectableItems().at(1).hint, "Unstar Ann Lee");
    }

    // Return runs the selected row's action; with nothing selected it passes.
    void activateSelectionRunsTheSelectedAction()
    {
        ProfileViewModel &ann = model(kAnn);
        // False tells the caller that the key was not used, so it can be handled elsewhere.
        QVERIFY(!ann.activateSelection());
        ann.setSelectedID(ProfileAction::link(kBlog).id());
        QVERIFY(ann.activateSelection());
        // activateSelection returns before the link has been opened, so the opener has to be
        // polled.
        QTRY_COMPARE(m_opener.opened, QStringList{"https://ann.blog/posts"});
        QVERIFY(ann.actions().runID(QStringLiteral("action-call")));
        // An id that belongs to no action is reported as false and opens nothing, so the final
        // count of 2 is the blog link and the call.
        QVERIFY(!ann.actions().runID(QStringLiteral("action-fly")));
        QTRY_COMPARE(m_opener.opened.size(), 2);
    }
};

// Starts the tests with a QCoreApplication, which supplies the event loop that polling needs
// without a display. The moc include below has to follow the class, because the Q_OBJECT class is
// declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestProfileViewModel)
#include "tst_ProfileViewModel.moc"
