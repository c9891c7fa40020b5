/*
 * Checks that ranking people for a query gives the right hits in the right order, and that
 * semantic hits are merged behind lexical ones. Small hand-made indexes pin down boosts, tie
 * order, limits and name ranges. For larger or odd input, rankEntryByEntry scores each entry alone
 * and is the reference that SearchEngine::rank must equal in hits, scores, ranges and order. Both
 * sides must get the same query, boosts and limit, and entries of the same index. Times are
 * counted from one fixed instant, which SearchBoosts carries with it.
 */
#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/LexicalScorer.h"
#include "PalloCore/Search/SearchEngine.h"
#include "PalloCore/Search/SearchIndexData.h"

#include "SampleSearchPeople.h"
#include "SearchTestPeople.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

namespace {

// Fixed and in UTC, so the seven and thirty day windows do not move with the day or the time zone
// of the run.
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// Keeps the order of the hits, so comparing the result with a list of ids checks the ranking as
// well as the membership.
QStringList ids(const QList<SearchHit> &hits)
{
    QStringList result;
    for (const SearchHit &hit : hits)
        result.append(hit.id);
    return result;
}

// Goes through the parser, so "#family" becomes a filter here. Terms the parser would fold or
// split need a ParsedQuery built by hand.
ParsedQuery query(const QString &text) { return QueryParser::parse(text); }

// What rank must return, computed entry by entry with the scorer and sorted with the name order.
QList<SearchHit> rankEntryByEntry(const ParsedQuery &query, const QList<IndexEntry> &entries,
                                  const SearchBoosts &boosts, qsizetype limit)
{
    // Without this an empty query would be handed to the scorer for every entry; the ranking has
    // to return nothing for it.
    if (query.isEmpty)
        return {};
    struct Kept {
        SearchHit hit;
        // A hit carries no name, so the name needed for breaking ties travels beside it until the
        // sort is done.
        QString name;
    };
    QList<Kept> kept;
    for (const IndexEntry &entry : entries) {
        // No value means that the entry does not match the query, which is different from a low
        // score.
        if (std::optional<SearchHit> hit = LexicalScorer::score(entry, query)) {
            // Boosted before sorting, since a boost may lift a hit over others and into the limit.
            hit->score *= boosts.multiplier(entry.id);
            kept.append({*hit, entry.fullName});
        }
    }
    // Higher scores come first, then names, then ids. Entries that share all three keep the order
    // of the index, which is why the sort has to be stable.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) {
        if (a.hit.score != b.hit.score)
            return a.hit.score > b.hit.score;
        if (const int names = Text::compareNames(a.name, b.name))
            return names < 0;
        return a.hit.id < b.hit.id;
    });
    QList<SearchHit> hits;
    // Cut only after the sort, so the best hits survive. A limit of 0 gives an empty list, one
    // above the number of hits gives them all.
    for (qsizetype i = 0; i < std::min(limit, kept.size()); ++i)
        hits.append(kept[i].hit);
    return hits;
}

} // namespace

class tst_SearchEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void multiplier_data();
    void multiplier();
    void tiesBreakByNameThenID();
    void arabicNamesTypedWithoutHamza_data();
    void arabicNamesTypedWithoutHamza();
    void boostsLiftEqualScores();
    void boostsAreKeptWhileNoOnesBoostChanges();
    void filterOnlyQueries();
    void limitsAndEmptyQueries();
    void hitsCarryNameRanges();
    void rankAgreesWithTheScorer();
    void chosenTermsAgreeWithTheScorer();
    void rankingsOverDifferentIndexesAgreeWithTheScorer();
    void wordsPastTwoByteTokenNumbersAreFound();
    void merge_data();
    void merge();
    void tiers();
};

void tst_SearchEngine::multiplier_data()
{
    QTest::addColumn<bool>("starred");
    // No value stands for a person never opened or contacted, so that 0 can mean this very
    // instant.
    QTest::addColumn<std::optional<qint64>>("openedSecondsFromNow");
    QTest::addColumn<std::optional<qint64>>("contactedSecondsFromNow");
    QTest::addColumn<double>("multiplier");

    using Seconds = std::optional<qint64>;
    const qint64 week = 604800;
    const qint64 month = 2592000;
    QTest::newRow("nothing") << false << Seconds() << Seconds() << 1.0;
    QTest::newRow("starred") << true << Seconds() << Seconds() << 1.15;
    // The window includes its last second: 604800 seconds back still gives 1.1, and 604801 gives
    // 1.0.
    QTest::newRow("opened exactly seven days ago") << false << Seconds(-week) << Seconds() << 1.1;
    QTest::newRow("opened seven days and a second ago") << false << Seconds(-week - 1) << Seconds() << 1.0;
    // Times ahead of now count as well, as the distance from now is what matters, not its
    // direction.
    QTest::newRow("opened seven days ahead") << false << Seconds(week) << Seconds() << 1.1;
    QTest::newRow("contacted 10 days ahead") << false << Seconds() << Seconds(10 * 86400) << 1.05;
    QTest::newRow("contacted exactly 30 days ago") << false << Seconds() << Seconds(-month) << 1.05;
    QTest::newRow("contacted 30 days and a second ago") << false << Seconds() << Seconds(-month - 1) << 1.0;
    // Boosts multiply and do not add up: 1.15 * 1.1 * 1.05 is 1.32825, where adding the shares
    // would give 1.3.
    QTest::newRow("all three") << true << Seconds(0) << Seconds(0) << 1.15 * 1.1 * 1.05;
}

void tst_SearchEngine::multiplier()
{
    QFETCH(bool, starred);
    QFETCH(std::optional<qint64>, openedSecondsFromNow);
    QFETCH(std::optional<qint64>, contactedSecondsFromNow);
    QFETCH(double, multiplier);

    SearchBoosts boosts;
    boosts.now = now;
    if (starred)
        boosts.starred.insert("a");
    // Tests for a value, not for a nonzero one, so the row with 0 seconds still records an open.
    if (openedSecondsFromNow)
        boosts.recentOpens.insert("a", now.addSecs(*openedSecondsFromNow));
    if (contactedSecondsFromNow)
        boosts.lastContacted.insert("a", now.addSecs(*contactedSecondsFromNow));
    QCOMPARE(boosts.multiplier("a"), multiplier);
    // An id found in none of the three collections keeps the neutral factor.
    QCOMPARE(boosts.multiplier("someone else"), 1.0);

    // The ranking applies the same factor, to each entry of the id (two address books may hand out
    // one id) and to no one else.
    const SearchIndex index({makeProfile("a", "Ann"), makeProfile("b", "Ann"), makeProfile("a", "Ann")});
    const QList<SearchHit> hits = SearchEngine::rank(query("ann"), index, boosts, 5);
    QCOMPARE(hits.size(), 3);
    for (const SearchHit &hit : hits)
        QCOMPARE(hit.score, hit.id == "a" ? 1.0 * multiplier : 1.0);
}

void tst_SearchEngine::tiesBreakByNameThenID()
{
    // Names compare without case and with numbers by value, so "anna 2" equals "Anna 2" and comes
    // before "Anna 10". The three equal names then fall back to their ids a, b and x2. Annabel
    // sorts last because a prefix match scores below an exact one.
    const SearchIndex index({makeProfile("x3", "Anna", "10"), makeProfile("x2", "anna", "2"),
                             makeProfile("b", "Anna", "2"), makeProfile("a", "Anna", "2"),
                             makeProfile("c", "Annabel")});
    const SearchBoosts none{{}, {}, {}, now};
    // "anna" is exact in four names and a prefix of Annabel.
    QCOMPARE(ids(SearchEngine::rank(query("anna"), index, none, 10)),
             (QStringList{"a", "b", "x2", "x3", "c"}));
}

void tst_SearchEngine::arabicNamesTypedWithoutHamza_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("hamza above, whole name") << QStringLiteral("احمد") << QStringList{"ahmad"};
    QTest::newRow("hamza above, prefix") << QStringLiteral("ابو") << QStringList{"abu-ali"};
    QTest::newRow("hamza below") << QStringLiteral("ابراهيم") << QStringList{"ibrahim"};
    QTest::newRow("madda") << QStringLiteral("ادم") << QStringList{"adam"};
    QTest::newRow("typed with the hamza") << QStringLiteral("أحمد") << QStringList{"ahmad"};
    // The typed word carries a short vowel mark that the stored name lacks, so marks have to be
    // folded away before comparing.
    QTest::newRow("second word, with short vowels") << QStringLiteral("عَلي") << QStringList{"abu-ali"};
}

void tst_SearchEngine::arabicNamesTypedWithoutHamza()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);

    const SearchIndex index({makeProfile("ahmad", QStringLiteral("أحمد"), QStringLiteral("سعيد")),
                             makeProfile("abu-ali", QStringLiteral("أبو"), QStringLiteral("علي")),
                             makeProfile("ibrahim", QStringLiteral("إبراهيم")),
                             makeProfile("adam", QStringLiteral("آدم"))});
    const QList<SearchHit> hits = SearchEngine::rank(query(typed), index, {{}, {}, {}, now}, 10);
    QCOMPARE(ids(hits), found);
    // The ids alone would not show a wrong score or name range, so the whole hits are compared
    // with the reference too.
    QCOMPARE(hits, rankEntryByEntry(query(typed), index.entries(), {{}, {}, {}, now}, 10));
}

void tst_SearchEngine::boostsLiftEqualScores()
{
    // Unboosted, both score 1.0 and Lee sorts before Moss. The star on b must overturn that name
    // order.
    const SearchIndex index({makeProfile("a", "Ann", "Lee"), makeProfile("b", "Ann", "Moss")});
    SearchBoosts boosts{{"b"}, {}, {}, now};
    const QList<SearchHit> hits = SearchEngine::rank(query("ann"), index, boosts, 10);
    QCOMPARE(ids(hits), (QStringList{"b", "a"}));
    QCOMPARE(hits[0].score, 1.15);
    QCOMPARE(hits[1].score, 1.0);
}

// The ranking keeps the boosts' multipliers with the index and reuses them for the boosts of a
// later keystroke, made anew at its own instant, until someone's boost changes: a last contact
// leaving or entering its 30 days (to the millisecond), other starred or recently opened people,
// or other last contacts. Each ranking gives every person the multiplier of its own instant.
void tst_SearchEngine::boostsAreKeptWhileNoOnesBoostChanges()
{
    const SearchIndex index({makeProfile("a", "Ann", "Lee"), makeProfile("b", "Ann", "Moss"),
                             makeProfile("c", "Ann", "Nash"), makeProfile("d", "Ann", "Oak")});
    // Counts until 20 days from now, five days before c's contact begins to count. The two changes
    // are thus apart, and each can be tested on its own.
    const QDateTime contactedB = now.addDays(-10);
    const QDateTime contactedC = now.addDays(55); // a planned call: counts 25 days from now on
    const QHash<QString, QDateTime> contacts{{"b", contactedB}, {"c", contactedC}};
    const qint64 month = SearchBoosts::recentContactSeconds;
    // Boosts as the search screen makes them for a key at `at`: new sets, opens dated `at`.
    const auto boostsAt = [&](const QDateTime &at, QStringList starred = {}) {
        // The date of d's open differs with each call while its factor stays 1.1, so the reuse
        // checked below must not depend on equal open dates.
        return SearchBoosts{QSet<QString>(starred.begin(), starred.end()), {{"d", at}}, contacts, at};
    };
    // Held, so that no later multipliers can take the place of ones compared with.
    const auto kept = [&](const SearchBoosts &boosts) { return index.data().multipliers(boosts); };
    // Gives a wrong score back as a list naming the id, so that the caller's comparison fails and
    // prints it. QCOMPARE would not compile in here, as it leaves on failure with a return that
    // has no value. "ann" is a whole word of each name and scores 1.0, so a hit's score is just
    // its multiplier.
    const auto ranked = [&](const SearchBoosts &boosts) {
        const QList<SearchHit> hits = SearchEngine::rank(query("ann"), index, boosts, 10);
        for (const SearchHit &hit : hits)
            if (!qFuzzyCompare(hit.score, boosts.multiplier(hit.id)))
                return QStringList{hit.id + " is off"};
        return ids(hits);
    };

    // The factors are 1.1 for d and 1.05 for b; a and c have 1.0 and follow by name.
    QCOMPARE(ranked(boostsAt(now)), (QStringList{"d", "b", "a", "c"}));
    const auto first = kept(boostsAt(now));
    // Without this check the comparisons below could pass by finding nothing kept on both sides.
    QVERIFY(first);
    // Later keys, up to the last instant of b's 30 days: the same multipliers.
    for (const QDateTime &at : {now.addMSecs(1), now.addSecs(3600), now.addDays(14), contactedB.addSecs(month)}) {
        QCOMPARE(ranked(boostsAt(at)), (QStringList{"d", "b", "a", "c"}));
        QVERIFY2(kept(boostsAt(at)) == first, qPrintable(at.toString(Qt::ISODateWithMs)));
    }
    // One millisecond later b's contact no longer counts.
    const QDateTime bGone = contactedB.addSecs(month).addMSecs(1);
    QCOMPARE(ranked(boostsAt(bGone)), (QStringList{"d", "a", "b", "c"}));
    const auto second = kept(boostsAt(bGone));
    QVERIFY(second != first);
    // c's contact counts from its first instant on, not a millisecond before.
    const QDateTime cComes = contactedC.addSecs(-month);
    QCOMPARE(ranked(boostsAt(cComes.addMSecs(-1))), (QStringList{"d", "a", "b", "c"}));
    // Between the end of b's window and the start of c's no factor changes, so nearly five days
    // later the same multipliers must still be in use.
    QCOMPARE(kept(boostsAt(cComes.addMSecs(-1))), second);
    QCOMPARE(ranked(boostsAt(cComes)), (QStringList{"d", "c", "a", "b"}));
    QVERIFY(kept(boostsAt(cComes)) != second);
    // Back to an earlier instant: made again, and right for it.
    QCOMPARE(ranked(boostsAt(now)), (QStringList{"d", "b", "a", "c"}));

    // Other people starred or opened, or other last contacts: made again.
    const auto again = kept(boostsAt(now));
    // One second alone would not change anyone's factor, as the loop above shows, so the new star
    // must be the cause.
    QVERIFY(kept(boostsAt(now.addSecs(1), {"a"})) != again);
    QCOMPARE(ranked(boostsAt(now.addSecs(2), {"a"})), (QStringList{"a", "d", "b", "c"}));
    const auto starredA = kept(boostsAt(now.addSecs(2), {"a"}));
    SearchBoosts noOpens = boostsAt(now.addSecs(3), {"a"});
    // With d's open gone, a keeps 1.15 and b 1.05, while c and d are level at 1.0 and follow by
    // name.
    noOpens.recentOpens.clear();
    QVERIFY(kept(noOpens) != starredA);
    QCOMPARE(ranked(noOpens), (QStringList{"a", "b", "c", "d"}));
    SearchBoosts otherContacts = boostsAt(now.addSecs(4), {"a"});
    otherContacts.lastContacted.remove("b");
    // Made for the same instant and star as otherContacts, so b's missing contact is the only
    // difference between the two.
    const auto withB = kept(boostsAt(now.addSecs(4), {"a"}));
    QVERIFY(kept(otherContacts) != withB);
    // The order is the same with or without b's contact, since b at 1.0 still precedes c by name.
    // It is the score check inside ranked that would notice a stale 1.05.
    QCOMPARE(ranked(otherContacts), (QStringList{"a", "d", "b", "c"}));
}

void tst_SearchEngine::filterOnlyQueries()
{
    const auto member = [](const char *id, const char *name, QStringList tags) {
        return makeProfile(id, name, "", [&](Profile &p) { p.record.edit().tags = tags; });
    };
    const SearchIndex index({member("z", "Zed", {"family"}), member("y", "Yan", {"family", "work"}),
                             member("x", "Xia", {"work"}), member("w", "Wu", {}),
                             member("v", "Vic", {"family"})});
    // z was opened within seven days and gets 1.1. y's contact lies 40 days back, outside its 30
    // days, and leaves y at 1.0, level with v.
    SearchBoosts boosts{{}, {{"z", now.addDays(-1)}}, {{"y", now.addDays(-40)}}, now};
    const QList<SearchHit> hits = SearchEngine::rank(query("#family"), index, boosts, 10);
    QCOMPARE(ids(hits), (QStringList{"z", "v", "y"})); // boosted first, then by name
    QCOMPARE(hits[0].score, 1.1);
    QCOMPARE(hits[1].score, 1.0);
    // Several filters narrow the result: a person needs each of the tags, and only y has both.
    QCOMPARE(ids(SearchEngine::rank(query("#family #work"), index, boosts, 10)), QStringList{"y"});
    QCOMPARE(ids(SearchEngine::rank(query("#nobody"), index, boosts, 10)), QStringList());
}

void tst_SearchEngine::limitsAndEmptyQueries()
{
    QList<Profile> profiles;
    // More matching people than the limit of 50, with names that differ only in an unpadded
    // number, so the cut falls among equal scores and depends on the name order.
    for (int i = 0; i < 80; ++i)
        profiles.append(makeProfile(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), "Sam",
                                    QStringLiteral("N%1").arg(i)));
    const SearchIndex index(profiles);
    const SearchBoosts none{{}, {}, {}, now};
    const QList<SearchHit> fifty = SearchEngine::rank(query("sam"), index, none, 50);
    QCOMPARE(fifty.size(), 50);
    QCOMPARE(fifty, rankEntryByEntry(query("sam"), index.entries(), none, 50));
    QCOMPARE(SearchEngine::rank(query("sam"), index, none, 500).size(), 80);
    QCOMPARE(SearchEngine::rank(query("sam"), index, none, 0).size(), 0);
    QCOMPARE(SearchEngine::rank(query(""), index, none, 50).size(), 0);
    // Not an empty text, but one that parses to no terms and no filters, so it has to behave like
    // one.
    QCOMPARE(SearchEngine::rank(query(" -- "), index, none, 50).size(), 0);
    QCOMPARE(SearchEngine::rank(query("sam"), SearchIndex(), none, 50).size(), 0);
}

void tst_SearchEngine::hitsCarryNameRanges()
{
    const SearchIndex index(
        {makeProfile("a", QStringLiteral("José"), "Smith"), makeProfile("b", "Joanna", "Lee")});
    // Each term has to match: Joanna Lee has the prefix jo but nothing for smi, and so is left
    // out.
    const QList<SearchHit> hits = SearchEngine::rank(query("jo smi"), index, {{}, {}, {}, now}, 10);
    QCOMPARE(hits.size(), 1);
    // Ranges run from a start to an end that is not included, counted in the full name "José
    // Smith": jo covers 0 and 1, and smi covers 5 to 7.
    QCOMPARE(hits[0].nameRanges, (QList<NameRange>{{0, 2}, {5, 8}}));
    // The score is the mean of the terms' scores, and each of the two is a prefix match worth
    // 0.85.
    QCOMPARE(hits[0].score, (0.85 + 0.85) / 2);
    QCOMPARE(hits[0].tier, MatchTier::lexical);
    QCOMPARE(hits[0].reason, std::nullopt);
}

// The ranking is driven by the index's vocabulary; whatever it does, the result must be what
// scoring every entry on its own gives: the same hits, scores, ranges and order.
void tst_SearchEngine::rankAgreesWithTheScorer()
{
    // Fixed seeds here and for the generator below give the same sequence of random numbers on
    // each run.
    const QList<Profile> people = sampleSearchPeople(300, 77);
    const SearchIndex index(people);
    const QList<IndexEntry> entries = index.entries();
    QRandomGenerator random(1234);
    SearchBoosts boosts{{}, {}, {}, now};
    // The strides of 7, 11 and 5 overlap, so boosts also occur together: person 14 is starred and
    // opened, person 245 is in all three collections, and person 1 is in none.
    for (int i = 0; i < 300; i += 7)
        boosts.starred.insert(people[i].id());
    // From 0 to 13 days back, so that some opens fall outside the seven day window.
    for (int i = 3; i < 300; i += 11)
        boosts.recentOpens.insert(people[i].id(), now.addDays(-int(random.bounded(14))));
    // From 40 days back to 39 days ahead, which crosses the 30 day limit on both sides.
    for (int i = 5; i < 300; i += 5)
        boosts.lastContacted.insert(people[i].id(), now.addDays(int(random.bounded(80)) - 40));

    // Draws again while the chosen list is empty, as variant needs a token of at least one letter.
    // It would not end if no entry had any tokens.
    const auto anyToken = [&]() {
        for (;;) {
            const IndexEntry &entry = entries[random.bounded(int(entries.size()))];
            const QList<QStringList> lists = entry.tokens.values();
            const QStringList &tokens = lists[random.bounded(int(lists.size()))];
            if (!tokens.isEmpty())
                return std::make_pair(tokens, random.bounded(int(tokens.size())));
        }
    };
    // Makes a term out of a real token, so that it is likely to find someone, in one of the ways a
    // term can match or narrowly fail to.
    const auto variant = [&]() -> QString {
        const auto [tokens, at] = anyToken();
        const QString token = tokens[at];
        const qsizetype n = token.size();
        switch (random.bounded(7)) {
        case 0:
            return token;
        case 1:
            return token.left(1 + random.bounded(int(n)));
        case 2: {
            const int from = random.bounded(int(n));
            // The length goes from 1 to what is left after the start, so the piece is never empty
            // and never runs past the end.
            return token.mid(from, 1 + random.bounded(int(n - from)));
        }
        case 3: { // one edit
            QString edited = token;
            const int p = random.bounded(int(n));
            switch (random.bounded(4)) {
            case 0:
                edited.remove(p, 1);
                break;
            case 1:
                edited[p] = QChar(u'a' + random.bounded(26));
                break;
            case 2:
                edited.insert(p, QChar(u'a' + random.bounded(26)));
                break;
            default:
                // The last letter has no neighbour to swap with; the token then stays as it was.
                if (p + 1 < n)
                    std::swap(edited[p], edited[p + 1]);
            }
            // Removing the only letter of a token leaves nothing, and the unedited token is used
            // instead.
            return edited.isEmpty() ? token : edited;
        }
        case 4: { // initials of consecutive tokens
            QString initials;
            // Starts at the drawn token and takes at most three, or fewer when the list ends
            // first.
            for (qsizetype i = at; i < tokens.size() && initials.size() < 3; ++i)
                initials += tokens[i].left(1);
            return initials;
        }
        case 5: { // a word of random letters
            QString word;
            for (int i = 0, length = 1 + random.bounded(5); i < length; ++i)
                word += QChar(u'a' + random.bounded(26));
            return word;
        }
        default:
            // The tokens run together without spaces, as in "johnsmith" for John Smith.
            return tokens.join(QString());
        }
    };

    qsizetype hitCount = 0;
    for (int round = 0; round < 160; ++round) {
        QString text;
        const int terms = 1 + random.bounded(3);
        for (int t = 0; t < terms; ++t)
            text += variant() + u' ';
        if (random.bounded(5) == 0)
            text += QStringLiteral(" #work");
        const ParsedQuery parsed = query(text);
        const QList<SearchHit> expected = rankEntryByEntry(parsed, entries, boosts, 50);
        const QList<SearchHit> actual = SearchEngine::rank(parsed, index, boosts, 50);
        // Compared by hand and not with QCOMPARE, so that a failure names the random query that
        // caused it.
        if (actual != expected) {
            qWarning() << "query" << text << "gives" << ids(actual) << "expected" << ids(expected);
            QFAIL("the ranking differs from scoring entry by entry");
        }
        hitCount += actual.size();
    }
    // Two empty lists also agree, so without a lower bound this test could pass while finding
    // nobody.
    QVERIFY(hitCount > 500); // the queries do find people
}

// Terms at the edges of the rules, and terms the parser never makes (hand-built queries).
void tst_SearchEngine::chosenTermsAgreeWithTheScorer()
{
    // Timelines, whose folded text the index does not keep but folds again when a term needs it.
    const auto timeline = [](QStringList texts) {
        // Captures the texts by value, because the returned function runs after this call has
        // ended and its parameter is gone.
        return [texts](Profile &p) {
            for (qsizetype i = 0; i < texts.size(); ++i)
                p.record.edit().insertInteraction(entryAt(now.addDays(-i), texts[i]));
        };
    };
    const QList<Profile> people{
        makeProfile("a", "John", "Smith", timeline({"Trip to Lisbon", QStringLiteral("  Coffee at Café Zürich ")})),
        makeProfile("b", QStringLiteral("Jose\u0301"), "Li", timeline({QStringLiteral("Tea in \u0915\u094D\u0937 town")})),
        makeProfile("c", "Ann-Marie", "Lee", [](Profile &p) { p.record.edit().details.email = "ann.lee@x.org"; }),
        makeProfile("d", QStringLiteral("\u0915\u094D\u0937"), ""), makeProfile("e", "", ""),
        // Folded units from U+0080 to U+00FF, kept a byte each, and one above them.
        makeProfile("f", QStringLiteral("Þóra"), QStringLiteral("Ørn"),
                    [](Profile &p) { p.person.edit().nickname = QStringLiteral("Đoàn"); })};
    const SearchIndex index(people);
    const SearchBoosts none{{}, {}, {}, now};
    // Besides pieces, swaps, initials and joined words, the list has terms that parsing would have
    // changed: JOHN and josé would be folded, ann-marie would be split, and an empty term would
    // not arise. The ranking must treat these exactly as the scorer does.
    const QList<QStringList> termLists{{"mith"},
                                       {"smiht"},
                                       {"ohn"},
                                       {"js"},
                                       {"johnsmith"},
                                       {"johns"},
                                       {"annm"},
                                       {"al"},
                                       {"lee", "ann"},
                                       {"org"},
                                       {"unnamed"},
                                       {""},
                                       {"john smith"},
                                       {"JOHN"},
                                       {QStringLiteral("jos\u00E9")},
                                       {"ann-marie"},
                                       {"lee@x"},
                                       {"n.l"},
                                       {QStringLiteral("\u0915")},
                                       {"smith", ""},
                                       {" "},
                                       {"unnamed"},
                                       {QStringLiteral("þø")},
                                       {QStringLiteral("đoan")},
                                       {QStringLiteral("ørn")},
                                       {QStringLiteral("þoraørn")},
                                       {"ttl"},
                                       {"lisbon"},
                                       {"to lisbon"},
                                       {QStringLiteral("café z")},
                                       {QStringLiteral("t\u0301t")},
                                       {QStringLiteral("\u0915\u094Dt")},
                                       {"tea in"}};
    for (const QStringList &terms : termLists) {
        // Both flags are false even for the list holding one empty term, so that term reaches the
        // scoring and does not end in the early return for empty queries.
        const ParsedQuery parsed{terms.join(u' '), terms, {}, false, false};
        QCOMPARE(SearchEngine::rank(parsed, index, none, 10),
                 rankEntryByEntry(parsed, index.entries(), none, 10));
    }
    // Not only agreeing on no hit: the initials of a byte each spell the acronym.
    const QList<SearchHit> acronym =
        SearchEngine::rank(ParsedQuery{QStringLiteral("þø"), {QStringLiteral("þø")}, {}, false, false}, index, none, 10);
    QCOMPARE(acronym.size(), 1);
    QCOMPARE(acronym.first().id, QStringLiteral("f"));
}

// The ranking keeps its working state from one call to the next: rankings over a large and a
// small index, taking turns, must each agree with scoring entry by entry. The terms aim at how
// candidates are picked: one or two letters that reach most people, one edit at either end of a
// word, runs of initials, and a broad second term after a narrow first one or a circle filter.
void tst_SearchEngine::rankingsOverDifferentIndexesAgreeWithTheScorer()
{
    const SearchIndex large(sampleSearchPeople(400, 31));
    const SearchIndex small(sampleSearchPeople(40, 32));
    const QList<IndexEntry> largeEntries = large.entries();
    const QList<IndexEntry> smallEntries = small.entries();
    const SearchBoosts none{{}, {}, {}, now};
    QRandomGenerator random(99);
    const auto anyTokens = [&](const QList<IndexEntry> &entries) {
        for (;;) {
            const QList<QStringList> lists = entries[random.bounded(int(entries.size()))].tokens.values();
            const QStringList &tokens = lists[random.bounded(int(lists.size()))];
            if (!tokens.isEmpty())
                return tokens;
        }
    };

    qsizetype hitCount = 0;
    for (int round = 0; round < 240; ++round) {
        // Even rounds use the large index and odd ones the small, so state left by one is met by
        // the other in the very next call.
        const bool isLarge = round % 2 == 0;
        const QList<IndexEntry> &entries = isLarge ? largeEntries : smallEntries;
        const QStringList tokens = anyTokens(entries);
        QString word = tokens[random.bounded(int(tokens.size()))];
        QString text;
        // Halving the round first gives both indexes every case: rounds 0 and 1 share case 0,
        // rounds 2 and 3 share case 1. With round % 4 the large index would only ever see cases 0
        // and 2.
        switch (round / 2 % 4) {
        case 0:
            text = word.left(1 + random.bounded(2));
            break;
        case 1: { // one edit at the first or the last unit
            const qsizetype at = random.bounded(2) == 0 ? 0 : word.size() - 1;
            const QChar letter(u'a' + random.bounded(26));
            switch (random.bounded(4)) {
            case 0:
                word[at] = letter;
                break;
            case 1:
                // A word of one letter becomes empty here. The query is then empty as well, and
                // both sides must return nothing.
                word.remove(at, 1);
                break;
            case 2:
                // Lands before or after the chosen letter, so a word can also grow beyond its
                // first or last one.
                word.insert(at + random.bounded(2), letter);
                break;
            default:
                // Swaps the first two letters or the last two, depending on the end chosen.
                if (word.size() >= 2)
                    std::swap(word[at == 0 ? 0 : at - 1], word[at == 0 ? 1 : at]);
            }
            text = word;
            break;
        }
        case 2:
            for (const QString &token : tokens)
                text += token.left(1);
            break;
        default:
            text = word + u' ' + anyTokens(entries).first().left(1);
            // Half of these rounds drop the second term and put a filter before the first letter
            // of the word.
            if (random.bounded(2) == 0)
                text = QStringLiteral("#friends ") + text.left(1);
        }
        const ParsedQuery parsed = query(text);
        const QList<SearchHit> expected = rankEntryByEntry(parsed, entries, none, 50);
        const QList<SearchHit> actual = SearchEngine::rank(parsed, isLarge ? large : small, none, 50);
        if (actual != expected) {
            qWarning() << "query" << text << "gives" << ids(actual) << "expected" << ids(expected);
            QFAIL("the ranking differs from scoring entry by entry");
        }
        hitCount += actual.size();
    }
    // Over 240 rounds this asks for more than eight hits on average, so the broad terms have to
    // reach many people.
    QVERIFY(hitCount > 2000);
}

void tst_SearchEngine::wordsPastTwoByteTokenNumbersAreFound()
{
    // More distinct words than two bytes can number, so the index keeps the candidates for a
    // word holding a term four bytes each; the last person's words are numbered past 65,535.
    constexpr int people = 700;
    // 700 people with 100 words each make 70,000 words, more than the 65,536 values of two bytes.
    constexpr int wordsEach = 100;
    // Writes n in base 26 with the lowest digit first, after a fixed qx: 0 gives qxaaaa, 1 gives
    // qxbaaa and 70 gives qxscaa. Four letters tell 456,976 numbers apart, so no word repeats
    // here.
    const auto word = [](int n) {
        QString text = QStringLiteral("qx");
        for (int i = 0; i < 4; ++i, n /= 26)
            text += QChar(u'a' + n % 26);
        return text;
    };
    QList<Profile> profiles;
    for (int p = 0; p < people; ++p) {
        QStringList words;
        for (int w = 0; w < wordsEach; ++w)
            words.append(word(p * wordsEach + w));
        profiles.append(makeProfile(QString::number(p), QStringLiteral("Person"), QString::number(p), [&](Profile &profile) {
            profile.record.edit().insertInteraction(entryAt(now, words.join(u' ')));
        }));
    }
    const SearchIndex index(profiles);
    // Guards the premise: if the vocabulary shrank below this size, the rest would pass without
    // touching the wide numbers.
    QVERIFY(index.data().tokens.size() > 65536);
    const QList<IndexEntry> entries = index.entries();
    const SearchBoosts none{{}, {}, {}, now};
    // Inside the last word and inside an early one (two edits away: found only as held inside a
    // word), and a unit every word holds.
    const QString last = word(people * wordsEach - 1).mid(2);
    // The x matches all 700 people, so this query also puts the limit of 50 and the name order to
    // the test.
    for (const QString &text : {last, word(70).mid(2), QStringLiteral("x")}) {
        const ParsedQuery parsed = query(text);
        const QList<SearchHit> actual = SearchEngine::rank(parsed, index, none, 50);
        QVERIFY2(!actual.isEmpty(), qPrintable(text));
        QVERIFY2(actual == rankEntryByEntry(parsed, entries, none, 50), qPrintable(text));
    }
    QCOMPARE(ids(SearchEngine::rank(query(last), index, none, 50)), QStringList{QString::number(people - 1)});
}

void tst_SearchEngine::merge_data()
{
    QTest::addColumn<QList<SearchHit>>("lexical");
    QTest::addColumn<QList<SemanticHit>>("semantic");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QStringList>("appended");

    // lex2 scores 0.3, below the similarity of each semantic hit that is kept, and still has to
    // stay ahead of them.
    const QList<SearchHit> lexical{{"lex1", 1.2, {{0, 2}}, MatchTier::lexical, std::nullopt},
                                   {"lex2", 0.3, {}, MatchTier::lexical, std::nullopt}};
    QTest::newRow("threshold inclusive")
        << lexical << QList<SemanticHit>{{"s1", 0.45}, {"s2", 0.449}} << qsizetype(8) << QStringList{"s1"};
    // The similarity of 0.99 neither adds lex1 a second time nor changes its lexical score.
    QTest::newRow("lexical hits are not repeated")
        << lexical << QList<SemanticHit>{{"lex1", 0.99}, {"s1", 0.5}} << qsizetype(8) << QStringList{"s1"};
    // s1 and s3 are level at 0.5 and must keep their given order, so the sort has to be stable.
    QTest::newRow("most similar first, equal ones in given order")
        << lexical << QList<SemanticHit>{{"s1", 0.5}, {"s2", 0.9}, {"s3", 0.5}, {"s4", 0.7}} << qsizetype(8)
        << QStringList{"s2", "s4", "s1", "s3"};
    QList<SemanticHit> twenty;
    QStringList best8;
    // Similarities rise from 0.50 to 0.69, so the best come last. Cutting to eight before sorting
    // would keep s0 to s7, where s19 down to s12 are expected.
    for (int i = 0; i < 20; ++i)
        twenty.append({QStringLiteral("s%1").arg(i), 0.5 + i / 100.0});
    for (int i = 19; i >= 12; --i)
        best8.append(QStringLiteral("s%1").arg(i));
    QTest::newRow("limit bounds only the semantic hits") << lexical << twenty << qsizetype(8) << best8;
    QTest::newRow("no lexical hits") << QList<SearchHit>() << twenty << qsizetype(8) << best8;
    // No semantic hit is added, but the lexical ones stay, as the limit does not apply to them.
    QTest::newRow("limit 0") << lexical << twenty << qsizetype(0) << QStringList();
}

void tst_SearchEngine::merge()
{
    QFETCH(QList<SearchHit>, lexical);
    QFETCH(QList<SemanticHit>, semantic);
    QFETCH(qsizetype, limit);
    QFETCH(QStringList, appended);

    const QList<SearchHit> merged = SearchEngine::merge(lexical, semantic, limit, 0.45);
    // The lexical hits must come through unchanged, with their scores, ranges and order.
    QCOMPARE(merged.mid(0, lexical.size()), lexical);
    const QList<SearchHit> added = merged.mid(lexical.size());
    QCOMPARE(ids(added), appended);
    for (const SearchHit &hit : added) {
        // Always finds a source, because the comparison above has already matched the added ids
        // with expected ones, and those are all taken from the semantic list.
        const auto source = std::find_if(semantic.cbegin(), semantic.cend(),
                                         [&](const SemanticHit &s) { return s.id == hit.id; });
        // The similarity becomes the score as it is, and there are no name ranges, since no
        // letters of the name were matched.
        QCOMPARE(hit, (SearchHit{hit.id, source->similarity, {}, MatchTier::semantic, std::nullopt}));
    }
}

void tst_SearchEngine::tiers()
{
    QVERIFY(MatchTier::semantic < MatchTier::lexical);
    // Raw values follow the order of the tiers, 0 for semantic and 1 for lexical. The numbers on
    // either side of them must give no tier, not the nearest one.
    QCOMPARE(matchTierFromRawValue(0), std::optional<MatchTier>(MatchTier::semantic));
    QCOMPARE(matchTierFromRawValue(1), std::optional<MatchTier>(MatchTier::lexical));
    QCOMPARE(matchTierFromRawValue(2), std::nullopt);
    QCOMPARE(matchTierFromRawValue(-1), std::nullopt);
}

QTEST_GUILESS_MAIN(tst_SearchEngine)
#include "tst_SearchEngine.moc"
