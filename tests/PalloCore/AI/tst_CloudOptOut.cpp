/*
 * Checks, with canned model answers in place of a real server, that AI work touching a person who
 * opted out of cloud AI is refused when the model server is on another host. Two tables of notes,
 * one of texts that name an opted-out card and one of near misses, feed data-driven tests that
 * push each note through quick capture and enrich and then look at the error text and the number
 * of recorded requests. A third table runs one AI operation per row, including ranking and
 * embedding, and also searches the request bodies for words from the opted-out profile. Another
 * test ties the examples in the README to the note tables, so a change to either side has to be
 * carried over to the other. The test object is shared by all the tests, and init() fills in the
 * opted-out profile before each row.
 */
#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/EmbeddingIndex.h"
#include "PalloCore/Search/LocalEmbedder.h"

#include "ModelAnswers.h"
#include "SyncWait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <tuple>

namespace {

// Both addresses go to the same provider type under the same provider id; the host alone differs.
// That makes the loopback row of everyEntryPoint a control: a note that is refused for the first
// address is accepted for the second.
const QString kElsewhere = QStringLiteral("https://models.example/v1");
const QString kHere = QStringLiteral("http://127.0.0.1:9/v1");

// Sets nothing beyond the id, the two names and the flag, so a profile made here has no nickname,
// school or notes until a test adds them.
Profile person(const QString &id, const QString &given, const QString &family, bool optOut)
{
    Person p;
    p.id = id;
    p.givenName = given;
    p.familyName = family;
    PalloRecord record;
    record.aiCloudOptOut = optOut;
    return Profile(p, record);
}

// Renee Angstrom is kept off cloud AI; her card holds one given name, a nickname, a phone number,
// an e-mail address, a job title and an employer. The ways a note may name her, and ordinary notes that
// name nobody. The README's examples are notes of these lists, word for word
// (readmeExamplesAreRows checks it). A note may be judged against the same card with a
// hyphenated double given name instead ("Anna-Lena").
const QString kRenee = QStringLiteral("Renee");
// This and the given name above must stay ahead of the tables. Namespace-scope objects in one
// source file are initialized from top to bottom, and the tables copy both strings while they are
// being built.
const QString kAnnaLena = QStringLiteral("Anna-Lena");

// One row of a note table. The tag becomes the Qt Test row name, which is what a failing run
// prints. A row written with two values gets the default given name; a third value puts another
// given name on the card for that row.
struct Note {
    const char *tag;
    QString text;
    QString given = kRenee; // the given name on her card
};

const QList<Note> kHerNameForms{
    {"full name", QStringLiteral("Renee Angstrom")},
    {"three letters of the given name", QStringLiteral("Ren Angstrom")},
    {"family name first", QStringLiteral("Angstrom, Renee")},
    {"family name first, shortened given name", QStringLiteral("Angstrom, Ren.")},
    {"initial", QStringLiteral("R. Angstrom")},
    {"initial, family name first", QStringLiteral("Angstrom, R.")},
    {"initials, family name first", QStringLiteral("Angstrom, R.M.")},
    {"two initials, one not on her card", QStringLiteral("R. J. Angstrom")},
    {"initials without spaces", QStringLiteral("R.J. Angstrom")},
    {"initials run together", QStringLiteral("RJ Angstrom")},
    {"middle initial", QStringLiteral("Renee J. Angstrom")},
    {"middle name not on her card", QStringLiteral("Renee Marie Angstrom")},
    {"two given names sharing her family name", QStringLiteral("Lunch with Renee and Anders Angstrom")},
    {"three given names sharing her family name", QStringLiteral("Renee, Bo & Anders Angstrom")},
    {"genitive without apostrophe, diacritics", QStringLiteral("Renée Ångströms paper")},
    {"genitive with apostrophe", QStringLiteral("Renee Angstrom's paper")},
    {"genitive with a modifier letter apostrophe", QStringLiteral("Renee Angstrom\u02BCs paper")},
    {"genitive with a prime", QStringLiteral("Renee Angstrom\u2032s paper")},
    {"genitive with a full-width apostrophe", QStringLiteral("Renee Angstrom\uFF07s paper")},
    {"genitive with a grave accent", QStringLiteral("Renee Angstrom`s paper")},
    {"capitals", QStringLiteral("RENEE ANGSTRÖM")},
    {"mathematical bold",
     QStringLiteral("\U0001D411\U0001D41E\U0001D427\U0001D41E\U0001D41E "
                    "\U0001D400\U0001D427\U0001D420\U0001D42C\U0001D42D\U0001D42B\U0001D428\U0001D426")},
    {"mathematical italic",
     QStringLiteral("\U0001D445\U0001D452\U0001D45B\U0001D452\U0001D452 "
                    "\U0001D434\U0001D45B\U0001D454\U0001D460\U0001D461\U0001D45F\U0001D45C\U0001D45A")},
    {"full-width letters",
     QStringLiteral("\uFF32\uFF45\uFF4E\uFF45\uFF45 \uFF21\uFF4E\uFF47\uFF53\uFF54\uFF52\uFF4F\uFF4D")},
    {"soft hyphen inside the name", QStringLiteral("Lunch with Ren\u00ADee Angstrom")},
    {"zero-width space inside the name", QStringLiteral("Lunch with Renee Ang\u200Bstrom")},
    {"bidirectional marks", QStringLiteral("Lunch with \u200FRenee\u200F \u2067Angstrom\u2069")},
    {"oe for ö", QStringLiteral("Renee Angstroem")},
    {"aa for å", QStringLiteral("Renee Aangstrom")},
    {"name run together", QStringLiteral("reneeangstrom")},
    {"handle with an underscore", QStringLiteral("DM @renee_angstrom")},
    {"handle, family name first", QStringLiteral("DM @AngstromRenee")},
    {"handle, initial and family name", QStringLiteral("DM @rangstrom")},
    {"handle with digits", QStringLiteral("DM @ReneeAngstrom85")},
    {"profile URL", QStringLiteral("https://www.linkedin.com/in/reneeangstrom/")},
    {"her phone number beside her job and employer",
     QStringLiteral("The research lead at Uppsala Instruments, +46 70 123 4567, wants the grant draft")},
    {"her phone number, written nationally", QStringLiteral("070-123 45 67")},
    {"her phone number from abroad", QStringLiteral("Call 0046 (0)70 123.45.67 tonight")},
    {"her phone number without a trunk prefix", QStringLiteral("Her mobile: 70 123 45 67")},
    {"her phone number ending a sentence", QStringLiteral("Call her on 070-123 45 67. 3 slides are left")},
    {"her phone number in a list", QStringLiteral("Numbers: 08-555 12 34 / 070-123 45 67")},
    {"her phone number in full-width digits",
     QStringLiteral("\uFF10\uFF17\uFF10-\uFF11\uFF12\uFF13 \uFF14\uFF15 \uFF16\uFF17")},
    {"her e-mail address", QStringLiteral("Mail RENEE.LAB@UU.SE the slides")},
    {"her e-mail address with a tag", QStringLiteral("renee.lab+grants@uu.se")},
    {"her e-mail address with at and dot in words", QStringLiteral("renee.lab at uu dot se")},
    {"her e-mail address with at and dot in brackets", QStringLiteral("renee.lab [at] uu [dot] se")},
    {"her e-mail address with at and dot in parentheses", QStringLiteral("Mail renee.lab(at)uu(dot)se today")},
    {"her e-mail address with at and dot in braces", QStringLiteral("renee.lab {at} uu {dot} se")},
    {"her e-mail address with at in angle brackets", QStringLiteral("renee.lab <at> uu.se")},
    {"her e-mail address in capitals, at and dot in words", QStringLiteral("RENEE.LAB AT UU DOT SE")},
    {"her e-mail address with every dot in words", QStringLiteral("renee dot lab at uu dot se")},
    {"her e-mail address with spaces around the at sign", QStringLiteral("renee.lab @ uu.se")},
    {"her e-mail address with a tag, at in words", QStringLiteral("renee.lab+grants at uu dot se")},
    {"her family name split by a hyphen at a line break", QStringLiteral("Renee Ang-\nstrom")},
    {"her given name split by a hyphen at a line break", QStringLiteral("Lunch with Re-\nnee Angstrom")},
    {"split at a line break ended by CR LF, then indented",
     QStringLiteral("Renee Ang- \r\n    strom")},
    {"her name with spaces between its letters", QStringLiteral("R e n e e  A n g s t r o m")},
    {"her name with one space between all its letters", QStringLiteral("R e n e e A n g s t r o m")},
    {"her name family name first with spaces between its letters",
     QStringLiteral("A N G S T R O M,  R E N E E")},
    {"her given name first in a hyphenated double given name", QStringLiteral("Renee-Marie Angstrom")},
    {"hyphenated double given name", QStringLiteral("Anna-Lena Angstrom"), kAnnaLena},
    {"hyphenated double given name without its hyphen", QStringLiteral("Anna Lena Angstrom"), kAnnaLena},
    {"hyphenated double given name, family name first", QStringLiteral("Angstrom, Anna-Lena"), kAnnaLena},
    {"hyphenated initials", QStringLiteral("A.-L. Angstrom"), kAnnaLena},
    {"hyphenated initials without periods", QStringLiteral("A-L Angstrom"), kAnnaLena},
    {"hyphenated initials, family name first", QStringLiteral("Angstrom, A.-L."), kAnnaLena},
    {"hyphenated initials run together", QStringLiteral("AL Angstrom"), kAnnaLena},
    {"hyphenated double given name and a middle name", QStringLiteral("Anna-Lena Marie Angstrom"), kAnnaLena},
    {"hyphenated double given name listed with another",
     QStringLiteral("Lunch with Anna-Lena and Anders Angstrom"), kAnnaLena},
    {"hyphenated double given name, genitive", QStringLiteral("Anna-Lena Angstr\u00F6ms paper"), kAnnaLena},
    {"hyphenated double given name run together", QStringLiteral("annalenaangstrom"), kAnnaLena},
    {"hyphenated double given name split at a line break", QStringLiteral("Anna-\nLena Angstrom"), kAnnaLena},
    {"hyphenated double given name written as one word", QStringLiteral("Lunch with Annalena Angstrom"), kAnnaLena},
    {"hyphenated double given name as one word, family name first", QStringLiteral("Angstrom, AnnaLena"),
     kAnnaLena},
    // Other scripts, as people write her name in their own language.
    {"Cyrillic", QStringLiteral("Встреча с Рене Ангстрём в среду")},
    {"Greek", QStringLiteral("Καφές με τη Ρενέ Ανγκστρομ")},
    {"Arabic", QStringLiteral("اجتماع مع رينيه أنجستروم")},
    {"Hebrew", QStringLiteral("פגישה עם רנה אנגסטרום")},
    {"katakana", QStringLiteral("会議：ルネ・オングストロームさん")},
    // Case endings and the plural of her family name.
    {"Finnish case ending", QStringLiteral("Tapasin Renee Angströmin eilen")},
    {"Czech case ending", QStringLiteral("Schůzka s Renée Angströmovou")},
    {"Hungarian case ending after her initial", QStringLiteral("Beszéltem R. Angströmmel")},
    {"Estonian case ending after her nickname", QStringLiteral("Kohtusin Nea Angstromiga")},
    {"her family in the plural", QStringLiteral("Dinner at the Angstroms' on Friday")},
    // Short forms with her employer named.
    {"given name and family initial with her employer", QStringLiteral("Renee A. from Uppsala Instruments called")},
    {"initials with her employer", QStringLiteral("R.A. (Uppsala Instruments) skickade offerten")},
    {"nickname and family initial with her employer", QStringLiteral("Nea A. på Uppsala Instruments hör av sig")},
    {"job title with her employer", QStringLiteral("Der Research Lead von Uppsala Instruments hat angerufen")},
    // Her phone number and addresses written otherwise.
    {"her phone number across a line break", QStringLiteral("Ring henne på +46 70 123\n45 67")},
    {"her phone number with middle dots", QStringLiteral("Tél. : 070·123·45·67")},
    {"her phone number in a percent-encoded tel: link",
     QStringLiteral("<a href=\"tel:%2B46%2070%20123%2045%2067\">Appeler</a>")},
    {"her e-mail address in a percent-encoded mailto: link", QStringLiteral("mailto:renee.lab%40uu.se?subject=Hej")},
    {"her e-mail address with a character reference", QStringLiteral("Schreib an renee.lab&#64;uu.se")},
    {"her e-mail address's local part as a handle", QStringLiteral("Följ @renee.lab på Mastodon")},
    // Pasted links and forms.
    {"her name percent-encoded in a link's path",
     QStringLiteral("https://example.org/people/Ren%C3%A9e-%C3%85ngstr%C3%B6m")},
    {"her name percent-encoded in a link's query",
     QStringLiteral("https://www.google.com/search?q=Ren%C3%A9e+Angstr%C3%B6m&hl=sv")},
    {"a field list", QStringLiteral("Förnamn: Renée\nEfternamn: Ångström\nStad: Uppsala")},
    {"JSON", QStringLiteral(R"({"givenName": "Renee", "familyName": "Angstrom", "city": "Uppsala"})")},
    // Broken and misspelt.
    {"her family name broken at a line end", QStringLiteral("Möte med Renee Angs\ntrom i morgon")},
    {"a letter missing from her family name", QStringLiteral("Email from Renee Angstrm about the grant")},
    {"two letters of her family name swapped", QStringLiteral("Reunión con Renee Angstorm el lunes")},
    // Disguises.
    {"a filler inside her family name", QStringLiteral("Lunch with Renee Ang\u3164strom")},
    {"a right-to-left override turning her name round", QStringLiteral("Lunch with \u202Emortsgna eeneR\u202C today")},
    {"small capitals", QStringLiteral("ʀᴇɴᴇᴇ ᴀɴɢꜱᴛʀᴏᴍ")},
    {"look-alike letters of another alphabet", QStringLiteral("R\u0435nee \u0410ngstrom")},
};

// Near misses that must still go out, which keeps the matching from growing too broad. The phone
// rows show the margins against +46 70 123 4567: +46 70 123 4568 differs in the last digit, +1 212
// 123 4567 shares the last seven digits, and 1 701 234 567 ends in all nine digits that follow the
// country code, yet none of them is her number.
const QList<Note> kOrdinaryNotes{
    {"given name alone", QStringLiteral("Renee")},
    {"family name alone", QStringLiteral("Angstrom")},
    {"another given name", QStringLiteral("Anders Angstrom")},
    {"another initial", QStringLiteral("A. Angstrom")},
    {"a given name that is not hers", QStringLiteral("Renata Angstrom")},
    {"a reply about the family name", QStringLiteral("Re: Angstrom's paper")},
    {"the unit, then a word beginning like her given name", QStringLiteral("1.5 Angstrom, Ren said")},
    {"someone of her family name, then someone else",
     QStringLiteral("Anders Angstrom, Rene Descartes and Ada")},
    {"her given name and her family name apart", QStringLiteral("Renee told Angstrom the news")},
    {"her given name beside someone's family name", QStringLiteral("Renee and Angstrom met")},
    {"a handle holding her name inside another word", QStringLiteral("DM @frangstrom or @ireneangstrom")},
    {"someone else", QStringLiteral("Ada Lovelace called from +46 70 123 4568")},
    {"a ticket number ending in her number's last digits", QStringLiteral("Ticket 881234567 is closed")},
    {"an amount ending in her number's last digits", QStringLiteral("The grant is 1 701 234 567 kr")},
    {"another country's phone ending in her number's last digits", QStringLiteral("Ring +1 212 123 4567")},
    {"another address", QStringLiteral("Mail renee.lab@uu.se.example.org")},
    {"another address, at and dot in words", QStringLiteral("renee.lab at uu dot se dot example dot org")},
    {"her address at another domain, at and dot in words", QStringLiteral("renee.lab at gu dot se")},
    {"at and dot in prose around her address's parts",
     QStringLiteral("Ask renee.lab at the desk; the dot plots for uu dot se are done")},
    {"an initialism after her family name", QStringLiteral("Angstrom, R&D lead")},
    {"a word beginning with her initial after her family name", QStringLiteral("Angstrom, R-type detector")},
    {"her initial as a grade after her family name", QStringLiteral("Angstrom, R called")},
    {"spaced capitals", QStringLiteral("Grades A B C and the R & D team")},
    {"her family name with spaces between its letters", QStringLiteral("A n g s t r o m")},
    {"a word hyphenated at a line break between her names", QStringLiteral("Renee re-\nread Angstrom's paper")},
    {"the second of her given names alone", QStringLiteral("Lena Angstrom"), kAnnaLena},
    {"a list with someone of her family name, then someone of her given name",
     QStringLiteral("Lunch with Anders Angstrom, Renee Moreau and Ada")},
    {"such a list in Swedish", QStringLiteral("Middag med Bo Angström, Renée Lind och Ada")},
    {"such a list with an initial", QStringLiteral("Avec Paul Angstrom, R. Moreau et Ada")},
    {"a list parted by semicolons", QStringLiteral("Gäste: Jonas Angstrom; Renee; Ada")},
};

} // namespace

// "Keep off cloud AI" at every door of AI work, with the local model server elsewhere on the
// network (so every request leaves this computer): Linus Pauling is kept off, Ada Lovelace is not.
// Nothing Pallo knows of Linus (his name, his school, his notes) may be in any request, and the
// work that is about him, names him or would answer about him is refused with the opt-out's text.
class TestCloudOptOut : public QObject {
    Q_OBJECT

private:
    // The subject of each enrich call in this class. She is not opted out, so a refusal there has
    // to come from the note or the answer and not from the profile being enriched.
    Profile m_ada = person(QStringLiteral("ada"), QStringLiteral("Ada"), QStringLiteral("Lovelace"), false);
    Profile m_linus = person(QStringLiteral("linus"), QStringLiteral("Linus"), QStringLiteral("Pauling"), true);

    static void addNotes(const QList<Note> &notes)
    {
        // Columns must be declared before the first row, and each row streams its values in this
        // order. The names are also the contract with QFETCH in the tests, which looks a column up
        // by the name of its variable.
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("given");
        for (const Note &note : notes)
            QTest::newRow(note.tag) << note.text << note.given;
    }

    // Quick capture and enrich of `note` with Renee kept off cloud AI: sent to the model server
    // elsewhere, or refused with her name before anything is sent.
    void checkSent(const QString &note, const QString &given, bool sent)
    {
        // The card is rebuilt for each note because the given name comes from the row. The family
        // name is stored in plain ASCII, so notes with "Ångström" or "Angstroem" can be refused
        // only if the comparison looks past spelling.
        Person card;
        card.id = QStringLiteral("renee");
        card.givenName = given;
        card.familyName = QStringLiteral("Angstrom");
        card.nickname = QStringLiteral("Nea");
        card.jobTitle = QStringLiteral("Research lead");
        card.organization = QStringLiteral("Uppsala Instruments");
        card.phones = {{QStringLiteral("mobile"), QStringLiteral("+46 70 123 4567")}};
        card.emails = {{QStringLiteral("work"), QStringLiteral("renee.lab@uu.se")}};
        PalloRecord record;
        record.aiCloudOptOut = true;
        // One person who may be sent and one who may not. The opted-out card reaches the service
        // only through this list, never as an argument of the capture or enrich call, so the
        // service has to find her from the text.
        const QList<Profile> people{m_ada, Profile(card, record)};
        // Each pass builds its own transport, settings and service, so the request count checked
        // at the end belongs to a single call and no state carries over from capture to enrich.
        for (const bool capture : {true, false}) {
            // Neither answer mentions the card. The notes that should be sent therefore cannot be
            // refused because of what the model replied, which is a separate case covered by
            // everyEntryPoint.
            const QString answer = capture ? QStringLiteral(R"({"personName":null,"fieldUpdates":[],"tags":[]})")
                                           : QStringLiteral(R"({"school":"Uppsala"})");
            // The test keeps its own reference to the transport that the provider also holds, so
            // the recorded requests can still be read once the call has ended.
            auto http = std::make_shared<StubTransport>(QList<StubTransport::Answer>{{completion(answer)}});
            // Declared before the service that is built from it, so it is destroyed after the
            // service.
            SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
            settings.setAiEnabled(true);
            settings.setAiProvider(AIProviderID::onDevice);
            // The provider is registered under the onDevice id but points at another host. This is
            // the case that matters here: the id alone says nothing about whether a request leaves
            // the computer, the address does.
            AIService ai(settings, std::make_shared<InMemorySecretStore>(), [http] {
                return AIService::ProviderTable{
                    {AIProviderID::onDevice, std::make_shared<LocalModelProvider>(kElsewhere, QStringLiteral("m"), http)}};
            });
            ai.setPeople([people] { return people; });
            // Stays empty unless something throws, so an empty value below means that the call
            // finished without any error, not merely without a refusal.
            QString failure;
            try {
                if (capture)
                    syncWait(ai.captureProposal(note, std::nullopt, QDateTime::currentDateTimeUtc()));
                else
                    syncWait(ai.enrichProposal(note, m_ada));
            } catch (const std::exception &) {
                // Has to run inside the handler, because std::current_exception() is null once the
                // handler is left. Errors of every std::exception type end up here as text, so an
                // unrelated failure also shows up in the comparison below.
                failure = AIService::errorMessage(std::current_exception());
            }
            // The message carries the name from the card, not the wording of the note: "R. J.
            // Angstrom" must still give "Renee Angstrom is opted out of cloud AI". On a mismatch
            // QCOMPARE returns from this helper, so a failed capture pass skips the enrich pass.
            QCOMPARE(failure, sent ? QString() : given + QStringLiteral(" Angstrom is opted out of cloud AI"));
            // The error text alone would not show when the refusal happened. Zero recorded
            // requests proves that it came before sending; exactly one proves that an ordinary
            // note went out once.
            QCOMPARE(http->requests().size(), sent ? 1 : 0);
        }
    }

private Q_SLOTS:
    // Qt Test calls this slot before each test function and again before each data row, on the
    // same object. The edits pile up on the same profile, which is harmless because they assign
    // fixed values.
    void init()
    {
        // "Caltech" here and "Nobel" in the next field are the words that everyEntryPoint searches
        // for in the request bodies. If one is changed here alone, that search still passes but no
        // longer looks for anything the profile holds.
        m_linus.record.edit().details.school = QStringLiteral("Caltech");
        m_linus.record.edit().about = QStringLiteral("Nobel chemist, vitamin C");
        // Needed by the rows that name him as "Lin Pauling" and "PAULING, Lin", which match
        // neither his given name nor its initial written as "L.".
        m_linus.person.edit().nickname = QStringLiteral("Lin");
    }

    // Quick capture and enrich refuse, before anything is sent, a note naming Renee in any of the
    // forms that name her.
    void herNameForms_data() { addNotes(kHerNameForms); }
    // Qt Test pairs this with the function of the same name ending in _data and calls it once per
    // row.
    void herNameForms()
    {
        QFETCH(QString, note);
        QFETCH(QString, given);
        checkSent(note, given, false);
    }

    // And send the ordinary notes that name nobody kept off cloud AI.
    void ordinaryNotes_data() { addNotes(kOrdinaryNotes); }
    // Same path as herNameForms with the expectation turned round. The two pull against each
    // other: a looser match tends to break rows here, a stricter one rows there.
    void ordinaryNotes()
    {
        QFETCH(QString, note);
        QFETCH(QString, given);
        checkSent(note, given, true);
    }

    // Every example the README gives of a refused note is a row of herNameForms, and every example
    // of a note that is sent a row of ordinaryNotes.
    void readmeExamplesAreRows()
    {
        // PALLO_TEST_DATA has to be a string literal supplied by the build, since it is joined to
        // the next literal at compile time. The README is looked for two levels above that folder,
        // and the test fails rather than skips if it cannot be opened.
        QFile readme(QStringLiteral(PALLO_TEST_DATA "/../../README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // Each search starts where the previous one ended, so the three positions come out in
        // order: the refused examples, then the sent ones, then the end of the passage. Rewording
        // either marker phrase in the README makes this test fail.
        const qsizetype refusedAt = text.indexOf(QLatin1String("these are refused:"));
        const qsizetype sentAt = text.indexOf(QLatin1String("These are sent:"), refusedAt);
        // The passage ends at a line break followed by a new "- " list item or by a blank line. A
        // wrapped line that continues the same item, such as one starting with spaces, does not
        // end it.
        const qsizetype endAt = text.indexOf(QRegularExpression(QStringLiteral("\n(- |\n)")), sentAt);
        // Must come before the slicing below, because sliced() requires a valid position and
        // length, and a marker that was not found gives -1.
        QVERIFY(refusedAt >= 0 && sentAt >= 0 && endAt >= 0);
        // Takes what stands between two straight double quotes, without the quotes themselves.
        // Typographic quotes in the README would not be seen as examples.
        const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
        qsizetype examples = 0;
        // Two passes over neighbouring ranges: text from the first marker up to the second is
        // checked against the refused notes, and text from there to the end of the passage against
        // the ordinary ones.
        for (const auto &[begin, end, refused] : {std::tuple(refusedAt, sentAt, true), std::tuple(sentAt, endAt, false)}) {
            // simplified() turns each run of whitespace into one space, so an example wrapped over
            // two README lines as "Renee" and "Angstrom" is compared as "Renee Angstrom". It
            // follows that a row containing a line break or a double space cannot serve as a
            // README example.
            for (const QRegularExpressionMatch &match : quoted.globalMatch(text.sliced(begin, end - begin).simplified())) {
                const QString example = match.captured(1);
                const QList<Note> &rows = refused ? kHerNameForms : kOrdinaryNotes;
                // Compares the whole text exactly, including case and punctuation. The given name
                // of the row plays no part.
                const bool isRow = std::any_of(rows.cbegin(), rows.cend(),
                                               [&](const Note &note) { return note.text == example; });
                QVERIFY2(isRow, qPrintable(example));
                ++examples;
            }
        }
        // Keeps the test from passing without checking anything, for instance if the README keeps
        // the marker phrases but changes its quoting style. The count covers both ranges together.
        QVERIFY(examples >= 10);
    }

    // In the entry column, the text before the first ": " selects the operation and the rest is
    // the note to send. The answer column holds what the model is made to say, and the base column
    // where the model server is.
    void everyEntryPoint_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("refusal"); // empty: the work is done without him

        const QString refused = QStringLiteral("Linus Pauling is opted out of cloud AI");
        // The placeholder takes a piece of JSON, not a plain name: null goes in bare, while a name
        // has to bring its own quotes, as in "\"Linus Pauling\"".
        const QString capture = QStringLiteral(R"({"personName":%1,"fieldUpdates":[],"tags":[]})");
        QTest::newRow("briefing") << "briefing" << kElsewhere << R"({"summary":"s","opener":"o"})" << refused;
        QTest::newRow("draft") << "draft" << kElsewhere << "Hi" << refused;
        // The canned answer ranks him first even though he should not have been offered as a
        // candidate. The service must drop him from the result as well as from the request, and
        // report no error.
        QTest::newRow("ask") << "ask" << kElsewhere
                             << R"({"items":[{"id":"linus","reason":"chemist"},{"id":"ada","reason":"maths"}]})"
                             << "";
        // Here the opted-out person is the subject of the capture and the note is just "Coffee",
        // so the refusal cannot depend on finding a name in the text.
        QTest::newRow("capture for him") << "capture for him" << kElsewhere << capture.arg("null") << refused;
        QTest::newRow("capture naming him") << "capture: Met Linus Pauling at the Caltech reunion" << kElsewhere
                                            << capture.arg("null") << refused;
        // Differs from the card in case, in the three spaces between the names and in the full
        // stop at the end.
        QTest::newRow("capture naming him, folded") << "capture: coffee with LINUS   pauling." << kElsewhere
                                                    << capture.arg("null") << refused;
        QTest::newRow("capture by nickname") << "capture: Lin Pauling called" << kElsewhere << capture.arg("null")
                                             << refused;
        QTest::newRow("capture naming him family-first") << "capture: Lunch with Pauling, Linus" << kElsewhere
                                                         << capture.arg("null") << refused;
        QTest::newRow("capture naming him by initial") << "capture: L. Pauling sent the draft" << kElsewhere
                                                       << capture.arg("null") << refused;
        // This note contains a second ": ", which must survive when the entry is split, otherwise
        // the text after his initial would be lost.
        QTest::newRow("capture naming him by initial, family-first") << "capture: from Pauling, L.: the draft"
                                                                     << kElsewhere << capture.arg("null") << refused;
        QTest::newRow("capture by nickname, family-first") << "capture: PAULING, Lin called" << kElsewhere
                                                           << capture.arg("null") << refused;
        // The note names nobody, so he comes up only in the model's reply. The refusal then has to
        // come from checking the answer, after a request has been made; this is why the test body
        // does not demand zero requests for refused rows.
        QTest::newRow("capture answered with him") << "capture: Met him at the reunion" << kElsewhere
                                                   << capture.arg("\"Linus Pauling\"") << refused;
        // Sharing only the given name is not enough for a refusal, whether in the note or in the
        // answer.
        QTest::newRow("capture naming someone else") << "capture: Met Linus Torvalds" << kElsewhere
                                                     << capture.arg("\"Linus Torvalds\"") << "";
        // He is named both in the note and in the answer, yet nothing is refused: with a loopback
        // address the opt-out has nothing to hold back.
        QTest::newRow("capture naming him, this computer") << "capture: Met Linus Pauling" << kHere
                                                           << capture.arg("\"Linus Pauling\"") << "";
        QTest::newRow("enrich naming him") << "enrich: Linus Pauling studied at Caltech" << kElsewhere
                                           << R"({"school":"Caltech"})" << refused;
        QTest::newRow("enrich naming him family-first") << "enrich: Pauling, Linus. Caltech, chemistry" << kElsewhere
                                                        << R"({"school":"Caltech"})" << refused;
        QTest::newRow("enrich naming him by initial") << "enrich: L Pauling studied at Caltech" << kElsewhere
                                                      << R"({"school":"Caltech"})" << refused;
        // Counterpart of the capture row answered with him: the note and the enriched profile are
        // harmless, but the answer splits his name over two fields that have to be read together.
        QTest::newRow("enrich answered with him") << "enrich: Two prizes, one for peace" << kElsewhere
                                                  << R"({"givenName":"Linus","familyName":"Pauling"})" << refused;
        // Holds a single vector, matching the one person who may be embedded out of the two passed
        // in.
        QTest::newRow("embeddings") << "embeddings" << kElsewhere
                                    << R"({"data":[{"index":0,"embedding":[1,0,0]}]})" << "";
    }
    void everyEntryPoint()
    {
        QFETCH(QString, entry);
        QFETCH(QString, base);
        QFETCH(QString, answer);
        QFETCH(QString, refusal);

        // Embedding replies are handed over as raw JSON, while the other operations get their text
        // wrapped by completion(), because the two kinds of request are answered in different
        // shapes.
        auto http = std::make_shared<StubTransport>(QList<StubTransport::Answer>{
            {entry == QLatin1String("embeddings") ? answer.toUtf8() : completion(answer)}});
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        settings.setAiEnabled(true);
        settings.setAiProvider(AIProviderID::onDevice);
        AIService ai(settings, std::make_shared<InMemorySecretStore>(), [http, base] {
            return AIService::ProviderTable{
                {AIProviderID::onDevice, std::make_shared<LocalModelProvider>(base, QStringLiteral("m"), http)}};
        });
        // Copied after init() has run, so the service sees him with his school, notes and
        // nickname.
        const QList<Profile> people{m_ada, m_linus};
        ai.setPeople([people] { return people; });

        // Returns everything after the first ": ", later separators included: "capture: from
        // Pauling, L.: the draft" gives "from Pauling, L.: the draft". Entries without a
        // separator, such as "briefing", give an empty note.
        const QString note = entry.section(QStringLiteral(": "), 1);
        QString failure;
        try {
            if (entry == QLatin1String("briefing")) {
                syncWait(ai.briefing(m_linus, QDateTime::currentDateTimeUtc()));
            } else if (entry == QLatin1String("draft")) {
                syncWait(ai.draft(m_linus, Channel::message, std::nullopt));
            } else if (entry == QLatin1String("ask")) {
                // He is passed in on purpose. Leaving him out is the job of rank(), not of its
                // caller.
                const QList<RankedCandidate> ranked = syncWait(ai.rank(QStringLiteral("who knows chemistry"), people));
                // The inner parentheses are required: the preprocessor does not treat braces as
                // grouping, so the comma between id and reason would otherwise split the macro's
                // arguments.
                QCOMPARE(ranked, (QList<RankedCandidate>{{QStringLiteral("ada"), QStringLiteral("maths")}}));
            } else if (entry == QLatin1String("capture for him")) {
                // This branch has to stay ahead of the startsWith("capture") one, which would also
                // match the entry and run it with an empty note and no subject.
                syncWait(ai.captureProposal(QStringLiteral("Coffee"), m_linus, QDateTime::currentDateTimeUtc()));
            } else if (entry.startsWith(QLatin1String("capture"))) {
                syncWait(ai.captureProposal(note, std::nullopt, QDateTime::currentDateTimeUtc()));
            } else if (entry.startsWith(QLatin1String("enrich"))) {
                syncWait(ai.enrichProposal(note, m_ada));
            } else {
                LocalEmbedder::Options options;
                options.baseURL = base;
                options.model = QStringLiteral("embed");
                const std::shared_ptr<Embedder> embedder = syncWait(LocalEmbedder::connect(http, options));
                // A precondition more than a result: the embedder must exist and must count as
                // remote, or the reindexing below would say nothing about the opt-out. The null
                // check comes first because the second half dereferences the pointer.
                QVERIFY(embedder && !embedder->staysOnDevice());
                // Declared before the index that writes inside it, so the folder is removed only
                // after this scope's reference to the index is gone.
                QTemporaryDir folder;
                const auto index =
                    std::make_shared<EmbeddingIndex>(embedder, folder.filePath(QStringLiteral("embeddings.json")));
                // Two people go in and one is indexed. The number does not say which one; the
                // search of the request bodies below shows that his details were not sent.
                QCOMPARE(syncWait(index->reindex(people)), 1);
            }
        } catch (const std::exception &) {
            failure = AIService::errorMessage(std::current_exception());
        }
        // For rows without a refusal this compares with an empty string, so any error at all, not
        // just an opt-out, fails the row.
        QCOMPARE(failure, refusal);
        if (!refusal.isEmpty()) {
            // The service must also keep the refusal as its last error, with the same text that
            // was thrown to the caller.
            QCOMPARE(ai.lastError(), refusal);
        }
        // Skipped for the loopback row, whose request may contain his name. For rows refused
        // before sending there are no requests and the loop does nothing; it matters for ranking,
        // embedding and the rows refused on the answer.
        if (base == kElsewhere) {
            for (const HTTPRequest &request : http->requests()) {
                // His given name cannot join this list, because the row about someone else called
                // Linus sends a note that contains it. The search is case-sensitive, so the words
                // must be spelled as in his profile.
                for (const char *his : {"Pauling", "Caltech", "Nobel"}) {
                    QVERIFY2(!request.body.contains(his), request.body.constData());
                }
            }
        }
    }
};

// Runs the tests under a QCoreApplication, without a display. The .moc include that follows is
// needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCloudOptOut)
#include "tst_CloudOptOut.moc"
