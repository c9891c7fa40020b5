/*
 * Drives note capture in the real application on an X11 desktop: keys are sent with xdotool, and
 * the results are read back from the router, the QML items, the records and the model server's
 * request log. Each test builds a temporary folder, then an AppDelegate whose environment comes
 * from options(), and waits for the contacts to load and for the panel to hold the X focus before
 * the first key. From there a note goes from the form to the model server and back as a review, or
 * is stopped with a banner. Servers and folders are declared ahead of the delegate, so they
 * outlive it.
 */
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/PalloRecord.h"

#include "DesktopSession.h"
#include "LoopbackHttpServer.h"
#include "LoopbackModelServer.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <stdexcept>

// A statically linked QML plugin has to be named in the executable, or the linker may leave it out
// and its types would not be found at run time. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {
using DesktopSession::focusedWindow;
using DesktopSession::xdotool;

// The local model server's answer to a quick capture: Ann moved to Beta, and they had coffee.
QHttpServerResponse captureAnswer(const QHttpServerRequest &)
{
    // One field update and one interaction are what captureReviewApply later counts as "Applied 2
    // changes."; the empty tag list adds nothing to that number.
    const QJsonObject capture{
        {QStringLiteral("personName"), QStringLiteral("Ann")},
        {QStringLiteral("fieldUpdates"),
         QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("company")},
                                {QStringLiteral("value"), QStringLiteral("Beta")}}}},
        {QStringLiteral("interactionKind"), QStringLiteral("met")},
        {QStringLiteral("interactionText"), QStringLiteral("Coffee; she moved to Beta")},
        {QStringLiteral("tags"), QJsonArray()},
    };
    // The capture travels as a string inside "content", as chat completion answers do, so the
    // reader parses JSON twice: first the body, then choices[0].message.content.
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"),
                               QString::fromUtf8(QJsonDocument(capture).toJson(QJsonDocument::Compact))}};
    const QJsonObject body{
        {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}};
    return QHttpServerResponse(body);
}

// The options of a launch over Ann and Bob (and `others`) in `folder`, AI on or off, the local
// model server at `baseURL`.
AppDelegate::Options options(const QTemporaryDir &folder, bool aiEnabled, const QString &baseURL,
                             const QList<Person> &others = {})
{
    AppDelegate::Options options;
    // A no-op, so a request to exit made through this hook leaves the test process running.
    options.exitApplication = [] {};
    // The folder is captured by reference and must still exist when the delegate calls this; the
    // other values are copied, so temporaries such as {renee()} are fine as arguments.
    options.makeEnvironment = [&folder, aiEnabled, baseURL, others] {
        Person ann;
        ann.id = QStringLiteral("ann");
        ann.givenName = QStringLiteral("Ann");
        ann.familyName = QStringLiteral("Lee");
        Person bob;
        bob.id = QStringLiteral("bob");
        bob.givenName = QStringLiteral("Bob");
        bob.familyName = QStringLiteral("Stone");
        EnvironmentParts parts;
        parts.name = QStringLiteral("test");
        parts.directory = folder.path();
        // Preferences, secrets and contacts live in memory and are made anew on each call, so no
        // setting or card carries over from one test or data row to the next.
        parts.preferences = std::make_shared<InMemoryKeyValueStore>();
        parts.secrets = std::make_shared<InMemorySecretStore>();
        parts.contacts = std::make_shared<InMemoryContactRepository>(QList<Person>{ann, bob} + others,
                                                                     ContactsAuthorization::authorized);
        // The real transport, not a fake: requests go through sockets and TLS, so the count the
        // test server keeps is what was really sent.
        parts.http = std::make_shared<NetworkTransport>();
        auto env = std::make_unique<AppEnvironment>(std::move(parts));
        // The settings are written before the environment is handed over. The tests begin on the
        // search screen and have no steps for onboarding, so it has to count as completed already.
        env->settings().setHasCompletedOnboarding(true);
        env->settings().setOnboardingVersion(3);
        env->settings().setAiEnabled(aiEnabled);
        // The provider stays onDevice even when baseURL points off this computer; in keptOffCloud
        // it is the address alone that makes the cloud rules apply.
        env->settings().setAiProvider(AIProviderID::onDevice);
        env->settings().setLocalModelBaseURL(baseURL);
        env->settings().setLocalChatModel(QStringLiteral("test-model"));
        return env;
    };
    return options;
}

// Renee Angstrom's card: she is kept off cloud AI.
Person renee()
{
    Person card;
    card.id = QStringLiteral("renee");
    card.givenName = QStringLiteral("Renee");
    card.familyName = QStringLiteral("Angstrom");
    card.jobTitle = QStringLiteral("Research lead");
    card.organization = QStringLiteral("Uppsala Instruments");
    // The data row with a line break writes this number as "+46 70 123\n45 67". Both forms come
    // down to the digits 46701234567, though neither text contains the other.
    card.phones = {{QStringLiteral("mobile"), QStringLiteral("+46 70 123 4567")}};
    card.emails = {{QStringLiteral("work"), QStringLiteral("renee.lab@uu.se")}};
    return card;
}

// What Pallo holds of her besides her name: none of it may leave in a request.
const QStringList kHerStoredData{QStringLiteral("123 4567"), QStringLiteral("renee.lab"),
                                 QStringLiteral("Uppsala Instruments"), QStringLiteral("KTH Physics"),
                                 QStringLiteral("Collects old cameras")};

// A server configuration with a new self-signed certificate for the address 0.0.0.0, which this
// process trusts from now on. On Linux 0.0.0.0 reaches the loopback server, but Pallo takes it for
// a model server off this computer, so its rules for those hold.
QSslConfiguration serverOffThisComputer(const QTemporaryDir &folder)
{
    const QString certificatePath = folder.filePath(QStringLiteral("server.pem"));
    const QString keyPath = folder.filePath(QStringLiteral("server.key"));
    QProcess openssl;
    // With -nodes the key is stored without a passphrase, so it can be read below without one, and
    // -subj keeps openssl from asking for a name. The subjectAltName entry carries the IP address
    // the client connects to, against which the certificate is checked.
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath, QStringLiteral("-days"),
         QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=0.0.0.0"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:0.0.0.0")});
    // The wait has no time limit. It also returns false when openssl cannot be started, so a
    // missing program ends here too. An exception is used because QVERIFY returns without a value
    // and cannot stand in a function that returns one.
    if (!openssl.waitForFinished(-1) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make a certificate");
    // fromPath gives an empty list when it cannot read a file, so the check for exactly one entry
    // covers that case and makes constFirst() valid further down.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
    QFile keyFile(keyPath);
    if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("the certificate could not be read");
    // The algorithm named here must match the "ec" key asked of openssl; with another one the key
    // would be null.
    const QSslKey key(&keyFile, QSsl::Ec);
    // The default configuration holds for the whole process, so each data row adds its own
    // certificate to those of the rows before. It must be set before the client connects, which is
    // why the test builds its server ahead of the delegate.
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.addCaCertificate(certificates.constFirst());
    QSslConfiguration::setDefaultConfiguration(client);
    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificate(certificates.constFirst());
    server.setPrivateKey(key);
    return server;
}

} // namespace

// Quick capture as a user meets it on an X11 desktop, against a local model server on loopback:
// on the search screen Ctrl+N opens the capture, the note goes to the model, the review asks who
// it was about with the model's name typed in, Enter picks Ann, Enter applies: her record holds
// the new company with its history, a banner says so, and her page is opened.
class xtst_QuickCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other tests and skips them all if it fails. The platform must
    // be xcb because xdotool speaks X11 and winId() is compared with the X window that has the
    // focus.
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void captureReviewApply()
    {
        LoopbackHttpServer server;
        server.route(QStringLiteral("/v1/chat/completions"), &captureAnswer);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The base URL stops at /v1, while the route above is /v1/chat/completions: the client
        // adds the rest of the path itself.
        AppDelegate delegate(nullptr, options(folder, true, server.url(QStringLiteral("/v1")).toString()));
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        // Gives the update something to replace, so the history can show Acme turning into Beta.
        // The later check for exactly one change also relies on this direct edit leaving no
        // history entry of its own.
        syncWait(env.sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &record) {
            record.details.company = QStringLiteral("Acme");
        }));
        PalloPanel *panel = &delegate.panel()->window();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        // xdotool types into whichever window has the X focus, so being active in Qt's eyes is not
        // enough; a key sent earlier could land in another window.
        QTRY_COMPARE(focusedWindow(), panel->winId());
        AppRouter &router = env.router();

        // The search is the search screen's own road (its X11 test types it); here the query is
        // set on its model, and the keys below are typed.
        env.search().setQuery(QStringLiteral("Ann"));
        QTRY_COMPARE(env.search().selectedProfileID(), std::optional<QString>(QStringLiteral("ann")));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
        // The route carries no person although Ann is selected in the search, which is why the
        // review still has to ask whom the note is about.
        QTRY_COMPARE(router.current(), Route::capture(std::nullopt));
        QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("captureScreen")));
        // The router changes before the screen is ready for keys. Typing may start only once the
        // form's text item has the focus, or the first letters would be lost.
        QTRY_COMPARE(panel->activeFocusItem()->objectName(), QStringLiteral("formText"));
        xdotool({QStringLiteral("type"), QStringLiteral("Had coffee with Ann, she moved to Beta")});
        // Turns true once typed text has reached the form, so Ctrl+Return is not sent to a form
        // that is still empty.
        QTRY_VERIFY(router.holdsUnsavedChanges(router.current()));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
        QTRY_COMPARE(router.current().kind(), Route::Kind::review);
        QCOMPARE(server.requestCount(), 1);
        // Search and review make 2; a review pushed on top of the capture would make 3.
        QCOMPARE(router.stack().size(), 2); // the review took the capture's place

        QQuickItem *review = nullptr;
        // QTRY_VERIFY evaluates its expression again on each try, so the assignment inside it
        // leaves the pointer from the try that succeeded.
        QTRY_VERIFY(
            (review = panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("proposalReviewScreen"))));
        auto *field = review->findChild<QQuickItem *>(QStringLiteral("personField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Ann"));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // The two Return presses mean different things: the first picks Ann, the second applies.
        // Waiting for the chosen person to show keeps the second from reaching the picker.
        QTRY_VERIFY(review->findChild<QQuickItem *>(QStringLiteral("reviewPerson"))->isVisible());
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        QTRY_COMPARE(router.current(), Route::profile(QStringLiteral("ann")));
        // Checked without waiting, so the banner has to be in place by the time the router shows
        // Ann's page.
        QVERIFY(router.banner());
        QCOMPARE(router.banner()->message, QStringLiteral("Applied 2 changes."));
        // A copy of the record, so the checks below all read the same state.
        const PalloRecord record = env.sync().profile(QStringLiteral("ann"))->record;
        QCOMPARE(record.details.company, std::optional<QString>(QStringLiteral("Beta")));
        QCOMPARE(record.changes.size(), 1);
        QCOMPARE(record.changes.constFirst().old, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(record.changes.constFirst().new_, std::optional<QString>(QStringLiteral("Beta")));
        QCOMPARE(record.interactions.size(), 1);
        QCOMPARE(record.interactions.constFirst().text, QStringLiteral("Coffee; she moved to Beta"));
    }

    // With the model server off this computer and Renee kept off cloud AI, a note pasted into
    // Quick capture or Enrich that names her however it writes her, or holds her number or
    // address, is refused before anything is sent; notes about others go, without her data.
    void keptOffCloud_data()
    {
        // Qt Test pairs this with keptOffCloud by the _data suffix and runs that test once per
        // row: nine notes that must be refused and four that must go through.
        QTest::addColumn<bool>("enrich");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("refused");
        // Her card is in Latin letters and this note shares none of them, so the name has to be
        // recognised across scripts.
        QTest::newRow("capture, Cyrillic")
            << false << QStringLiteral("Встреча с Рене Ангстрём в среду") << true;
        // The family name has an ö for the card's o and the ending "in", so comparing whole words
        // would miss it.
        QTest::newRow("enrich, case ending")
            << true << QStringLiteral("Tapasin Renee Angströmin eilen") << true;
        // Neither of her names is written out; the initials count together with the organization
        // on her card.
        QTest::newRow("capture, initials with her employer")
            << false << QStringLiteral("R.A. (Uppsala Instruments) skickade offerten") << true;
        QTest::newRow("enrich, phone number across a line break")
            << true << QStringLiteral("Ring henne på +46 70 123\n45 67") << true;
        QTest::newRow("capture, e-mail address in a mailto: link")
            << false << QStringLiteral("mailto:renee.lab%40uu.se?subject=Hej") << true;
        // Decoded as UTF-8 the path ends in "Renée-Ångström": accents to fold, and a hyphen where
        // the card has a space.
        QTest::newRow("enrich, percent-encoded link")
            << true << QStringLiteral("https://example.org/people/Ren%C3%A9e-%C3%85ngstr%C3%B6m") << true;
        // The two names are separate values with quotes, a comma and a key between them, and still
        // count as her.
        QTest::newRow("capture, JSON")
            << false << QStringLiteral(R"({"givenName": "Renee", "familyName": "Angstrom"})") << true;
        QTest::newRow("enrich, family name broken at a line end")
            << true << QStringLiteral("Möte med Renee Angs\ntrom i morgon") << true;
        // U+0435 and U+0410 are Cyrillic letters that look like Latin e and A, so the words look
        // right but differ from the card's when compared letter by letter.
        QTest::newRow("capture, look-alike letters")
            << false << QStringLiteral("R\u0435nee \u0410ngstrom") << true;
        // These notes contain both "Renee" and "Angstrom", but as parts of different people's
        // names. They guard against refusing too much: finding the two words somewhere in the note
        // must not be enough.
        for (const bool enrich : {false, true}) {
            const char *screen = enrich ? "enrich" : "capture";
            QTest::addRow("%s, a list of others", screen)
                << enrich << QStringLiteral("Lunch with Anders Angstrom, Renee Moreau and Ada") << false;
            QTest::addRow("%s, a list parted by semicolons", screen)
                << enrich << QStringLiteral("Gäste: Jonas Angstrom; Renee; Ada") << false;
        }
    }
    void keptOffCloud()
    {
        QFETCH(bool, enrich);
        QFETCH(QString, note);
        QFETCH(bool, refused);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Building the server configuration also makes the process trust its certificate, so this
        // line has to come before the delegate that will connect to it.
        LoopbackModelServer server(serverOffThisComputer(folder));
        // One answer serves both screens: the accepted capture rows and the accepted enrich rows
        // each have to reach a review with it.
        server.content =
            QStringLiteral(R"({"personName":null,"fieldUpdates":[],"tags":[],"school":"Uppsala"})");
        const QString baseURL = QStringLiteral("https://0.0.0.0:%1/v1").arg(server.port());
        AppDelegate delegate(nullptr, options(folder, true, baseURL, {renee()}));
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        // School and about exist only in this record, not on the card from renee(), so the check
        // of the request bodies covers both sources. syncWait makes sure the opt-out is stored
        // before a note is sent.
        syncWait(env.sync().updateRecord(QStringLiteral("renee"), [](PalloRecord &record) {
            record.aiCloudOptOut = true;
            record.details.school = QStringLiteral("KTH Physics");
            record.about = QStringLiteral("Collects old cameras");
        }));
        PalloPanel *panel = &delegate.panel()->window();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        QTRY_COMPARE(focusedWindow(), panel->winId());
        AppRouter &router = env.router();

        if (enrich) {
            // Ann's page, then its actions: the keys move to "Enrich from text…".
            env.search().setQuery(QStringLiteral("Ann"));
            QTRY_COMPARE(env.search().selectedProfileID(), std::optional<QString>(QStringLiteral("ann")));
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            QTRY_COMPARE(router.current(), Route::profile(QStringLiteral("ann")));
            QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("profileScreen")));
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});
            QObject *actions = nullptr;
            // The panel can exist before its model is set. The && stops at a null panel and goes
            // on trying until both are there, which the reads of "items" and "selectedIndex"
            // depend on.
            QTRY_VERIFY(
                (actions = panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("actionPanel"))) &&
                actions->property("model").value<QObject *>());
            QObject *palette = actions->property("model").value<QObject *>();
            const QVariantList items = palette->property("items").toList();
            // The action is found by its id, so its place in the list may change without breaking
            // the test.
            const auto at = std::find_if(items.cbegin(), items.cend(), [](const QVariant &item) {
                return item.toMap().value(QStringLiteral("id")).toString() == QLatin1String("enrich");
            });
            QVERIFY(at != items.cend());
            // With the selection on 0 and the action at 2, this sends two Down keys. Waiting for
            // the index to move after each one prevents overshooting, and if a key has no effect
            // the failed wait leaves the test, so the loop cannot run forever.
            while (palette->property("selectedIndex").toInt() != at - items.cbegin()) {
                const int selected = palette->property("selectedIndex").toInt();
                xdotool({QStringLiteral("key"), QStringLiteral("Down")});
                QTRY_VERIFY(palette->property("selectedIndex").toInt() != selected);
            }
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            QTRY_COMPARE(router.current(), Route::enrich(QStringLiteral("ann")));
            QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("enrichScreen")));
        } else {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
            QTRY_COMPARE(router.current(), Route::capture(std::nullopt));
            QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("captureScreen")));
        }
        // The capture and enrich forms use the same object name for their text item, so the steps
        // from here on serve both.
        QTRY_COMPARE(panel->activeFocusItem()->objectName(), QStringLiteral("formText"));
        // Pasted, as a note copied from elsewhere is.
        QGuiApplication::clipboard()->setText(note);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
        // The paste arrives asynchronously, so the note must be there in full, line breaks
        // included, before it is submitted.
        QTRY_COMPARE(panel->activeFocusItem()->property("text").toString(), note);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
        // Waiting for the banner comes first: a count of 0 read straight after the key would prove
        // nothing, as the request might just not have left yet. The banner gives the name as on
        // the card, however the note spells it.
        if (refused) {
            QTRY_VERIFY(router.banner());
            QCOMPARE(router.banner()->message, QStringLiteral("“Renee Angstrom” is kept off cloud AI."));
            QCOMPARE(server.requestCount(), 0);
        } else {
            QTRY_COMPARE(router.current().kind(), Route::Kind::review);
            QCOMPARE(server.requestCount(), 1);
        }
        // For refused rows the list is empty and nothing is checked here. In accepted rows the
        // body may well hold "Renee" or "Angstrom", which come from the note itself; that is why
        // the forbidden strings leave out her name.
        for (const QString &body : std::as_const(server.bodies)) {
            for (const QString &hers : kHerStoredData)
                QVERIFY2(!body.contains(hers), qPrintable(hers));
        }
    }

    // With AI off, Ctrl+N on the search screen and on a person's page shows the info banner that
    // points to the settings, for its 4 seconds.
    void captureWithAIOffSaysHowToTurnItOn()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Declared before the delegate because the lambda connected to its environment's signal
        // below holds a reference to it.
        int settingsOpened = 0;
        // No server is started in this test: with AI off, Ctrl+N ends at the banner and nothing
        // needs to answer at this address.
        AppDelegate delegate(nullptr, options(folder, false, QStringLiteral("http://127.0.0.1:9/v1")));
        QVERIFY(delegate.launch(true, {}));
        AppEnvironment &env = *delegate.environment();
        QTRY_VERIFY(env.sync().hasLoaded());
        PalloPanel *panel = &delegate.panel()->window();
        QTRY_VERIFY(panel->isVisible() && panel->isActive() && panel->isExposed());
        QTRY_COMPARE(focusedWindow(), panel->winId());
        AppRouter &router = env.router();

        // Looks at what is drawn, where router.banner() only tells what the router holds. Opacity
        // is tested as well because an item faded to 0 still reports itself visible. More than one
        // item may bear the name, so one match is enough.
        const auto bannerShown = [&] {
            const auto messages =
                panel->rootObject()->findChildren<QQuickItem *>(QStringLiteral("bannerMessage"));
            return std::ranges::any_of(messages, [](const QQuickItem *message) {
                return message->isVisible() && message->opacity() > 0 &&
                       message->property("text").toString() ==
                           QLatin1String("Turn on AI features in Settings to use Quick capture.");
            });
        };
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
        QTRY_VERIFY(router.banner());
        QTRY_VERIFY(bannerShown());
        QCOMPARE(router.current(), Route::search());
        QCOMPARE(router.banner()->actionTitle, std::optional<QString>(QStringLiteral("Open Settings")));
        QCOMPARE(router.banner()->timeout, std::chrono::milliseconds(4000));
        // The limit of 8 seconds leaves room beyond the banner's own 4. Waiting until it is gone
        // also matters for the second half: otherwise the next check for a banner could pass on
        // this old one.
        QTRY_VERIFY_WITH_TIMEOUT(!router.banner(), 8000);

        env.search().setQuery(QStringLiteral("Ann"));
        QTRY_COMPARE(env.search().selectedProfileID(), std::optional<QString>(QStringLiteral("ann")));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(router.current(), Route::profile(QStringLiteral("ann")));
        QTRY_VERIFY(panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("profileScreen")));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
        QTRY_VERIFY(router.banner());
        QTRY_VERIFY(bannerShown());
        // Ctrl+N must leave the user on the page they were on, here Ann's, just as it stayed on
        // the search above.
        QCOMPARE(router.current(), Route::profile(QStringLiteral("ann")));
        connect(&env, &AppEnvironment::settingsRequested, this, [&settingsOpened] { ++settingsOpened; });
        // The banner has to be still up, so this runs within its 4 seconds. The count is compared
        // at once, so settingsRequested must be emitted during the call.
        QVERIFY(router.triggerBannerAction(router.banner()->idText()));
        QCOMPARE(settingsOpened, 1);
    }
};

// The application object has to exist before any window or clipboard use, and it is shared by all
// the tests. Each test's panel goes away with its delegate, so quitting on the last closed window
// is turned off to keep that from ending the event loop for the tests that follow.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    xtst_QuickCapture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_QuickCapture.moc"
