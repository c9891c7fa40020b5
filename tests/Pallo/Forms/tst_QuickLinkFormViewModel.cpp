#include "Pallo/Forms/QuickLinkFormViewModel.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "SyncWait.h"

#include <QTest>

namespace {

const QString kAnn = QStringLiteral("ann");

Person ann()
{
    Person p;
    p.id = kAnn;
    p.givenName = QStringLiteral("Ann");
    return p;
}

QuickLink link(QuickLink::Kind kind, const QString &title, const QString &url)
{
    return QuickLink{QUuid::createUuid(), kind, title, url};
}

} // namespace

// Adding and editing a person's links: kind and title rules, the custom-link limit, and the new
// list made from the stored links at the time of the write.
class TestQuickLinkFormViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = AppEnvironment::makeInMemory(QStringLiteral("links"), {ann()});
        syncWait(m_env->start());
        m_env->router().push(Route::profile(kAnn));
    }

    void cleanup() { m_env.reset(); }

    void setLinks(const QList<QuickLink> &links)
    {
        syncWait(m_env->sync().updateRecord(kAnn, [links](PalloRecord &record) { record.links = links; }));
    }
    QList<QuickLink> links() const { return m_env->sync().profile(kAnn)->record->links; }

    QuickLinkFormViewModel &open(std::optional<QUuid> linkID)
    {
        const Route route = Route::quickLinkForm(kAnn, linkID);
        m_env->router().push(route);
        return *m_env->routeModels().model<QuickLinkFormViewModel>(route);
    }

    void typing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("instagram without scheme") << QStringLiteral("instagram.com/ann") << int(QuickLink::Kind::instagram)
                                                 << true << false << QStringLiteral("Instagram");
        QTest::newRow("custom site") << QStringLiteral("https://www.example.org/ann") << int(QuickLink::Kind::custom)
                                     << true << false << QStringLiteral("Example.org");
        QTest::newRow("space inside") << QStringLiteral("exa mple.org") << int(QuickLink::Kind::custom) << false << true
                                      << QStringLiteral("Link");
        QTest::newRow("blank") << QStringLiteral("  ") << int(QuickLink::Kind::custom) << false << false
                               << QStringLiteral("Link");
    }

    // While typing: the kind follows the address, the message and the title's placeholder too.
    void typing()
    {
        QFETCH(QString, url);
        QFETCH(int, kind);
        QFETCH(bool, canSave);
        QFETCH(bool, error);
        QFETCH(QString, placeholder);
        QuickLinkFormViewModel &model = open(std::nullopt);
        model.setUrl(url);
        QCOMPARE(model.effectiveKindValue(), kind);
        QCOMPARE(model.canSave(), canSave);
        QCOMPARE(model.showsURLError(), error);
        QCOMPARE(model.titlePlaceholder(), placeholder);
        QVERIFY(model.isDirty());
    }

    // Adding: scheme in front, kind from the address, the default title; a named kind replaces
    // the person's link of that kind in place.
    void adds()
    {
        const QuickLink site = link(QuickLink::Kind::custom, QStringLiteral("Site"), QStringLiteral("https://a.org"));
        const QuickLink oldInstagram =
            link(QuickLink::Kind::instagram, QStringLiteral("Instagram"), QStringLiteral("https://instagram.com/old"));
        setLinks({oldInstagram, site});
        QuickLinkFormViewModel &model = open(std::nullopt);
        model.setUrl(QStringLiteral("instagram.com/ann"));
        syncWait(model.save());
        const QList<QuickLink> stored = links();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].url, QStringLiteral("https://instagram.com/ann"));
        QCOMPARE(stored[0].title, QStringLiteral("Instagram"));
        QCOMPARE(stored[0].kind, QuickLink::Kind::instagram);
        QVERIFY(stored[0].id != oldInstagram.id);
        QCOMPARE(stored[1], site);
        QCOMPARE(m_env->router().current(), Route::profile(kAnn));
    }

    void customLimit_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("saved");
        QTest::newRow("four stored") << 4 << true;
        QTest::newRow("five stored") << 5 << false;
    }

    // A sixth custom link is refused with a warning; the form stays open with what was typed.
    void customLimit()
    {
        QFETCH(int, stored);
        QFETCH(bool, saved);
        QList<QuickLink> customs;
        for (int i = 0; i < stored; ++i) {
            customs.append(link(QuickLink::Kind::custom, QStringLiteral("S%1").arg(i), QStringLiteral("https://s%1.org").arg(i)));
        }
        setLinks(customs);
        QuickLinkFormViewModel &model = open(std::nullopt);
        model.setUrl(QStringLiteral("example.org"));
        model.setTitle(QStringLiteral(" Mine "));
        syncWait(model.save());
        QCOMPARE(links().size(), saved ? stored + 1 : stored);
        QVERIFY(!model.isSaving());
        if (saved) {
            QCOMPARE(links().last().title, QStringLiteral("Mine"));
            return;
        }
        QCOMPARE(m_env->router().banner()->message, QStringLiteral("You can add up to 5 custom links."));
        QCOMPARE(m_env->router().banner()->style, BannerStyle::warning);
        QCOMPARE(m_env->router().current(), model.route());
        QCOMPARE(model.url(), QStringLiteral("example.org"));
    }

    // Editing: a stored kind that differs from the address's opens as picked and stays; editing
    // never meets the limit; a kind taken by another link replaces that link.
    void edits()
    {
        const QuickLink odd = link(QuickLink::Kind::custom, QStringLiteral("Odd"), QStringLiteral("https://instagram.com/ann"));
        const QuickLink linkedin = link(QuickLink::Kind::linkedin, QStringLiteral("LinkedIn"), QStringLiteral("https://linkedin.com/in/ann"));
        QList<QuickLink> stored{odd, linkedin};
        for (int i = 0; i < 4; ++i) {
            stored.append(link(QuickLink::Kind::custom, QStringLiteral("S%1").arg(i), QStringLiteral("https://s%1.org").arg(i)));
        }
        setLinks(stored);
        QuickLinkFormViewModel &model = open(linkedin.id);
        QVERIFY(!model.pickedKind());
        QVERIFY(!model.isDirty());
        model.pick(QuickLink::Kind::custom);
        syncWait(model.save());
        QCOMPARE(links().size(), 6);
        QCOMPARE(links()[1].kind, QuickLink::Kind::custom);

        QuickLinkFormViewModel &again = open(odd.id);
        QCOMPARE(again.pickedKind(), std::optional(QuickLink::Kind::custom));
        again.setUrl(QStringLiteral("https://linkedin.com/in/ann2"));
        QCOMPARE(again.effectiveKind(), QuickLink::Kind::custom);
        again.pick(QuickLink::Kind::instagram);
        syncWait(again.save());
        QCOMPARE(links()[0].kind, QuickLink::Kind::instagram);
    }

    // Editing a link's kind to a named kind another link has: the edited link takes its place,
    // so it stays visible.
    void editToTakenKind()
    {
        const QuickLink instagram = link(QuickLink::Kind::instagram, QStringLiteral("Instagram"), QStringLiteral("https://instagram.com/a"));
        const QuickLink site = link(QuickLink::Kind::custom, QStringLiteral("Site"), QStringLiteral("https://a.org"));
        setLinks({instagram, site});
        QuickLinkFormViewModel &model = open(site.id);
        model.setUrl(QStringLiteral("instagram.com/b"));
        syncWait(model.save());
        QCOMPARE(links().size(), 1);
        QCOMPARE(links()[0].id, site.id);
        QCOMPARE(links()[0].kind, QuickLink::Kind::instagram);
    }

    // A link removed while its form was open: "This link no longer exists.", the form stays.
    void editVanishedLink()
    {
        const QuickLink site = link(QuickLink::Kind::custom, QStringLiteral("Site"), QStringLiteral("https://a.org"));
        setLinks({site});
        QuickLinkFormViewModel &model = open(site.id);
        model.setTitle(QStringLiteral("Renamed"));
        setLinks({});
        syncWait(model.save());
        QVERIFY(links().isEmpty());
        QCOMPARE(m_env->router().banner()->message, QStringLiteral("This link no longer exists."));
        QCOMPARE(m_env->router().current(), model.route());
    }

    // A change of the person's links made while the save waits for the record lock is kept: the
    // new list is made from the stored one.
    void keepsConcurrentChange()
    {
        const QuickLink site = link(QuickLink::Kind::custom, QStringLiteral("Site"), QStringLiteral("https://a.org"));
        setLinks({site});
        QuickLinkFormViewModel &model = open(std::nullopt);
        model.setUrl(QStringLiteral("linkedin.com/in/ann"));
        const QuickLink undone = link(QuickLink::Kind::x, QStringLiteral("X"), QStringLiteral("https://x.com/ann"));
        spawn(m_env->sync().mutateRecord(kAnn, [undone](PalloRecord &record) { record.links.append(undone); }), nullptr);
        syncWait(model.save());
        const QList<QuickLink> stored = links();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[0], site);
        QCOMPARE(stored[1], undone);
        QCOMPARE(stored[2].kind, QuickLink::Kind::linkedin);
    }

    // Picking the chip already shown counts as a change.
    void pickingIsAChange()
    {
        QuickLinkFormViewModel &model = open(std::nullopt);
        QVERIFY(!model.isDirty());
        model.pick(QuickLink::Kind::custom);
        QVERIFY(model.isDirty());
        QVERIFY(m_env->router().holdsUnsavedChanges(model.route()));
    }

    // The kind chips' arrows step from the kind shown, picking the kind they land on; at either
    // end they pick nothing, so the kind still follows the address.
    void arrowsStepTheKind_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QuickLink::Kind>("shown");
        QTest::addColumn<bool>("picked");
        QTest::newRow("on from the address's kind") << QStringLiteral("instagram.com/ann") << QList<int>{1}
                                                   << QuickLink::Kind::linkedin << true;
        QTest::newRow("back twice") << QStringLiteral("x.com/ann") << QList<int>{-1, -1}
                                    << QuickLink::Kind::instagram << true;
        QTest::newRow("before the first") << QStringLiteral("instagram.com/ann") << QList<int>{-1}
                                          << QuickLink::Kind::instagram << false;
        QTest::newRow("after the last") << QStringLiteral("example.org/ann") << QList<int>{1}
                                        << QuickLink::Kind::custom << false;
        QTest::newRow("no address: from Link") << QString() << QList<int>{-1} << QuickLink::Kind::x << true;
        QTest::newRow("there and back") << QStringLiteral("example.org") << QList<int>{-1, 1}
                                        << QuickLink::Kind::custom << true;
    }

    void arrowsStepTheKind()
    {
        QFETCH(QString, url);
        QFETCH(QList<int>, deltas);
        QFETCH(QuickLink::Kind, shown);
        QFETCH(bool, picked);
        QuickLinkFormViewModel &model = open(std::nullopt);
        model.setUrl(url);
        for (const int delta : deltas) {
            model.stepKind(delta);
        }
        QCOMPARE(model.effectiveKind(), shown);
        QCOMPARE(model.pickedKind().has_value(), picked);
        QCOMPARE(model.isDirty(), picked || !url.isEmpty());
    }

private:
    std::unique_ptr<AppEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestQuickLinkFormViewModel)
#include "tst_QuickLinkFormViewModel.moc"
