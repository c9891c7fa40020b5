/*
 * Checks when two routes or two overlays count as the same, that equal routes hash alike, and what
 * a route reports to QML. The equality rows vary one part at a time: the kind, the person's id,
 * the form's mode, or the link or interaction id. A missing id and an empty one are kept apart
 * throughout.
 */
#include "Pallo/Navigation/Overlay.h"
#include "Pallo/Navigation/Route.h"

#include <QTest>

namespace {
// Two different ids that serve both as link ids and as interaction ids. forQml() also checks the
// text of kLink, so changing it means changing the expected string there.
const QUuid kLink = QUuid::fromString(QStringLiteral("{5A4E9A3B-3C55-4A43-9C7D-3A1F2E6C9B01}"));
const QUuid kOtherLink = QUuid::fromString(QStringLiteral("{7B2D1C4E-8F9A-4B3C-A1D2-E3F4A5B6C7D8}"));
} // namespace

class tst_Route : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void equality_data()
    {
        QTest::addColumn<Route>("a");
        QTest::addColumn<Route>("b");
        QTest::addColumn<bool>("equal");
        const QString p = QStringLiteral("book:p1");
        // A default-constructed Route is the search route.
        QTest::newRow("search equals search") << Route::search() << Route() << true;
        QTest::newRow("search, manageTags") << Route::search() << Route::manageTags() << false;
        QTest::newRow("manageTags, diagnostics") << Route::manageTags() << Route::diagnostics() << false;
        QTest::newRow("profile, logInteraction: same id")
            << Route::profile(p) << Route::logInteraction(p) << false;
        QTest::newRow("logInteraction, enrich: same id")
            << Route::logInteraction(p) << Route::enrich(p) << false;
        QTest::newRow("profile, enrich: same id") << Route::profile(p) << Route::enrich(p) << false;
        QTest::newRow("profile: same id") << Route::profile(p) << Route::profile(p) << true;
        QTest::newRow("profile: other id")
            << Route::profile(p) << Route::profile(QStringLiteral("book:p2")) << false;
        // Creating is a mode of its own and not an edit with an empty id, so the two must differ
        // even though neither names a person.
        QTest::newRow("contactForm create, edit of empty id")
            << Route::contactForm(ContactFormMode::create())
            << Route::contactForm(ContactFormMode::edit(QString())) << false;
        QTest::newRow("contactForm edit: same id") << Route::contactForm(ContactFormMode::edit(p))
                                                   << Route::contactForm(ContactFormMode::edit(p)) << true;
        QTest::newRow("quickLinkForm without link ids")
            << Route::quickLinkForm(p, std::nullopt) << Route::quickLinkForm(p, std::nullopt) << true;
        QTest::newRow("quickLinkForm without and with a link id")
            << Route::quickLinkForm(p, std::nullopt) << Route::quickLinkForm(p, kLink) << false;
        QTest::newRow("quickLinkForm with other link ids")
            << Route::quickLinkForm(p, kLink) << Route::quickLinkForm(p, kOtherLink) << false;
        QTest::newRow("capture without a person")
            << Route::capture(std::nullopt) << Route::capture(std::nullopt) << true;
        QTest::newRow("capture without a person, with the empty id")
            << Route::capture(std::nullopt) << Route::capture(QString()) << false;
        QTest::newRow("editInteraction: other person")
            << Route::editInteraction(p, kLink) << Route::editInteraction(QStringLiteral("book:p2"), kLink)
            << false;
        QTest::newRow("editInteraction: other interaction")
            << Route::editInteraction(p, kLink) << Route::editInteraction(p, kOtherLink) << false;
        QTest::newRow("editInteraction: same")
            << Route::editInteraction(p, kLink) << Route::editInteraction(p, kLink) << true;
    }

    void equality()
    {
        QFETCH(Route, a);
        QFETCH(Route, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Equality is checked in both directions, so a comparison that looks at one side's parts
        // only is caught.
        QCOMPARE(b == a, equal);
        if (equal) {
            // Equal routes must give equal hashes for the same seed, or a hash container would
            // miss them. Unequal ones may collide, so nothing is asked of them here.
            QCOMPARE(qHash(a, 7), qHash(b, 7));
        }
    }

    void casesHashApart()
    {
        // Routes of different cases differ already in the first component of the hash.
        const QString p = QStringLiteral("book:p1");
        // Four kinds share the id p, so the kind has to enter the hash. The two capture routes
        // share a kind, so there the id, or its absence, has to tell them apart.
        const QList<Route> routes{
            Route::search(),  Route::profile(p),    Route::manageTags(), Route::logInteraction(p),
            Route::enrich(p), Route::diagnostics(), Route::capture(p),   Route::capture(std::nullopt)};
        QSet<size_t> hashes;
        for (const Route &route : routes) {
            hashes.insert(qHash(route, 0));
        }
        // The set drops duplicates: if two of the eight routes hashed alike, it would hold 7 and
        // the check would fail.
        QCOMPARE(hashes.size(), routes.size());
    }

    void forQml()
    {
        const Route profile = Route::profile(QStringLiteral("book:p1"));
        // The kind reaches QML as a plain number. The 1 here and the 11 below are fixed values, so
        // a renumbering of the kinds that moves either one fails this test.
        QCOMPARE(profile.kindValue(), 1);
        QCOMPARE(profile.contactID(), QStringLiteral("book:p1"));
        QVERIFY(profile.hasContact());
        QVERIFY(!Route::capture(std::nullopt).hasContact());
        // An empty id still counts as a contact; only the absence of an id does not.
        QVERIFY(Route::capture(QString()).hasContact());
        QVERIFY(!Route::contactForm(ContactFormMode::create()).hasContact());
        // The text has no braces and is in upper case, unlike QUuid::toString(), which by default
        // adds braces and writes lower case.
        QCOMPARE(Route::quickLinkForm(QStringLiteral("p"), kLink).linkIDText(),
                 QStringLiteral("5A4E9A3B-3C55-4A43-9C7D-3A1F2E6C9B01"));
        QCOMPARE(Route::quickLinkForm(QStringLiteral("p"), std::nullopt).linkIDText(), QString());
        QCOMPARE(Route::editInteraction(QStringLiteral("p"), kOtherLink).kindValue(), 11);
    }

    void overlayEquality()
    {
        ConfirmRequest request{.title = QStringLiteral("Delete?")};
        // The copy keeps the identity of request and changes only the title, yet must compare
        // equal. The separately built other has the same title and must differ, so the title does
        // not decide.
        ConfirmRequest sameID = request;
        sameID.title = QStringLiteral("Something else");
        const ConfirmRequest other{.title = QStringLiteral("Delete?")};
        QVERIFY(Overlay::confirm(request) == Overlay::confirm(sameID));
        QVERIFY(Overlay::confirm(request) != Overlay::confirm(other));
        QVERIFY(Overlay::actions(ActionContext::search(std::nullopt)) ==
                Overlay::actions(ActionContext::search(std::nullopt)));
        QVERIFY(Overlay::actions(ActionContext::search(std::nullopt)) !=
                Overlay::actions(ActionContext::search(QStringLiteral("p"))));
        // The same id in a different context makes a different overlay.
        QVERIFY(Overlay::actions(ActionContext::search(QStringLiteral("p"))) !=
                Overlay::actions(ActionContext::profile(QStringLiteral("p"))));
        QVERIFY(Overlay::actions(ActionContext::search(std::nullopt)) != Overlay::confirm(request));
    }
};

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(tst_Route)
#include "tst_Route.moc"
