/*
 * Checks what a Profile computes from its two halves, the address book's person and the app's own
 * record: the derived lines, the content hash and the sharing of both halves between copies.
 * Builder functions make fixed profiles, and the table tests read values or hashes from them. Both
 * halves are read through a pointer-like handle and changed through edit(), which must separate
 * the holder from others first. The hash is checked as a digest, as the text behind it, after
 * encoding and decoding, and field by field.
 */
#include "PalloCore/Contacts/ProfileJoin.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/RecordCodec.h"

#include <QtTest>

namespace {

using OptionalText = std::optional<QString>;
// Stands for an absent value in the table rows, both as input and as expected result. It differs
// from a blank string, which is present but must be passed over.
const OptionalText none;

QUuid uuid(const QString &text) { return QUuid::fromString(text); }

// Pads the number with zeros to the twelve digits of the last group, so uuid(6) ends in
// 000000000006 and ids sort in the order of their numbers.
QUuid uuid(int n)
{
    return uuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The time is fixed in UTC, so results do not depend on the machine's time zone. Negative seconds
// give dates before 1970.
QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

Interaction entry(const QUuid &id, qint64 seconds, Interaction::Kind kind, const QString &text,
                  Interaction::Source source)
{
    return Interaction(id, at(seconds), kind, text, source);
}

// Inputs of the derived values, one field per column of the table below.
struct Inputs {
    OptionalText recordCompany, organization, recordJob, personJob, school, year, recordEmail, personEmail,
        handle, phone;

    Profile profile() const
    {
        Profile p;
        p.person.edit().id = QStringLiteral("book:1");
        p.person.edit().givenName = QStringLiteral("Ana");
        p.person.edit().organization = organization;
        p.person.edit().jobTitle = personJob;
        // The empty first address makes sure that the address book's e-mail is found by skipping
        // blanks, not by taking the first item.
        if (personEmail)
            p.person.edit().emails = {{"home", ""}, {"work", *personEmail}};
        if (phone)
            p.person.edit().phones = {{"mobile", *phone}};
        p.record.edit().details.company = recordCompany;
        p.record.edit().details.jobTitle = recordJob;
        p.record.edit().details.school = school;
        p.record.edit().details.graduationYear = year;
        p.record.edit().details.email = recordEmail;
        p.record.edit().messageHandle = handle;
        return p;
    }
};

// The "full" profile of the hash table: more than five entries, mixed sources, spaces kept.
Profile fullProfile()
{
    Profile p;
    p.person.edit().id = QStringLiteral("book:1");
    p.person.edit().givenName = QStringLiteral(" Ana ");
    p.person.edit().familyName = QStringLiteral("Lee");
    p.person.edit().nickname = QStringLiteral("Annie");
    p.person.edit().organization = QStringLiteral("Org");
    p.person.edit().jobTitle = QStringLiteral("Eng");
    p.person.edit().emails = {{"home", ""}, {"work", "ana@x.com"}};
    p.person.edit().phones = {{"mobile", "+1 555"}};
    // This reference points into the record's current instance. It is used up before the record is
    // edited again; copying the profile and then editing it could leave the reference on the other
    // holder's instance.
    Details &d = p.record.edit().details;
    d.company = QStringLiteral("Acme");
    d.school = QStringLiteral("MIT");
    d.major = QStringLiteral("CS");
    d.graduationYear = QStringLiteral("2020");
    d.howWeMet = QStringLiteral("Work");
    d.mutuals = QStringLiteral("Bo");
    d.hometown = QStringLiteral(" Oslo ");
    d.currentCity = QStringLiteral("Paris");
    p.record.edit().tags = {QStringLiteral("work"), QStringLiteral("family")};
    p.record.edit().about = QStringLiteral("Likes Tea");
    using K = Interaction::Kind;
    using S = Interaction::Source;
    // Newest first, from 1700000700 down to one day before 1970. The first five make up the recent
    // part of the hash text. The memories in it are the user's own entries with text, so the blank
    // note and the auto and AI entries drop out and three remain, among them the seventh entry.
    p.record.edit().interactions = {
        entry(uuid(QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789")), 1700000700, K::call,
              "Called about the move", S::user()),
        entry(uuid(6), 1700000600, K::note, "   ", S::user()),
        entry(uuid(5), 1700000500, K::message, "Auto logged", S::auto_()),
        entry(uuid(4), 1700000400, K::met, "Coffee at Blue Door", S::user()),
        entry(uuid(3), 1700000300, K::email, "Sent intro", S::ai("m")),
        entry(uuid(2), 1700000200, K::other, "Sixth entry", S::auto_()),
        entry(uuid(1), -86400, K::note, "Old memory from 1969", S::user()),
    };
    return p;
}

// The thumb with its skin tone is one visible character but two code points and four UTF-16 units,
// so 450 repeats are 1800 units. Cutting the memory by the wrong unit would keep a different
// length and change the expected hash.
Profile emojiProfile()
{
    Profile p;
    p.person.edit().id = QStringLiteral("book:2");
    p.person.edit().givenName = QStringLiteral("Zo\u00EB \U0001F98A");
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    p.record.edit().interactions = {entry(uuid(10), 1600000000, Interaction::Kind::met, thumb.repeated(450),
                                   Interaction::Source::user())};
    return p;
}

// The texts add up to 4500 letters, so the budget cuts some off, and which ones depends on the
// order. Dates step by n / 2: entries 0 and 1 share the newest, 2 and 3 are ten seconds older, and
// entry 8 stands alone as the oldest. Appending directly keeps the reversed order, so the hash
// must sort for itself.
Profile budgetProfile()
{
    Profile p;
    p.person.edit().id = QStringLiteral("book:3");
    p.person.edit().givenName = QStringLiteral("Bud");
    // Nine memories of 500 letters; pairs share a date so the id decides; stored oldest first.
    for (int n = 8; n >= 0; --n)
        p.record.edit().interactions.append(entry(uuid(20 + n), 1650000000 - (n / 2) * 10, Interaction::Kind::note,
                                           QString(500, QChar(u'a' + n)), Interaction::Source::user()));
    return p;
}

// Has an id but no name, so the display name falls back to "Unnamed", which the hash text carries
// in lower case.
Profile blankProfile()
{
    Profile p;
    p.person.edit().id = QStringLiteral("book:4");
    return p;
}

} // namespace

// Registered at global scope after the unnamed namespace closes, since the tables below use both
// types as columns.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(Inputs)

class tst_Profile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void derivedValues_data();
    void derivedValues();
    void birthdayAndLastContacted();
    void contentHash_data();
    void contentHash();
    void hashedTextOfTheFullProfile();
    void contentHashSurvivesWriteAndRead();
    void contentHashCovers_data();
    void contentHashCovers();
    void editingARecordLeavesItsCopiesAlone();
    void editingAPersonLeavesTheAddressBookListAlone();
};

void tst_Profile::derivedValues_data()
{
    QTest::addColumn<Inputs>("in");
    QTest::addColumn<OptionalText>("company");
    QTest::addColumn<OptionalText>("roleLine");
    QTest::addColumn<OptionalText>("schoolLine");
    QTest::addColumn<OptionalText>("email");
    QTest::addColumn<OptionalText>("messagesHandle");
    QTest::addColumn<OptionalText>("subtitle");

    // A present but blank value, to show that a fallback looks at the trimmed text and not just at
    // whether the optional is set.
    const OptionalText spaces(QStringLiteral("   "));
    QTest::newRow("blank record company falls back to the organization")
        << Inputs{spaces, "Org", none, none, none, none, none, none, none, none} << OptionalText("Org")
        << OptionalText("Org") << none << none << none << OptionalText("Org");
    // Trimming decides just whether a value counts; the value itself is passed on with its spaces.
    QTest::newRow("record company is used with its spaces")
        << Inputs{" Acme ", "Org", none, none, none, none, none, none, none, none} << OptionalText(" Acme ")
        << OptionalText(" Acme ") << none << none << none << OptionalText(" Acme ");
    // The parts may come from different halves: here the title is the person's and the company is
    // the record's.
    QTest::newRow("job title and company")
        << Inputs{"Acme", none, none, "Eng", none, none, none, none, none, none} << OptionalText("Acme")
        << OptionalText("Eng @ Acme") << none << none << none << OptionalText("Eng @ Acme");
    QTest::newRow("record job title wins")
        << Inputs{none, none, "Lead", "Eng", none, none, none, none, none, none} << none
        << OptionalText("Lead") << none << none << none << OptionalText("Lead");
    // The phone serves as message handle and, with no role, school or e-mail to show, as subtitle
    // too.
    QTest::newRow("blank organization counts for nothing")
        << Inputs{none, " ", none, none, none, none, none, none, none, "555"} << none << none << none << none
        << OptionalText("555") << OptionalText("555");
    QTest::newRow("school and year") << Inputs{none, none, none, none, "MIT", "2027", none, none, none, none}
                                     << none << none
                                     << OptionalText(QStringLiteral("MIT \u00B7 Class of 2027")) << none
                                     << none << OptionalText(QStringLiteral("MIT \u00B7 Class of 2027"));
    // The blank school leaves out the separating dot as well, so the line is the year's part
    // alone.
    QTest::newRow("year alone") << Inputs{none, none, none, none, spaces, "2027", none, none, none, none}
                                << none << none << OptionalText("Class of 2027") << none << none
                                << OptionalText("Class of 2027");
    QTest::newRow("school alone") << Inputs{none, none, none, none, "MIT", " ", none, none, none, none}
                                  << none << none << OptionalText("MIT") << none << none
                                  << OptionalText("MIT");
    QTest::newRow("role line beats school line")
        << Inputs{"Acme", none, none, none, "MIT", none, none, none, none, none} << OptionalText("Acme")
        << OptionalText("Acme") << OptionalText("MIT") << none << none << OptionalText("Acme");
    // Without a handle or phone, messages go to the e-mail address, the last choice.
    QTest::newRow("record e-mail wins, then subtitle is the e-mail")
        << Inputs{none, none, none, none, none, none, "r@x", "p@x", none, none} << none << none << none
        << OptionalText("r@x") << OptionalText("r@x") << OptionalText("r@x");
    QTest::newRow("blank record e-mail falls back to the address book")
        << Inputs{none, none, none, none, none, none, spaces, "p@x", none, none} << none << none << none
        << OptionalText("p@x") << OptionalText("p@x") << OptionalText("p@x");
    // For messages the phone comes before the e-mail, while for the subtitle the e-mail comes
    // before the phone, so the two results differ in this row.
    QTest::newRow("blank handle falls back to the phone")
        << Inputs{none, none, none, none, none, none, "r@x", none, spaces, "555"} << none << none << none
        << OptionalText("r@x") << OptionalText("555") << OptionalText("r@x");
    // A message handle is never shown as subtitle here: the line skips " h " and takes the phone.
    QTest::newRow("handle wins untrimmed")
        << Inputs{none, none, none, none, none, none, none, none, " h ", "555"} << none << none << none
        << none << OptionalText(" h ") << OptionalText("555");
    QTest::newRow("only a phone") << Inputs{none, none, none, none, none, none, none, none, none, "555"}
                                  << none << none << none << none << OptionalText("555")
                                  << OptionalText("555");
    QTest::newRow("nothing at all") << Inputs{} << none << none << none << none << none << none;
}

void tst_Profile::derivedValues()
{
    QFETCH(Inputs, in);
    QFETCH(OptionalText, company);
    QFETCH(OptionalText, roleLine);
    QFETCH(OptionalText, schoolLine);
    QFETCH(OptionalText, email);
    QFETCH(OptionalText, messagesHandle);
    QFETCH(OptionalText, subtitle);

    const Profile p = in.profile();
    QCOMPARE(p.company(), company);
    QCOMPARE(p.roleLine(), roleLine);
    QCOMPARE(p.schoolLine(), schoolLine);
    QCOMPARE(p.email(), email);
    QCOMPARE(p.messagesHandle(), messagesHandle);
    QCOMPARE(p.subtitle(), subtitle);
    // The name and id come from the person and must stay the same whatever the row put into the
    // other fields.
    QCOMPARE(p.displayName(), QStringLiteral("Ana"));
    QCOMPARE(p.id(), QStringLiteral("book:1"));
}

void tst_Profile::birthdayAndLastContacted()
{
    Profile p = blankProfile();
    QVERIFY(!p.birthday());
    p.person.edit().birthday = DateComponents{1990, 1, 2};
    QCOMPARE(p.birthday(), p.person->birthday);
    // The record's birthday wins as a whole even without a year; the year 1990 of the person's
    // date is not merged in.
    p.record.edit().birthday = DateComponents{std::nullopt, 3, 4};
    QCOMPARE(p.birthday(), p.record->birthday);

    QVERIFY(!p.lastContacted());
    // The note at second 50 is newer but is no contact with the person, so the call at second 40
    // is the answer.
    p.record.edit().interactions = {entry(uuid(1), 50, Interaction::Kind::note, "n", Interaction::Source::user()),
                             entry(uuid(2), 40, Interaction::Kind::call, "c", Interaction::Source::user())};
    QCOMPARE(p.lastContacted(), std::optional(at(40)));
}

// Expected hashes were computed outside this code base from the hashing rules.
void tst_Profile::contentHash_data()
{
    // These digests pin the exact text that is hashed. Any change to field order, separators,
    // trimming or cutting makes them fail, even if the code still agrees with itself.
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("hash");

    QTest::newRow("nothing but a contact: \"unnamed|||\"") << blankProfile() << "825853fc31080619";
    QTest::newRow("every field, seven entries") << fullProfile() << "1970445ad8827a52";
    QTest::newRow("emoji name, memory cut by characters") << emojiProfile() << "524bda5fc03d84c9";
    QTest::newRow("memories over the 2,000-character budget") << budgetProfile() << "465be316e30b498a";
}

void tst_Profile::contentHash()
{
    QFETCH(Profile, profile);
    QFETCH(QString, hash);
    QCOMPARE(profile.contentHash(), hash);
}

void tst_Profile::hashedTextOfTheFullProfile()
{
    // The three bars divide four parts: searchable text, circles, about text and recent entries.
    // They stay in place when the last three are empty.
    QCOMPARE(blankProfile().contentHashText(), QStringLiteral("unnamed|||"));
    // The first part is in lower case and joins its values with spaces. The name is trimmed but "
    // Oslo " is not, hence the double spaces around it. "Org" is absent because the record's
    // company replaces it. The later parts keep their capitals, and the recent entries keep even
    // the blank note, with upper-case ids and seconds written with one decimal.
    const QString expected =
        QStringLiteral("ana lee annie eng acme mit cs work family work bo  oslo  paris ana@x.com +1 555 "
                       "likes tea called about "
                       "the move\ncoffee at blue door\nold memory from 1969|work,family|Likes Tea|"
                       "ABCDEF01-2345-6789-ABCD-EF0123456789|1700000700.0|call|Called about the move\n"
                       "00000000-0000-0000-0000-000000000006|1700000600.0|note|   \n"
                       "00000000-0000-0000-0000-000000000005|1700000500.0|message|Auto logged\n"
                       "00000000-0000-0000-0000-000000000004|1700000400.0|met|Coffee at Blue Door\n"
                       "00000000-0000-0000-0000-000000000003|1700000300.0|email|Sent intro");
    QCOMPARE(fullProfile().contentHashText(), expected);
}

void tst_Profile::contentHashSurvivesWriteAndRead()
{
    // The loop takes each profile by value, so its dates can be changed in place.
    for (Profile profile : {fullProfile(), emojiProfile(), budgetProfile()}) {
        // Dates set with a fraction of a second, as a caller might set them directly.
        for (Interaction &interaction : profile.record.edit().interactions)
            interaction.date = interaction.date.addMSecs(640);
        // Taken while the dates still carry 640 ms. The written form has whole seconds, so hashing
        // and encoding must reduce the fraction alike: if one rounded up and the other cut off,
        // they would end one second apart.
        const QString before = profile.contentHash();

        Profile restarted = profile;
        // Just the record makes the trip through the codec; the person is kept, so a differing
        // hash points to the record.
        restarted.record = RecordCodec::decodeRecord(RecordCodec::encodeRecord(profile.record));
        QCOMPARE(restarted.contentHash(), before);
        // And once more, from the whole-second values.
        restarted.record = RecordCodec::decodeRecord(RecordCodec::encodeRecord(restarted.record));
        QCOMPARE(restarted.contentHash(), before);
    }
}

void tst_Profile::contentHashCovers_data()
{
    QTest::addColumn<Profile>("changed");
    QTest::addColumn<bool>("hashChanges");

    // Builds a new full profile for each row, so a row differs from the reference by its own
    // change alone.
    auto with = [](auto change) {
        Profile p = fullProfile();
        change(p);
        return p;
    };
    // The name enters the hash trimmed and in lower case, so neither this row nor the next changes
    // the text.
    QTest::newRow("capitalisation of the given name")
        << with([](Profile &p) { p.person.edit().givenName = QStringLiteral(" ANA "); }) << false;
    QTest::newRow("spaces around the given name")
        << with([](Profile &p) { p.person.edit().givenName = QStringLiteral("   Ana\n"); }) << false;
    // The about text appears twice, once in lower case and once as written. The second copy makes
    // its capitals count.
    QTest::newRow("capitalisation of the about text")
        << with([](Profile &p) { p.record.edit().about = QStringLiteral("likes tea"); }) << true;
    QTest::newRow("spaces around the about text")
        << with([](Profile &p) { p.record.edit().about = QStringLiteral("Likes Tea "); }) << true;
    QTest::newRow("spaces around a details value")
        << with([](Profile &p) { p.record.edit().details.mutuals = QStringLiteral(" Bo"); }) << true;
    QTest::newRow("team") << with([](Profile &p) { p.record.edit().details.team = QStringLiteral("Core"); })
                          << false;
    QTest::newRow("graduation year") << with([](Profile &p) {
        p.record.edit().details.graduationYear = QStringLiteral("2021");
    }) << false;
    // Index 5 lies outside the five recent entries and is an automatic one, so it is no memory
    // either, and its text is found nowhere in the hash.
    QTest::newRow("sixth entry, not the user's")
        << with([](Profile &p) { p.record.edit().interactions[5].text = QStringLiteral("edited"); }) << false;
    // Index 6 is also too old for the recent part, but as the user's own entry it counts as a
    // memory.
    QTest::newRow("seventh entry, the user's memory")
        << with([](Profile &p) { p.record.edit().interactions[6].text = QStringLiteral("edited"); }) << true;
    // It has no text and is not the user's, so it is no memory. With the newest date it still
    // enters the recent five and pushes the e-mail entry out.
    QTest::newRow("a new entry") << with([](Profile &p) {
        p.record.edit().insertInteraction(
            entry(uuid(99), 1700000800, Interaction::Kind::met, "", Interaction::Source::auto_()));
    }) << true;
    QTest::newRow("circle order") << with([](Profile &p) { p.record.edit().tags = {"family", "work"}; }) << true;
    // Changes many fields at once and expects the same hash, so none of them may enter it. The
    // added e-mail address does not count because the primary one stays first.
    QTest::newRow("links, handles, opt-out, briefing, update time, history") << with([](Profile &p) {
        p.record.edit().links = {QuickLink{uuid(1), QuickLink::Kind::x, "X", "https://x.com/a"}};
        p.record.edit().messageHandle = QStringLiteral("h");
        p.record.edit().findMyURL = QStringLiteral("f");
        p.record.edit().gmailTemplate = QStringLiteral("g");
        p.record.edit().aiCloudOptOut = true;
        p.record.edit().briefingCache = BriefingCache("h", "s", "o", at(1), "m");
        p.record.edit().updatedAt = at(5);
        p.record.edit().recordChange("team", {}, {}, Interaction::Source::user(), at(6));
        p.record.edit().birthday = DateComponents{1990, 1, 1};
        p.person.edit().thumbnail = QByteArray("png");
        p.person.edit().emails.append(LabeledValue{"other", "second@x.com"});
    }) << false;
    QTest::newRow("the primary phone") << with([](Profile &p) {
        p.person.edit().phones = {{"mobile", "+1 556"}};
    }) << true;
}

void tst_Profile::contentHashCovers()
{
    QFETCH(Profile, changed);
    QFETCH(bool, hashChanges);
    // The reference is built anew for every row, and comparing with the flag covers both
    // directions: changes that must alter the hash and changes that must not.
    QCOMPARE(changed.contentHash() != fullProfile().contentHash(), hashChanges);
}

// Profiles share their record (and every profile without one the same empty record): an edit
// through one holder must reach no other.
void tst_Profile::editingARecordLeavesItsCopiesAlone()
{
    Profile first(Person{.id = QStringLiteral("a")}, SharedRecord());
    Profile second(Person{.id = QStringLiteral("b")}, SharedRecord());
    QVERIFY(first.record.isSharedWith(second.record));

    first.record.edit().about = QStringLiteral("met at the lake");
    QCOMPARE(first.record->about, QStringLiteral("met at the lake"));
    // The edit must have given the first profile its own instance. Had it written to the common
    // empty record, the second profile and every later default one would show the text.
    QCOMPARE(*second.record, PalloRecord());
    QCOMPARE(*Profile().record, PalloRecord());
    QCOMPARE(PalloRecord::empty(), PalloRecord());
    QVERIFY(first != second);

    const Profile copy = first;
    QVERIFY(copy.record.isSharedWith(first.record));
    // This time the shared instance is a filled one: the copy keeps its empty tags and the earlier
    // about text.
    first.record.edit().tags = {QStringLiteral("work")};
    QVERIFY(copy.record->tags.isEmpty());
    QCOMPARE(copy.record->about, QStringLiteral("met at the lake"));

    // Equal by value whether or not the instance is shared.
    Profile rebuilt(copy.person, PalloRecord(*copy.record));
    QVERIFY(!rebuilt.record.isSharedWith(copy.record));
    QCOMPARE(rebuilt, copy);
}

// The joined profiles borrow their people from the address book's list, which the address book
// keeps as well: an edit through a profile must reach neither the list nor another profile.
void tst_Profile::editingAPersonLeavesTheAddressBookListAlone()
{
    const QList<Person> people{Person{.id = QStringLiteral("a"), .givenName = QStringLiteral("Ana")},
                               Person{.id = QStringLiteral("b"), .givenName = QStringLiteral("Bo")}};
    QList<Profile> joined = ProfileJoin::joinedProfiles({people}, {});
    QCOMPARE(joined.size(), 2);
    // Comparing addresses proves the borrowing; equal values would also pass with a copy. The list
    // is const, so reading it does not detach its storage.
    QCOMPARE(&*joined.at(0).person, &people.at(0)); // borrowed, not copied

    // The last holder of the borrowed list still copies before writing.
    Profile only = joined.at(0);
    // Drops the other profiles, so this one is the last to hold the borrowed list besides the
    // address book. Being the last profile must not be taken for owning the data.
    joined.clear();
    only.person.edit().givenName = QStringLiteral("Anna");
    QCOMPARE(only.person->givenName, QStringLiteral("Anna"));
    QCOMPARE(people.at(0).givenName, QStringLiteral("Ana"));

    // Copies of a profile share its person until one edits it; equal by value either way.
    const Profile copy = only;
    // Same address, so copying a profile does not copy the person.
    QCOMPARE(&*copy.person, &*only.person);
    only.person.edit().familyName = QStringLiteral("Lind");
    QVERIFY(copy.person->familyName.isEmpty());
    QCOMPARE(Profile(Person(*copy.person), SharedRecord()), copy);
    QCOMPARE(*Profile().person, Person());
}

QTEST_GUILESS_MAIN(tst_Profile)
#include "tst_Profile.moc"
