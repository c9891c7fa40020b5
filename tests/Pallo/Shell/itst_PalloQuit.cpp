#include "PalloCore/Records/PalloStore.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

// The real `pallo`, asked to end the way a desktop session ends it at logout (SIGTERM), a terminal
// does (SIGINT) or the desktop entry's "Quit Pallo" does (`pallo --quit`), quits in order: exit
// status 0 and its records folder released, not a process killed mid-write.
class TestPalloQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void quitsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber"); // 0: `pallo --quit`
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("pallo --quit") << 0;
    }

    void quitsInOrder()
    {
        QFETCH(int, signalNumber);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString lock =
            QDir(data).filePath(QStringLiteral("Pallo/") + QString::fromLatin1(PalloStore::lockName));
        QFile::remove(lock); // a stale one would pass for this run's
        QProcess pallo;
        pallo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pallo.start(QStringLiteral(PALLO_EXECUTABLE), {});
        QVERIFY2(pallo.waitForStarted(), qPrintable(pallo.errorString()));
        // Running: the bus name is claimed and the launch has taken the records folder.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock) &&
                                     QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                         QStringLiteral("com.corvane.Pallo")),
                                 30000);

        if (signalNumber != 0) {
            QCOMPARE(::kill(pid_t(pallo.processId()), signalNumber), 0);
        } else {
            QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--quit")}), 0);
        }
        QVERIFY(pallo.waitForFinished(30000));
        QCOMPARE(pallo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pallo.exitCode(), 0);
        // The records folder is free again: the next store owns it.
        PalloStore next(QFileInfo(lock).absolutePath());
        syncWait(next.load());
        QVERIFY2(!next.isReadOnly(), qPrintable(next.readOnlyReason()));
    }

    void quitWithNothingRunningStartsNothing()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString lock =
            QDir(data).filePath(QStringLiteral("Pallo/") + QString::fromLatin1(PalloStore::lockName));
        QFile::remove(lock);
        QCOMPARE(QProcess::execute(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--quit")}), 0);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("com.corvane.Pallo")));
        QVERIFY(!QFileInfo::exists(lock));
    }
};

QTEST_GUILESS_MAIN(TestPalloQuit)
#include "itst_PalloQuit.moc"
