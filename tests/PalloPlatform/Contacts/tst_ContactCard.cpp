/*
 * Checks how a libebook contact is read as a person with a photo, and how an edited draft is
 * written back into the same contact, without an address book behind it. Cards come from fixture
 * files or inline text, pass through ContactCard::read, and the resulting person seeds a
 * ContactDraft that applyDraft writes into the card. The results are checked twice: by reading the
 * card again and by comparing its serialized vCard lines. Qt Test runs each data function before
 * the test of the same name, and each row parses its own card, so no state passes between tests.
 */
#include "PalloPlatform/Contacts/ContactCard.h"

#include "PalloPlatform/Glib/GAsync.h"

#include <QFile>
#include <QTest>

#include <libebook-contacts/libebook-contacts.h>

namespace {

// Parses vCard text into a contact the caller owns. The new reference from libebook is adopted, so
// GRef drops it at the end; taking another reference here would leak the contact. The text is
// handed over as a C string and so ends at its first NUL byte.
GRef<EContact> cardFrom(const QByteArray &text)
{
    return GRef<EContact>::adopt(e_contact_new_from_vcard(text.constData()));
}

QByteArray fixtureText(const QString &name)
{
    // PALLO_TEST_DATA has to be a string literal from the build, since it is joined to
    // "/contacts/" by the preprocessor's literal concatenation.
    QFile file(QStringLiteral(PALLO_TEST_DATA "/contacts/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // A helper that returns a value cannot use QVERIFY, which returns from a void function.
        // qFatal ends the whole run instead, so a wrong file name cannot pass as an empty card.
        qFatal("missing fixture %s", qPrintable(name));
    }
    return file.readAll();
}

GRef<EContact> fixture(const QString &name) { return cardFrom(fixtureText(name)); }

QString vcardText(EContact *contact)
{
    // The serialized text is a fresh allocation that belongs to the caller. fromUtf8 copies it, so
    // it can be freed before the return.
    gchar *text = e_vcard_to_string(E_VCARD(contact), EVC_FORMAT_VCARD_30);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

Person personOf(EContact *contact)
{
    // The card needs a UID and must not be a contact list: read gives no value for those, and
    // value() then throws. The person's id is the prefix plus the UID, so "book:" and UID "labels"
    // give "book:labels". The limit of 1 << 20, or 1048576 bytes, concerns only the photo, which
    // is dropped here.
    return ContactCard::read(contact, QStringLiteral("book:"), 1 << 20).value().person;
}

// The attribute lines of a card, unfolded, without VERSION and REV.
QStringList linesOf(EContact *contact)
{
    QString text = vcardText(contact);
    // A long line is folded as CRLF plus one space. Joining the pieces has to come before the
    // split, or a folded property would count as two lines and exact matches on it would fail.
    text.replace(QStringLiteral("\r\n "), QString());
    QStringList lines;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("VERSION:")) && !line.startsWith(QLatin1String("REV:"))) {
            lines.append(line);
        }
    }
    return lines;
}

LabeledValue lv(const char *label, const char *value)
{
    return LabeledValue{QString::fromUtf8(label), QString::fromUtf8(value)};
}

} // namespace

// The address book's vCards read as people, and drafts written back into them, without a server.
class TestContactCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row names a fixture and the person expected from it. Fields left unset in the expected
    // person are checked too: they must read as absent.
    void readsFixture_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Person>("expected");

        Person labels;
        labels.id = QStringLiteral("book:labels");
        labels.givenName = QStringLiteral("Ngozi");
        labels.familyName = QStringLiteral("Okafor");
        // The order counts, since lists compare element by element, and a draft takes up the first
        // address shown. An address without a usable label keeps an empty one.
        labels.emails = {lv("Work", "ngozi@work.example"), lv("Home", "ngozi@home.example"),
                         lv("", "ngozi@plain.example"), lv("Club", "ngozi@club.example"),
                         lv("Other", "ngozi@other.example")};
        labels.phones = {lv("Mobile", "+41 79 000 00 01"),   lv("Home", "+41 44 000 00 02"),
                         lv("Work Fax", "+41 44 000 00 03"), lv("Other", "+41 44 000 00 04"),
                         lv("", "+41 44 000 00 05"),         lv("Company", "+41 44 000 00 06")};
        QTest::newRow("labels from TYPE and X-ABLabel") << QStringLiteral("labels.vcf") << labels;

        Person blank;
        // Only the id and one address are expected, so blank properties must come out as absent
        // rather than as empty text, and a birthday that lacks its day must not be shown.
        blank.id = QStringLiteral("book:blank");
        blank.emails = {lv("", "ana@example.org")};
        QTest::newRow("blank values, a birthday without day") << QStringLiteral("blank-values.vcf") << blank;

        Person yearless;
        yearless.id = QStringLiteral("book:yearless");
        yearless.givenName = QStringLiteral("Ana");
        yearless.familyName = QStringLiteral("Lee");
        yearless.nickname = QStringLiteral("Annie");
        yearless.birthday = DateComponents{std::nullopt, 5, 14};
        QTest::newRow("birthday without year") << QStringLiteral("yearless-birthday.vcf") << yearless;

        Person apple;
        apple.id = QStringLiteral("book:apple");
        apple.givenName = QStringLiteral("Jonas");
        apple.familyName = QStringLiteral("Meier");
        // The year is expected as absent, not as the placeholder the card stores, because the
        // parameter marks that year as left out.
        apple.birthday = DateComponents{std::nullopt, 3, 15};
        QTest::newRow("year left out by X-APPLE-OMIT-YEAR") << QStringLiteral("apple-birthday.vcf") << apple;

        Person space;
        space.id = QStringLiteral("book:space");
        space.givenName = QStringLiteral("Li");
        space.familyName = QStringLiteral("Chen");
        // The single space is expected back as it stands, so reading does not trim the
        // organization.
        space.organization = QStringLiteral(" ");
        space.jobTitle = QStringLiteral("Engineer");
        // 1985 had no 29 February, yet the date is expected: the day is held against the month,
        // not against the leap year.
        space.birthday = DateComponents{1985, 2, 29};
        QTest::newRow("organization of one space") << QStringLiteral("org-space.vcf") << space;

        Person fnOnly;
        fnOnly.id = QStringLiteral("book:fn-only");
        // Without a structured name the whole FN goes into the given name. It is not split at the
        // space, so the family name stays absent.
        fnOnly.givenName = QStringLiteral("Grace Hopper");
        fnOnly.birthday = DateComponents{1906, 12, 9};
        QTest::newRow("named only by FN") << QStringLiteral("name-from-fn.vcf") << fnOnly;

        // When FN only repeats the organization it is not a person's name, so the given name stays
        // absent instead of becoming "Acme Tools".
        Person company;
        company.id = QStringLiteral("book:company");
        company.organization = QStringLiteral("Acme Tools");
        company.phones = {lv("Work", "+41 44 000 00 07")};
        QTest::newRow("FN that is the organization") << QStringLiteral("organization-card.vcf") << company;
    }

    void readsFixture()
    {
        QFETCH(QString, file);
        QFETCH(Person, expected);
        const GRef<EContact> card = fixture(file);
        const std::optional<ContactCard::Reading> reading =
            ContactCard::read(card.get(), QStringLiteral("book:"), 1 << 20);
        // The dereference on the next line is valid only once this has passed; a failed QVERIFY
        // returns from the test.
        QVERIFY(reading);
        const Person &person = reading->person;
        // Comparing field by field first makes a failure name the field. The comparison of whole
        // persons at the end covers whatever the list above it leaves out.
        QCOMPARE(person.id, expected.id);
        QCOMPARE(person.givenName, expected.givenName);
        QCOMPARE(person.familyName, expected.familyName);
        QCOMPARE(person.nickname, expected.nickname);
        QCOMPARE(person.organization, expected.organization);
        QCOMPARE(person.jobTitle, expected.jobTitle);
        QCOMPARE(person.emails, expected.emails);
        QCOMPARE(person.phones, expected.phones);
        QCOMPARE(person.birthday, expected.birthday);
        QCOMPARE(person, expected);
    }

    void skipsCardsThatAreNoPerson()
    {
        // Two kinds of card give no reading: a contact list, and a card without a UID, which could
        // have no id. The temporary GRef lives until the end of the full expression, so the
        // pointer stays valid during the call.
        QVERIFY(!ContactCard::read(fixture(QStringLiteral("contact-list.vcf")).get(), QString(), 1 << 20));
        QVERIFY(!ContactCard::read(cardFrom("BEGIN:VCARD\nVERSION:3.0\nFN:No uid\nEND:VCARD").get(),
                                   QString(), 1 << 20));
    }

    void readsPhoto_data()
    {
        // Each row gives the first PHOTO line of a card and the kind, path and data expected from
        // it. The kind travels as an int, so a failure prints two numbers.
        QTest::addColumn<QByteArray>("photoLine");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("data");

        // The encoded text decodes to the five bytes "hello", and the data is expected decoded.
        QTest::newRow("inline") << QByteArray("PHOTO;ENCODING=b;TYPE=PNG:aGVsbG8=")
                                << int(PhotoRef::Kind::inlineData) << QString() << QByteArray("hello");
        QTest::newRow("inline, vCard 2.1")
            << QByteArray("PHOTO;ENCODING=BASE64;JPEG:aGVsbG8=") << int(PhotoRef::Kind::inlineData)
            << QString() << QByteArray("hello");
        // This decodes to "hello world", eleven bytes against a limit of ten. The photo is dropped
        // as a whole, not cut short.
        QTest::newRow("inline over the limit") << QByteArray("PHOTO;ENCODING=b;TYPE=PNG:aGVsbG8gd29ybGQ=")
                                               << int(PhotoRef::Kind::none) << QString() << QByteArray();
        // The path is expected percent-decoded: "%20" becomes a space, so it can be opened as a
        // file name.
        QTest::newRow("file URI") << QByteArray("PHOTO;VALUE=uri:file:///data/photos/a%20b.png")
                                  << int(PhotoRef::Kind::localFile) << QStringLiteral("/data/photos/a b.png")
                                  << QByteArray();
        // A file on another host is not a local path, so it counts as no photo rather than as
        // /photos/a.png on this machine.
        QTest::newRow("file URI with a host") << QByteArray("PHOTO;VALUE=uri:file://elsewhere/photos/a.png")
                                              << int(PhotoRef::Kind::none) << QString() << QByteArray();
        QTest::newRow("http URI") << QByteArray("PHOTO;VALUE=uri:http://example.org/a.jpg")
                                  << int(PhotoRef::Kind::none) << QString() << QByteArray();
        QTest::newRow("https URI, vCard 4 form") << QByteArray("PHOTO:https://example.org/a.jpg")
                                                 << int(PhotoRef::Kind::none) << QString() << QByteArray();
    }

    void readsPhoto()
    {
        QFETCH(QByteArray, photoLine);
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QByteArray, data);
        // The second PHOTO is a valid local file that no row expects. The rows of kind none thus
        // also show that the first PHOTO decides: a rejected one does not make the reader go on to
        // the next.
        const GRef<EContact> card = cardFrom("BEGIN:VCARD\nVERSION:3.0\nUID:p\nFN:P\n" + photoLine +
                                             "\nPHOTO;VALUE=uri:file:///second.png\nEND:VCARD");
        // Ten bytes at most: "hello" fits, "hello world" does not.
        const PhotoRef photo = ContactCard::read(card.get(), QString(), 10).value().photo;
        QCOMPARE(int(photo.kind), kind);
        QCOMPARE(photo.path, path);
        QCOMPARE(photo.data, data);
    }

    void labels_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("groupLabel");
        QTest::addColumn<QString>("expected");

        // The group argument stands for the text of an X-ABLabel in the same group as the address
        // or number; an empty one means there is none.
        const auto row = [](const char *name, bool phone, QStringList types, const char *group,
                            const char *label) {
            QTest::newRow(name) << phone << types << QString::fromUtf8(group) << QString::fromUtf8(label);
        };
        row("email work", false, {"work"}, "", "Work");
        // "pref" is a marker and not a label, so the search goes on past it, and "HOME" matches
        // whatever its case.
        row("email home before pref", false, {"pref", "HOME"}, "", "Home");
        row("email internet only", false, {"INTERNET"}, "", "");
        row("email custom group label", false, {"INTERNET"}, "Studio", "Studio");
        // The address book's built-in labels come wrapped in "_$!<" and ">!$_". Only the word
        // inside is shown.
        row("email built-in group label", false, {"INTERNET", "pref"}, "_$!<Other>!$_", "Other");
        // An unknown type becomes a label itself: "X-SCHOOL" loses its "X-" and is written
        // "School".
        row("email unknown type", false, {"X-SCHOOL"}, "", "School");
        row("email no type", false, {}, "", "");
        // The kind of line outranks the place: CELL wins although WORK comes first. Fax is the
        // exception in the next row, where place and kind join to "Home Fax".
        row("phone mobile at work", true, {"WORK", "CELL"}, "", "Mobile");
        row("phone home fax", true, {"HOME", "FAX"}, "", "Home Fax");
        row("phone fax", true, {"FAX"}, "", "Fax");
        row("phone iPhone", true, {"IPHONE", "VOICE", "pref"}, "", "iPhone");
        row("phone pager", true, {"PAGER"}, "", "Pager");
        row("phone main", true, {"MAIN"}, "", "Main");
        row("phone work voice", true, {"WORK", "VOICE"}, "", "Work");
        // VOICE says little by itself. Next to WORK it is ignored, alone it gives "Other", and a
        // group label takes precedence over it, as the "Studio" row shows. No type at all gives an
        // empty label, not "Other".
        row("phone voice only", true, {"VOICE"}, "", "Other");
        row("phone pref only", true, {"PREF"}, "", "Primary");
        row("phone group label over voice", true, {"VOICE"}, "Studio", "Studio");
        // The prefix "X-EVOLUTION-" goes as a whole, since dropping just "X-" would leave
        // "Evolution" in the label.
        row("phone evolution assistant", true, {"X-EVOLUTION-ASSISTANT"}, "", "Assistant");
        row("phone unknown type", true, {"SCHOOL"}, "", "School");
        row("phone no type", true, {}, "", "");
    }

    void labels()
    {
        QFETCH(bool, phone);
        QFETCH(QStringList, types);
        QFETCH(QString, groupLabel);
        QFETCH(QString, expected);
        QCOMPARE(phone ? ContactCard::phoneLabel(types, groupLabel)
                       : ContactCard::emailLabel(types, groupLabel),
                 expected);
    }

    void birthdays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("omitYear");
        // Two results are expected per text: "parsed" is what the text states, even when
        // incomplete or impossible, and "shown" is what validBirthday lets through to a person.
        QTest::addColumn<std::optional<DateComponents>>("parsed");
        QTest::addColumn<std::optional<DateComponents>>("shown");

        using DC = std::optional<DateComponents>;
        const DC none;
        QTest::newRow("extended") << QStringLiteral("1990-05-14") << QStringLiteral("") << DC({1990, 5, 14})
                                  << DC({1990, 5, 14});
        QTest::newRow("basic") << QStringLiteral("19900514") << QStringLiteral("") << DC({1990, 5, 14})
                               << DC({1990, 5, 14});
        // The time and zone are dropped without conversion, so a birthday cannot move to a
        // neighbouring day.
        QTest::newRow("date-time") << QStringLiteral("1990-05-14T00:00:00Z") << QStringLiteral("")
                                   << DC({1990, 5, 14}) << DC({1990, 5, 14});
        QTest::newRow("no year") << QStringLiteral("--0514") << QStringLiteral("")
                                 << DC({std::nullopt, 5, 14}) << DC({std::nullopt, 5, 14});
        QTest::newRow("no year, extended") << QStringLiteral("--05-14") << QStringLiteral("")
                                           << DC({std::nullopt, 5, 14}) << DC({std::nullopt, 5, 14});
        // Without a year the 29th of February has to be accepted, since the year could be a leap
        // year.
        QTest::newRow("29 February without year") << QStringLiteral("--0229") << QStringLiteral("")
                                                  << DC({std::nullopt, 2, 29}) << DC({std::nullopt, 2, 29});
        // The year is taken as left out only when it equals the parameter: 1604 against 1604 gives
        // no year, while 1990 against 1604 in the next row keeps 1990.
        QTest::newRow("omitted year") << QStringLiteral("1604-03-15") << QStringLiteral("1604")
                                      << DC({std::nullopt, 3, 15}) << DC({std::nullopt, 3, 15});
        QTest::newRow("other omitted year") << QStringLiteral("1990-03-15") << QStringLiteral("1604")
                                            << DC({1990, 3, 15}) << DC({1990, 3, 15});
        // A date needs both month and day to be shown. The partial forms still parse, so what they
        // do state is not lost at this step.
        QTest::newRow("no day") << QStringLiteral("1990-05") << QStringLiteral("")
                                << DC({1990, 5, std::nullopt}) << none;
        QTest::newRow("month only") << QStringLiteral("--05") << QStringLiteral("")
                                    << DC({std::nullopt, 5, std::nullopt}) << none;
        QTest::newRow("day only") << QStringLiteral("---14") << QStringLiteral("")
                                  << DC({std::nullopt, std::nullopt, 14}) << none;
        // Parsing does not check ranges: month 13 comes through as 13, and only validBirthday
        // rejects it.
        QTest::newRow("month 13") << QStringLiteral("1990-13-01") << QStringLiteral("") << DC({1990, 13, 1})
                                  << none;
        // The day is checked against the length of its month even without a year: April has 30
        // days, so 31 is not shown.
        QTest::newRow("31 April") << QStringLiteral("--0431") << QStringLiteral("")
                                  << DC({std::nullopt, 4, 31}) << none;
        QTest::newRow("text") << QStringLiteral("circa 1800") << QStringLiteral("") << none << none;
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("") << none << none;
    }

    void birthdays()
    {
        QFETCH(QString, text);
        QFETCH(QString, omitYear);
        QFETCH(std::optional<DateComponents>, parsed);
        QFETCH(std::optional<DateComponents>, shown);
        QCOMPARE(ContactCard::parseBirthday(text, omitYear), parsed);
        // An unparsed text reaches validBirthday as an empty optional, which must come back empty.
        QCOMPARE(ContactCard::validBirthday(ContactCard::parseBirthday(text, omitYear)), shown);
    }

    void birthdayText_data()
    {
        QTest::addColumn<DateComponents>("components");
        QTest::addColumn<QString>("text");
        QTest::newRow("full") << DateComponents{1990, 5, 4} << QStringLiteral("1990-05-04");
        // The form without a year has no hyphen between month and day, unlike the full date. Month
        // and day are padded to two digits, so 5 and 4 become "0504".
        QTest::newRow("no year") << DateComponents{std::nullopt, 5, 4} << QStringLiteral("--0504");
        QTest::newRow("no day") << DateComponents{1990, 5, std::nullopt} << QStringLiteral("1990-05");
        QTest::newRow("year only") << DateComponents{1990, std::nullopt, std::nullopt}
                                   << QStringLiteral("1990");
        QTest::newRow("month only") << DateComponents{std::nullopt, 5, std::nullopt}
                                    << QStringLiteral("--05");
        QTest::newRow("day only") << DateComponents{std::nullopt, std::nullopt, 4} << QStringLiteral("---04");
        // Month 13 is left out and takes the day with it, as "1990" followed by a day alone would
        // read as a month: 1990, 13, 4 gives "1990", not "1990-04".
        QTest::newRow("month out of range left out") << DateComponents{1990, 13, 4} << QStringLiteral("1990");
        QTest::newRow("nothing") << DateComponents{} << QStringLiteral("");
    }

    void birthdayText()
    {
        QFETCH(DateComponents, components);
        QFETCH(QString, text);
        QCOMPARE(ContactCard::birthdayText(components), text);
    }

    // Everything the draft does not change stays as it was: other properties, parameters,
    // groups, the second address and number, the name's other components.
    void draftKeepsTheRestOfTheCard()
    {
        const GRef<EContact> card = fixture(QStringLiteral("grouped-unknown.vcf"));
        // The lines have to be taken before applyDraft, which changes the card in place.
        const QStringList before = linesOf(card.get());
        ContactDraft draft(personOf(card.get()));
        // The surrounding spaces must not reach the card; the expected line below has none.
        draft.email = QStringLiteral("  ana@new.example ");
        draft.phone = QStringLiteral("+1 555 0199");
        QVERIFY(ContactCard::applyDraft(draft, card.get()));

        QStringList expected = before;
        const qsizetype email = expected.indexOf(QStringLiteral("item1.EMAIL;TYPE=INTERNET:ana@old.example"));
        const qsizetype phone = expected.indexOf(QStringLiteral("TEL;TYPE=HOME:+1 555 0100"));
        // indexOf gives -1 when a line is absent, and indexing the list with that would be out of
        // range.
        QVERIFY(email >= 0 && phone >= 0);
        expected[email] = QStringLiteral("item1.EMAIL;TYPE=INTERNET:ana@new.example");
        expected[phone] = QStringLiteral("TEL;TYPE=HOME:+1 555 0199");
        // The new lines stand at the indexes of the old ones, so this also checks that a changed
        // property keeps its place in the card.
        QCOMPARE(linesOf(card.get()), expected);

        const Person after = personOf(card.get());
        // The label "Lab" cannot come from TYPE=INTERNET. It shows that the address is still tied
        // to its item1 group after the change.
        QCOMPARE(after.emails,
                 QList<LabeledValue>({lv("Lab", "ana@new.example"), lv("Home", "ana@home.example")}));
        QCOMPARE(after.phones, QList<LabeledValue>({lv("Home", "+1 555 0199"), lv("Mobile", "+1 555 0101")}));
    }

    // A draft built from the person a card shows, saved unchanged, changes nothing: no property,
    // parameter or byte of the card.
    void unchangedDraftLeavesTheCard_data()
    {
        QTest::addColumn<QByteArray>("text");
        for (const char *file :
             {"grouped-unknown.vcf", "apple-birthday.vcf", "name-from-fn.vcf", "organization-card.vcf",
              "labels.vcf", "yearless-birthday.vcf", "org-space.vcf", "blank-values.vcf"}) {
            // The rows carry text rather than file names, so fixtures and the inline cards below
            // run through the same test.
            QTest::newRow(file) << fixtureText(QString::fromLatin1(file));
        }
        const auto row = [](const char *name, const char *lines) {
            // The UID is required, since personOf fails without one. Each set of lines must end
            // with a newline, or END:VCARD would run into the last property.
            QTest::newRow(name) << QByteArray("BEGIN:VCARD\nVERSION:3.0\nUID:u\n") + lines +
                                       QByteArray("END:VCARD\n");
        };
        // FN and the file-as name differ from what given and family name would produce. They may
        // be rewritten only when the name itself changes, so here they stay.
        row("prefix, middle and suffix in N and FN",
            "N:Doe;Jane;Marie;Dr.;PhD\nFN:Dr. Jane Marie Doe\nX-EVOLUTION-FILE-AS:Doe\\, Jane\n");
        row("space after the given name", "N:Doe;Jane ;;Dr.;\nFN:Dr. Jane Doe\nX-EVOLUTION-FILE-AS:Doe\n");
        // The escape is a no-break space, which QString::trimmed also strips. Stored spaces around
        // a value must not count as an edit, or saving an untouched draft would rewrite the name.
        row("no-break space before the family name", "N:\u00a0Doe;Jane;;;\nFN:Jane Doe\n");
        row("blank given name", "N:Doe; ;;;\nFN:The Does\n");
        row("FN other than the joined names", "N:Doe;Jane;;;\nFN:Janie\nX-EVOLUTION-FILE-AS:Jane\n");
        row("N without FN", "N:Doe;Jane\n");
        row("named only by FN, with spaces", "FN:  Grace Hopper \n");
        // N is present but holds only a middle name and a prefix, so the name shown comes from FN.
        // An untouched draft must not move that name into N.
        row("named only by FN, N blank", "N:;;Brewster;Rear Admiral;\nFN:Grace Hopper\n");
        row("named only by FN with escapes", "FN:Hopper\\, Grace\\; Navy\n");
        row("FN that is the spaced organization", "N:;;;;\nFN:Acme \nORG:Acme;Sales\n");
        row("organization with spaces and units",
            "N:;;;;\nFN:Acme Tools\nORG: Acme Tools ;Sales;East\nX-EVOLUTION-FILE-AS:Acme\n");
        row("organization of units only", "N:Doe;Jane;;;\nORG:;Research\n");
        row("nickname and title with spaces", "N:Doe;Jane;;;\nNICKNAME: Janie \nTITLE:\tChemist\n");
        row("blank nickname and title", "N:Doe;Jane;;;\nNICKNAME: \nTITLE: \n");
        row("spaced e-mail and number",
            "N:Doe;Jane;;;\nEMAIL;TYPE=WORK: jane@example.org \nTEL;TYPE=CELL:+1 555 0100 \n");
        // The draft holds the second EMAIL and the second TEL, the first ones that are not blank.
        // Comparing them with the blank first ones would look like a change.
        row("several e-mails and numbers, blank ones first",
            "N:Doe;Jane;;;\nEMAIL;TYPE=HOME: \nitem1.EMAIL:jane@work.example\nitem1.X-ABLabel:Lab\n"
            "EMAIL:jane@home.example\nTEL:\nTEL;TYPE=HOME:+1 555 0101\nTEL;TYPE=CELL:+1 555 0102\n");
        // The unescaped semicolon can split the property into two values. Writing the shown value
        // back as the only one would lose the second.
        row("e-mail and number of two values",
            "N:Doe;Jane;;;\nEMAIL:jane@example.org;old\nTEL:+1 555 0100;ext\n");
        // Birthdays have to be compared as dates and not as text: 19900514 and 1990-05-14 are the
        // same day, and a rewrite would change the card's bytes.
        row("basic birthday", "N:Doe;Jane;;;\nBDAY:19900514\n");
        row("date-time birthday", "N:Doe;Jane;;;\nBDAY;VALUE=date-time:1990-05-14T08:30:00Z\n");
        row("birthday without year", "N:Doe;Jane;;;\nBDAY:--05-14\n");
        // This date is not shown, so the draft carries no birthday. An absent birthday means
        // "leave it"; removing one takes clearBirthday.
        row("invalid birthday", "N:Doe;Jane;;;\nBDAY:1990-02-30\n");
        row("birthday as text", "N:Doe;Jane;;;\nBDAY:circa 1800\n");
        row("two birthdays", "N:Doe;Jane;;;\nBDAY:1990-05-14\nBDAY:1991-06-15\n");
        row("lower-case names and quoted-printable", "n;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;"
                                                     "J=C3=BCrgen;;;\nfn:J\u00fcrgen M\u00fcller\n");
    }

    void unchangedDraftLeavesTheCard()
    {
        QFETCH(QByteArray, text);
        const GRef<EContact> card = cardFrom(text);
        const ContactDraft draft(personOf(card.get()));
        // Taken after parsing and reading, so the comparison covers only what applyDraft does and
        // not how libebook writes out a parsed card.
        const QString before = vcardText(card.get());
        // The return value tells whether the card changed, and it must agree with the text: false
        // here goes with identical output.
        QVERIFY(!ContactCard::applyDraft(draft, card.get()));
        QCOMPARE(vcardText(card.get()), before);
    }

    // A changed draft reads back as written, and applying it a second time changes nothing.
    void draftReadsBackAndAppliesOnce_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ContactDraft>("draft");
        // The draft as it should look when built anew from the written card; it differs from
        // "draft" where spaces are trimmed or a birthday cannot be shown.
        QTest::addColumn<ContactDraft>("reading");

        const auto card = [](const char *lines) {
            return QByteArray("BEGIN:VCARD\nVERSION:3.0\nUID:u\n") + lines + QByteArray("END:VCARD\n");
        };
        // The card's only name is its FN. Once the organization has the same text, FN would read
        // as the organization's name and the given name would vanish, so applying the draft has to
        // keep the name in a form that still reads back.
        ContactDraft named;
        named.givenName = QStringLiteral("Grace Hopper");
        named.organization = QStringLiteral(" Grace Hopper");
        ContactDraft namedReading = named;
        namedReading.organization = QStringLiteral("Grace Hopper");
        QTest::newRow("organization that is the name FN gives")
            << card("FN:Grace Hopper\n") << named << namedReading;

        ContactDraft yearAdded;
        yearAdded.givenName = QStringLiteral("Jonas");
        yearAdded.familyName = QStringLiteral("Meier");
        // The draft means 1604 as a real year. If X-APPLE-OMIT-YEAR=1604 stayed on the property,
        // the year would read as left out again, so a change is needed although the stored date
        // text already matches.
        yearAdded.birthday = DateComponents{1604, 3, 15};
        QTest::newRow("year given to a birthday stored without one")
            << card("N:Meier;Jonas;;;\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15\n") << yearAdded << yearAdded;

        ContactDraft outOfRange;
        outOfRange.givenName = QStringLiteral("Ana");
        // Month 13 cannot be shown, so the card must read back without a birthday, and the old
        // 1990-05-14 must not remain in view.
        outOfRange.birthday = DateComponents{std::nullopt, 13, 12};
        ContactDraft outOfRangeReading = outOfRange;
        outOfRangeReading.birthday.reset();
        QTest::newRow("birthday with a month out of range")
            << card("N:;Ana;;;\nBDAY:1990-05-14\n") << outOfRange << outOfRangeReading;

        ContactDraft nothingStored = outOfRange;
        // Zeros are present values but no usable date. The given name already matches, so the
        // change the test demands can come only from the birthday: "circa 1800" may not simply
        // stay.
        nothingStored.birthday = DateComponents{0, 0, 0};
        QTest::newRow("birthday with nothing to store")
            << card("N:;Ana;;;\nBDAY:circa 1800\n") << nothingStored << outOfRangeReading;
    }

    void draftReadsBackAndAppliesOnce()
    {
        QFETCH(QByteArray, text);
        QFETCH(ContactDraft, draft);
        QFETCH(ContactDraft, reading);
        const GRef<EContact> card = cardFrom(text);
        QVERIFY(ContactCard::applyDraft(draft, card.get()));
        QCOMPARE(ContactDraft(personOf(card.get())), reading);
        const QString written = vcardText(card.get());
        // The same draft is applied again, with its spaces and odd dates. It must compare equal to
        // what the first pass stored, or every save would count as a change.
        QVERIFY(!ContactCard::applyDraft(draft, card.get()));
        QCOMPARE(vcardText(card.get()), written);
    }

    // libebook decodes quoted-printable values as it parses a card and keeps bytes that are not
    // UTF-8; its writer, behind every save, reads past the end of such a value. The NOTE line is
    // what the address book hands over for a card stored with a parameter its own writer and
    // parser disagree on: it decodes only here. A card a draft changes holds only UTF-8; valid
    // values stay as they are.
    void changedCardHoldsOnlyUtf8()
    {
        const GRef<EContact> card = fixture(QStringLiteral("quoted-printable-not-utf8.vcf"));
        ContactDraft draft(personOf(card.get()));
        // Some real change is needed, because an unchanged draft leaves the card as it is, bytes
        // that are not UTF-8 included.
        draft.nickname = QStringLiteral("Janie");
        QVERIFY(ContactCard::applyDraft(draft, card.get()));

        QList<QByteArray> values;
        // Both lists belong to the card and must not be freed here. The values are copied into
        // byte arrays, with no conversion to QString that would hide invalid bytes.
        for (GList *item = e_vcard_get_attributes(E_VCARD(card.get())); item; item = item->next) {
            auto *attribute = static_cast<EVCardAttribute *>(item->data);
            for (GList *value = e_vcard_attribute_get_values(attribute); value; value = value->next) {
                values.append(static_cast<const char *>(value->data));
            }
        }
        for (const QByteArray &value : values) {
            // The length is passed, so the check covers exactly the copied bytes. The message is
            // in hex because a failing value is not readable text.
            QVERIFY2(g_utf8_validate(value.constData(), value.size(), nullptr), value.toHex().constData());
        }
        // EF BF BD is U+FFFD, the replacement character, which stands where invalid bytes were;
        // the text around it is kept. The two values after these, C3 A9 and the four-byte F0 9F 98
        // 80, are valid and must come through unchanged.
        QVERIFY(values.contains(QByteArray("ab\xef\xbf\xbd")));
        QVERIFY(values.contains(QByteArray("caf\xef\xbf\xbd ok")));
        QVERIFY(values.contains(QByteArray("caf\xc3\xa9")));
        QVERIFY(values.contains(QByteArray("\xf0\x9f\x98\x80")));
        QVERIFY(linesOf(card.get()).contains(QStringLiteral("NICKNAME:Janie")));
    }

    void renameRewritesDisplayedNames()
    {
        const GRef<EContact> card = fixture(QStringLiteral("grouped-unknown.vcf"));
        ContactDraft draft(personOf(card.get()));
        draft.givenName = QStringLiteral(" Anna ");
        QVERIFY(ContactCard::applyDraft(draft, card.get()));
        const QStringList lines = linesOf(card.get());
        // Only the given name in N changes; middle name, prefix and suffix stay. FN is built anew
        // from given and family name alone, and the file-as name as family, comma, given, with the
        // comma escaped in the vCard.
        QVERIFY2(lines.contains(QStringLiteral("N:Lee;Anna;Quinn;Dr.;PhD")), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("FN:Anna Lee")));
        QVERIFY(lines.contains(QStringLiteral("X-EVOLUTION-FILE-AS:Lee\\, Anna")));

        // A card named only by FN gets a structured name once the name is edited.
        const GRef<EContact> fnOnly = fixture(QStringLiteral("name-from-fn.vcf"));
        // This draft starts with "Grace Hopper" as the given name and no family name, so the edit
        // below splits one field into two.
        ContactDraft renamed(personOf(fnOnly.get()));
        renamed.givenName = QStringLiteral("Grace");
        renamed.familyName = QStringLiteral("Hopper");
        QVERIFY(ContactCard::applyDraft(renamed, fnOnly.get()));
        const Person person = personOf(fnOnly.get());
        QCOMPARE(person.givenName, QStringLiteral("Grace"));
        QCOMPARE(person.familyName, QStringLiteral("Hopper"));
        QVERIFY(linesOf(fnOnly.get()).contains(QStringLiteral("FN:Grace Hopper")));
    }

    void emptyDraftFieldsClear()
    {
        const GRef<EContact> card = fixture(QStringLiteral("grouped-unknown.vcf"));
        ContactDraft draft(personOf(card.get()));
        // Spaces alone count as empty, so this clears the organization just as clear() does for
        // the title.
        draft.organization = QStringLiteral("  ");
        draft.jobTitle.clear();
        draft.nickname.clear();
        // An emptied address or number removes nothing, unlike the other text fields: both
        // addresses and both numbers are still expected below.
        draft.email.clear();
        draft.phone = QStringLiteral("   ");
        // Without a day the date is stored as "1990-05" but fails validBirthday, so it is in the
        // card and absent from the person.
        draft.birthday = DateComponents{1990, 5, std::nullopt};
        QVERIFY(ContactCard::applyDraft(draft, card.get()));
        const QStringList lines = linesOf(card.get());
        // The organization's unit stays; an empty title goes; addresses and numbers stay.
        QVERIFY2(lines.contains(QStringLiteral("ORG:;Research")), qPrintable(lines.join('\n')));
        QVERIFY(!lines.join('\n').contains(QLatin1String("TITLE")));
        QVERIFY(lines.contains(QStringLiteral("BDAY:1990-05")));
        const Person person = personOf(card.get());
        QVERIFY(!person.organization);
        QVERIFY(!person.jobTitle);
        QCOMPARE(person.emails.size(), 2);
        QCOMPARE(person.phones.size(), 2);
        // Stored, but not a birthday a person shows.
        QVERIFY(!person.birthday);

        // The person read back shows no birthday while the card still has a BDAY. The draft sets
        // both a date and clearBirthday; the flag must win and remove the stored property.
        ContactDraft clearing(person);
        clearing.birthday = DateComponents{2000, 1, 1};
        clearing.clearBirthday = true;
        QVERIFY(ContactCard::applyDraft(clearing, card.get()));
        QVERIFY(!linesOf(card.get()).join('\n').contains(QLatin1String("BDAY")));
    }

    // The address a person shows first is the one a draft replaces, not a blank one before it.
    void draftReplacesTheShownAddress()
    {
        const GRef<EContact> card = cardFrom("BEGIN:VCARD\nVERSION:3.0\nUID:b\nN:Lee;Ana;;;\nFN:Ana Lee\n"
                                             "EMAIL;TYPE=HOME: \nEMAIL;TYPE=WORK:ana@old.example\nEND:VCARD");
        ContactDraft draft(personOf(card.get()));
        QCOMPARE(draft.email, QStringLiteral("ana@old.example"));
        draft.email = QStringLiteral("ana@new.example");
        QVERIFY(ContactCard::applyDraft(draft, card.get()));
        // The new address keeps the "Work" label of the property it replaced. Had the blank one
        // been filled, a "Home" entry would appear.
        QCOMPARE(personOf(card.get()).emails, QList<LabeledValue>({lv("Work", "ana@new.example")}));
    }

    void draftIntoNewCard_data()
    {
        QTest::addColumn<ContactDraft>("draft");
        QTest::addColumn<Person>("expected");
        QTest::addColumn<QString>("fullName");

        ContactDraft full;
        full.givenName = QStringLiteral(" Ana ");
        full.familyName = QStringLiteral("Lee");
        full.nickname = QStringLiteral("Annie");
        full.organization = QStringLiteral("Acme");
        full.jobTitle = QStringLiteral("Chemist");
        full.email = QStringLiteral(" ana@example.org ");
        full.phone = QStringLiteral("+41 79 000 00 01");
        full.birthday = DateComponents{std::nullopt, 5, 14};
        Person fullPerson;
        fullPerson.id = QStringLiteral("book:new");
        fullPerson.givenName = QStringLiteral("Ana");
        fullPerson.familyName = QStringLiteral("Lee");
        fullPerson.nickname = QStringLiteral("Annie");
        fullPerson.organization = QStringLiteral("Acme");
        fullPerson.jobTitle = QStringLiteral("Chemist");
        // The draft carries no labels, so a new card gets defaults: "Work" for the address and
        // "Mobile" for the number.
        fullPerson.emails = {lv("Work", "ana@example.org")};
        fullPerson.phones = {lv("Mobile", "+41 79 000 00 01")};
        fullPerson.birthday = DateComponents{std::nullopt, 5, 14};
        QTest::newRow("every field") << full << fullPerson << QStringLiteral("Ana Lee");

        ContactDraft bare;
        bare.givenName = QStringLiteral("Ana");
        bare.birthday = DateComponents{1990, 1, 2};
        // As with an existing card, the flag outranks the date, so no birthday is expected.
        bare.clearBirthday = true;
        Person barePerson;
        barePerson.id = QStringLiteral("book:new");
        barePerson.givenName = QStringLiteral("Ana");
        QTest::newRow("no addresses, birthday cleared") << bare << barePerson << QStringLiteral("Ana");

        ContactDraft company;
        // With no name given, FN takes the organization. Reading it back must not turn that FN
        // into a given name.
        company.organization = QStringLiteral("Acme Tools");
        Person companyPerson;
        companyPerson.id = QStringLiteral("book:new");
        companyPerson.organization = QStringLiteral("Acme Tools");
        QTest::newRow("organization only") << company << companyPerson << QStringLiteral("Acme Tools");
    }

    void draftIntoNewCard()
    {
        QFETCH(ContactDraft, draft);
        QFETCH(Person, expected);
        QFETCH(QString, fullName);
        const GRef<EContact> card = GRef<EContact>::adopt(e_contact_new());
        ContactCard::applyDraft(draft, card.get());
        // The draft has no UID, so it is set by hand before personOf, which would throw without
        // it. The id then reads "book:new".
        e_contact_set(card.get(), E_CONTACT_UID, "new");
        QCOMPARE(personOf(card.get()), expected);
        // Other address-book programs show FN.
        QVERIFY2(linesOf(card.get()).contains(QStringLiteral("FN:") + fullName),
                 qPrintable(vcardText(card.get())));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// declared in this source file, so its moc code has to be included here, after the class.
QTEST_GUILESS_MAIN(TestContactCard)
#include "tst_ContactCard.moc"
