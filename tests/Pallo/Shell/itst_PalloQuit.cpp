#include "PalloCore/Records/PalloStore.h"

#include "TestSession.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

// The real `pallo`, asked to end the way a desktop session ends it at logout (SIGTERM) or a
// terminal does (SIGINT), quits in order: exit status 0 and its records folder released, not a
// process killed mid-write.
class TestPalloQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void aSignalQuitsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void aSignalQuitsInOrder()
    {
        QFETCH(int, signalNumber);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString lock =
            QDir(data).filePath(QStringLiteral("Pallo/") + QString::fromLatin1(PalloStore::lockName));
        QProcess pallo;
        pallo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pallo.start(QStringLiteral(PALLO_EXECUTABLE), {});
        QVERIFY2(pallo.waitForStarted(), qPrintable(pallo.errorString()));
        // The records folder is taken once the launch has loaded the store.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 30000);

        QCOMPARE(::kill(pid_t(pallo.processId()), signalNumber), 0);
        QVERIFY(pallo.waitForFinished(30000));
        QCOMPARE(pallo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pallo.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(lock));
    }
};

QTEST_GUILESS_MAIN(TestPalloQuit)
#include "itst_PalloQuit.moc"
