/*
 * Drives the contact form through a whole AppEnvironment whose contacts come from
 * EdsContactRepository, then reads back what was stored. One environment is started for the class
 * and shared by the tests, so the address book and the router's stack carry over from one to the
 * next. Each test opens a form by its route, sets fields, saves, and compares the card with the
 * record kept beside it. The edit test also uses a second client of the same book, to add a card
 * and read its raw text without the app.
 */
#include "Pallo/Forms/ContactFormViewModel.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloPlatform/Contacts/EdsContactRepository.h"

#include "EdsTestClient.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using Field = ContactFormViewModel::Field;
using namespace EdsTestClient;

namespace {

// Names the book to connect to and is also the first part of a person's id, as in
// "system-address-book:" followed by the card's uid.
const QString kSystemBook = QStringLiteral("system-address-book");

// Gives nothing when the id is not listed, so the caller can fail its check before it reads any
// field.
std::optional<Person> personWithId(const QList<Person> &people, const QString &id)
{
    for (const Person &person : people) {
        if (person.id == id) {
            return person;
        }
    }
    return std::nullopt;
}

} // namespace

// The contact form over the private session's real address book: a new person becomes a card
// with the form's values, and an edit keeps every property of the card the form does not show.
class TestContactForm : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    GRef<ESourceRegistry> m_registry;
    // A connection apart from the repository's, which lets a test act as another program working
    // on the same book.
    GRef<EBookClient> m_systemBook;
    std::unique_ptr<AppEnvironment> m_env;

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come first, since the steps after it open the address book and the tests write to
        // it.
        requireTestSession();
        QVERIFY(m_folder.isValid());
        m_registry = syncWait(openRegistry());
        m_systemBook = syncWait(connectBook(m_registry, kSystemBook));
        EnvironmentParts parts;
        parts.name = QStringLiteral("contact-form");
        parts.directory = m_folder.path();
        // Only the contacts are real: preferences and secrets stay in memory, and files go to the
        // temporary folder.
        parts.preferences = std::make_shared<InMemoryKeyValueStore>();
        parts.secrets = std::make_shared<InMemorySecretStore>();
        parts.contacts = std::make_shared<EdsContactRepository>();
        m_env = std::make_unique<AppEnvironment>(std::move(parts));
        syncWait(m_env->start());
    }

    // Ends the environment while the application, the folder and the book connections still exist.
    void cleanupTestCase() { m_env.reset(); }

    // QtTest does not run this slot as a test because it takes an argument. The route is pushed
    // before its model is asked for, and the model belongs to that route: a finished save leaves
    // the form, so neither test uses the reference after that.
    ContactFormViewModel &open(const ContactFormMode &mode)
    {
        const Route route = Route::contactForm(mode);
        m_env->router().push(route);
        return *m_env->routeModels().model<ContactFormViewModel>(route);
    }

    // Creating through the form: a card with the names, company, job title, email, phone and the
    // yearless birthday; the record holds the rest; the new person's page opens.
    void createsACard()
    {
        ContactFormViewModel &model = open(ContactFormMode::create());
        // The spaces are there to be trimmed: the card must hold "Ada".
        model.setValue(Field::givenName, QStringLiteral(" Ada "));
        model.setValue(Field::familyName, QStringLiteral("Lovelace"));
        model.setValue(Field::company, QStringLiteral("Analytical Engines"));
        model.setValue(Field::jobTitle, QStringLiteral("Programmer"));
        model.setValue(Field::email, QStringLiteral("ada@example.org"));
        model.setValue(Field::phone, QStringLiteral("+44 20 0000 0001"));
        model.setValue(Field::school, QStringLiteral("Home"));
        model.setHasBirthday(true);
        // The order is day, month, year. The year 2000 is dropped by the next call, so the card
        // ends up with month 12, day 10 and no year.
        QVERIFY(model.setBirthdayParts(10, 12, 2000));
        model.setBirthdayYearUnknown(true);
        syncWait(model.save());
        QTRY_COMPARE(m_env->router().current().kind(), Route::Kind::profile);
        const QString id = m_env->router().current().contactID();
        // The prefix shows that the new card went into the system book.
        QVERIFY2(id.startsWith(kSystemBook + QLatin1Char(':')), qPrintable(id));

        // Fetched again through the repository, so the values compared come from the address book
        // and not from the profile the sync holds.
        const std::optional<Person> card = personWithId(syncWait(m_env->contacts().fetchPeople()), id);
        QVERIFY(card);
        QCOMPARE(card->givenName, QStringLiteral("Ada"));
        QCOMPARE(card->familyName, QStringLiteral("Lovelace"));
        QCOMPARE(card->organization, std::optional<QString>(QStringLiteral("Analytical Engines")));
        QCOMPARE(card->jobTitle, std::optional<QString>(QStringLiteral("Programmer")));
        QCOMPARE(card->primaryEmail(), std::optional<QString>(QStringLiteral("ada@example.org")));
        QCOMPARE(card->primaryPhone(), std::optional<QString>(QStringLiteral("+44 20 0000 0001")));
        QCOMPARE(card->birthday, (std::optional<DateComponents>(DateComponents{std::nullopt, 12, 10})));
        // The school has no place on the card and is looked up in the record.
        QCOMPARE(m_env->sync().profile(id)->record->details.school, std::optional<QString>(QStringLiteral("Home")));
    }

    // Editing through the form changes the names and the phone on the card and keeps its second
    // number, its labelled email, its note and the properties the app does not know.
    void editKeepsTheRestOfTheCard()
    {
        // The card holds what an edit could lose: a middle name, a second number, an email tied to
        // its label by the "item1" group, and a property with its own parameter. The form edits
        // the first number, the HOME one.
        const QString uid =
            syncWait(addCard(m_systemBook, "BEGIN:VCARD\nVERSION:3.0\nN:Hopper;Grace;Brewster;;\n"
                                           "FN:Grace Hopper\nTEL;TYPE=HOME:+1 555 0100\n"
                                           "TEL;TYPE=WORK:+1 555 0101\n"
                                           "item1.EMAIL;TYPE=INTERNET:grace@navy.example\n"
                                           "item1.X-ABLabel:Navy\nORG:Navy\n"
                                           "X-PALLO-TEST;X-PARAM=1:kept\nNOTE:Compiler\nEND:VCARD"));
        const QString id = kSystemBook + QLatin1Char(':') + uid;
        // A card another program added is listed once the address book's view has reported it.
        QTRY_VERIFY(m_env->sync().profile(id));
        // The person's page is put under the form, so it is the page a finished save returns to.
        m_env->router().push(Route::profile(id));

        ContactFormViewModel &model = open(ContactFormMode::edit(id));
        QCOMPARE(model.value(Field::givenName), QStringLiteral("Grace"));
        model.setValue(Field::givenName, QStringLiteral("Grace B."));
        model.setValue(Field::phone, QStringLiteral("+1 555 0199"));
        model.setValue(Field::howWeMet, QStringLiteral("COBOL meetup"));
        syncWait(model.save());
        QCOMPARE(m_env->router().current(), Route::profile(id));

        // Reads the card's own lines through the second connection, because a Person would not
        // show properties the app does not know.
        const QStringList lines = cardLines(syncWait(getCard(m_systemBook, uid)).get());
        // Matches a line by its start and its end. The TEL checks use both, which leaves room for
        // other parameters in between; the rest give the whole line as the start and an empty end.
        const auto has = [&lines](const char *start, const char *end) { return hasLine(lines, start, end); };
        // Only the given name and the HOME number differ from the card as added. On failure the
        // whole card is printed.
        QVERIFY2(has("N:Hopper;Grace B.;Brewster;;", "") && has("TEL;", "TYPE=HOME:+1 555 0199") &&
                     has("TEL;", "TYPE=WORK:+1 555 0101") &&
                     has("item1.EMAIL;TYPE=INTERNET:grace@navy.example", "") && has("item1.X-ABLabel:Navy", "") &&
                     has("ORG:Navy", "") && has("X-PALLO-TEST;X-PARAM=1:kept", "") && has("NOTE:Compiler", ""),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(m_env->sync().profile(id)->record->details.howWeMet,
                 std::optional<QString>(QStringLiteral("COBOL meetup")));
    }
};

QTEST_MAIN(TestContactForm)
#include "itst_ContactForm.moc"
