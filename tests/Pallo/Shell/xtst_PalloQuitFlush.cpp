#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

using DesktopSession::focusedWindow;
using DesktopSession::xdotool;

namespace {

// A contact id the address book does not hold: the launch's store upkeep drops it from the recent
// list once the address book has loaded and the sync is idle.
const QString kGoneID = QStringLiteral("pallo-test-gone");

enum QuitBy { sigterm, ctrlQ, quitCommand };

QString dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Pallo"));
}

// The recent list as the preferences file holds it now.
QStringList recentIDs()
{
    return RecentsStore(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath())).ids();
}

// The records as the records file holds them now; none before it exists.
RecordCodec::RecordMap recordsOnDisk()
{
    QFile file(QDir(dataFolder()).filePath(QString::fromLatin1(PalloStore::fileName)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return StoreFile::decodeContents(file.readAll()).records;
}

// The visible windows of the process `pid`.
QList<WId> visibleWindows(qint64 pid)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--pid"), QString::number(pid)});
    xdotool.waitForFinished();
    QList<WId> windows;
    for (const QByteArray &line : xdotool.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            windows.append(WId(line.trimmed().toULongLong()));
        }
    }
    return windows;
}

} // namespace

// The real `pallo` on an X11 desktop, with a change a user just made still inside the records
// store's write delay: a logout's SIGTERM, Ctrl+Q and `pallo --quit` each write it before the
// process ends; and a quit while the install offer waits, before the main loop runs, ends it.
class xtst_PalloQuitFlush : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        using namespace EdsTestClient;
        const GRef<ESourceRegistry> registry = syncWait(openRegistry());
        const GRef<EBookClient> book = syncWait(connectBook(registry, QStringLiteral("system-address-book")));
        syncWait(addCard(book, "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nEND:VCARD"));
    }

    void pendingChangeIsWrittenAtQuit_data()
    {
        QTest::addColumn<int>("quitBy");
        QTest::newRow("SIGTERM") << int(sigterm);
        QTest::newRow("Ctrl+Q") << int(ctrlQ);
        QTest::newRow("pallo --quit") << int(quitCommand);
    }

    void pendingChangeIsWrittenAtQuit()
    {
        QFETCH(int, quitBy);
        // A returning user's start: onboarding done, no install offer, a recent entry to drop.
        QVERIFY(QDir(dataFolder()).removeRecursively());
        QFile::remove(JsonFileKeyValueStore::defaultPath());
        {
            const auto preferences = std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath());
            SettingsStore settings(preferences);
            settings.setHasCompletedOnboarding(true);
            settings.setOnboardingVersion(3);
            settings.setSkipsMoveToApplications(true);
            RecentsStore(preferences).record(kGoneID);
        }
        QCOMPARE(recentIDs(), QStringList{kGoneID});

        QProcess pallo;
        pallo.setProcessChannelMode(QProcess::ForwardedChannels);
        // Changes wait far longer than the test runs: what reaches the file was written by the quit.
        pallo.start(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--store-write-delay"), QStringLiteral("3600000")});
        QVERIFY2(pallo.waitForStarted(), qPrintable(pallo.errorString()));
        const qint64 pid = pallo.processId();
        // The panel has the keyboard, and the address book has loaded (the upkeep ran).
        WId panel = 0;
        QTRY_VERIFY_WITH_TIMEOUT((panel = focusedWindow(), visibleWindows(pid).contains(panel)), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(recentIDs().isEmpty(), 30000);

        // Ann's page: the search runs a moment after the typing, so Return is pressed until it
        // opens the page (which puts her on the recent list); before, it does nothing.
        xdotool({QStringLiteral("type"), QStringLiteral("ann")});
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            if (QTest::qWaitFor([] { return !recentIDs().isEmpty(); }, 500)) {
                break;
            }
        }
        const QStringList recent = recentIDs();
        QCOMPARE(recent.size(), 1);
        const QString annID = recent.first();
        QCOMPARE(recordsOnDisk().value(annID)->interactions.size(), 0);

        // Log an interaction (the form's defaults: met, now) and save it: a change the store writes
        // only after its delay.
        QStringList keys{QStringLiteral("key"), QStringLiteral("ctrl+j"), QStringLiteral("ctrl+Return")};
        if (quitBy == ctrlQ) {
            // In the same stream of keys: quit right after the save.
            keys.append(QStringLiteral("ctrl+q"));
            xdotool(keys);
        } else {
            xdotool(keys);
            // Escape leaves the form once its save has run, then Ann's page, clears the search and
            // hides the panel; pressed until the panel is gone (while saving it does nothing).
            const QDeadlineTimer hidden(30000);
            while (visibleWindows(pid).contains(panel) && !hidden.hasExpired()) {
                xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                (void)QTest::qWaitFor([&] { return !visibleWindows(pid).contains(panel); }, 300);
            }
            QVERIFY(!visibleWindows(pid).contains(panel));
            // Still pending: what follows shows the quit wrote it.
            QVERIFY2(recordsOnDisk().value(annID)->interactions.isEmpty(),
                     "the change reached the disk before the quit; the test proves nothing");
            if (quitBy == sigterm) {
                QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
            } else {
                QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--quit")}), 0);
            }
        }
        QVERIFY(pallo.waitForFinished(30000));
        QCOMPARE(pallo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pallo.exitCode(), 0);

        const RecordCodec::RecordMap records = recordsOnDisk();
        QVERIFY(records.contains(annID));
        const QList<Interaction> interactions = records.value(annID)->interactions;
        QCOMPARE(interactions.size(), 1);
        QCOMPARE(interactions.first().kind, Interaction::Kind::met);
    }

    // Run from the build folder, Pallo first offers to install itself, in a dialog shown before the
    // main loop runs. A quit asked meanwhile ends the process; the offer stays unanswered.
    void quitDuringTheInstallOffer_data()
    {
        QTest::addColumn<int>("quitBy");
        QTest::newRow("SIGTERM") << int(sigterm);
        QTest::newRow("pallo --quit") << int(quitCommand);
    }

    void quitDuringTheInstallOffer()
    {
        QFETCH(int, quitBy);
        QVERIFY(QDir(dataFolder()).removeRecursively());
        QFile::remove(JsonFileKeyValueStore::defaultPath());
        {
            SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath()));
            settings.setHasCompletedOnboarding(true);
            settings.setOnboardingVersion(3);
        }

        QProcess pallo;
        pallo.setProcessChannelMode(QProcess::ForwardedChannels);
        pallo.start(QStringLiteral(PALLO_EXECUTABLE));
        QVERIFY2(pallo.waitForStarted(), qPrintable(pallo.errorString()));
        const qint64 pid = pallo.processId();
        // The offer, the only window so far.
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(pid).size(), 1, 30000);

        if (quitBy == sigterm) {
            QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        } else {
            QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--quit")}), 0);
        }
        const bool ended = pallo.waitForFinished(30000);
        if (!ended) {
            pallo.kill();
            pallo.waitForFinished();
        }
        QVERIFY2(ended, "pallo kept running after the quit");
        QCOMPARE(pallo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pallo.exitCode(), 0);
        SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath()));
        QVERIFY(!settings.skipsMoveToApplications());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    xtst_PalloQuitFlush test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xtst_PalloQuitFlush.moc"
