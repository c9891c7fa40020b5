/*
 * Checks how a waiting update is remembered and told to the user: by a notification, by the
 * pending version and its signal, and by a banner. UpdateReminder runs against a
 * RecordingNotifier, so its posts and withdrawals can be compared as text, and failures are fed
 * back through the notifier's onPostFailed. After a reminder ends, the two ways of telling differ:
 * the same version is not posted again, but its banner does show again. A separate test covers how
 * UpdateNotifications writes and reads notification identifiers.
 */
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Shell/UpdateNotifications.h"
#include "Pallo/Shell/UpdateReminder.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Records what the reminder asks of its notifier.
class RecordingNotifier : public UpdateNotifying {
public:
    QStringList calls; // "post 1.2", "withdraw"
    void post(const QString &version) override { calls << QStringLiteral("post ") + version; }
    void withdraw() override { calls << QStringLiteral("withdraw"); }
};
} // namespace

class tst_UpdateReminder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each step: "held V", "end", "failed V"; then the notifier's calls and the pending version.
    void reminds_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("pending");
        QTest::newRow("held back") << QStringList{"held 2.0"} << QStringList{"post 2.0"} << "2.0";
        QTest::newRow("the same version twice notifies once")
            << QStringList{"held 2.0", "held 2.0"} << QStringList{"post 2.0"} << "2.0";
        QTest::newRow("a newer version notifies again")
            << QStringList{"held 2.0", "held 2.1"} << QStringList{"post 2.0", "post 2.1"} << "2.1";
        // That 2.0 was posted is remembered beyond the end of the reminder: the last step makes it
        // pending again without a post.
        QTest::newRow("ended, then the same version again: no second notification")
            << QStringList{"held 2.0", "end", "held 2.0"} << QStringList{"post 2.0", "withdraw"} << "2.0";
        QTest::newRow("a failed post is tried again at the next report")
            << QStringList{"held 2.0", "failed 2.0", "held 2.0"} << QStringList{"post 2.0", "post 2.0"} << "2.0";
        // The failure comes too late here: it is ignored once the reminder has ended, so 2.0 still
        // counts as posted and the last step posts nothing.
        QTest::newRow("a failure after the reminder ended changes nothing")
            << QStringList{"held 2.0", "end", "failed 2.0", "held 2.0"} << QStringList{"post 2.0", "withdraw"}
            << "2.0";
        // When 2.0 fails, 2.1 has already taken its place. Were the failure not matched by
        // version, the last step would post 2.1 a second time.
        QTest::newRow("a failure of another version changes nothing")
            << QStringList{"held 2.0", "held 2.1", "failed 2.0", "held 2.1"}
            << QStringList{"post 2.0", "post 2.1"} << "2.1";
        QTest::newRow("ended") << QStringList{"held 2.0", "end"} << QStringList{"post 2.0", "withdraw"} << "";
    }
    void reminds()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        QFETCH(QString, pending);
        // Made before the reminder and so destroyed after it: the reminder calls this very object,
        // whose list is read at the end.
        RecordingNotifier notifier;
        UpdateReminder reminder(notifier);
        QVERIFY(notifier.onPostFailed); // the reminder hears of failures through its notifier
        for (const QString &step : std::as_const(steps)) {
            // Everything after the first space: "held 2.0" gives "2.0", while "end" gives an empty
            // string that its branch does not use.
            const QString version = step.section(u' ', 1);
            if (step.startsWith(u"held")) {
                reminder.heldBack(version);
            } else if (step.startsWith(u"failed")) {
                notifier.onPostFailed(version);
            } else {
                reminder.endReminder();
            }
        }
        QCOMPARE(notifier.calls, calls);
        // An empty cell in the table means that no version waits.
        QCOMPARE(reminder.pendingVersion().value_or(QString()), pending);
    }

    void notificationIdentifiers_data()
    {
        QTest::addColumn<QString>("suffix"); // after "com.corvane.Pallo.update."
        QTest::addColumn<bool>("ours");       // of this launch's instance
        QTest::addColumn<qint64>("generation"); // -1: none
        // The suffix is not read in the rows of this launch: the instance is known only at run
        // time, so the test asks identifier() for the whole text.
        QTest::newRow("this launch") << "" << true << qint64(12);
        // Generations are signed, so -3 has to survive being written and read back.
        QTest::newRow("a sign") << "" << true << qint64(-3);
        // Well formed and ending in a number, but under another instance, so it must not be taken
        // for generation 12 of this launch.
        QTest::newRow("an earlier launch") << "0F0E8C2B-0000-4000-8000-000000000000.12" << false << qint64(-1);
    }
    void notificationIdentifiers()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, ours);
        QFETCH(qint64, generation);
        SettingsStore settings(std::make_shared<InMemoryKeyValueStore>());
        UpdateNotifications notifications(settings);
        const QString head = QStringLiteral("com.corvane.Pallo.update.") + notifications.instance() + u'.';
        QCOMPARE(notifications.identifier(12), head + QStringLiteral("12"));
        if (ours) {
            QCOMPARE(notifications.generation(notifications.identifier(generation)), std::optional(generation));
        } else {
            QCOMPARE(notifications.generation(QStringLiteral("com.corvane.Pallo.update.") + suffix), std::nullopt);
        }
        // Never a generation from what is not a whole decimal number of this launch.
        for (const QString &rest : {QString(), QStringLiteral("+"), QStringLiteral("1x"), QStringLiteral(" 1"),
                                    QStringLiteral("99999999999999999999"), QStringLiteral("1.2")}) {
            // The row of nines is all digits but too large for a qint64, which ends at
            // 9223372036854775807. It must give nothing, not a clipped number.
            QCOMPARE(notifications.generation(head + rest), std::nullopt);
        }
        // Reading allows a plus sign before the digits, although identifier(12) writes none.
        QCOMPARE(notifications.generation(head + QStringLiteral("+7")), std::optional<qint64>(7));
    }

    void announcesOnlyRealChanges()
    {
        RecordingNotifier notifier;
        UpdateReminder reminder(notifier);
        QSignalSpy changed(&reminder, &UpdateReminder::pendingVersionChanged);
        reminder.heldBack(QStringLiteral("2.0"));
        reminder.heldBack(QStringLiteral("2.0"));
        // The second heldBack leaves the pending version as it was, so it sends no signal.
        QCOMPARE(changed.count(), 1);
        reminder.endReminder();
        reminder.endReminder();
        // Only the first endReminder had a version to clear: the count goes from 1 to 2 and stays
        // there.
        QCOMPARE(changed.count(), 2);
    }

    void bannerOncePerWaitingVersion()
    {
        RecordingNotifier notifier;
        UpdateReminder reminder(notifier);
        AppRouter router;
        int updates = 0;
        const auto show = [&] {
            // Takes down the banner of the previous call, so that a message returned below was put
            // up by this showBanner and is not a leftover.
            router.dismissBanner();
            reminder.showBanner(router, [&] { ++updates; });
            return router.banner() ? router.banner()->message : QString();
        };

        QCOMPARE(show(), QString()); // nothing waits
        reminder.heldBack(QStringLiteral("2.0"));
        QCOMPARE(show(), QStringLiteral("Pallo 2.0 is available."));
        // Copied, so the checks below keep this banner's values whatever the router does with its
        // own.
        const BannerState banner = *router.banner();
        QCOMPARE(banner.actionTitle, std::optional<QString>(QStringLiteral("Update")));
        QCOMPARE(banner.style, BannerStyle::info);
        QCOMPARE(banner.timeout, UpdateReminder::bannerTimeout);
        QVERIFY(router.hasBannerDismissal());
        // The router finds the action by the banner's identifier and runs the callback given to
        // showBanner, which takes updates from 0 to 1.
        QVERIFY(router.triggerBannerAction(banner.idText()));
        QCOMPARE(updates, 1);

        QCOMPARE(show(), QString()); // shown once for 2.0
        reminder.heldBack(QStringLiteral("2.1"));
        QCOMPARE(show(), QStringLiteral("Pallo 2.1 is available.")); // a new version shows again
        // The banner for 2.1 has been shown already; ending the reminder forgets that, so the same
        // version gets it once more.
        reminder.endReminder();
        reminder.heldBack(QStringLiteral("2.1"));
        QCOMPARE(show(), QStringLiteral("Pallo 2.1 is available.")); // a new reminder shows again
    }
};

// The router and the reminder are used here without any window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_UpdateReminder)
#include "tst_UpdateReminder.moc"
