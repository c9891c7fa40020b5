/*
 * Drives the real root view with an in-memory environment and checks both its pictures and its
 * items. Each row pushes a route, loads the view, brings the screen into its state through the
 * form or the gated provider, then draws it and compares visibility, texts and a few pixels. Theme
 * is a process-wide singleton, so the tests set it for each row and cleanupTestCase() puts it
 * back. A second test checks that values in a review are not truncated.
 */
#include "Pallo/AI/AITextForm.h"
#include "Pallo/AI/ProposalReviewViewModel.h"
#include "Pallo/Theme/Theme.h"
#include "PalloCore/AI/ProposalBuilder.h"

#include "AIScreenFixture.h"
#include "ScreenDrawing.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

#include <QtQml/QQmlExtensionPlugin>

// Links in the statically built QML module, which the root view's types come from.
Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

const QString elsewhere = QStringLiteral("the model server at 192.0.2.2");

// Allows a difference of 2 in each channel, so red 200 matches 202 but not 203. Alpha is not
// compared.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// A review of Ann's record with two field changes (one from nothing), a circle, a link and a
// logged interaction; the link and a field unticked.
Proposal annProposal(const Profile &ann)
{
    ExtractedProfile extracted;
    extracted.company = QStringLiteral("Beta Robotics");
    extracted.jobTitle = QStringLiteral("Staff engineer, infrastructure");
    extracted.tags = {QStringLiteral("Climbing")};
    extracted.links = {{QStringLiteral("linkedin"), QStringLiteral("https://www.linkedin.com/in/ann-lee")}};
    extracted.summary = QStringLiteral("Ann moved to Beta Robotics and leads their infra team.");
    Proposal proposal =
        ProposalBuilder::fromExtraction(extracted, ann, Interaction::Source::ai(QStringLiteral("claude-sonnet")), true);
    // The builder makes no interaction from an extraction here, so one is added by hand. It gets a
    // fixed date and time, which keeps the drawn row the same from run to run.
    proposal.items.append(ProposalItem::addInteraction(
        Interaction(QUuid::createUuid(), QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc()),
                    Interaction::Kind::met, QStringLiteral("Coffee at the AI meetup"),
                    Interaction::Source::ai(QStringLiteral("claude-sonnet")))));
    // The selection is a separate set of item ids, so appending an item does not tick it.
    proposal.selected.insert(proposal.items.constLast().id());
    // These indexes rely on the order in which ProposalBuilder lists its items; another order
    // there would untick other rows and upset the checks in draw().
    proposal.selected.remove(proposal.items.at(0).id());
    proposal.selected.remove(proposal.items.at(3).id());
    return proposal;
}

// The items named `name` in the visual tree under `root` (Repeater rows are not QObject children).
// The app's root view over `env`, offscreen at 680×520, shown.
void showRoot(QQuickView &view, AppEnvironment &env)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties are applied while the root object is created, so they have to be set
    // before setSource().
    view.setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(&env)}, {QStringLiteral("isOffscreen"), true}});
    view.resize(680, 520);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

// Walks the visual tree depth first, so a match comes before any matches inside it, and siblings
// keep the order of childItems(). The root itself is not tested.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name) {
            found.append(child);
        }
        found += itemsNamed(child, name);
    }
    return found;
}

} // namespace

// The three AI screens in the panel, drawn in their states in both appearances: quick capture
// empty and while parsing, enrich from text with a pasted text and after it was sent, the review of a proposal with
// changes of every kind (some unticked) and the review's person picker. No QML warning.
class TestAIScreensDrawing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ScreenDrawing::prepare();
        // Set once for all rows, so that the pictures depend less on the moment they are taken.
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::reduced);
    }

    void cleanupTestCase()
    {
        Theme::instance()->setAppearance(SettingsStore::Appearance::system);
        Theme::instance()->setDesktopMotion(DesktopSettings::Motion::full);
    }

    void draw_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("state");
        QTest::addColumn<SettingsStore::Appearance>("appearance");
        const std::pair<const char *, const char *> states[] = {{"CaptureScreen", "empty"},
                                                                {"CaptureScreen", "parsing"},
                                                                {"EnrichScreen", "text"},
                                                                {"EnrichScreen", "sent"},
                                                                {"EnrichScreen", "sent-elsewhere"},
                                                                {"ProposalReviewScreen", "changes"},
                                                                {"ProposalReviewScreen", "elsewhere"},
                                                                {"ProposalReviewScreen", "picker"}};
        // Eight states in two appearances give 16 rows, named like "CaptureScreen-empty-dark".
        for (const auto &[screen, state] : states) {
            for (const auto &[name, appearance] : {std::pair{"dark", SettingsStore::Appearance::dark},
                                                   std::pair{"light", SettingsStore::Appearance::light}}) {
                QTest::addRow("%s-%s-%s", screen, state, name)
                    << QString::fromLatin1(screen) << QString::fromLatin1(state) << appearance;
            }
        }
    }

    void draw()
    {
        QFETCH(QString, screen);
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        Theme::instance()->setAppearance(appearance);
        // A new environment for each row, with a provider that leaves the device, which the "sent"
        // badge needs. It is declared before the engine and the view, so it outlives the QML that
        // holds a pointer to it.
        AIScreenFixture f(true);
        AppRouter &router = f.router();
        if (state == u"empty") {
            router.push(Route::capture(std::nullopt));
        } else if (state == u"parsing") {
            router.push(Route::capture(QStringLiteral("ann")));
        } else if (state == u"text" || state.startsWith(u"sent")) {
            // The prefix covers both "sent" and "sent-elsewhere"; they differ only in the
            // provider's name, which is set further down.
            router.push(Route::enrich(QStringLiteral("ann")));
        } else if (state == u"changes") {
            router.push(Route::review(annProposal(*f.env->sync().profile(QStringLiteral("ann")))));
        } else if (state == u"elsewhere") {
            Proposal proposal = annProposal(*f.env->sync().profile(QStringLiteral("ann")));
            // Only the proposal is changed, not the provider: the review has to show the name
            // stored with the proposal.
            proposal.providerName = elsewhere;
            router.push(Route::review(proposal));
        } else {
            // The remaining state is "picker". The capture is built from an empty Profile and no
            // person, so the review has to ask whom it concerns, starting from the suggested name.
            CaptureResult capture;
            capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Beta")}};
            capture.interactionText = QStringLiteral("Had coffee, she moved to Beta");
            router.setPendingSuggestedName(QStringLiteral("Ann"));
            router.push(Route::review(ProposalBuilder::fromCapture(
                capture, Profile(), std::nullopt, QDateTime::currentDateTimeUtc(),
                Interaction::Source::ai(QStringLiteral("qwen")), false)));
        }

        QQmlEngine engine;
        QQuickView view(&engine, nullptr);
        // Created before the view loads, so warnings raised during loading count as well.
        ScreenDrawing::QmlWarnings warnings;
        showRoot(view, *f.env);
        // A failed check inside showRoot() returns only from that function, so the caller has to
        // stop here itself before it uses the root object.
        if (QTest::currentTestFailed())
            return;
        auto *loader = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("screenLoader"));
        QQuickItem *item = loader->property("item").value<QQuickItem *>();
        QVERIFY(item);
        // Weak: a capture that succeeds leaves its screen, and its model goes with the route.
        const QPointer<AITextForm> form = qobject_cast<AITextForm *>(item->property("model").value<QObject *>());
        if (state == u"parsing") {
            form->setText(QStringLiteral("Ran into Ann at the climbing gym — she moved to Beta Robotics and "
                                         "leads their infra team now.\nHer new site is annlee.dev"));
            // The gate must be closed before submit(); otherwise the canned answer could arrive
            // and the working state would be gone before the picture is taken.
            f.provider->hold();
            form->submit();
            QVERIFY(form->isWorking());
        } else if (state == u"text" || state.startsWith(u"sent")) {
            form->setText(QStringLiteral("Ann Lee\nStaff Engineer, Infrastructure · Beta Robotics\nBerlin · "
                                         "annlee.dev · linkedin.com/in/ann-lee"));
        }
        if (state.startsWith(u"sent")) {
            // The text went to the cloud model (or a model server elsewhere), whose answer failed:
            // the screen stays, and its top bar says where the text was sent.
            if (state == u"sent-elsewhere") {
                f.provider->name = elsewhere;
            }
            // Set before submit(), because the gate is open here and nothing holds the request
            // back until a later change.
            f.provider->failure = PalloError::network(500, QStringLiteral("The model server failed"));
            form->submit();
            // Runs the event loop until the request has ended. The null test comes first because
            // the model may have been deleted along with its route.
            QTRY_VERIFY(!form || !form->isWorking());
            QCOMPARE(router.current(), Route::enrich(QStringLiteral("ann")));
            // Clears the router's banner before drawing, so that the picture shows the screen and
            // its top bar without it.
            router.dismissBanner();
        }
        QCoreApplication::processEvents();

        const QImage image = ScreenDrawing::draw(view, screen, state);
        QVERIFY(!image.isNull());
        // Compared after drawing, so this covers loading, the state changes and the drawing
        // itself.
        QCOMPARE(warnings.messages, QStringList());

        // Every top bar carries the AI activity indicator: the dot while parsing, the "sent" badge
        // after a request left this computer, nothing otherwise.
        auto *activity = item->findChild<QQuickItem *>(QStringLiteral("aiActivity"));
        QVERIFY(activity);
        // Both indicators are compared with the expected value rather than only checked when
        // visible, so a dot or badge in the wrong state fails too. The review states show no
        // badge, as no request was made in them even though the provider leaves the device.
        QCOMPARE(item->findChild<QQuickItem *>(QStringLiteral("aiWorking"))->isVisible(), state == u"parsing");
        QCOMPARE(item->findChild<QQuickItem *>(QStringLiteral("aiSent"))->isVisible(), state.startsWith(u"sent"));

        // Token pixels: the busy dot while parsing, a ticked box's fill in the review.
        const qreal ratio = image.devicePixelRatio();
        // Item positions are in logical units and the image is in device pixels, hence the ratio:
        // at a ratio of 2 the scene point (10, 20) is pixel (20, 40).
        const auto sample = [&](const char *name, QPointF offset) {
            auto *part = item->findChild<QQuickItem *>(QString::fromLatin1(name));
            const QPointF at = part->mapToScene(offset) * ratio;
            return image.pixelColor(at.toPoint());
        };
        if (state == u"parsing") {
            QVERIFY(near(sample("aiWorking", {3, 3}), Theme::instance()->accent()));
            // Opened only after the picture and the pixel check. Waiting for the end here keeps
            // the request from still running when the fixture is destroyed.
            f.provider->release();
            QTRY_VERIFY(!form || !form->isWorking());
        } else if (state == u"changes") {
            QVERIFY(item->findChild<QQuickItem *>(QStringLiteral("reviewPerson"))->isVisible());
            // The second row (the company) is ticked: its box is filled with the accent.
            const QList<QQuickItem *> boxes = itemsNamed(item, QStringLiteral("proposalCheckbox"));
            // One box for each item of annProposal(): two fields, the circle, the link and the
            // interaction.
            QCOMPARE(boxes.size(), 5);
            QQuickItem *ticked = nullptr;
            for (QQuickItem *box : boxes) {
                // A ticked box is recognised by its opaque fill, and the first such box is kept.
                // Item 0 was unticked, so the search has to pass over the first row.
                if (box->property("color").value<QColor>().alpha() == 255 && !ticked) {
                    ticked = box;
                }
            }
            QVERIFY(ticked);
            const QPointF at = ticked->mapToScene({2, 8}) * ratio;
            QVERIFY(near(image.pixelColor(at.toPoint()), Theme::instance()->accent()));
        } else if (state == u"elsewhere") {
            QCOMPARE(item->findChild<QQuickItem *>(QStringLiteral("provenanceLine"))->property("text").toString(),
                     QStringLiteral("Sent to ") + elsewhere);
        } else if (state == u"picker") {
            QVERIFY(item->findChild<QQuickItem *>(QStringLiteral("personPicker"))->isVisible());
            // "Ann" fits Ann Lee and Anna Berg but not Bob Stone, which makes two results.
            QCOMPARE(itemsNamed(item, QStringLiteral("personResult")).size(), 2);
        }
    }

    // Old values stand whole while the row has room for them: "NASA Langley" is not cut to
    // "NASA Langl…" beside a short new value, in either face.
    void oldValuesStandWhole_data()
    {
        ScreenDrawing::addStateRows({"old-values"}, ScreenDrawing::Faces::interAndDejaVu);
    }

    void oldValuesStandWhole()
    {
        QFETCH(QString, state);
        QFETCH(SettingsStore::Appearance, appearance);
        ScreenDrawing::useRowFace();
        // The font choice applies to the whole process. The guard restores it on every way out,
        // including the early return of a failed check.
        const auto restore = qScopeGuard([] { pinTestFonts(TestFace::inter); });
        Theme::instance()->setAppearance(appearance);
        AIScreenFixture f(true);
        // Replaces the fixture's "Acme" and fills two more fields, so that each of the three has
        // an old value to show.
        syncWait(f.env->sync().updateRecord(QStringLiteral("ann"), [](PalloRecord &record) {
            record.details.company = QStringLiteral("NASA Langley");
            record.details.jobTitle = QStringLiteral("Research scientist");
            record.details.currentCity = QStringLiteral("Hampton, Virginia");
        }));
        // Each value differs from the stored one, for example "NASA Langley" against "NASA Ames",
        // so all three fields become change rows.
        ExtractedProfile extracted;
        extracted.company = QStringLiteral("NASA Ames");
        extracted.jobTitle = QStringLiteral("Senior research scientist");
        extracted.currentCity = QStringLiteral("Mountain View");
        f.router().push(Route::review(ProposalBuilder::fromExtraction(
            extracted, *f.env->sync().profile(QStringLiteral("ann")),
            Interaction::Source::ai(QStringLiteral("claude-sonnet")), true)));

        QQmlEngine engine;
        QQuickView view(&engine, nullptr);
        ScreenDrawing::QmlWarnings warnings;
        showRoot(view, *f.env);
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
        QVERIFY(!ScreenDrawing::draw(view, QStringLiteral("ProposalReviewScreen"), state).isNull());
        QCOMPARE(warnings.messages, QStringList());

        const QList<QQuickItem *> olds = itemsNamed(view.contentItem(), QStringLiteral("proposalOld"));
        // Without this count the loop below would pass on an empty list, for instance after the
        // item was renamed in QML.
        QCOMPARE(olds.size(), 3);
        for (const QQuickItem *old : olds) {
            const QString text = old->property("text").toString();
            // On failure the message gives the width the text got and the implicit width it
            // wanted, which shows how much room was lacking.
            QVERIFY2(!old->property("truncated").toBool(),
                     qPrintable(QStringLiteral("“%1” is cut to %2 of %3").arg(text).arg(old->width()).arg(old->implicitWidth())));
        }
        // The new values must fit as well, so room for the old ones cannot be won by cutting the
        // new.
        for (const QQuickItem *value : itemsNamed(view.contentItem(), QStringLiteral("proposalNew"))) {
            QVERIFY2(!value->property("truncated").toBool(), qPrintable(value->property("text").toString()));
        }
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc file has to be included
// below it.
QTEST_MAIN(TestAIScreensDrawing)
#include "tst_AIScreensDrawing.moc"
