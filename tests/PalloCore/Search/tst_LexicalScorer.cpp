/*
 * Checks how a person's index entry is scored against folded query terms and circle filters, and
 * which parts of the name are marked as matched. The score tests build a one-profile index and
 * score its entry; the highlight, acronym, fuzzy and edit-distance tests call the smaller static
 * functions directly, so a failing score can be traced to one of them. Expected values come from
 * tables, with an empty optional standing for no match. Ranges are half-open pairs of UTF-16
 * positions in the name as displayed, not in its folded form.
 */
#include "PalloCore/Search/EditDistance.h"
#include "PalloCore/Search/LexicalScorer.h"

#include "SearchTestPeople.h"

#include <QtTest>

using Ranges = QList<NameRange>;
using Kind = LexicalScorer::MatchKind;
// Table columns pass through Qt's meta-type system, so the optional types used as columns are
// declared to it.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// One person with a value in each kind of field the score table asks about. "Mit" in the company
// is also inside "Smith", which lets one term match two fields with different scores. Changing a
// value here changes the expected scores and ranges of the rows built on it.
Profile johnSmith()
{
    return makeProfile("john", "John", "Smith", [](Profile &p) {
        p.record.edit().details.company = QStringLiteral("Acme Mit");
        p.person.edit().phones = {{"mobile", "+1 555 867 5309"}};
        p.record.edit().tags = {"family", "work"};
        p.record.edit().interactions = {entryAt(QDateTime(QDate(2026, 1, 1), QTime(), Qt::UTC),
                                         QStringLiteral("Plays tennis on Sundays"))};
    });
}

// Returns the entry by value because the index is a temporary that is gone when the call ends; a
// reference into it would dangle.
IndexEntry entryOf(const Profile &profile) { return SearchIndex({profile}).entry(0); }

} // namespace

// Qt Test runs a slot once for each row set up by the slot of the same name with _data added, so
// the two names must stay in step.
class tst_LexicalScorer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void score_data();
    void score();
    void highlights_data();
    void highlights();
    void nameRangesMerge_data();
    void nameRangesMerge();
    void acronymAndFuzzy_data();
    void acronymAndFuzzy();
    void editDistance_data();
    void editDistance();
};

void tst_LexicalScorer::score_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<std::optional<double>>("score");
    QTest::addColumn<Ranges>("ranges");

    const Profile john = johnSmith();
    // Takes the filters last so that most rows can leave them out. The stream below must still
    // follow the order of the columns, where filters come before the score.
    const auto row = [&](const char *name, const QStringList &terms, std::optional<double> score,
                         Ranges ranges, const QStringList &filters = {}) {
        QTest::newRow(name) << john << terms << filters << score << ranges;
    };
    row("exact name", {"john"}, 1.0, {{0, 4}});
    row("prefix", {"jo"}, 0.85, {{0, 2}});
    row("acronym", {"js"}, 0.7, {});
    row("fuzzy transposition", {"jonh"}, 0.55, {});
    // "jon" is one deletion from "john", but the fuzzy match starts at four characters, and "john"
    // begins with "joh", so no rule applies.
    row("three characters are never fuzzy, and jon begins no token", {"jon"}, std::nullopt, {});
    row("substring", {"ohn"}, 0.4, {{1, 4}});
    // "mith" is inside "smith" and also one edit from it. The better of the two scores counts,
    // 0.55 over 0.4, and a fuzzy match leaves no highlight.
    row("a contained term one edit away is fuzzy, not substring", {"mith"}, 0.55, {});
    // The name without its space also matches, but "johnsmith" does not occur in the displayed
    // "John Smith", so there is nothing to highlight.
    row("joined name exact", {"johnsmith"}, 1.0, {});
    row("joined name prefix", {"johns"}, 0.85, {});
    // The score is the mean over the terms: 1.0 for the name and 0.6 for the company give 0.8.
    row("mean over the terms", {"john", "acme"}, (1.0 + 0.6) / 2, {{0, 4}});
    row("every term must match", {"john", "zzz"}, std::nullopt, {});
    // The score comes from the company, yet the weaker match inside "Smith" is still highlighted
    // at 6 to 9.
    row("best field wins: name substring 0.4, company exact 0.6", {"mit"}, 0.6, {{6, 9}});
    // The digits run across the space in "867 5309", so the number is matched without its
    // separators. A substring gives 0.4, weighted by 0.5 for the phone: 0.2.
    row("phone digits from the middle", {"8675"}, 0.5 * 0.4, {});
    row("circle as a term", {"family"}, 0.6, {});
    row("memory", {"tennis"}, 0.25, {});
    // Repeated terms are not merged: (1.0 + 1.0 + 0.25) / 3 is 0.75, where merging them would give
    // 0.625.
    row("repeated terms count twice", {"john", "john", "tennis"}, (1.0 + 1.0 + 0.25) / 3, {{0, 4}});
    // The scorer does not fold the terms itself. A capital J is one substitution away from "john",
    // which makes this fuzzy instead of exact.
    row("terms are compared as given, already folded: one edit from john", {"John"}, 0.55, {});
    row("terms are compared as given, already folded: four edits", {"JOHN"}, std::nullopt, {});
    // Filters only let a profile through or stop it. With no terms to average, a profile that
    // passes scores 1.0.
    row("filter only", {}, 1.0, {}, {"family"});
    row("every filter must hold", {}, std::nullopt, {}, {"family", "school"});
    row("filters and terms", {"smith"}, 1.0, {{5, 10}}, {"work"});
    row("filters compare exactly", {}, std::nullopt, {}, {"Family"});

    QTest::newRow("no circles fail every filter")
        << makeProfile("x", "Ann") << QStringList() << QStringList{"family"} << std::optional<double>()
        << Ranges();
    QTest::newRow("no terms, no filters") << makeProfile("x", "Ann") << QStringList() << QStringList()
                                          << std::optional<double>(1.0) << Ranges();
    // An empty name is indexed and highlighted as the seven letters of "Unnamed".
    QTest::newRow("unnamed") << makeProfile("x", "") << QStringList{"unnamed"} << QStringList()
                             << std::optional<double>(1.0) << Ranges{{0, 7}};
    QTest::newRow("acronym beats fuzzy and substring")
        << makeProfile("x", "Ab", "Cd Ef Abce") << QStringList{"abce"} << QStringList()
        << std::optional<double>(1.0) << Ranges{{9, 13}};
    // The initials are m, j and w; "mw" skips the middle one, so it is no acronym.
    QTest::newRow("acronym of consecutive tokens only")
        << makeProfile("x", "Mary Jane", "Watson") << QStringList{"mw"} << QStringList()
        << std::optional<double>() << Ranges();
    // The index ignores character width, but the highlight search does not, so the name matches
    // exactly and still has no range.
    QTest::newRow("full-width name matches, without a highlight")
        << makeProfile("x", QStringLiteral("\uFF2B\uFF45\uFF4E")) << QStringList{"ken"} << QStringList()
        << std::optional<double>(1.0) << Ranges();
    // "Weiß" folds to "weiss", of which "weis" is a prefix. The match ends halfway through the
    // folded sharp s, and the range is widened to the whole letter.
    QTest::newRow("sharp s: the highlight covers the whole letter")
        << makeProfile("x", QStringLiteral("Weiß")) << QStringList{"weis"} << QStringList()
        << std::optional<double>(0.85) << Ranges{{0, 4}};
}

void tst_LexicalScorer::score()
{
    QFETCH(Profile, profile);
    QFETCH(QStringList, terms);
    QFETCH(QStringList, filters);
    QFETCH(std::optional<double>, score);
    QFETCH(Ranges, ranges);

    const IndexEntry entry = entryOf(profile);
    const std::optional<SearchHit> hit = LexicalScorer::score(entry, terms, filters);
    // Compares presence first, because the lines after the early return read both optionals.
    QCOMPARE(hit.has_value(), score.has_value());
    if (!hit)
        return;
    QCOMPARE(hit->id, profile.id());
    // For doubles QCOMPARE allows a tiny relative difference, so the means do not depend on the
    // last bit of rounding.
    QCOMPARE(hit->score, *score);
    QCOMPARE(hit->nameRanges, ranges);
    QCOMPARE(hit->tier, MatchTier::lexical);
    QCOMPARE(hit->reason, std::nullopt);
    // The overload that takes a parsed query must give the same hit as the one with separate
    // lists. The last field is true only when there are neither terms nor filters.
    const ParsedQuery query{QString(), terms, filters, false, terms.isEmpty() && filters.isEmpty()};
    QCOMPARE(LexicalScorer::score(entry, query), hit);
}

void tst_LexicalScorer::highlights_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("term");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Ranges>("ranges");

    // An exact match is highlighted at word starts, so "Ann" is also marked at the start of
    // "Anna".
    QTest::newRow("exact at both word starts") << "Anna Ann"
                                               << "ann" << Kind::exact << Ranges{{0, 3}, {5, 8}};
    // The "an" inside "Joanna" at 2 is left out because it does not start a word; the substring
    // row below marks that same place.
    QTest::newRow("prefix only at word starts") << "Joanna Ann"
                                                << "an" << Kind::prefix << Ranges{{7, 9}};
    // "anna" also occurs at 3, overlapping the first occurrence. The search goes on at 4, so the
    // result is 0 to 4 and not a merged 0 to 7.
    QTest::newRow("substring anywhere, the search going on after each occurrence")
        << "Annanna"
        << "anna" << Kind::substring << Ranges{{0, 4}};
    QTest::newRow("substring inside a word") << "Joanna"
                                             << "an" << Kind::substring << Ranges{{2, 4}};
    QTest::newRow("acronym not highlighted") << "John Smith"
                                             << "js" << Kind::acronym << Ranges();
    QTest::newRow("fuzzy not highlighted") << "John Smith"
                                           << "jonh" << Kind::fuzzy << Ranges();
    QTest::newRow("after a digit is a word start") << "R2d2"
                                                   << "d" << Kind::prefix << Ranges{{2, 3}};
    QTest::newRow("after a hyphen is a word start") << "Jean-Luc"
                                                    << "luc" << Kind::exact << Ranges{{5, 8}};
    QTest::newRow("diacritics ignored")
        << QStringLiteral("José Núñez") << "nunez" << Kind::exact << Ranges{{5, 10}};
    QTest::newRow("case ignored in the term too") << "Ann"
                                                  << "ANN" << Kind::exact << Ranges{{0, 3}};
    // The accent is a separate code unit after the e, and the range takes it in: five units for
    // four characters.
    QTest::newRow("decomposed accent inside the range")
        << QStringLiteral("Jose\u0301 Li") << "jose" << Kind::exact << Ranges{{0, 5}};
    // The emoji takes two UTF-16 units and the space one, so the name starts at 3.
    QTest::newRow("emoji before the name")
        << QStringLiteral("\U0001F600 Ann") << "ann" << Kind::exact << Ranges{{3, 6}};
    QTest::newRow("width not ignored")
        << QStringLiteral("\uFF2B\uFF45\uFF4E") << "ken" << Kind::exact << Ranges();
    // The one letter ß folds to two, and both map back to the single unit at 4.
    QTest::newRow("folding that grows: ss inside sharp s")
        << QStringLiteral("Straße") << "ss" << Kind::substring << Ranges{{4, 5}};
    QTest::newRow("empty term") << "Ann"
                                << "" << Kind::substring << Ranges();
}

void tst_LexicalScorer::highlights()
{
    QFETCH(QString, name);
    QFETCH(QString, term);
    QFETCH(Kind, kind);
    QFETCH(Ranges, ranges);

    QCOMPARE(LexicalScorer::nameRanges({{term, kind}}, name), ranges);
    // An empty name or an empty list of matches gives no ranges, whatever the row holds.
    QCOMPARE(LexicalScorer::nameRanges({{term, kind}}, QString()), Ranges());
    QCOMPARE(LexicalScorer::nameRanges({}, name), Ranges());
}

// The ranges of several matches come back sorted by start, with overlapping and touching ones
// joined, so that no part of the name is marked twice.
void tst_LexicalScorer::nameRangesMerge_data()
{
    QTest::addColumn<QList<LexicalScorer::NameMatch>>("matches");
    QTest::addColumn<Ranges>("ranges");

    QTest::newRow("overlapping") << QList<LexicalScorer::NameMatch>{{"jo", Kind::prefix},
                                                                    {"ohn", Kind::substring}}
                                 << Ranges{{0, 4}};
    // "hn" covers 2 to 4 and "jo" 0 to 2. They share no character but meet at 2, so they become
    // one range, even when the later one is given first.
    QTest::newRow("touching") << QList<LexicalScorer::NameMatch>{{"hn", Kind::substring},
                                                                 {"jo", Kind::prefix}}
                              << Ranges{{0, 4}};
    QTest::newRow("apart, sorted by start")
        << QList<LexicalScorer::NameMatch>{{"smith", Kind::exact}, {"jo", Kind::prefix}}
        << Ranges{{0, 2}, {5, 10}};
    QTest::newRow("contained") << QList<LexicalScorer::NameMatch>{{"john", Kind::exact},
                                                                  {"oh", Kind::substring}}
                               << Ranges{{0, 4}};
}

void tst_LexicalScorer::nameRangesMerge()
{
    QFETCH(QList<LexicalScorer::NameMatch>, matches);
    QFETCH(Ranges, ranges);
    QCOMPARE(LexicalScorer::nameRanges(matches, QStringLiteral("John Smith")), ranges);
}

void tst_LexicalScorer::acronymAndFuzzy_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<bool>("acronym");
    QTest::addColumn<bool>("fuzzy");

    const QStringList mjw{"mary", "jane", "watson"};
    QTest::newRow("all initials") << "mjw" << mjw << true << false;
    QTest::newRow("first two") << "mj" << mjw << true << false;
    QTest::newRow("last two") << "jw" << mjw << true << false;
    QTest::newRow("not consecutive") << "mw" << mjw << false << false;
    QTest::newRow("one character") << "m" << mjw << false << false;
    QTest::newRow("more characters than tokens") << "mjwa" << mjw << false << false;
    QTest::newRow("substitution") << "marx" << mjw << false << true;
    QTest::newRow("insertion") << "watsons" << mjw << false << true;
    QTest::newRow("deletion") << "wason" << mjw << false << true;
    QTest::newRow("transposition") << "jnae" << mjw << false << true;
    QTest::newRow("two edits") << "mxxy" << mjw << false << false;
    // "mar" is one edit from "max", so only the minimum length of four keeps it from matching.
    QTest::newRow("three characters never fuzzy") << "mar" << QStringList{"max"} << false << false;
    // The term has four characters in six UTF-16 units. Counted in units, the extra emoji would be
    // two edits instead of one.
    QTest::newRow("four characters counted as characters")
        << QStringLiteral("ab\U0001F600\U0001F600") << QStringList{QStringLiteral("ab\U0001F600")} << false
        << true;
    QTest::newRow("initials of non-Latin tokens")
        << QStringLiteral("王李") << QStringList{"王伟", "李芳"} << true << false;
}

void tst_LexicalScorer::acronymAndFuzzy()
{
    QFETCH(QString, term);
    QFETCH(QStringList, tokens);
    QFETCH(bool, acronym);
    QFETCH(bool, fuzzy);
    QCOMPARE(LexicalScorer::isAcronym(term, tokens), acronym);
    QCOMPARE(LexicalScorer::isFuzzy(term, tokens), fuzzy);
}

// The distance is given only when it is within the limit; beyond it the result is empty, not the
// limit or a larger number.
void tst_LexicalScorer::editDistance_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("limit");
    QTest::addColumn<std::optional<int>>("distance");

    QTest::newRow("transposition") << "abcd"
                                   << "abdc" << 1 << std::optional<int>(1);
    QTest::newRow("lengths two apart") << "abcd"
                                       << "abcdef" << 1 << std::optional<int>();
    QTest::newRow("empty and one, limit 1") << ""
                                            << "a" << 1 << std::optional<int>(1);
    QTest::newRow("empty and one, limit 0") << ""
                                            << "a" << 0 << std::optional<int>();
    QTest::newRow("one and empty") << "a"
                                   << "" << 1 << std::optional<int>(1);
    QTest::newRow("equal") << "same"
                           << "same" << 0 << std::optional<int>(0);
    // Three edits: k to s, e to i, and a g at the end. The next row lowers the limit to 2 and gets
    // no distance.
    QTest::newRow("kitten") << "kitten"
                            << "sitting" << 3 << std::optional<int>(3);
    QTest::newRow("over the limit") << "kitten"
                                    << "sitting" << 2 << std::optional<int>();
    // Swapped letters may not be edited again. Swapping "ca" to "ac" and then inserting b between
    // them would take only 2, so the restricted count is 3.
    QTest::newRow("restricted transposition: ca to abc is 3") << "ca"
                                                              << "abc" << 3 << std::optional<int>(3);
    // An e with a combining accent equals the single letter é, so the distance is 0 although the
    // code units differ.
    QTest::newRow("characters compared canonically")
        << QStringLiteral("e\u0301x") << QStringLiteral("\u00E9x") << 0 << std::optional<int>(0);
    QTest::newRow("an emoji with skin tone is one character")
        << QStringLiteral("\U0001F44D\U0001F3FDa") << "a" << 1 << std::optional<int>(1);
}

void tst_LexicalScorer::editDistance()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, limit);
    QFETCH(std::optional<int>, distance);
    QCOMPARE(EditDistance::distance(a, b, limit), distance);
    // The distance must be the same in both directions, so each row also covers the swapped
    // arguments.
    QCOMPARE(EditDistance::distance(b, a, limit), distance);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
QTEST_GUILESS_MAIN(tst_LexicalScorer)
#include "tst_LexicalScorer.moc"
