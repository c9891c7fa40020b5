/*
 * Drives the two AI text forms through their shared interface and checks what reaches the user and
 * the provider. A test pushes a route, builds the matching model, sets a text and submits it by
 * key or by call; the outcome is then read from the model, the router (stack, overlay, banner,
 * pending name) and the texts the provider received. Answers arrive through the event loop, so
 * results are awaited with the QTRY macros. Where a test must act while a request is out, it calls
 * hold() before submitting and release() afterwards; the order matters, since the state in between
 * is what it checks.
 */
#include "Pallo/AI/CaptureViewModel.h"
#include "Pallo/AI/EnrichViewModel.h"
#include "Pallo/Panel/ConfirmCardModel.h"

#include "PalloCore/Network/HTTPTransport.h"

#include "AIScreenFixture.h"
#include "ModelAnswers.h"

#include <QSignalSpy>
#include <QTest>

// Quick capture and enrich from text share their form (AITextForm): both are tested through one
// table whose rows say which screen, and for whom.
namespace {

// Names a screen together with its contact, so one data row can select both. captureForNobody is
// the case that yields a proposal without a person.
enum class Screen { captureForNobody, captureForAnn, enrichAnn };

// Builds a fresh Route on each call. Tests compare such routes by value with those on the stack,
// so equal routes from separate calls have to compare equal.
Route routeOf(Screen screen)
{
    switch (screen) {
    case Screen::captureForNobody:
        return Route::capture(std::nullopt);
    case Screen::captureForAnn:
        return Route::capture(QStringLiteral("ann"));
    case Screen::enrichAnn:
        return Route::enrich(QStringLiteral("ann"));
    }
    // Reached by none of the three enumerators, as each returns above; it gives the function a
    // value on every path. A new enumerator without a case would end up here and open no form.
    return Route::search();
}

// Pushes the screen's route and makes its model, as the panel does.
std::unique_ptr<AITextForm> open(AIScreenFixture &f, const Route &route)
{
    // The route goes on the stack before the model is built, so the model starts with its own
    // screen current. Tests that check the router's stack rely on this push and do not push the
    // form's route themselves.
    f.router().push(route);
    if (const auto *capture = route.as<Route::Capture>()) {
        return std::make_unique<CaptureViewModel>(f.env->sync(), f.env->ai(), f.env->settings(), f.env->router(),
                                                  capture->personID);
    }
    // Every route that is not a capture is taken to be an enrich, and the result of as() is used
    // without a check. Call this with those two kinds only.
    return std::make_unique<EnrichViewModel>(f.env->sync(), f.env->ai(), f.env->settings(), f.env->router(),
                                             route.as<Route::Enrich>()->id);
}

KeyEvent ctrlEnter() { return KeyEvent::ofKey(Qt::Key_Return, Qt::ControlModifier); }

} // namespace

// Lets Screen travel through the test table as a QVariant, from addColumn to QFETCH. The macro has
// to stand at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Screen)

class TestCaptureViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titles_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("submitTitle");
        QTest::addColumn<QString>("workingTitle");
        QTest::newRow("capture for nobody") << Route::capture(std::nullopt) << "Quick capture" << "Parse" << "Parsing…";
        QTest::newRow("capture for Ann") << Route::capture(QStringLiteral("ann")) << "Capture for Ann Lee" << "Parse"
                                         << "Parsing…";
        // The id matches no loaded contact, so capture falls back to the title it has for nobody
        // and can still be sent. Compare the last row, where enrich has a generic title too but
        // sends nothing.
        QTest::newRow("capture for a contact gone") << Route::capture(QStringLiteral("gone")) << "Quick capture"
                                                    << "Parse" << "Parsing…";
        QTest::newRow("enrich Ann") << Route::enrich(QStringLiteral("ann")) << "Enrich Ann Lee" << "Extract"
                                    << "Reading…";
        QTest::newRow("enrich a contact gone") << Route::enrich(QStringLiteral("gone")) << "Enrich this contact"
                                               << "Extract" << "Reading…";
    }
    void titles()
    {
        QFETCH(Route, route);
        QFETCH(QString, title);
        QFETCH(QString, submitTitle);
        QFETCH(QString, workingTitle);
        // Declared before the model, so it is destroyed after it: the model is built from this
        // fixture's services and router. The other tests keep the same order.
        AIScreenFixture f;
        const auto model = open(f, route);
        QCOMPARE(model->title(), title);
        QCOMPARE(model->submitTitle(), submitTitle);
        model->setText(QStringLiteral("note"));
        // Holding the answer keeps the request open, so the working title and the disabled button
        // can be checked without racing the reply.
        f.provider->hold();
        model->submit();
        // Only enrich needs its contact to exist. Capture for the same missing id takes the path
        // below and does start working.
        if (route == Route::enrich(QStringLiteral("gone"))) {
            // A contact no longer loaded: nothing is sent, nothing changes.
            QVERIFY(!model->isWorking());
            QVERIFY(f.provider->texts.isEmpty());
            return;
        }
        QVERIFY(model->isWorking());
        QCOMPARE(model->submitTitle(), workingTitle);
        QVERIFY(!model->submitEnabled());
        f.provider->release();
        // Waits for the request to end before the fixture goes out of scope, and shows that the
        // form leaves its working state by itself.
        QTRY_VERIFY(!model->isWorking());
    }

    // A blank text is never sent: Ctrl+Enter is swallowed, Escape leaves at once. With text,
    // Escape asks first and "Discard" leaves; the panel keeps the form while it holds text.
    void blankTextAndEscape_data()
    {
        // This table also serves coveredScreenStillLeaves and failureShowsABanner, whose data
        // functions call it. A column or row added here reaches those tests as well.
        QTest::addColumn<Screen>("screen");
        QTest::newRow("capture") << Screen::captureForNobody;
        QTest::newRow("enrich") << Screen::enrichAnn;
    }
    void blankTextAndEscape()
    {
        QFETCH(Screen, screen);
        AIScreenFixture f;
        const Route route = routeOf(screen);
        const auto model = open(f, route);
        // Spaces, a line break and a tab: the text is not empty but has nothing left once trimmed,
        // so a plain emptiness check would not be enough.
        model->setText(QStringLiteral("  \n\t "));
        QVERIFY(!model->canSubmit());
        QCOMPARE(model->handleKey(ctrlEnter()), KeyResult::handled);
        // Submits directly as well, since a button could call this without going through
        // handleKey; the blank check has to hold on both ways in.
        model->submit();
        QVERIFY(!model->isWorking());
        QVERIFY(f.provider->texts.isEmpty());
        QVERIFY(!f.router().holdsUnsavedChanges(route));
        // Plain typing, Return and Ctrl+V must come back as pass, so that the text field can
        // receive them. Swallowing them in the model would stop the user from writing a note.
        QCOMPARE(model->handleKey(KeyEvent::ofKey(Qt::Key_A, {}, QStringLiteral("a"))), KeyResult::pass);
        QCOMPARE(model->handleKey(KeyEvent::ofKey(Qt::Key_Return)), KeyResult::pass); // a new line
        QCOMPARE(model->handleKey(KeyEvent::ofKey(Qt::Key_V, Qt::ControlModifier)), KeyResult::pass); // paste

        model->setText(QStringLiteral("Ann moved to Beta"));
        QVERIFY(f.router().holdsUnsavedChanges(route));
        QCOMPARE(model->handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(f.router().overlay());
        const auto *confirm = f.router().overlay()->as<Overlay::Confirm>();
        QVERIFY(confirm);
        QCOMPARE(confirm->request.title, QStringLiteral("Discard changes?"));
        QCOMPARE(confirm->request.message, QStringLiteral("What you typed will be lost."));
        QCOMPARE(confirm->request.confirmTitle, QStringLiteral("Discard"));
        QVERIFY(confirm->request.destructive);
        // Still two entries, search and the form: Escape has only asked so far, and leaving is
        // left to onConfirm.
        QCOMPARE(f.router().stack().size(), 2);
        confirm->request.onConfirm();
        QCOMPARE(f.router().stack(), QList<Route>{Route::search()});

        // A second form for an equal route, while the first model is still alive. The state of the
        // first must not make this untouched screen ask before it leaves.
        const auto blank = open(f, route);
        QCOMPARE(blank->handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(!f.router().overlay());
        QCOMPARE(f.router().stack(), QList<Route>{Route::search()});
    }

    // The model outlives another screen pushed over its own (it is kept while its route is on the
    // stack): back on top, its text still marks the route and Escape still leaves.
    void coveredScreenStillLeaves_data() { blankTextAndEscape_data(); }
    void coveredScreenStillLeaves()
    {
        QFETCH(Screen, screen);
        AIScreenFixture f;
        const Route route = routeOf(screen);
        const auto model = open(f, route);
        // Covers the form and uncovers it before any text is set, so the mark for unsaved changes
        // has to work after the return, not just on a screen that was never covered.
        f.router().push(Route::logInteraction(QStringLiteral("ann")));
        f.router().pop();
        model->setText(QStringLiteral("Ann moved to Beta"));
        QVERIFY(f.router().holdsUnsavedChanges(route));
        // Emptying the text takes away the reason to ask, so the Escape below pops the form at
        // once instead of opening the question.
        model->setText(QString());
        QCOMPARE(model->handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QCOMPARE(f.router().stack(), QList<Route>{Route::search()});
    }

    // The answer replaces the screen with the review, where the screen was; the text went
    // trimmed, inner line breaks kept; a capture leaves the suggested name (or clears an old
    // one), enrich leaves it alone.
    void successOpensTheReview_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<std::optional<QString>>("suggestedName");
        QTest::addColumn<std::optional<QString>>("pendingAfter");
        QTest::newRow("capture for nobody") << Screen::captureForNobody << std::optional<QString>(QStringLiteral("Ann"))
                                            << std::optional<QString>(QStringLiteral("Ann"));
        QTest::newRow("capture naming nobody") << Screen::captureForNobody << std::optional<QString>()
                                               << std::optional<QString>();
        QTest::newRow("capture for Ann") << Screen::captureForAnn << std::optional<QString>() << std::optional<QString>();
        // Enrich must not touch the pending name, so the "Earlier" set before the submit is
        // expected to survive. The two capture rows without a name expect it to be cleared
        // instead.
        QTest::newRow("enrich") << Screen::enrichAnn << std::optional<QString>()
                                << std::optional<QString>(QStringLiteral("Earlier"));
    }
    void successOpensTheReview()
    {
        QFETCH(Screen, screen);
        QFETCH(std::optional<QString>, suggestedName);
        QFETCH(std::optional<QString>, pendingAfter);
        AIScreenFixture f;
        // Puts a page under the form, so the stack shows whether the review took the form's place
        // (three entries, the page still second) or whether too much was popped or pushed.
        f.router().push(Route::profile(QStringLiteral("ann")));
        f.router().setPendingSuggestedName(QStringLiteral("Earlier"));
        f.provider->capture.personName = suggestedName;
        f.provider->capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Beta")}};
        // Capture and enrich read different answers from the provider. Both are given the same
        // company, so whichever screen runs, the proposal holds exactly one item.
        f.provider->extraction.company = QStringLiteral("Beta");
        const auto model = open(f, routeOf(screen));
        model->setText(QStringLiteral("  had coffee with Ann\nshe moved to Beta \n"));
        QCOMPARE(model->handleKey(ctrlEnter()), KeyResult::handled);
        // The submit returns before the answer is in; this spins the event loop until the review
        // is on top. The checks below depend on that.
        QTRY_COMPARE(f.router().current().kind(), Route::Kind::review);

        QCOMPARE(f.provider->texts, QStringList{QStringLiteral("had coffee with Ann\nshe moved to Beta")});
        QCOMPARE(f.router().stack().size(), 3);
        QCOMPARE(f.router().stack().at(1), Route::profile(QStringLiteral("ann")));
        // Kept as a copy because the proposal below is a reference into this route; the copy keeps
        // it valid whatever happens to the stack.
        const Route review = f.router().current();
        const Proposal &proposal = review.as<Route::Review>()->proposal;
        QCOMPARE(proposal.items.size(), 1);
        QCOMPARE(proposal.personID, screen == Screen::captureForNobody ? std::nullopt
                                                                       : std::optional<QString>(QStringLiteral("ann")));
        // Enrich asks for no capture, so the list of contexts would be empty and constFirst() must
        // not be called on it. For capture, a context is passed just when the screen was opened
        // for Ann.
        if (screen != Screen::enrichAnn) {
            QCOMPARE(f.provider->captureContexts.constFirst().has_value(), screen == Screen::captureForAnn);
        }
        QCOMPARE(f.router().pendingSuggestedName(), pendingAfter);
        QVERIFY(!model->isWorking());
    }

    // A failed request shows its message in a warning banner; the text, the screen and the stack
    // stay, and the form can send again at once.
    void failureShowsABanner_data() { blankTextAndEscape_data(); }
    void failureShowsABanner()
    {
        QFETCH(Screen, screen);
        AIScreenFixture f;
        // Set before the submit, so the first request already fails. The banner is expected to
        // carry this message word for word.
        f.provider->failure = PalloError::network(503, QStringLiteral("The AI service is busy (503)."));
        const auto model = open(f, routeOf(screen));
        model->setText(QStringLiteral("Ann moved to Beta"));
        model->submit();
        QTRY_VERIFY(f.router().banner());
        QCOMPARE(f.router().banner()->message, QStringLiteral("The AI service is busy (503)."));
        QCOMPARE(f.router().banner()->style, BannerStyle::warning);
        QCOMPARE(f.router().banner()->timeout, std::chrono::milliseconds(4000));
        QVERIFY(!model->isWorking());
        QVERIFY(model->submitEnabled());
        QCOMPARE(model->text(), QStringLiteral("Ann moved to Beta"));
        // The parentheses around the list are needed: the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        QCOMPARE(f.router().stack(), (QList<Route>{Route::search(), routeOf(screen)}));
    }

    // An answer that comes while "Discard changes?" is shown leaves the question up: staying
    // ("Cancel") then opens the review; "Discard" leaves, and the answer is dropped.
    void answerWaitsForTheQuestion_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<bool>("discard");
        QTest::newRow("capture, stay") << Screen::captureForAnn << false;
        QTest::newRow("capture, discard") << Screen::captureForAnn << true;
        QTest::newRow("enrich, stay") << Screen::enrichAnn << false;
        QTest::newRow("enrich, discard") << Screen::enrichAnn << true;
    }
    void answerWaitsForTheQuestion()
    {
        QFETCH(Screen, screen);
        QFETCH(bool, discard);
        AIScreenFixture f;
        f.router().push(Route::profile(QStringLiteral("ann")));
        f.provider->capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Beta")}};
        f.provider->extraction.company = QStringLiteral("Beta");
        const Route route = routeOf(screen);
        const auto model = open(f, route);
        model->setText(QStringLiteral("Ann moved to Beta"));
        f.provider->hold();
        model->submit();
        // Escape still asks while a request is out, because the typed text is still there to lose.
        QCOMPARE(model->handleKey(KeyEvent::ofKey(Qt::Key_Escape)), KeyResult::handled);
        QVERIFY(f.router().overlay() && f.router().overlay()->isConfirm());
        // Remembered so that the check after the answer can tell this very question from another
        // confirm that might have replaced it. The card below is built for the same id.
        const QString question = f.router().overlay()->requestID();

        f.provider->release();
        QTRY_VERIFY(!f.env->ai().isBusy());
        // The AI service being idle does not prove that the form has already handled the answer.
        // One more round of events gives a wrongly early step the chance to run, so the checks
        // below would catch it.
        QCoreApplication::processEvents();
        QVERIFY(f.router().overlay());
        QCOMPARE(f.router().overlay()->requestID(), question);
        QCOMPARE(f.router().current(), route);

        ConfirmCardModel card(f.router(), question);
        if (discard) {
            card.confirm();
            // The form must stop working even though its answer is thrown away. The events
            // processed next would bring up a review pushed by mistake, before the stack is
            // compared.
            QTRY_VERIFY(!model->isWorking());
            QCoreApplication::processEvents();
            QCOMPARE(f.router().stack(),
                     (QList<Route>{Route::search(), Route::profile(QStringLiteral("ann"))}));
        } else {
            card.cancel();
            QTRY_COMPARE(f.router().current().kind(), Route::Kind::review);
            // Search, Ann's page and the review: the held back answer takes the form's place just
            // as it does when no question was shown.
            QCOMPARE(f.router().stack().size(), 3);
            QVERIFY(!model->isWorking());
        }
        QVERIFY(!f.router().overlay());
    }

    // With the application's model server off this computer, a note naming someone kept off
    // cloud AI, or holding the phone number on their card, is refused on either screen before
    // anything is sent: the server receives no chat request. A note naming nobody kept off goes.
    void keptOffCloudSendsNothing_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("refused");
        // The contact is Renee Angstrom, so "R. J. Angstrom" fits by first initial and family
        // name. In the last row "Anders Angstrom" shares the family name only, and the note goes
        // out.
        QTest::newRow("capture naming her by initials") << Screen::captureForNobody << "Lunch with R. J. Angstrom" << true;
        QTest::newRow("enrich with her phone number")
            << Screen::enrichAnn << "Research lead at Uppsala Instruments, +46 70 123 4567" << true;
        QTest::newRow("capture naming someone else") << Screen::captureForNobody << "Lunch with Anders Angstrom" << false;
    }
    void keptOffCloudSendsNothing()
    {
        QFETCH(Screen, screen);
        QFETCH(QString, note);
        QFETCH(bool, refused);
        // This test runs the application's own provider over a stub transport instead of the
        // fixture's provider, since the claim is about HTTP requests. The test keeps its share of
        // the pointer to read the requests after the environment has taken the parts.
        auto http = std::make_shared<StubTransport>(QList<StubTransport::Answer>{
            {completion(QStringLiteral(R"({"personName":null,"fieldUpdates":[],"tags":[],"school":"Uppsala"})"))}});
        EnvironmentParts parts;
        parts.name = QStringLiteral("test");
        parts.http = http;
        Person renee = AIScreenFixture::person(QStringLiteral("renee"), QStringLiteral("Renee"), QStringLiteral("Angstrom"));
        renee.phones = {{QStringLiteral("mobile"), QStringLiteral("+46 70 123 4567")}};
        const std::unique_ptr<AppEnvironment> env = AppEnvironment::makeInMemory(
            std::move(parts), {AIScreenFixture::person(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee")), renee});
        syncWait(env->start());
        env->settings().setAiEnabled(true);
        env->settings().setAiProvider(AIProviderID::onDevice);
        // The provider chosen is the on-device one, but this URL names another host, so its
        // requests would leave the computer and the opt-out counts.
        env->settings().setLocalModelBaseURL(QStringLiteral("https://192.0.2.2/v1"));
        env->settings().setLocalChatModel(QStringLiteral("qwen"));
        // Waited for, so the opt-out is stored before the note is submitted; otherwise a refused
        // row could be sent.
        syncWait(env->sync().updateRecord(QStringLiteral("renee"), [](PalloRecord &r) { r.aiCloudOptOut = true; }));
        env->router().push(routeOf(screen));
        // Built by hand because open() works on an AIScreenFixture, and this test has its own
        // environment. The route is pushed first here too.
        std::unique_ptr<AITextForm> model;
        if (screen == Screen::enrichAnn)
            model = std::make_unique<EnrichViewModel>(env->sync(), env->ai(), env->settings(), env->router(), QStringLiteral("ann"));
        else
            model = std::make_unique<CaptureViewModel>(env->sync(), env->ai(), env->settings(), env->router(), std::nullopt);
        model->setText(note);
        // The key is handled in the refused rows as well: the refusal comes later, as a banner,
        // and not as a key that is passed on.
        QCOMPARE(model->handleKey(ctrlEnter()), KeyResult::handled);
        if (refused) {
            QTRY_VERIFY(env->router().banner());
            QCOMPARE(env->router().banner()->message, QStringLiteral("“Renee Angstrom” is kept off cloud AI."));
        } else {
            // The stubbed answer has no person, updates or tags, and the review is still expected
            // to open.
            QTRY_COMPARE(env->router().current().kind(), Route::Kind::review);
        }
        qsizetype chatRequests = 0;
        // Counts by the end of the path, so a request to the server for anything other than chat
        // would not fail the test. A refused note gives 0, the allowed one exactly 1.
        for (const HTTPRequest &request : http->requests())
            chatRequests += request.url.path().endsWith(QLatin1String("/chat/completions")) ? 1 : 0;
        QCOMPARE(chatRequests, refused ? 0 : 1);
    }

    // An answer that comes back after the user left the screen runs none of its steps: it pops
    // nothing the user opened meanwhile and pushes no review. A failure still says so.
    void lateAnswerIsDropped_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("fails");
        // Two screens with five ways to leave plus one failure each give twelve rows. The text in
        // "meanwhile" is compared literally in the test, and an unknown one would run as "panel
        // reset".
        for (const Screen screen : {Screen::captureForAnn, Screen::enrichAnn}) {
            const char *name = screen == Screen::enrichAnn ? "enrich" : "capture";
            for (const char *meanwhile :
                 {"editor pushed", "covered and uncovered", "left and opened again", "screen gone", "panel reset"}) {
                QTest::addRow("%s, %s", name, meanwhile) << screen << QString::fromLatin1(meanwhile) << false;
            }
            QTest::addRow("%s, editor pushed, failure", name) << screen << QStringLiteral("editor pushed") << true;
        }
    }
    void lateAnswerIsDropped()
    {
        QFETCH(Screen, screen);
        QFETCH(QString, meanwhile);
        QFETCH(bool, fails);
        AIScreenFixture f;
        f.router().push(Route::profile(QStringLiteral("ann")));
        f.provider->capture.personName = QStringLiteral("Ann");
        f.provider->capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Beta")}};
        f.provider->extraction.company = QStringLiteral("Beta");
        if (fails) {
            f.provider->failure = PalloError::aiResponseInvalid(QStringLiteral("The answer made no sense."));
        }
        // Kept for opening the form again below: the second screen then has an equal route, which
        // the late answer must not take for its own.
        const Route route = routeOf(screen);
        auto model = open(f, route);
        model->setText(QStringLiteral("Ann moved to Beta"));
        f.provider->hold();
        model->submit();
        QVERIFY(model->isWorking());

        // Declared outside the branches so that a reopened form lives until the end of the test,
        // as it would on screen when the old answer arrives.
        std::unique_ptr<AITextForm> second;
        if (meanwhile == u"editor pushed") {
            f.router().pop();
            f.router().push(Route::logInteraction(QStringLiteral("ann")));
        } else if (meanwhile == u"covered and uncovered") {
            // The model is kept while its route stays on the stack, but the request was asked of
            // the screen as it was before another covered it.
            f.router().push(Route::logInteraction(QStringLiteral("ann")));
            // The stack is now equal to what it was at the submit, so comparing routes cannot show
            // that the screen was covered in between.
            f.router().pop();
        } else if (meanwhile == u"left and opened again") {
            f.router().pop();
            second = open(f, route); // an equal route: another screen
        } else if (meanwhile == u"screen gone") {
            f.router().pop();
            // Destroys the model with its request still out. The answer must then run without
            // touching it, which is why the last check tests the pointer first.
            model.reset();
        } else {
            f.router().reset();
        }
        // Taken after the user's move and before the release, so any difference at the end comes
        // from the late answer.
        const QList<Route> before = f.router().stack();
        f.provider->release();
        if (fails) {
            QTRY_VERIFY(f.router().banner());
            QCOMPARE(f.router().banner()->message, QStringLiteral("The answer made no sense."));
        } else {
            QTRY_VERIFY(!f.env->ai().isBusy());
            QCoreApplication::processEvents();
            QVERIFY(!f.router().banner());
        }
        QCOMPARE(f.router().stack(), before);
        // The capture answer names Ann, so a dropped answer that still ran its last step would
        // leave her name here for the next review.
        QCOMPARE(f.router().pendingSuggestedName(), std::nullopt);
        if (model) {
            // Dropping the answer must still end the working state; a model kept alive, such as
            // the covered one, would otherwise stay locked.
            QVERIFY(!model->isWorking());
        }
    }
};

// Runs the tests under a QCoreApplication, without a GUI: the models are driven by KeyEvent values
// and need no window. The moc file is included because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestCaptureViewModel)
#include "tst_CaptureViewModel.moc"
