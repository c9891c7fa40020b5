#include "Pallo/AI/ProposalReviewViewModel.h"
#include "PalloCore/AI/ProposalBuilder.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include "AIScreenFixture.h"
#include "ModelAnswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc());
const Interaction::Source kSource = Interaction::Source::ai(QStringLiteral("claude-test"));

KeyEvent key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { return KeyEvent::ofKey(k, modifiers); }

// A capture answer about Ann: her company, her team, a coffee and two circles.
CaptureResult annCapture()
{
    CaptureResult capture;
    capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Beta")},
                            {QStringLiteral("team"), QStringLiteral("Infra")}};
    capture.interactionText = QStringLiteral("Coffee at the AI meetup");
    capture.tags = {QStringLiteral("work"), QStringLiteral("climbing")};
    return capture;
}

// Built as quick capture builds it: for Ann as her page shows her, or for nobody against no one.
Proposal proposalFor(AIScreenFixture &f, const std::optional<QString> &personID)
{
    const Profile person = personID ? *f.env->sync().profile(*personID) : Profile();
    return ProposalBuilder::fromCapture(annCapture(), person, personID, kNow, kSource, true);
}

QStringList ids(const QList<Profile> &profiles)
{
    QStringList result;
    for (const Profile &p : profiles) {
        result.append(p.id());
    }
    return result;
}

QString hintLabels(const QVariantList &hints)
{
    QStringList labels;
    for (const QVariant &hint : hints) {
        labels.append(hint.toMap().value(QStringLiteral("label")).toString() + QLatin1Char(' ') +
                      hint.toMap().value(QStringLiteral("key")).toString());
    }
    return labels.join(QStringLiteral(" | "));
}

// Opens the review for `proposal` over the current stack, as the panel does.
std::unique_ptr<ProposalReviewViewModel> open(AIScreenFixture &f, const Proposal &proposal)
{
    f.router().push(Route::review(proposal));
    return std::make_unique<ProposalReviewViewModel>(f.env->sync(), f.env->tags(), f.env->ai(), f.env->settings(),
                                                     f.env->router(), proposal, [] { return kNow; });
}

} // namespace

class TestProposalReviewViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Space, Ctrl+A and the arrows over the changes of a chosen person; a click highlights and
    // flips; the counts follow. Ctrl+Q and Ctrl+, pass, other Ctrl keys are swallowed.
    void toggles()
    {
        AIScreenFixture f;
        const auto model = open(f, proposalFor(f, QStringLiteral("ann")));
        QCOMPARE(model->proposal().items.size(), 4); // company, team, the coffee, climbing
        QCOMPARE(model->changesCount(), QStringLiteral("4 of 4"));
        QCOMPARE(model->handleKey(key(Qt::Key_A, Qt::ControlModifier)), KeyResult::handled);
        QCOMPARE(model->changesCount(), QStringLiteral("0 of 4"));
        QCOMPARE(hintLabels(model->footerHints()),
                 QStringLiteral("Move ↑↓ | Include Space | All Ctrl+A | Apply 0 Enter | Discard Esc"));
        model->toggleAll();
        QCOMPARE(model->changesCount(), QStringLiteral("4 of 4"));

        QCOMPARE(model->handleKey(key(Qt::Key_Up)), KeyResult::handled);
        QCOMPARE(model->selectedIndex(), 0);
        QCOMPARE(model->handleKey(key(Qt::Key_Space)), KeyResult::handled);
        QVERIFY(!model->proposal().selected.contains(QStringLiteral("field:company")));
        model->toggleAll(); // some unticked: all ticked
        QCOMPARE(model->changesCount(), QStringLiteral("4 of 4"));
        for (int i = 0; i < 5; ++i) {
            model->handleKey(key(Qt::Key_Down));
        }
        QCOMPARE(model->selectedIndex(), 3);
        model->toggleAt(1);
        QCOMPARE(model->selectedIndex(), 1);
        QCOMPARE(model->changesCount(), QStringLiteral("3 of 4"));
        QVERIFY(!model->rows().at(1).toMap().value(QStringLiteral("isChecked")).toBool());
        QVERIFY(model->rows().at(1).toMap().value(QStringLiteral("isSelected")).toBool());

        QCOMPARE(model->handleKey(key(Qt::Key_Q, Qt::ControlModifier)), KeyResult::pass);
        QCOMPARE(model->handleKey(key(Qt::Key_Comma, Qt::ControlModifier)), KeyResult::pass);
        QCOMPARE(model->handleKey(key(Qt::Key_K, Qt::ControlModifier)), KeyResult::handled);
        QCOMPARE(model->handleKey(key(Qt::Key_X)), KeyResult::pass);
    }

    // The rows say what each change does, for the screen and for assistive technology.
    void rows()
    {
        AIScreenFixture f;
        const auto model = open(f, proposalFor(f, std::nullopt));
        const QVariantMap company = model->rows().at(0).toMap();
        QCOMPARE(company.value(QStringLiteral("title")).toString(), QStringLiteral("Company"));
        QVERIFY(company.value(QStringLiteral("isField")).toBool());
        QVERIFY(!company.value(QStringLiteral("hasOld")).toBool());
        QCOMPARE(company.value(QStringLiteral("old")).toString(), QStringLiteral("—"));
        QCOMPARE(company.value(QStringLiteral("accessibleLabel")).toString(), QStringLiteral("Company, empty becomes Beta"));
        QCOMPARE(company.value(QStringLiteral("accessibleValue")).toString(), QStringLiteral("Included"));
        const QVariantMap coffee = model->rows().at(2).toMap();
        QCOMPARE(coffee.value(QStringLiteral("accessibleLabel")).toString(),
                 QStringLiteral("Log interaction, Coffee at the AI meetup"));
        const QVariantMap circle = model->rows().at(3).toMap();
        QCOMPARE(circle.value(QStringLiteral("detail")).toString(), QString());
        QCOMPARE(circle.value(QStringLiteral("accessibleLabel")).toString(), QStringLiteral("Add to circle “work”"));
        // Nobody chosen: no change is highlighted.
        QVERIFY(!company.value(QStringLiteral("isSelected")).toBool());
    }

    void provenance_data()
    {
        QTest::addColumn<bool>("leftDevice");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("line");
        QTest::newRow("local") << false << "qwen" << "desktopcomputer" << "On this computer";
        QTest::newRow("cloud") << true << "claude-sonnet" << "icloud.and.arrow.up" << "Sent to Claude";
        // Made without the provider's name: which server is not known, only that it is elsewhere.
        QTest::newRow("local server elsewhere, unnamed") << true << "qwen" << "icloud.and.arrow.up"
                                                         << "Sent to a model server off this computer";
    }
    void provenance()
    {
        QFETCH(bool, leftDevice);
        QFETCH(QString, model);
        QFETCH(QString, symbol);
        QFETCH(QString, line);
        AIScreenFixture f;
        f.env->settings().setLocalChatModel(QStringLiteral("qwen"));
        const Proposal proposal(QStringLiteral("ann"), Interaction::Source::ai(model), leftDevice,
                                QStringLiteral("Found 0 updates"), {});
        const auto review = open(f, proposal);
        QCOMPARE(review->provenanceSymbol(), symbol);
        QCOMPARE(review->provenanceLine(), line);
        // Empty: only Close, and Escape leaves.
        QVERIFY(review->isEmpty());
        QCOMPARE(hintLabels(review->footerHints()), QStringLiteral("Close Esc"));
        QCOMPARE(review->handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        QCOMPARE(f.router().stack(), QList<Route>{Route::search()});
    }

    void provenanceOfAModelServer_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("badge");
        QTest::newRow("on this computer") << "http://127.0.0.1:11434/v1" << "On this computer" << "Local model";
        QTest::newRow("elsewhere") << "https://192.0.2.2/v1" << "Sent to the model server at 192.0.2.2"
                                   << "the model server at 192.0.2.2";
    }
    // A capture answered by the application's local model provider: a server elsewhere is named by
    // its host in the review's header and in the top bar's badge, never "Local model".
    void provenanceOfAModelServer()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, line);
        QFETCH(QString, badge);
        const QByteArray answer = completion({{QStringLiteral("personName"), QJsonValue::Null},
                                              {QStringLiteral("fieldUpdates"), QJsonArray()},
                                              {QStringLiteral("tags"), QJsonArray{QStringLiteral("cello")}}});
        auto http = std::make_shared<StubTransport>(QList<StubTransport::Answer>{{answer}});
        EnvironmentParts parts;
        parts.name = QStringLiteral("test");
        parts.http = http;
        const std::unique_ptr<AppEnvironment> env = AppEnvironment::makeInMemory(
            std::move(parts), {AIScreenFixture::person(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"))});
        syncWait(env->start());
        env->settings().setAiEnabled(true);
        env->settings().setAiProvider(AIProviderID::onDevice);
        env->settings().setLocalModelBaseURL(baseURL);
        env->settings().setLocalChatModel(QStringLiteral("qwen"));
        const Proposal proposal =
            syncWait(env->ai().captureProposal(QStringLiteral("Ann took up the cello"), env->sync().profile(QStringLiteral("ann")), kNow))
                .proposal;
        QCOMPARE(http->requests().size(), 1);
        QCOMPARE(proposal.items.size(), 1);
        env->router().push(Route::review(proposal));
        ProposalReviewViewModel review(env->sync(), env->tags(), env->ai(), env->settings(), env->router(), proposal,
                                       [] { return kNow; });
        QCOMPARE(review.provenanceLine(), line);
        QCOMPARE(review.activity()->providerName(), badge);
    }

    // The picker: the name quick capture left (consumed once, also when the proposal names a
    // person), at most five lexical matches without boosts, the keys that reach its field.
    void picker_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("blank") << "   " << QStringList();
        QTest::newRow("name") << "ann" << QStringList{QStringLiteral("ann"), QStringLiteral("anna")};
        QTest::newRow("circle") << "#work" << QStringList{QStringLiteral("ann")};
        QTest::newRow("nobody") << "zed" << QStringList();
    }
    void picker()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        AIScreenFixture f;
        f.router().setPendingSuggestedName(query);
        const auto model = open(f, proposalFor(f, std::nullopt));
        QCOMPARE(model->personQuery(), query);
        QCOMPARE(f.router().pendingSuggestedName(), std::nullopt);
        QCOMPARE(ids(model->personResults()), expected);
        // Starring and recent opens change nothing here.
        f.env->starred().toggle(QStringLiteral("anna"));
        f.env->recents().record(QStringLiteral("anna"));
        QCOMPARE(ids(model->personResults()), expected);
        QCOMPARE(hintLabels(model->footerHints()), QStringLiteral("Choose ↑↓ | Pick Enter | Discard Esc"));
        QCOMPARE(model->handleKey(key(Qt::Key_Space)), KeyResult::pass);
        QCOMPARE(model->handleKey(key(Qt::Key_A, Qt::ControlModifier)), KeyResult::pass);

        f.router().setPendingSuggestedName(QStringLiteral("Bob"));
        const auto named = open(f, proposalFor(f, QStringLiteral("ann")));
        QCOMPARE(named->personQuery(), QStringLiteral("Bob"));
        QCOMPARE(f.router().pendingSuggestedName(), std::nullopt);
    }

    // The suggested name highlights the first person whose own name it is, so Return picks them;
    // a name found only in someone's notes or company highlights nobody, and Return picks nobody
    // until an arrow highlights a row.
    void suggestedNameHighlightsOnlyItsPerson_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("highlighted"); // empty: nobody
        QTest::newRow("full name") << "Ann Lee" << QStringList{QStringLiteral("ann")} << "ann";
        QTest::newRow("given name") << "ann" << QStringList{QStringLiteral("ann"), QStringLiteral("anna")}
                                    << "ann";
        QTest::newRow("family name") << "Stone" << QStringList{QStringLiteral("bob")} << "bob";
        QTest::newRow("the start of a given name")
            << "An Berg" << QStringList{QStringLiteral("anna")} << "anna";
        QTest::newRow("named in someone's notes")
            << "Ren Angstrom" << QStringList{QStringLiteral("bob")} << "";
        QTest::newRow("someone's company") << "Acme" << QStringList{QStringLiteral("ann")} << "";
    }
    void suggestedNameHighlightsOnlyItsPerson()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, listed);
        QFETCH(QString, highlighted);
        AIScreenFixture f;
        syncWait(f.env->sync().updateRecord(QStringLiteral("bob"), [](PalloRecord &record) {
            record.about = QStringLiteral("Introduced me to Ren Angstrom");
        }));
        f.router().setPendingSuggestedName(name);
        const auto model = open(f, proposalFor(f, std::nullopt));
        QCOMPARE(ids(model->personResults()), listed);
        const QVariantList people = model->people();
        QStringList lit;
        for (const QVariant &row : people) {
            if (row.toMap().value(QStringLiteral("isSelected")).toBool())
                lit.append(row.toMap().value(QStringLiteral("id")).toString());
        }
        QCOMPARE(lit, highlighted.isEmpty() ? QStringList() : QStringList{highlighted});
        QCOMPARE(model->handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QTRY_COMPARE(model->personID().value_or(QString()), highlighted);
        if (highlighted.isEmpty()) {
            model->handleKey(key(Qt::Key_Down));
            model->handleKey(key(Qt::Key_Return));
            QTRY_COMPARE(model->personID(), std::optional<QString>(listed.first()));
        }
    }

    // An answer that left this computer is never offered for someone kept off cloud AI: the
    // picker leaves Ann out, a proposal naming her opens with nobody chosen, and an apply to her
    // (she opted out while the review was open) is refused with the opt-out's text. An answer
    // made on this computer may go to her.
    void keptOffCloudAI_data()
    {
        QTest::addColumn<bool>("leftDevice");
        QTest::newRow("left this computer") << true;
        QTest::newRow("on this computer") << false;
    }
    void keptOffCloudAI()
    {
        QFETCH(bool, leftDevice);
        AIScreenFixture f;
        syncWait(f.env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &r) { r.aiCloudOptOut = true; }));
        const PalloRecord before = f.env->sync().profile(QStringLiteral("ann"))->record;
        const auto forNobody = [&](const std::optional<QString> &personID) {
            return ProposalBuilder::fromCapture(annCapture(), Profile(), personID, kNow, kSource, leftDevice);
        };

        f.router().setPendingSuggestedName(QStringLiteral("Ann"));
        const auto picking = open(f, forNobody(std::nullopt));
        const QStringList offered = leftDevice ? QStringList{QStringLiteral("anna")}
                                               : QStringList{QStringLiteral("ann"), QStringLiteral("anna")};
        QCOMPARE(ids(picking->personResults()), offered);
        picking->choosePerson(QStringLiteral("ann"));
        QCOMPARE(picking->personID().has_value(), !leftDevice);

        const auto named = open(f, forNobody(QStringLiteral("ann")));
        QCOMPARE(named->personID().has_value(), !leftDevice);
        QCOMPARE(named->showsPerson(), !leftDevice);

        syncWait(f.env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &r) { r.aiCloudOptOut = false; }));
        const auto chosen = open(f, forNobody(QStringLiteral("ann")));
        QVERIFY(chosen->personID());
        syncWait(f.env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &r) { r.aiCloudOptOut = true; }));
        syncWait(chosen->apply());
        const PalloRecord after = f.env->sync().profile(QStringLiteral("ann"))->record;
        QCOMPARE(after.details.company == before.details.company, leftDevice);
        const QString banner = f.router().banner()->message;
        QVERIFY2(leftDevice ? banner == QLatin1String("Ann Lee is opted out of cloud AI") : banner.startsWith(QLatin1String("Applied ")),
                 qPrintable(banner));
    }

    // Up and Down run over the results; Return picks the highlighted person and moves the
    // highlight to the first change; typing that shrinks the list leaves no row highlighted and
    // Return does nothing until an arrow brings the highlight back.
    void pickingByKeys()
    {
        AIScreenFixture f;
        const auto model = open(f, proposalFor(f, std::nullopt));
        model->setPersonQuery(QStringLiteral("an"));
        QCOMPARE(ids(model->personResults()), (QStringList{QStringLiteral("ann"), QStringLiteral("anna")}));
        model->handleKey(key(Qt::Key_Down));
        model->handleKey(key(Qt::Key_Down));
        QCOMPARE(model->selectedIndex(), 1);
        QVERIFY(model->people().at(1).toMap().value(QStringLiteral("isSelected")).toBool());
        model->setPersonQuery(QStringLiteral("ann l"));
        QCOMPARE(model->people().size(), 1);
        QVERIFY(!model->people().at(0).toMap().value(QStringLiteral("isSelected")).toBool());
        QCOMPARE(model->handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QCoreApplication::processEvents();
        QCOMPARE(model->personID(), std::nullopt);
        model->handleKey(key(Qt::Key_Up));
        QCOMPARE(model->selectedIndex(), 0);
        model->handleKey(key(Qt::Key_Return));
        QTRY_COMPARE(model->personID(), std::optional<QString>(QStringLiteral("ann")));
        QVERIFY(model->showsPerson());
        QCOMPARE(model->personName(), QStringLiteral("Ann Lee"));
        QCOMPARE(model->selectedIndex(), 0);
        QCOMPARE(f.router().current().kind(), Route::Kind::review); // picking never applies
    }

    // The picker searches the people as they are when the query is typed, not as they were
    // when the review opened.
    void pickerFindsChangesMadeWhileOpen()
    {
        AIScreenFixture f;
        const auto model = open(f, proposalFor(f, std::nullopt));
        model->setPersonQuery(QStringLiteral("globex"));
        QCOMPARE(model->people().size(), 0);
        syncWait(f.env->sync().updateRecord(QStringLiteral("bob"), [](PalloRecord &record) {
            record.details.company = QStringLiteral("Globex");
        }));
        QTRY_COMPARE(ids(model->personResults()), QStringList{QStringLiteral("bob")});
    }

    // A capture for nobody was built against the empty record: once Ann is picked, the rows
    // compare with her record ("Acme → Beta", not "— → Beta"), rows that change nothing go,
    // and what is applied records the value it replaced.
    void pickedPersonRebuildsTheRows()
    {
        AIScreenFixture f;
        syncWait(f.env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &record) {
            record.details.team = QStringLiteral("infra ");
        }));
        const auto model = open(f, proposalFor(f, std::nullopt));
        QCOMPARE(model->proposal().items.size(), 5);
        model->toggleAt(2); // untick the coffee; nobody chosen yet
        model->choosePerson(QStringLiteral("ann"));
        QCOMPARE(model->proposal().items.size(), 3); // company, the coffee, climbing
        const QVariantMap company = model->rows().at(0).toMap();
        QCOMPARE(company.value(QStringLiteral("old")).toString(), QStringLiteral("Acme"));
        QVERIFY(company.value(QStringLiteral("hasOld")).toBool());
        QCOMPARE(model->changesCount(), QStringLiteral("2 of 3"));
        QVERIFY(model->rows().at(0).toMap().value(QStringLiteral("isSelected")).toBool());

        syncWait(model->apply());
        const PalloRecord record = f.env->sync().profile(QStringLiteral("ann"))->record;
        QCOMPARE(record.details.company, std::optional<QString>(QStringLiteral("Beta")));
        QCOMPARE(record.changes.constFirst().old, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(record.interactions.size(), 0);
        QCOMPARE(record.tags, (QStringList{QStringLiteral("work"), QStringLiteral("climbing")}));
    }

    // A value an earlier version stored with hidden controls is the old value without them.
    void storedOldValueShowsWithoutHiddenControls()
    {
        AIScreenFixture f;
        syncWait(f.env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &record) {
            record.details.company = QStringLiteral("\u202EAc") + QChar(0) + QStringLiteral("me\u202C") + QChar(7);
        }));
        const auto model = open(f, proposalFor(f, QStringLiteral("ann")));
        const QVariantMap company = model->rows().at(0).toMap();
        QCOMPARE(company.value(QStringLiteral("old")).toString(), QStringLiteral("Acme"));
        QCOMPARE(company.value(QStringLiteral("accessibleLabel")).toString(),
                 QStringLiteral("Company, Acme becomes Beta"));
    }

    // Apply writes the ticked items, registers new circles, says how many, and opens the page
    // (or returns to it when the review lay on it). Nothing ticked: nothing written, no banner.
    void apply_data()
    {
        QTest::addColumn<bool>("fromPage");
        QTest::addColumn<int>("ticked");
        QTest::addColumn<QString>("banner");
        QTest::newRow("one, from search") << false << 1 << "Applied 1 change.";
        QTest::newRow("all four, from the page") << true << 4 << "Applied 4 changes.";
        QTest::newRow("none") << false << 0 << "";
    }
    void apply()
    {
        QFETCH(bool, fromPage);
        QFETCH(int, ticked);
        QFETCH(QString, banner);
        AIScreenFixture f;
        if (fromPage) {
            f.router().push(Route::profile(QStringLiteral("ann")));
        }
        const auto model = open(f, proposalFor(f, QStringLiteral("ann")));
        model->toggleAll(); // none
        for (int i = 0; i < ticked; ++i) {
            model->toggleAt(i);
        }
        const PalloRecord before = f.env->sync().profile(QStringLiteral("ann"))->record;
        QCOMPARE(model->handleKey(key(Qt::Key_Return)), KeyResult::handled);
        QTRY_COMPARE(f.router().current(), Route::profile(QStringLiteral("ann")));
        QCOMPARE(f.router().stack(), (QList<Route>{Route::search(), Route::profile(QStringLiteral("ann"))}));
        QVERIFY(!model->isApplying());
        const PalloRecord after = f.env->sync().profile(QStringLiteral("ann"))->record;
        if (ticked == 0) {
            QCOMPARE(after, before);
            QVERIFY(!f.router().banner());
            return;
        }
        QCOMPARE(f.router().banner()->message, banner);
        QCOMPARE(f.router().banner()->style, BannerStyle::success);
        QCOMPARE(after.details.company, std::optional<QString>(QStringLiteral("Beta")));
        QCOMPARE(after.changes.constFirst().field, ticked == 1 ? QStringLiteral("company") : QStringLiteral("team"));
        QCOMPARE(after.changes.constFirst().source, kSource);
        QCOMPARE(after.changes.constLast().old, std::optional<QString>(QStringLiteral("Acme")));
        if (ticked == 4) {
            QVERIFY(f.env->tags().tag(QStringLiteral("climbing")));
            QCOMPARE(after.interactions.size(), 1);
        }
    }

    // While the record is being written, Escape is swallowed and a second Return does nothing;
    // when the panel was reset meanwhile, the finished apply pops nothing and opens no page.
    void escapeWhileApplying_data()
    {
        QTest::addColumn<bool>("resetMeanwhile");
        QTest::newRow("review stays on top") << false;
        QTest::newRow("panel reset meanwhile") << true;
    }
    void escapeWhileApplying()
    {
        QFETCH(bool, resetMeanwhile);
        AIScreenFixture f;
        const auto model = open(f, proposalFor(f, QStringLiteral("ann")));
        // Another record edit holds the record lock across its file write.
        spawn(f.env->sync().mutateRecord(QStringLiteral("bob"), [](PalloRecord &record) {
                  record.about = QStringLiteral("Bob");
              }),
              nullptr);
        model->handleKey(key(Qt::Key_Return));
        QVERIFY(model->isApplying());
        QCOMPARE(model->handleKey(key(Qt::Key_Escape)), KeyResult::handled);
        model->handleKey(key(Qt::Key_Return));
        QCOMPARE(f.router().current().kind(), Route::Kind::review);
        if (resetMeanwhile) {
            f.router().reset();
        }
        QTRY_VERIFY(!model->isApplying());
        QCOMPARE(f.env->sync().profile(QStringLiteral("ann"))->record->details.team,
                 std::optional<QString>(QStringLiteral("Infra")));
        QCOMPARE(f.env->sync().profile(QStringLiteral("ann"))->record->changes.size(), 2);
        QCOMPARE(f.router().banner()->message, QStringLiteral("Applied 4 changes."));
        const QList<Route> expected = resetMeanwhile
                                          ? QList<Route>{Route::search()}
                                          : QList<Route>{Route::search(), Route::profile(QStringLiteral("ann"))};
        QCOMPARE(f.router().stack(), expected);
    }
};

QTEST_GUILESS_MAIN(TestProposalReviewViewModel)
#include "tst_ProposalReviewViewModel.moc"
