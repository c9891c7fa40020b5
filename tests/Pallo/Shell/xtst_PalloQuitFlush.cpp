#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "DesktopSession.h"
#include "EdsTestClient.h"
#include "OtherWriters.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstdio>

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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The recent list as the preferences file holds it now. Read as bytes: a store opened on the file
// would remove the running pallo's temporary of a save under way, failing that save.
QStringList recentIDs()
{
    const QJsonDocument document = QJsonDocument::fromJson(readFile(JsonFileKeyValueStore::defaultPath()));
    return document[QStringLiteral("values")][QStringLiteral("pallo.recentContactIDs")][QStringLiteral("value")]
        .toVariant()
        .toStringList();
}

// The records file kept in a synced folder ("Sync" in the home folder), holding `bytes`, through a
// link in the data folder; returns where the link leads (empty on a failure).
QString linkedRecordsFile(const QByteArray &bytes)
{
    const QString sync = QDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)).filePath(QStringLiteral("Sync"));
    const QString target = sync + QStringLiteral("/pallo-store.json");
    const QString link = QDir(dataFolder()).filePath(QString::fromLatin1(PalloStore::fileName));
    if (!QDir().mkpath(sync) || !QDir().mkpath(dataFolder()) || !renameInto(target, bytes) ||
        !QFile::link(target, link)) {
        return {};
    }
    return target;
}

// The records as the file `name` in the data folder holds them now; none before it exists.
RecordCodec::RecordMap recordsOnDisk(const char *name = PalloStore::fileName)
{
    const QByteArray bytes = readFile(QDir(dataFolder()).filePath(QString::fromLatin1(name)));
    return bytes.isEmpty() ? RecordCodec::RecordMap() : StoreFile::decodeContents(bytes).records;
}

// A returning user's start: onboarding done, no install offer, a recent entry to drop.
void returningUser()
{
    QVERIFY(QDir(dataFolder()).removeRecursively());
    QFile::remove(JsonFileKeyValueStore::defaultPath());
    const auto preferences = std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath());
    SettingsStore settings(preferences);
    settings.setHasCompletedOnboarding(true);
    settings.setOnboardingVersion(3);
    settings.setSkipsMoveToApplications(true);
    RecentsStore(preferences).record(kGoneID);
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

    // Starts `pallo` with `arguments`, waits for its panel to have the keyboard and the address
    // book to have loaded, and opens Ann's page. Returns her contact id (empty on a failure).
    QString openAnnsPage(QProcess &pallo, WId &panel, const QStringList &arguments)
    {
        pallo.setProcessChannelMode(QProcess::ForwardedChannels);
        pallo.start(QStringLiteral(PALLO_EXECUTABLE), arguments);
        if (!pallo.waitForStarted()) {
            qWarning("%s", qPrintable(pallo.errorString()));
            return {};
        }
        const qint64 pid = pallo.processId();
        // The panel has the keyboard, and the address book has loaded (the upkeep ran).
        if (!QTest::qWaitFor([&] { return (panel = focusedWindow(), visibleWindows(pid).contains(panel)); }, 30000) ||
            !QTest::qWaitFor([] { return recentIDs().isEmpty(); }, 30000)) {
            return {};
        }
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
        return recent.size() == 1 ? recent.first() : QString();
    }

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
        returningUser();
        QCOMPARE(recentIDs(), QStringList{kGoneID});

        QProcess pallo;
        WId panel = 0;
        // Changes wait far longer than the test runs: what reaches the file was written by the quit.
        const QString annID = openAnnsPage(pallo, panel, {QStringLiteral("--store-write-delay"), QStringLiteral("3600000")});
        QVERIFY(!annID.isEmpty());
        const qint64 pid = pallo.processId();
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

    // The records file kept in a synced folder becomes one this Pallo can't use while it runs:
    // rewritten by a newer version on another computer, or broken in its middle (one byte wrong
    // inside, whole at both ends: a bad block, a bad copy). Notes logged afterwards show, are kept
    // in the recovery file (written at once) and survive the quit; the file is left byte for byte
    // as it was, after every note, and the link stays.
    void notesLoggedOverAFileItCannotUseLeaveItAsItWas_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("notes");
        QTest::newRow("a newer version's")
            << StoreFile::encode({}, StoreFile::Style::compact)
            << QByteArray(R"({"records":{"other":{"about":"newer","mood":"glad","schema":9}},"schema":3})") << 1;
        RecordCodec::RecordMap held;
        for (const char *id : {"first", "second", "third"}) {
            PalloRecord record;
            record.about = QString::fromLatin1(id) + QString(200, QLatin1Char('x'));
            held.insert(QString::fromLatin1(id), record);
        }
        const QByteArray whole = StoreFile::encode(held, StoreFile::Style::compact);
        // The quote before the second record's id becomes another byte: the structure no longer holds.
        QByteArray broken = whole;
        broken[broken.indexOf("\"second\"")] = '#';
        QTest::newRow("broken in its middle") << whole << broken << 3;
    }

    void notesLoggedOverAFileItCannotUseLeaveItAsItWas()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, notes);
        returningUser();
        const QString target = linkedRecordsFile(before);
        QVERIFY(!target.isEmpty());
        const QString link = QDir(dataFolder()).filePath(QString::fromLatin1(PalloStore::fileName));

        QProcess pallo;
        WId panel = 0;
        const QString annID = openAnnsPage(pallo, panel, {});
        QVERIFY(!annID.isEmpty());
        QVERIFY(renameInto(target, after));

        for (int logged = 1; logged <= notes; ++logged) {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+j"), QStringLiteral("ctrl+Return")});
            QTRY_VERIFY_WITH_TIMEOUT(
                recordsOnDisk(PalloStore::recoveryName).value(annID)->interactions.size() == logged, 30000);
            QCOMPARE(readFile(target), after);
        }
        QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--quit")}), 0);
        QVERIFY(pallo.waitForFinished(30000));
        QCOMPARE(pallo.exitCode(), 0);

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(target), after);
        QCOMPARE(recordsOnDisk(PalloStore::recoveryName).value(annID)->interactions.size(), notes);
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
