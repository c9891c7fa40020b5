/*
 * Drives SearchViewModel from outside, through queries, keys, pointer moves and record changes,
 * and checks the rows, selection, focus and routes that result. Most tests share one in-memory
 * environment of five people and a model built on its services, both made anew for each run. A
 * test usually calls reload, sets a query and waits for the applied signal before it reads any
 * rows, because a typed query is answered later through the event loop. Tests of loading and of
 * overlapping searches build their own environment, whose address book stops at gates that the
 * test opens one by one.
 */
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "../../PalloCore/Contacts/ContactTestSupport.h"
#include "PalloCore/Common/Async.h"
#include "SearchModelServices.h"
#include "SyncWait.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Everything not set here keeps its default, so such a person has no phone, email or photo. Tests
// that need one add it to the returned value before handing it to an environment.
Person person(const QString &id, const QString &given, const QString &family)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = family;
    return p;
}

// The time every model here is given as its clock, save the one test that moves its own. Dates of
// interactions are counted from it, so results do not depend on the day the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// An environment over an address book read in pages of `pageSize`, each page held at its gate.
struct PagedBook {
    // Shared with the environment, so the test can still reach the gates and the fetch count after
    // the parts have been moved away.
    std::shared_ptr<GatedContactRepository> contacts;
    std::unique_ptr<AppEnvironment> env;

    // Needs a page size above zero, since the loop steps by it. One gate is made per page, the
    // last of which may be partly filled: 6 people in pages of 2 give i = 0, 2, 4 and so 3 gates,
    // and 5 people would give 3 as well. Page size and gates are set before the environment
    // exists, so no fetch can run without them.
    PagedBook(const QList<Person> &people, qsizetype pageSize)
        : contacts(std::make_shared<GatedContactRepository>(people))
    {
        contacts->state().pageSize = pageSize;
        for (qsizetype i = 0; i < people.size(); i += pageSize) {
            contacts->state().pageGates.push_back(std::make_shared<Gate>());
        }
        EnvironmentParts parts;
        parts.name = QStringLiteral("paging");
        parts.contacts = contacts;
        env = AppEnvironment::makeInMemory(std::move(parts));
    }
    // Lets the page through and waits until its people are listed.
    bool read(int page, qsizetype listed)
    {
        // Pages count from 0, while `listed` is the total over all pages so far, not the size of
        // this one: with pages of 2, read(1, 4) follows read(0, 2). The wait runs the event loop
        // and gives false on timeout, so callers wrap it in QVERIFY.
        contacts->state().pageGates[size_t(page)]->open();
        return QTest::qWaitFor([&] { return env->sync().profiles().size() == listed; });
    }
};

// Holds the worker a search ranks on until released (the search stays in flight).
struct HeldRanking {
    // Starts with no permits, so the first acquire blocks until release is called.
    std::shared_ptr<QSemaphore> released = std::make_shared<QSemaphore>();
    explicit HeldRanking(SearchViewModel &model)
    {
        // The job captures its own copy of the shared pointer, so the semaphore stays alive until
        // the worker has woken, even if this object is gone by then. Ranking started afterwards
        // queues up behind this job, which is what lets a test choose the moment a search may
        // finish.
        model.rankingPool().start([released = released] { released->acquire(); });
    }
    // Also frees the worker when a failed check leaves the test early. Declare the holder after
    // its model, so that it is destroyed first and no worker is still blocked when the model goes.
    ~HeldRanking() { release(); }
    void release()
    {
        // Dropping the pointer makes a second call do nothing, so releasing by hand and then again
        // in the destructor adds one permit, not two.
        if (released) {
            released->release();
            released.reset();
        }
    }
};

// Keeps the order of the rows, so comparing with a list checks the ranking as well as the members.
QStringList ids(const QList<SearchRowItem> &rows)
{
    QStringList result;
    for (const SearchRowItem &row : rows) {
        result.append(row.id);
    }
    return result;
}

// Gives the section kinds in display order, so one comparison shows which sections are present,
// which are absent and how they are ordered.
QList<SearchSection> kinds(const SearchViewModel::Sections &sections)
{
    QList<SearchSection> result;
    for (const SearchSectionRows &s : sections) {
        result.append(s.section);
    }
    return result;
}

} // namespace

// QTest runs the private slots as tests, except init and cleanup, which it calls around each run,
// and slots ending in _data, which fill the table for the test of the same name. A test with a
// table gets a fresh environment and model for every row, so no stars, recents or tags carry over.
class TestSearchViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The people are chosen for the queries below: Ann and Anna both match "ann", Dan joins
        // them for "an", and Carla's family name holds markup for the title test. Ann alone has a
        // phone and an email, which the person keys need.
        Person ann = person(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"));
        ann.phones = {{QStringLiteral("mobile"), QStringLiteral("+49 151 12345")}};
        ann.emails = {{QStringLiteral("home"), QStringLiteral("ann@example.com")}};
        m_env = AppEnvironment::makeInMemory(
            QStringLiteral("test"),
            {ann,
             person(QStringLiteral("anna"), QStringLiteral("Anna"), QStringLiteral("Berg")),
             person(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Stone")),
             person(QStringLiteral("carla"), QStringLiteral("Carla"), QStringLiteral("<b>Mendes</b>")),
             person(QStringLiteral("dan"), QStringLiteral("Dan"), QStringLiteral("Ortiz"))});
        // Waits for the load to finish before the model is made, so tests on this fixture start
        // with all five people present.
        syncWait(m_env->start());
        m_model = std::make_unique<SearchViewModel>(searchServices(*m_env), 5ms, [] { return kNow; });
    }

    void cleanup()
    {
        // The model goes first, because it works on services taken from the environment.
        m_model.reset();
        m_env.reset();
    }

    // Typing three letters in a row runs one search, for the three letters; the best match is
    // selected and counted.
    void typingIsOneSearch()
    {
        // The first answer, caused by reload, is waited for and cleared away. Otherwise it would
        // be counted with the typed query, and the checks for exactly one search and one answer
        // would mean nothing.
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->reload();
        QVERIFY(applied.wait());
        applied.clear();
        // Watched separately from applied: a search that started for "a" or "an" and was then
        // dropped would show up here but not among the applied answers.
        QSignalSpy started(m_model.get(), &SearchViewModel::searchStarted);
        m_model->setQuery(QStringLiteral("a"));
        m_model->setQuery(QStringLiteral("an"));
        m_model->setQuery(QStringLiteral("ann"));
        QVERIFY(applied.wait());
        QCOMPARE(started.size(), 1);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.first().first().toString(), QStringLiteral("ann"));
        QCOMPARE(m_model->selectedID(), std::optional<QString>(m_model->flat().first().id));
        QCOMPARE(m_model->flat().first().id, QStringLiteral("ann"));
        QCOMPARE(m_model->countLabel(), std::optional<QString>(QString::number(m_model->flat().size()) +
                                                                QStringLiteral(" results")));

        // The same text again schedules nothing and keeps the selection.
        m_model->moveSelection(+1);
        const auto selected = m_model->selectedID();
        m_model->setQuery(QStringLiteral("ann"));
        QCOMPARE(m_model->selectedID(), selected);
    }

    // A row found by a memory an earlier version stored with NUL, BEL, an override and an
    // isolate shows its excerpt without them.
    void memoryExcerptShowsWithoutHiddenControls()
    {
        // Stores the text with its control characters in place, so the cleaning has to happen on
        // the way to the row. Only the controls vanish: "adneb" keeps its stored letter order
        // although the override would have drawn it reversed, and the spaces next to NUL and BEL
        // stay single.
        syncWait(m_env->sync().updateRecord(QStringLiteral("dan"), [](PalloRecord &r) {
            r.insertInteraction(Interaction(QUuid::createUuid(), kNow.addDays(-2), Interaction::Kind::note,
                                            QStringLiteral("Plays") + QChar(0) + QStringLiteral(" cello") +
                                                QChar(7) + QStringLiteral(" with \u202Eadneb\u202C \u2066daily\u2069"),
                                            Interaction::Source::user()));
        }));
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->reload();
        QVERIFY(applied.wait());
        applied.clear();
        m_model->setQuery(QStringLiteral("cello"));
        QVERIFY(applied.wait());
        const SearchRowsModel &rows = *m_model->rowsModel();
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.index(0).data(SearchRowsModel::ProfileIDRole).toString(), QStringLiteral("dan"));
        QCOMPARE(rows.index(0).data(SearchRowsModel::SubtitleRole).toString(),
                 QStringLiteral("You wrote: \u201CPlays cello with adneb daily\u201D"));
    }

    // A search's rows come with their people's photos: when the rows are applied each one's
    // thumbnail (or that it has none) is known, so the list draws rows and photos in one frame.
    void rowsArriveWithTheirPhotos()
    {
        // Pia has a photo and Pit has none, and both share a family name, so one query finds both
        // cases.
        Person pia = person(QStringLiteral("pia"), QStringLiteral("Pia"), QStringLiteral("Lund"));
        pia.thumbnail = QByteArray("pia's photo");
        auto env = AppEnvironment::makeInMemory(
            QStringLiteral("photos"), {pia, person(QStringLiteral("pit"), QStringLiteral("Pit"), QStringLiteral("Lund"))});
        syncWait(env->sync().start());
        QStringList knownAtApply;
        SearchViewModel model(searchServices(*env), 5ms, [] { return kNow; });
        model.reload();
        // Looks at the thumbnails inside the signal, not after the search, since a photo that
        // arrived a moment later would pass a later check. The list is cleared on each signal, so
        // an answer caused by reload leaves nothing behind. An entry counts even when its photo is
        // empty, which is how Pit comes to be known. The key includes the photo version as well as
        // the person.
        connect(&model, &SearchViewModel::applied, &model, [&model, &knownAtApply] {
            knownAtApply.clear();
            for (const SearchRowItem &row : model.flat()) {
                if (row.profileID && model.thumbnails()->entries().contains({*row.profileID, model.photoVersion()})) {
                    knownAtApply.append(*row.profileID);
                }
            }
        });
        syncWait(model.performSearch(QStringLiteral("lund")));
        QCOMPARE(ids(model.flat()), (QStringList{"pia", "pit"}));
        QCOMPARE(knownAtApply, (QStringList{"pia", "pit"}));
        QCOMPARE(model.photoFor(QStringLiteral("pia")), QByteArray("pia's photo"));
        QVERIFY(model.photoFor(QStringLiteral("pit")).isEmpty());
    }

    // Someone contacted in the last 30 days ranks above an equal match, by the dates of the
    // records as they are after each change.
    void aRecentContactRaisesAnEqualMatchAfterEachChange()
    {
        // Both are called Kim, so the query matches them equally well and nothing but the contact
        // dates can change their order.
        auto env = AppEnvironment::makeInMemory(
            QStringLiteral("contacted"), {person(QStringLiteral("k1"), QStringLiteral("Kim"), QStringLiteral("One")),
                                          person(QStringLiteral("k2"), QStringLiteral("Kim"), QStringLiteral("Two"))});
        syncWait(env->sync().start());
        SearchViewModel model(searchServices(*env), 5ms, [] { return kNow; });
        // Adds a meeting two days before kNow, well inside the 30 days. Waiting for the update
        // means the record has changed before the next search begins.
        const auto contact = [&env](const QString &id) {
            syncWait(env->sync().updateRecord(id, [](PalloRecord &record) {
                record.insertInteraction(Interaction(QUuid::createUuid(), kNow.addDays(-2), Interaction::Kind::met,
                                                     QStringLiteral("Lunch"), Interaction::Source::user()));
            }));
        };
        // Runs a new search each time, but does not call reload: the model has to notice the
        // changed records by itself.
        const auto found = [&model] {
            syncWait(model.performSearch(QStringLiteral("kim")));
            return ids(model.flat());
        };
        model.reload();
        QCOMPARE(found(), (QStringList{"k1", "k2"}));
        contact(QStringLiteral("k2"));
        QCOMPARE(found(), (QStringList{"k2", "k1"}));
        // With both contacted on the same date the two are equal again, so the order returns to
        // k1, k2 as at the start.
        contact(QStringLiteral("k1"));
        QCOMPARE(found(), (QStringList{"k1", "k2"}));
    }

    // A search overtaken by a newer one is not shown.
    void anOvertakenSearchIsDropped()
    {
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        // A QCoro task starts running when it is called, up to its first suspension, so the search
        // is already in flight on the next line although nobody has waited for it.
        QCoro::Task<void> first = m_model->performSearch(QStringLiteral("b"));
        QVERIFY(m_model->isSearching());
        syncWait(m_model->performSearch(QStringLiteral("da")));
        // The overtaken task is waited for too, so that it has had its chance to show "b" before
        // the answers are counted. It is moved because a task cannot be copied.
        syncWait(std::move(first));
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.first().first().toString(), QStringLiteral("da"));
        QCOMPARE(ids(m_model->flat()), QStringList{QStringLiteral("dan")});
        QVERIFY(!m_model->isSearching());
    }

    void selectionRules()
    {
        // Recents are recorded before reload, so that the default list opens with a recent
        // section.
        m_env->recents().record(QStringLiteral("bob"));
        m_env->recents().record(QStringLiteral("dan"));
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        QVERIFY(applied.wait());
        // The empty query selects the first recent person, not the first row.
        QCOMPARE(m_model->sections().first().section, SearchSection::recent);
        QCOMPARE(m_model->selectedID(), std::optional<QString>(m_model->sections().first().rows.first().id));

        // Clamped, no wrap; with no selection Up takes the last row.
        const QList<SearchRowItem> flat = m_model->flat();
        m_model->moveSelection(-1);
        QCOMPARE(m_model->selectedID(), std::optional<QString>(flat.first().id));
        // From the first row, size - 1 steps reach the last one. The loop makes size + 2, so three
        // further steps push against the end and must not wrap to the top.
        for (int i = 0; i < flat.size() + 2; ++i) {
            m_model->moveSelection(+1);
        }
        QCOMPARE(m_model->selectedID(), std::optional<QString>(flat.last().id));

        // A refresh keeps the selected row.
        m_model->reload();
        QVERIFY(applied.wait());
        QCOMPARE(m_model->selectedID(), std::optional<QString>(flat.last().id));

        // Typing clears it: the best match is selected.
        m_model->setQuery(QStringLiteral("bo"));
        // Checked before any waiting: the old selection goes as soon as the text changes, not when
        // the new rows arrive.
        QCOMPARE(m_model->selectedID(), std::nullopt);
        QVERIFY(applied.wait());
        QCOMPARE(m_model->selectedID(), std::optional<QString>(QStringLiteral("bob")));
    }

    // A row sliding under a resting pointer does not take the keyboard's selection.
    void hoverRule_data()
    {
        // Distances are from the seeded point (100, 200). The second row moves half a point on
        // both axes, about 0.71 in a straight line, and is ignored, while 0.6 on one axis counts.
        // The limit therefore applies to each axis by itself and not to the length of the move.
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("takesSelection");
        QTest::newRow("same point") << QPointF(100, 200) << false;
        QTest::newRow("half a point away") << QPointF(100.5, 199.5) << false;
        QTest::newRow("0.6 points away") << QPointF(100.6, 200) << true;
        QTest::newRow("moved down") << QPointF(100, 230) << true;
    }

    void hoverRule()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, takesSelection);
        m_model->reload();
        m_model->setQuery(QStringLiteral("an"));
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        QVERIFY(applied.wait());
        QVERIFY(m_model->flat().size() >= 2);
        // Sets the resting position that the next hover is measured against.
        m_model->seedPointer(QPointF(100, 200));
        m_model->moveSelection(+1);
        const auto keyboard = m_model->selectedID();
        // Must differ from the row the keyboard is on, or a hover would prove nothing. The
        // keyboard is on the second row, so the query has to find at least three; "an" finds Ann,
        // Anna and Dan.
        const QString other = m_model->flat().last().id;
        QVERIFY(keyboard != std::optional<QString>(other));
        m_model->hover(other, point);
        QCOMPARE(m_model->selectedID() == std::optional<QString>(other), takesSelection);
        QCOMPARE(m_model->selectionMode() == SelectionMode::mouse, takesSelection);
        // Rows sliding under the resting pointer later, in either mode, change nothing.
        const auto before = m_model->selectedID();
        // Hovers the other row at the point where the pointer now rests: the new point if the
        // first hover was accepted, the seeded one if it was ignored.
        m_model->hover(keyboard, m_model->selectionMode() == SelectionMode::mouse ? point : QPointF(100, 200));
        QCOMPARE(m_model->selectedID(), before);
        // A click's hover, without a point, always counts.
        m_model->hover(keyboard, std::nullopt);
        QCOMPARE(m_model->selectedID(), keyboard);
        QCOMPARE(m_model->selectionMode(), SelectionMode::mouse);
    }

    void circleQueries()
    {
        // Ann is in both circles and Bob only in Family, which gives the counts 2 and 1 expected
        // below. The lambdas may capture the tags by reference because syncWait returns only after
        // the update is done.
        Tag family = m_env->tags().ensureTag(QStringLiteral("Family"));
        Tag climbing = m_env->tags().ensureTag(QStringLiteral("Climbing"));
        syncWait(m_env->sync().updateRecord(QStringLiteral("ann"),
                                            [&](PalloRecord &r) { r.tags = {family.id, climbing.id}; }));
        syncWait(m_env->sync().updateRecord(QStringLiteral("bob"), [&](PalloRecord &r) { r.tags = {family.id}; }));
        m_model->reload();

        // Asks for the sections directly, as the result of a task, so no delay or applied signal
        // is involved. A bare "#" lists every circle, including those with nobody in them.
        const SearchViewModel::Sections all = syncWait(m_model->sections(QStringLiteral("#")));
        QCOMPARE(kinds(all), QList<SearchSection>{SearchSection::tags});
        QCOMPARE(all.first().rows.size(), m_env->tags().tags().size());
        for (const SearchRowItem &row : all.first().rows) {
            const QString expected = row.tagID == family.id     ? QStringLiteral("2 people")
                                     : row.tagID == climbing.id ? QStringLiteral("1 person")
                                                                : QStringLiteral("0 people");
            QCOMPARE(row.subtitle, std::optional<QString>(expected));
            QCOMPARE(row.id, QStringLiteral("tag:") + *row.tagID);
        }
        // "#fam " with a space is a search with a circle filter, not a circle query.
        const SearchViewModel::Sections filtered = syncWait(m_model->sections(QStringLiteral("#family ann")));
        // Bob is in Family but does not match "ann", and Anna matches but is not in Family. Ann
        // alone passes both conditions.
        QCOMPARE(kinds(filtered), QList<SearchSection>{SearchSection::results});
        QCOMPARE(ids(filtered.first().rows), QStringList{QStringLiteral("ann")});

        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        // "cl" fits only Climbing. Circles are counted apart from people, so the result count
        // stays empty while the label uses the singular "1 circle".
        m_model->setQuery(QStringLiteral("#cl"));
        QVERIFY(applied.wait());
        QCOMPARE(m_model->tagCount(), std::optional<int>(1));
        QCOMPARE(m_model->resultCount(), std::nullopt);
        QCOMPARE(m_model->countLabel(), std::optional<QString>(QStringLiteral("1 circle")));
        QCOMPARE(m_model->target(), std::optional<SearchTarget>(SearchTarget{SearchTarget::Kind::tag, climbing.id}));
    }

    // Starred first (numbered without gaps over people who exist), then recent people not starred,
    // then people to reach out to who are in neither.
    void defaultSections()
    {
        Tag family = m_env->tags().ensureTag(QStringLiteral("Family"));
        syncWait(m_env->sync().updateRecord(QStringLiteral("dan"),
                                            [&](PalloRecord &r) { r.tags = {family.id, QStringLiteral("old friends")}; }));
        // Nobody has the id "gone". It is starred first on purpose: if it used up a number, Bob
        // would get ⌘2 instead of ⌘1.
        m_env->starred().toggle(QStringLiteral("gone"));
        m_env->starred().toggle(QStringLiteral("bob"));
        m_env->starred().toggle(QStringLiteral("ann"));
        m_env->recents().record(QStringLiteral("ann"));
        m_env->recents().record(QStringLiteral("carla"));
        m_model->reload();

        const SearchViewModel::Sections sections = m_model->defaultSections();
        QCOMPARE(kinds(sections),
                 (QList<SearchSection>{SearchSection::starred, SearchSection::recent, SearchSection::reachOut}));
        QCOMPARE(ids(sections.at(0).rows), (QStringList{QStringLiteral("bob"), QStringLiteral("ann")}));
        QCOMPARE(sections.at(0).rows.at(0).badge, std::optional<QString>(QStringLiteral("⌘1")));
        QCOMPARE(sections.at(0).rows.at(1).badge, std::optional<QString>(QStringLiteral("⌘2")));
        // Counts from 1, like the badges. Three ids are starred but only two people exist, so
        // number 3 gives nothing.
        QCOMPARE(m_model->starredProfileID(1), std::optional<QString>(QStringLiteral("bob")));
        QCOMPARE(m_model->starredProfileID(3), std::nullopt);
        // Ann is recent too, but as she is already listed as starred she is not repeated here.
        QCOMPARE(ids(sections.at(1).rows), QStringList{QStringLiteral("carla")});
        // Once the starred and recent people are taken out, Anna and Dan are the only ones who can
        // appear. Dan's subtitle also names his circles, written with capitals, after the contact
        // status.
        for (const SearchRowItem &row : sections.at(2).rows) {
            QVERIFY(row.id != QLatin1String("ann") && row.id != QLatin1String("bob") && row.id != QLatin1String("carla"));
            if (row.id == QLatin1String("dan")) {
                QCOMPARE(row.subtitle, std::optional<QString>(QStringLiteral("Never contacted · Family, Old Friends")));
            } else {
                QCOMPARE(row.subtitle, std::optional<QString>(QStringLiteral("Never contacted")));
            }
        }
        QVERIFY(sections.at(2).rows.size() <= 3);
    }

    // "Reach out" follows the clock while the profiles stay the same, and the records when they
    // change: someone comes in when their contact turns overdue and leaves with a new one.
    void reachOutFollowsTheClockAndTheRecords()
    {
        // Captured by reference, so assigning to it moves the model's time. It is declared before
        // the model and therefore outlives it.
        QDateTime clock = kNow;
        SearchViewModel model(searchServices(*m_env), 5ms, [&clock] { return clock; });
        // Each call adds an entry and leaves earlier ones in place, so the second call tests that
        // the newest contact decides. The tag is what sets the 14-day interval.
        const auto contact = [this](const QDateTime &date) {
            syncWait(m_env->sync().updateRecord(QStringLiteral("dan"), [&date](PalloRecord &r) {
                r.tags = {QStringLiteral("family")};
                Interaction entry;
                entry.id = QUuid::createUuid();
                entry.date = date;
                entry.kind = Interaction::Kind::met;
                r.insertInteraction(entry);
            }));
        };
        // Asks for the sections anew on each call, without a reload, so a list computed once and
        // kept would fail when only the clock moves. Gives an empty list when there is no such
        // section.
        const auto reachingOut = [&model] {
            QStringList shown;
            for (const SearchSectionRows &section : model.defaultSections()) {
                if (section.section == SearchSection::reachOut) {
                    shown += ids(section.rows);
                }
            }
            return shown;
        };
        // Family is expected every 14 days: 13 days and 23 hours ago is not overdue yet.
        contact(kNow.addSecs(-(14 * 86400 - 3600)));
        model.reload();
        QVERIFY(!reachingOut().contains(QStringLiteral("dan")));
        clock = kNow.addSecs(3599);
        QVERIFY(!reachingOut().contains(QStringLiteral("dan")));
        clock = kNow.addSecs(3600);
        QVERIFY(reachingOut().contains(QStringLiteral("dan")));
        contact(clock);
        // The record has changed this time, not just the clock, so the model is reloaded before
        // asking again.
        model.reload();
        QVERIFY(!reachingOut().contains(QStringLiteral("dan")));
    }

    // A name holding markup shows as typed; matched parts are emphasised.
    void titles()
    {
        m_model->reload();
        // The match begins at character 9 of the plain name, but at 15 once the first tag is
        // escaped. The ranges must therefore be applied to the plain text, with each piece escaped
        // separately, or the emphasis would land in the wrong place.
        const SearchViewModel::Sections found = syncWait(m_model->sections(QStringLiteral("mend")));
        QCOMPARE(ids(found.first().rows), QStringList{QStringLiteral("carla")});
        const QString markup = found.first().rows.first().titleMarkup();
        QCOMPARE(markup, QStringLiteral("Carla &lt;b&gt;<b>Mend</b>es&lt;/b&gt;"));

        // The name has three characters. The second range lies inside the first and is left out,
        // and the third runs past the end and is dropped whole, not cut to fit.
        QCOMPARE(drawableRanges(QStringLiteral("Ann"), {{0, 2}, {1, 1}, {2, 9}}), (QList<NameRange>{{0, 2}}));
    }

    void rankedAnswers()
    {
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(QStringLiteral("an"));
        QVERIFY(applied.wait());
        // Kept to show that leaving the ranked answers brings back the same rows in full, not just
        // the same ids.
        const QList<SearchRowItem> before = m_model->flat();
        // An empty answer is still an answer: the model counts as showing ranked rows, the label
        // says "0 results" and nothing is selected.
        m_model->showRanked({});
        QVERIFY(m_model->isShowingRanked());
        QVERIFY(m_model->flat().isEmpty());
        QCOMPARE(m_model->countLabel(), std::optional<QString>(QStringLiteral("0 results")));
        QCOMPARE(m_model->selectedID(), std::nullopt);
        syncWait(m_model->exitRanked());
        QVERIFY(!m_model->isShowingRanked());
        QCOMPARE(m_model->flat(), before);
    }

    void keys()
    {
        AppRouter &router = m_env->router();
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) { return KeyEvent::ofKey(k, m); };
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        // "gone" has no person behind it, so Ctrl+1 stands for Bob, Ctrl+2 for Dan and Ctrl+3 for
        // nobody.
        m_env->starred().toggle(QStringLiteral("gone"));
        m_env->starred().toggle(QStringLiteral("bob"));
        m_env->starred().toggle(QStringLiteral("dan"));
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(QStringLiteral("ann"));
        QVERIFY(applied.wait());

        // Typing and Left reach the query field; Return opens the best match.
        QCOMPARE(m_model->handleKey(KeyEvent::ofKey(Qt::Key_A, {}, QStringLiteral("a"))), KeyResult::pass);
        QCOMPARE(m_model->handleKey(key(Qt::Key_Left)), KeyResult::pass);
        // Shift does not change what Return does here. Opening a person also puts them at the
        // front of the recents.
        QCOMPARE(m_model->handleKey(key(Qt::Key_Return, Qt::ShiftModifier)), KeyResult::handled);
        QCOMPARE(router.current(), Route::profile(QStringLiteral("ann")));
        QCOMPARE(m_env->recents().ids().first(), QStringLiteral("ann"));
        // Back to the search page, so that the next route check cannot pass on what is left from
        // this one.
        router.reset();

        // Escape: the overlay first, then the query, then it passes.
        QCOMPARE(m_model->handleKey(key(Qt::Key_K, ctrl)), KeyResult::handled);
        QVERIFY(router.overlay() ==
                Overlay::actions(ActionContext::search(std::optional<QString>(QStringLiteral("ann")))));
        // With the actions overlay already open the same key is passed on, so the first Escape
        // below has exactly one overlay to close.
        QCOMPARE(m_model->handleKey(key(Qt::Key_K, ctrl)), KeyResult::pass);
        QCOMPARE(m_model->handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(!router.overlay());
        QCOMPARE(m_model->query(), QStringLiteral("ann"));
        QCOMPARE(m_model->handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        QCOMPARE(m_model->query(), QString());
        QCOMPARE(m_model->handleKey(key(Qt::Key_Escape)), KeyResult::pass);

        // The starred people by number, over those who exist.
        QCOMPARE(m_model->handleKey(key(Qt::Key_3, ctrl)), KeyResult::handled);
        QCOMPARE(router.current(), Route::search());
        QCOMPARE(m_model->handleKey(key(Qt::Key_6, ctrl)), KeyResult::pass);
        QCOMPARE(m_model->handleKey(key(Qt::Key_2, ctrl)), KeyResult::handled);
        QCOMPARE(router.current(), Route::profile(QStringLiteral("dan")));
        QCOMPARE(m_env->recents().ids().first(), QStringLiteral("dan"));
        router.reset();

        QCOMPARE(m_model->handleKey(key(Qt::Key_H, ctrl)), KeyResult::handled);
        QCOMPARE(router.current(), Route::contactForm(ContactFormMode::create()));
        // Return with an empty list is taken and does nothing.
        router.reset();
        m_model->showRanked({});
        QCOMPARE(m_model->handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QCOMPARE(router.current(), Route::search());
    }

    // Up and Down put the keyboard on the selected row; a key of the query field brings it back
    // and still reaches the field, a command does not; every key does what it did before.
    void focusFollowsTheKeys_data()
    {
        // Keys, modifiers and results travel as int and are cast back in the test, so their types
        // need no registration for use in a table.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("backToField");
        QTest::addColumn<int>("result");
        // Result and focus are independent of each other. Paste and quit are both Ctrl keys that
        // pass, but only paste belongs to the field and moves the focus; Escape is handled by the
        // model and moves it as well.
        const int pass = int(KeyResult::pass);
        const int handled = int(KeyResult::handled);
        QTest::newRow("letter") << int(Qt::Key_N) << 0 << QStringLiteral("n") << true << pass;
        QTest::newRow("shifted letter") << int(Qt::Key_N) << int(Qt::ShiftModifier) << QStringLiteral("N") << true << pass;
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << QStringLiteral(" ") << true << pass;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << QString() << true << pass;
        QTest::newRow("left") << int(Qt::Key_Left) << 0 << QString() << true << pass;
        QTest::newRow("home") << int(Qt::Key_Home) << 0 << QString() << true << pass;
        QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier) << QString() << true << pass;
        QTest::newRow("down") << int(Qt::Key_Down) << 0 << QString() << false << handled;
        QTest::newRow("up") << int(Qt::Key_Up) << 0 << QString() << false << handled;
        QTest::newRow("message") << int(Qt::Key_M) << int(Qt::ControlModifier) << QString() << false << handled;
        QTest::newRow("settings") << int(Qt::Key_Comma) << int(Qt::ControlModifier) << QString() << false << handled;
        QTest::newRow("quit") << int(Qt::Key_Q) << int(Qt::ControlModifier) << QString() << false << pass;
        QTest::newRow("tab") << int(Qt::Key_Tab) << 0 << QString() << false << pass;
        QTest::newRow("escape clears") << int(Qt::Key_Escape) << 0 << QString() << true << handled;
    }

    void focusFollowsTheKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, backToField);
        QFETCH(int, result);
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(QStringLiteral("an"));
        QVERIFY(applied.wait());
        QVERIFY(!m_model->focusInResults());

        // The best match at index 0 is already selected, so Down lands on index 1. This puts the
        // keyboard in the rows, the state every table entry starts from.
        QCOMPARE(m_model->handleKey(KeyEvent::ofKey(Qt::Key_Down)), KeyResult::handled);
        QVERIFY(m_model->focusInResults());
        QCOMPARE(m_model->selectedIndex(), 1);
        const KeyEvent event = KeyEvent::ofKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(int(m_model->handleKey(event)), result);
        QCOMPARE(m_model->focusInResults(), !backToField);
    }

    // The keyboard leaves the rows for a new query (a circle row opened puts one in the field)
    // and when there are no rows to be on.
    void focusLeavesAnEmptyList()
    {
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(QStringLiteral("an"));
        QVERIFY(applied.wait());
        // Up on the first row cannot move the selection any further, yet it still puts the
        // keyboard on the rows.
        QCOMPARE(m_model->handleKey(KeyEvent::ofKey(Qt::Key_Up)), KeyResult::handled);
        QVERIFY(m_model->focusInResults());
        m_model->setQuery(QStringLiteral("#climbing "));
        QVERIFY(!m_model->focusInResults());
        // Nothing waits for the new search here, so Up acts on the rows still listed from before.
        // Without them the focus could not return to the results.
        QCOMPARE(m_model->handleKey(KeyEvent::ofKey(Qt::Key_Up)), KeyResult::handled);
        QVERIFY(m_model->focusInResults());
        m_model->showRanked({});
        QVERIFY(m_model->flat().isEmpty());
        QVERIFY(!m_model->focusInResults());
        // The key is taken even with nothing to select, but the focus stays in the field because
        // there is no row to put it on.
        QCOMPARE(m_model->handleKey(KeyEvent::ofKey(Qt::Key_Down)), KeyResult::handled);
        QVERIFY(!m_model->focusInResults());
    }

    // The person keys act on the selected person through the person page's model; without a
    // person (or without the link asked for) they pass.
    void personKeys_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("opened");
        const int handled = int(KeyResult::handled);
        const int pass = int(KeyResult::pass);
        // Every key here is pressed together with Ctrl. An empty last column means that nothing
        // may be opened. The call entry also shows that the spaces in Ann's stored number are left
        // out of the link.
        QTest::newRow("call") << "ann" << int(Qt::Key_P) << handled << "tel:+4915112345";
        QTest::newRow("mail") << "ann" << int(Qt::Key_E) << handled << "mailto:ann@example.com";
        QTest::newRow("instagram") << "ann" << int(Qt::Key_I) << handled << "https://instagram.com/ann";
        QTest::newRow("no linkedin") << "ann" << int(Qt::Key_L) << pass << "";
        QTest::newRow("circle row") << "#" << int(Qt::Key_M) << pass << "";
        QTest::newRow("nothing selected") << "zzz" << int(Qt::Key_P) << pass << "";
    }
    void personKeys()
    {
        QFETCH(QString, query);
        QFETCH(int, key);
        QFETCH(int, result);
        QFETCH(QString, opened);
        QStringList destinations;
        // Switched on before any key is pressed, so that links arrive as redirected signals the
        // test can collect.
        m_env->destinations().setActive(true);
        connect(&m_env->destinations(), &DestinationRedirect::redirected, this,
                [&destinations](const QString &url) { destinations.append(url); });
        // Gives Ann an Instagram link and no other, so that key has something to open while the
        // LinkedIn key finds nothing and passes.
        syncWait(m_env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &r) {
            r.links = {{QUuid::createUuid(), QuickLink::Kind::instagram, QStringLiteral("Instagram"),
                        QStringLiteral("https://instagram.com/ann")}};
        }));
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(query);
        QVERIFY(applied.wait());
        QCOMPARE(int(m_model->handleKey(KeyEvent::ofKey(Qt::Key(key), Qt::ControlModifier))), result);
        if (!opened.isEmpty()) {
            // Retries, since the link may be reported only after handleKey has returned.
            QTRY_COMPARE(destinations, QStringList{opened});
        } else {
            QVERIFY(destinations.isEmpty());
        }
    }

    // A circle row searches for that circle, its id with dashes for spaces and a trailing space.
    void openingACircle()
    {
        Tag tag = m_env->tags().ensureTag(QStringLiteral("Movie lover"));
        m_model->reload();
        QSignalSpy applied(m_model.get(), &SearchViewModel::applied);
        m_model->setQuery(QStringLiteral("#movie"));
        QVERIFY(applied.wait());
        // A running count of focus requests. The test compares it with its earlier value, so
        // requests made before this point do not matter.
        const int focus = m_env->router().searchFocusRequest();
        m_model->openSelection();
        // A space would end the circle's name, so those inside it become dashes: an id of "movie
        // lover" would give "#movie-lover ". The space at the end turns the list of circles into a
        // search within this one.
        QCOMPARE(m_model->query(), QStringLiteral("#") + tag.id.replace(QLatin1Char(' '), QLatin1Char('-')) +
                                       QLatin1Char(' '));
        QCOMPARE(m_env->router().searchFocusRequest(), focus + 1);
    }

    void momentTarget()
    {
        // The row is built by hand and applied directly, without a search. It carries a person as
        // well, but the target must be the moment, with the "moment:" prefix cut from its id. The
        // query is empty, so there is no count label.
        SearchRowItem row;
        row.id = QStringLiteral("moment:ABC");
        row.section = SearchSection::justHappened;
        row.profileID = QStringLiteral("ann");
        m_model->apply({{SearchSection::justHappened, {row}}}, QString());
        QCOMPARE(m_model->target(), std::optional<SearchTarget>(SearchTarget{SearchTarget::Kind::moment, QStringLiteral("ABC")}));
        QCOMPARE(m_model->countLabel(), std::nullopt);
    }

    // Until the user moves the selection, it belongs to the best match: when more people arrive
    // and an exact match rises above the fuzzy one first found, the top row is selected. A
    // selection the user moved stays on that person.
    void theBestMatchKeepsTheSelectionUntilTheUserMovesIt_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("untouched") << false;
        QTest::newRow("moved by the user") << true;
    }

    void theBestMatchKeepsTheSelectionUntilTheUserMovesIt()
    {
        QFETCH(bool, moved);
        // The first page holds two loose matches for "9999", and the second holds the exact one
        // plus 5555, which does not match. The list should thus grow from 2 rows to 3, with a new
        // best match on top.
        PagedBook book({person(QStringLiteral("p1999"), QStringLiteral("Given"), QStringLiteral("Family 1999")),
                        person(QStringLiteral("p9990"), QStringLiteral("Given"), QStringLiteral("Family 9990")),
                        person(QStringLiteral("p9999"), QStringLiteral("Given"), QStringLiteral("Family 9999")),
                        person(QStringLiteral("p5555"), QStringLiteral("Given"), QStringLiteral("Family 5555"))},
                       2);
        SearchViewModel model(searchServices(*book.env), 5ms, [] { return kNow; });
        // Not waited for here: the load stops at the first gate, and waiting for it to finish
        // would block forever. The tracked result is checked at the end.
        auto started = track(book.env->sync().start());
        QTRY_COMPARE(book.contacts->state().fetchCount, 1);
        model.setQuery(QStringLiteral("9999"));
        QVERIFY(book.read(0, 2));
        QTRY_COMPARE(ids(model.flat()).size(), 2);
        const QString top = model.flat().first().id;
        QCOMPARE(model.selectedID(), std::optional<QString>(top));
        if (moved) {
            // Down and up again ends on the same row. The selected id is then equal in both runs,
            // and only the fact that the user moved can explain a different outcome later.
            model.moveSelection(+1);
            model.moveSelection(-1);
            QCOMPARE(model.selectedID(), std::optional<QString>(top));
        }

        QVERIFY(book.read(1, 4));
        QTRY_COMPARE(ids(model.flat()).size(), 3);
        QCOMPARE(model.flat().first().id, QStringLiteral("p9999"));
        // Untouched, the selection jumps to the exact match. Once moved, it stays on the earlier
        // person, who is no longer the first row.
        QCOMPARE(model.selectedID(), std::optional<QString>(moved ? top : QStringLiteral("p9999")));
        QTRY_VERIFY(started->succeeded());
    }

    // Pages that arrive while a search ranks never drop it: it shows what it found, then the
    // query runs again over the people that came. A query typed before the first card is read
    // lists people as they arrive, however often pages come while it ranks.
    void searchesKeepUpWithArrivingPages()
    {
        // Each page holds one Pagey and one Zed, so every page that is read adds exactly one
        // match, and the rows show how many pages a search has seen.
        PagedBook book({person(QStringLiteral("a"), QStringLiteral("Pagey"), QStringLiteral("Alpha")),
                        person(QStringLiteral("z1"), QStringLiteral("Zed"), QStringLiteral("One")),
                        person(QStringLiteral("b"), QStringLiteral("Pagey"), QStringLiteral("Beta")),
                        person(QStringLiteral("z2"), QStringLiteral("Zed"), QStringLiteral("Two")),
                        person(QStringLiteral("c"), QStringLiteral("Pagey"), QStringLiteral("Gamma")),
                        person(QStringLiteral("z3"), QStringLiteral("Zed"), QStringLiteral("Three"))},
                       2);
        SearchViewModel model(searchServices(*book.env), 5ms, [] { return kNow; });
        QSignalSpy applied(&model, &SearchViewModel::applied);
        QSignalSpy searches(&model, &SearchViewModel::searchStarted);
        auto started = track(book.env->sync().start());
        QTRY_COMPARE(book.contacts->state().fetchCount, 1);
        model.setQuery(QStringLiteral("Pagey"));
        // The query is answered even before the first page is read, with an empty list. The later
        // steps then have to add people to it without any more typing.
        QTRY_COMPARE(applied.size(), 1);
        QVERIFY(model.flat().isEmpty());

        // The search of the first page ranks behind a held worker while the second page comes.
        HeldRanking first(model);
        const qsizetype before = searches.size();
        QVERIFY(book.read(0, 2));
        // Order matters here: the search has to be queued behind the first holder before the
        // second holder is added. Otherwise releasing the first would not let that search through.
        QTRY_VERIFY(searches.size() > before);
        HeldRanking second(model);
        QVERIFY(book.read(1, 4));
        first.release();
        // Only "a" is listed although the second page is already read. This is the held search
        // showing what it found, while the one that follows is stopped by the second holder.
        QTRY_COMPARE(ids(model.flat()), QStringList{QStringLiteral("a")});

        second.release();
        QTRY_COMPARE(ids(model.flat()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(book.read(2, 6));
        QTRY_COMPARE(ids(model.flat()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QTRY_VERIFY(started->succeeded());
    }

    void loadingLineFollowsThePagedLoad_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("line");
        // The thousands separator comes from the default locale while the words stay the same, so
        // the expected line differs only in "1,000" against "1.000".
        QTest::newRow("C") << QLocale::c() << QStringLiteral("Loading contacts… 1,000 of 1,200");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QStringLiteral("Loading contacts… 1,000 of 1,200");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                                << QStringLiteral("Loading contacts… 1.000 of 1.200");
    }

    // While the address book is read in pages, the panel says how far it is, and the people read
    // so far can be found.
    void loadingLineFollowsThePagedLoad()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, line);
        // A default-constructed QLocale is a copy of the current default, so this has to come
        // before setDefault to hold the value that is put back at the end.
        const QLocale before;
        QLocale::setDefault(locale);
        QList<Person> people;
        for (int i = 0; i < 1200; ++i) {
            people.append(person(QStringLiteral("p%1").arg(i), QStringLiteral("Pagey"), QString::number(i)));
        }
        auto contacts = std::make_shared<GatedContactRepository>(people);
        contacts->state().pageSize = 1000;
        // 1200 people in pages of 1000 make two pages, hence two gates. The second page has just
        // 200.
        contacts->state().pageGates = {std::make_shared<Gate>(), std::make_shared<Gate>()};
        EnvironmentParts parts;
        parts.name = QStringLiteral("paging");
        parts.contacts = contacts;
        auto env = AppEnvironment::makeInMemory(std::move(parts));
        SearchViewModel model(searchServices(*env), 5ms, [] { return kNow; });
        QSignalSpy lineChanges(&model, &SearchViewModel::loadingLineChanged);
        // From before the first card is read.
        QCOMPARE(model.loadingLine(), QStringLiteral("Loading contacts…"));
        auto started = track(env->sync().start());
        QTRY_COMPARE(contacts->state().fetchCount, 1);
        // The first page has been asked for but not delivered, so there are no numbers to show yet
        // and the line stays without them.
        QCOMPARE(model.loadingLine(), QStringLiteral("Loading contacts…"));

        contacts->state().pageGates[0]->open();
        QTRY_COMPARE(model.loadingLine(), line);
        QVERIFY(!lineChanges.isEmpty());
        QCOMPARE(model.storeError(), QString());
        QTRY_COMPARE(env->sync().profiles().size(), 1000);
        // Found once the index of the page is built (the search runs again then).
        model.setQuery(QStringLiteral("Pagey 999"));
        // Shows that search works in the middle of a load: the second gate is still closed, and
        // person 999 is the last one on the first page.
        QTRY_VERIFY(!model.flat().isEmpty());
        QCOMPARE(model.flat().first().profileID, std::optional<QString>(QStringLiteral("p999")));

        contacts->state().pageGates[1]->open();
        QTRY_VERIFY(started->succeeded());
        // The line is empty once the load is over, which is how the panel knows there is nothing
        // left to report.
        QCOMPARE(model.loadingLine(), QString());
        QCOMPARE(env->sync().profiles().size(), 1200);
        QLocale::setDefault(before);
    }

private:
    // Declared before the model, so that the model is destroyed first even without cleanup.
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<SearchViewModel> m_model;
};

// Runs with a core application only: there is an event loop for timers and signal waits, but no
// window system is needed. The moc file is included below because the Q_OBJECT class is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchViewModel)
#include "tst_SearchViewModel.moc"
