/*
 * Checks how profiles become search entries: which sources feed each field, how their texts are
 * folded, joined and split into tokens, and how an index behaves when it is copied or built on
 * another thread. The data slots build profiles with makeProfile and state the result, and the
 * slot of the same name indexes that one profile and compares. Expected tokens of an entry are
 * derived with SearchIndex::tokenize, so the rows for tokenize are what pin down the splitting
 * itself. The last tests replace or drop an index while copies of it live on, and wait for a
 * background build before asking whether it is ready.
 */
#include "PalloCore/Search/SearchIndex.h"

#include "SampleSearchPeople.h"
#include "SearchTestPeople.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <optional>

using FieldTexts = QMap<SearchField, QString>;

// Each test builds the indexes it needs, so no state passes from one to the next and any of them
// can be run alone.
class tst_SearchIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fields();
    void tokenize_data();
    void tokenize();
    void entry_data();
    void entry();
    void nameJoined_data();
    void nameJoined();
    void entriesFollowTheProfiles();
    void copiesShareTheBuiltIndex();
    void manyProfilesAreIndexedWholeOnAWorker();
};

void tst_SearchIndex::fields()
{
    // The two lists below are matched to the fields by position, so this count guards the
    // indexing. A new field needs a weight and a name at its own place in both. The order is not
    // one of falling weight: memory, the last, weighs 0.25 and about, before it, 0.2.
    QCOMPARE(SearchFields::allCases.size(), size_t(11));
    const QList<double> weights{1.0, 0.9, 0.6, 0.6, 0.5, 0.5, 0.5, 0.4, 0.3, 0.2, 0.25};
    const QStringList names{"name",  "nickname", "company", "tags",  "role",  "school",
                            "phone", "email",    "city",    "about", "memory"};
    for (size_t i = 0; i < SearchFields::allCases.size(); ++i) {
        const SearchField field = SearchFields::allCases[i];
        QCOMPARE(SearchFields::weight(field), weights[qsizetype(i)]);
        QCOMPARE(SearchFields::rawValue(field), names[qsizetype(i)]);
        // Names have to convert back to the same field, so no two fields can share a name. The
        // lookup is exact: "Name" with a capital finds nothing.
        QCOMPARE(SearchFields::fromRawValue(names[qsizetype(i)]), std::optional<SearchField>(field));
    }
    QCOMPARE(SearchFields::fromRawValue(QStringLiteral("Name")), std::nullopt);
    QCOMPARE(SearchFields::fromRawValue(QString()), std::nullopt);
}

void tst_SearchIndex::tokenize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");

    // Rows without a letter or a number expect an empty list, not a list holding an empty token.
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("hyphen") << "jean-luc" << QStringList{"jean", "luc"};
    QTest::newRow("apostrophe") << "haven't" << QStringList{"haven", "t"};
    QTest::newRow("letters and digits together") << "room 2b" << QStringList{"room", "2b"};
    // Tokenizing only splits and doesn't fold. The tokens of an entry are folded because entry()
    // expects them to be cut from text that is folded already.
    QTest::newRow("case and accents kept")
        << QStringLiteral("José ÁLVAREZ") << QStringList{QStringLiteral("José"), QStringLiteral("ÁLVAREZ")};
    // The accent belongs to the same grapheme as its "e", so the token keeps all five units and
    // only the "!" is dropped. Judged scalar by scalar, U+0301 would be neither letter nor number
    // and would be cut off.
    QTest::newRow("decomposed accent stays with its letter")
        << QStringLiteral("Jose\u0301!") << QStringList{QStringLiteral("Jose\u0301")};
    QTest::newRow("only separators") << " .,;-_ " << QStringList();
    QTest::newRow("emoji separates") << QStringLiteral("a\U0001F469\u200D\U0001F4BBb")
                                     << QStringList{"a", "b"};
    // CJK text is split at spaces only, not character by character, and "½" forms a token because
    // it is a number.
    QTest::newRow("CJK and numbers") << QStringLiteral("王伟 一二三 ½") << QStringList{"王伟", "一二三", "½"};
    QTest::newRow("Devanagari with vowel signs")
        << QStringLiteral("प्रिया शर्मा") << QStringList{QStringLiteral("प्रिया"), QStringLiteral("शर्मा")};
    QTest::newRow("underscore separates") << "snake_case" << QStringList{"snake", "case"};
}

void tst_SearchIndex::tokenize()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(SearchIndex::tokenize(text), tokens);
}

void tst_SearchIndex::entry_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<FieldTexts>("texts");

    QTest::newRow("name only") << makeProfile("1", "Mary Jane", "Watson")
                               << FieldTexts{{SearchField::name, "mary jane watson"}};
    QTest::newRow("diacritics removed") << makeProfile("1", QStringLiteral("Zoë"), QStringLiteral("Núñez"))
                                        << FieldTexts{{SearchField::name, "zoe nunez"}};
    // Blank names don't leave the entry without a name: the display name stands in, and its folded
    // form becomes searchable text.
    QTest::newRow("unnamed") << makeProfile("1", " ", "") << FieldTexts{{SearchField::name, "unnamed"}};
    // With both names empty the organization serves as the display name, so the same trimmed text
    // appears under two fields.
    QTest::newRow("organization is the name and the company")
        << makeProfile("1", "", "", [](Profile &p) { p.person.edit().organization = QStringLiteral(" Acme Inc "); })
        << FieldTexts{{SearchField::name, "acme inc"}, {SearchField::company, "acme inc"}};
    // The blank first number is passed over and the second is used; the third adds nothing. Only
    // digits remain of it: "+1 (555) 012-3456" becomes "15550123456".
    QTest::newRow("phone digits only, primary phone only") << makeProfile("1", "Ann", "", [](Profile &p) {
        p.person.edit().phones = {{"work", "  "}, {"mobile", "+1 (555) 012-3456"}, {"home", "999"}};
    }) << FieldTexts{{SearchField::name, "ann"}, {SearchField::phone, "15550123456"}};
    // A number without digits leaves the field out altogether. An empty text under the phone key
    // would fail the comparison, since the maps must have the same keys.
    QTest::newRow("phone of symbols only is absent") << makeProfile("1", "Ann", "", [](Profile &p) {
        p.person.edit().phones = {{"mobile", "+() -"}};
    }) << FieldTexts{{SearchField::name, "ann"}};
    // Digits of another script are neither converted to ASCII nor dropped; only the hyphen goes.
    QTest::newRow("phone digits of other scripts kept as written")
        << makeProfile("1", "Ann", "",
                       [](Profile &p) {
                           p.person.edit().phones = {{"mobile", QStringLiteral("٠١٢-3")}};
                       })
        << FieldTexts{{SearchField::name, "ann"}, {SearchField::phone, QStringLiteral("٠١٢3")}};
    QTest::newRow("email folded, the record's first") << makeProfile("1", "Ann", "", [](Profile &p) {
        p.person.edit().emails = {{"home", "other@example.com"}};
        p.record.edit().details.email = QStringLiteral("Ana.Lopez@Example.com");
    }) << FieldTexts{{SearchField::name, "ann"}, {SearchField::email, "ana.lopez@example.com"}};
    // The tags are joined with a space into one text, so the limits between them are lost there.
    // The entry keeps them apart in tagIDs, which entry() checks.
    QTest::newRow("circles as one source") << makeProfile("1", "Ann", "", [](Profile &p) {
        p.record.edit().tags = {"close friends", "work"};
    }) << FieldTexts{{SearchField::name, "ann"}, {SearchField::tags, "close friends work"}};
    // The record's job title takes the place of the person's, so "Ignored" must not show up. The
    // blank team leaves no double space between its neighbours.
    QTest::newRow("role joins job title, team and place; blanks skipped")
        << makeProfile("1", "Ann", "",
                       [](Profile &p) {
                           p.person.edit().jobTitle = QStringLiteral("Ignored");
                           p.record.edit().details.jobTitle = QStringLiteral(" Staff Engineer ");
                           p.record.edit().details.team = QStringLiteral("  ");
                           p.record.edit().details.workLocation = QStringLiteral("Zürich");
                       })
        << FieldTexts{{SearchField::name, "ann"}, {SearchField::role, "staff engineer zurich"}};
    // The order of the joined parts belongs to the index, not to the order of these assignments:
    // the hometown is set first here, yet the city text begins with the current city.
    QTest::newRow("school, city, about, nickname")
        << makeProfile("1", "Ann", "",
                       [](Profile &p) {
                           p.person.edit().nickname = QStringLiteral("Annie");
                           p.record.edit().details.school = QStringLiteral("ETH");
                           p.record.edit().details.major = QStringLiteral("Physics");
                           p.record.edit().details.graduationYear = QStringLiteral("2012");
                           p.record.edit().details.hometown = QStringLiteral("Bern");
                           p.record.edit().details.currentCity = QStringLiteral("Oslo");
                           p.record.edit().about = QStringLiteral("Loves Jazz");
                           p.record.edit().details.howWeMet = QStringLiteral("at a gig");
                           p.record.edit().details.mutuals = QStringLiteral("Ben");
                       })
        << FieldTexts{{SearchField::name, "ann"},
                      {SearchField::nickname, "annie"},
                      {SearchField::school, "eth physics 2012"},
                      {SearchField::city, "oslo bern"},
                      {SearchField::about, "loves jazz at a gig ben"}};
    QTest::newRow("no details, empty about: no further fields")
        << makeProfile("1", "Ann", "", [](Profile &p) { p.record.edit().about = QStringLiteral(" \n"); })
        << FieldTexts{{SearchField::name, "ann"}};
    // A fixed day in UTC keeps the order of the entries independent of the clock and time zone of
    // the machine.
    const QDateTime day(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("memories newest first, trimmed; other entries left out")
        << makeProfile("1", "Ann", "",
                       [&](Profile &p) {
                           // The entries are out of date order on purpose, so the result shows the
                           // sorting: day 2, day 1, day 0. The AI entry, the automatic one and the
                           // blank one are newer than all three and would come first if they
                           // weren't left out. The call stays, since the user is its source.
                           p.record.edit().interactions = {
                               entryAt(day, "  Older memory "),
                               entryAt(day.addDays(2), "Newest"),
                               entryAt(day.addDays(3), "from the AI", Interaction::Source::ai("m")),
                               entryAt(day.addDays(4), "logged", Interaction::Source::auto_()),
                               entryAt(day.addDays(5), " \n "),
                               entryAt(day.addDays(1), QStringLiteral("Café"), Interaction::Source::user(),
                                       Interaction::Kind::call),
                           };
                       })
        << FieldTexts{{SearchField::name, "ann"}, {SearchField::memory, "newest cafe older memory"}};
    // Folded texts whose every unit is below U+0100 are kept a byte per unit, the others as they
    // are: fields of both kinds in one entry, units either side of the edge, and a field that
    // only its last source makes wide.
    QTest::newRow("texts of one and of two bytes a unit side by side")
        << makeProfile("1", QStringLiteral("Þóra"), QStringLiteral("Đoàn"),
                       [&](Profile &p) {
                           // The edge lies between two letters used here: þ is U+00FE and fits in
                           // a byte, while đ is U+0111 and doesn't. Neither loses its stroke or
                           // shape in folding, because neither has a decomposition.
                           p.person.edit().nickname = QStringLiteral("Þura");
                           p.record.edit().details.currentCity = QStringLiteral("Hà Nội");
                           p.record.edit().details.hometown = QStringLiteral("Akureyri");
                           p.record.edit().about = QStringLiteral("Plays the lute");
                           // The about text fits in bytes up to "plays the lute" and needs two
                           // bytes a unit only once this last source is added. What was gathered
                           // before has to come through that change intact.
                           p.record.edit().details.mutuals = QStringLiteral("Đức");
                           p.record.edit().interactions = {entryAt(day, QStringLiteral("Þingvellir hike"))};
                       })
        << FieldTexts{{SearchField::name, QStringLiteral("þora đoan")},
                      {SearchField::nickname, QStringLiteral("þura")},
                      {SearchField::city, QStringLiteral("ha noi akureyri")},
                      {SearchField::about, QStringLiteral("plays the lute đuc")},
                      {SearchField::memory, QStringLiteral("þingvellir hike")}};
}

void tst_SearchIndex::entry()
{
    QFETCH(Profile, profile);
    QFETCH(FieldTexts, texts);

    // The index holds just this profile, so its entry is at position 0.
    const SearchIndex index({profile});
    QCOMPARE(index.size(), 1);
    const IndexEntry entry = index.entry(0);
    QCOMPARE(entry.id, profile.id());
    // The full name keeps its original case and accents for display, while the name text compared
    // next is folded.
    QCOMPARE(entry.fullName, profile.displayName());
    QCOMPARE(entry.text, texts);
    // Tokens exist for exactly the fields that have text, so a field with tokens but no text fails
    // here, as does the reverse.
    QCOMPARE(entry.tokens.keys(), texts.keys());
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        // A phone number counts as one token holding all its digits, so it is compared directly
        // instead of through the tokenizer.
        if (it.key() == SearchField::phone)
            QCOMPARE(entry.tokens.value(it.key()), QStringList{it.value()});
        else
            QCOMPARE(entry.tokens.value(it.key()), SearchIndex::tokenize(it.value()));
    }
    // The tag IDs are the record's tags as written, neither folded nor split: "close friends" is
    // one element.
    QCOMPARE(entry.tagIDs, QSet<QString>(profile.record->tags.cbegin(), profile.record->tags.cend()));
}

void tst_SearchIndex::nameJoined_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QStringList>("nameTokens");
    QTest::addColumn<std::optional<QString>>("nameJoined");

    // The joined name is the folded name without its spaces, which lets a query typed as one word
    // match it.
    QTest::newRow("three names") << makeProfile("1", "Mary Jane", "Watson")
                                 << QStringList{"mary", "jane", "watson"}
                                 << std::optional<QString>("maryjanewatson");
    // A name of a single token has no joined form, because it would only repeat that token. The
    // absence is expressed by an empty optional, not an empty string.
    QTest::newRow("one name") << makeProfile("1", "Cher") << QStringList{"cher"} << std::optional<QString>();
    // Joining removes spaces but not punctuation, so the joined text is not simply the tokens put
    // together, which would give "jeanlucpicard".
    QTest::newRow("hyphen kept in the joined name")
        << makeProfile("1", "Jean-Luc", "Picard") << QStringList{"jean", "luc", "picard"}
        << std::optional<QString>("jean-lucpicard");
    // The number of tokens decides, not the number of words: "jean-luc" has no space to remove but
    // two tokens, so it has a joined form.
    QTest::newRow("hyphenated single name has two tokens")
        << makeProfile("1", "Jean-Luc") << QStringList{"jean", "luc"} << std::optional<QString>("jean-luc");
    QTest::newRow("full-width name") << makeProfile("1", QStringLiteral("\uFF2B\uFF45\uFF4E"), "Li")
                                     << QStringList{"ken", "li"} << std::optional<QString>("kenli");
    QTest::newRow("name of two bytes a unit") << makeProfile("1", QStringLiteral("Ελένη"), QStringLiteral("Đoàn"))
                                              << QStringList{QStringLiteral("ελενη"), QStringLiteral("đoan")}
                                              << std::optional<QString>(QStringLiteral("ελενηđoan"));
}

void tst_SearchIndex::nameJoined()
{
    QFETCH(Profile, profile);
    QFETCH(QStringList, nameTokens);
    QFETCH(std::optional<QString>, nameJoined);

    // The index is a temporary that ends with this statement, so the entry is held as a value of
    // its own.
    const IndexEntry entry = SearchIndex({profile}).entry(0);
    QCOMPARE(entry.tokens.value(SearchField::name), nameTokens);
    QCOMPARE(entry.nameJoined, nameJoined);
}

void tst_SearchIndex::entriesFollowTheProfiles()
{
    QCOMPARE(SearchIndex().size(), 0);
    QVERIFY(SearchIndex(QList<Profile>()).entries().isEmpty());

    // The ids are neither in order nor unique, so sorting the entries or merging those with the
    // same id would both fail the checks below.
    const QList<Profile> profiles{makeProfile("b", "Bea"), makeProfile("a", "Al"), makeProfile("b", "Bea")};
    const QList<IndexEntry> entries = SearchIndex(profiles).entries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].id, QStringLiteral("b"));
    QCOMPARE(entries[1].id, QStringLiteral("a"));
    QCOMPARE(entries[2], entries[0]); // the same id twice gives two entries
}

void tst_SearchIndex::copiesShareTheBuiltIndex()
{
    SearchIndex index({makeProfile("a", "Al")});
    // The copy has to go on showing the old contents when the first variable is given another
    // index, so assigning must replace what that variable refers to and not alter what the two
    // share.
    const SearchIndex copy = index;
    index = SearchIndex({makeProfile("b", "Bo"), makeProfile("c", "Cy")});
    QCOMPARE(copy.size(), 1);
    QCOMPARE(copy.entry(0).fullName, QStringLiteral("Al"));
    QCOMPARE(index.size(), 2);
}

void tst_SearchIndex::manyProfilesAreIndexedWholeOnAWorker()
{
    // The 25 profiles above the threshold make the list long enough for the background build, and
    // tying it to the constant keeps that so if the threshold is changed.
    const QList<Profile> people = sampleSearchPeople(int(SearchIndex::backgroundBuildThreshold) + 25);
    // The optional allows the first holder to be destroyed in the middle of the test, while the
    // copy taken next lives on.
    std::optional<SearchIndex> index(std::in_place, people);
    const SearchIndex copy = *index;
    index.reset(); // the build goes on for the copies left

    // Readers on other threads, and this one, wait for the whole index.
    QList<QFuture<qsizetype>> sizes;
    // Each task captures its own copy of the index, so it stays valid for that thread whatever
    // happens to the others.
    for (int i = 0; i < 4; ++i)
        sizes.append(QtConcurrent::run([copy] { return copy.size(); }));
    for (QFuture<qsizetype> &size : sizes)
        QCOMPARE(size.result(), people.size());
    // A reader has its result once the build has reported it; the build counts as finished a
    // moment later, on the worker: wait for that rather than assume it.
    QTRY_VERIFY(copy.isReady());
    // The first, middle and last entries are compared with indexes of one profile each, which are
    // built at once. Both ways of building must give equal entries, in the order of the profiles.
    for (const qsizetype i : {qsizetype(0), qsizetype(people.size() / 2), people.size() - 1})
        QCOMPARE(copy.entry(i), SearchIndex({people[i]}).entry(0));
    QVERIFY(SearchIndex({people[0]}).isReady()); // few profiles: built at once

    // An index dropped by every holder while it is built is freed when the build ends.
    { const SearchIndex dropped(people); }
}

QTEST_GUILESS_MAIN(tst_SearchIndex)
#include "tst_SearchIndex.moc"
