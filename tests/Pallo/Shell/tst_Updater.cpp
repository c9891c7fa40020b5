/*
 * Runs the Updater against a stubbed transport and checks what it does with the feed it gets. An
 * automatic check that finds a newer version ends in the reminder and its notification, while a
 * check by the user opens the release page or reports a message. Each test sets the responses in a
 * Fixture, starts a check, waits for it and then reads what was requested, posted, opened and
 * reported.
 */
#include "Pallo/Shell/UpdateNotifications.h"
#include "Pallo/Shell/UpdateReminder.h"
#include "Pallo/Shell/Updater.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

namespace {
class RecordingNotifier : public UpdateNotifying {
public:
    QStringList calls;
    void post(const QString &version) override { calls << QStringLiteral("post ") + version; }
    void withdraw() override { calls << QStringLiteral("withdraw"); }
};

// The version goes into the link as well as into sparkle:version, so the page that opens tells
// which release was picked.
QByteArray feedOf(const QByteArray &version)
{
    return "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
           "<link>https://pallo.example/releases/" +
           version + "</link><sparkle:version>" + version + "</sparkle:version></item></channel></rss>";
}

// The order of the members matters: they are built from top to bottom, and the updater is given
// settings, http and reminder, which must exist by then.
struct Fixture {
    std::shared_ptr<StubTransport> http = std::make_shared<StubTransport>();
    SettingsStore settings{std::make_shared<InMemoryKeyValueStore>()};
    RecordingNotifier notifier;
    UpdateReminder reminder{notifier};
    Updater updater{settings, http, reminder, options()};
    QList<QUrl> opened;
    QStringList reports;

    // Static, as it runs while the members are still being built. Feeds are measured against this
    // "1.0": 1.1 is newer, 1.0 is up to date.
    static Updater::Options options()
    {
        Updater::Options options;
        options.currentVersion = QStringLiteral("1.0");
        return options;
    }
    Fixture()
    {
        // Both callbacks hold this, so a Fixture must stay where it was made and not be copied or
        // moved.
        updater.openPage = [this](const QUrl &page) { opened << page; };
        updater.report = [this](const QString &message, BannerStyle) { reports << message; };
    }
};
} // namespace

class tst_Updater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void automaticChecksOnlyWhenTurnedOn()
    {
        Fixture f;
        f.http->setResponses({{feedOf("1.1")}});
        QSignalSpy checked(&f.updater, &Updater::checked);
        f.updater.start();
        QCOMPARE(f.http->requests().size(), 0); // off by default: nothing goes out

        // Turning the setting on after start() is enough to set off a check. It finishes later,
        // hence the waiting compare.
        f.settings.setAutomaticallyChecksForUpdates(true);
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(f.http->requests().size(), 1);
        QCOMPARE(f.http->requests().at(0).url, QUrl(f.settings.updateFeedURL()));
        QCOMPARE(f.reminder.pendingVersion(), std::optional<QString>(QStringLiteral("1.1")));
        QCOMPARE(f.notifier.calls, QStringList{"post 1.1"});
        QVERIFY(f.opened.isEmpty()); // an automatic check never opens anything
    }

    void theUsersCheckOpensTheReleasePage()
    {
        Fixture f;
        f.http->setResponses({{feedOf("1.2")}});
        // Called directly, the automatic check runs although the setting is still off.
        syncWait(f.updater.checkAutomatically());
        QCOMPARE(f.reminder.pendingVersion(), std::optional<QString>(QStringLiteral("1.2")));

        // A version waits: its page opens at once, and the reminder is over.
        syncWait(f.updater.checkByUser());
        // Still the one request of the automatic check: the user's check opens the waiting
        // version's page without fetching the feed again.
        QCOMPARE(f.http->requests().size(), 1);
        QCOMPARE(f.opened, QList<QUrl>{QUrl(QStringLiteral("https://pallo.example/releases/1.2"))});
        QVERIFY(!f.reminder.pendingVersion());
        QCOMPARE(f.notifier.calls, (QStringList{"post 1.2", "withdraw"}));
    }

    void theUsersCheckSaysWhatItFound()
    {
        Fixture f;
        f.http->setResponses({{feedOf("1.0")}});
        syncWait(f.updater.checkByUser());
        QCOMPARE(f.reports, QStringList{"Pallo is up to date."});

        // No version waits this time, so the user's check fetches the feed itself and opens the
        // page of 1.3 in the same go.
        f.http->setResponses({{feedOf("1.3")}});
        syncWait(f.updater.checkByUser());
        QCOMPARE(f.opened, QList<QUrl>{QUrl(QStringLiteral("https://pallo.example/releases/1.3"))});

        Fixture failing;
        failing.http->setResponses({{QByteArrayLiteral("oops"), 500}});
        syncWait(failing.updater.checkByUser());
        QCOMPARE(failing.reports.size(), 1);
        QVERIFY(failing.reports.at(0).contains(u"500"));
        QVERIFY(failing.opened.isEmpty());
        // An automatic check's failure only goes to the log.
        syncWait(failing.updater.checkAutomatically());
        // Still the one report from the user's own check before it.
        QCOMPARE(failing.reports.size(), 1);
        QVERIFY(!failing.reminder.pendingVersion());
    }
};

// Pages go to the openPage callback and not to a browser, so these tests need no GUI application.
QTEST_GUILESS_MAIN(tst_Updater)
#include "tst_Updater.moc"
