#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "SyncWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// A process writing the store is killed with SIGKILL at random moments; the file on disk must
// always load and hold one complete state, never a torn or empty one.
class TestPalloStoreKill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedMidWriteLeavesACompleteFile()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        QRandomGenerator random(20261214);
        int lastReported = 0;
        for (int kill = 0; kill < 200; ++kill) {
            QProcess child;
            QSignalSpy finished(&child, &QProcess::finished);
            QElapsedTimer clock;
            clock.start();
            child.start(QStringLiteral(PALLO_STORE_WRITER), {root.path()});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            // Once the writer has finished its first round, kill it at a random moment within about
            // the time that round took: inside the next round's encoding or writing, or between.
            QByteArray output;
            while (!output.contains('\n')) {
                QVERIFY2(child.waitForReadyRead(60000), "the writer stopped reporting");
                output += child.readAllStandardOutput();
            }
            const qint64 firstRound = std::max<qint64>(clock.elapsed(), 2);
            QTimer::singleShot(int(random.bounded(firstRound)), &child, [&child] { child.kill(); });
            QVERIFY(finished.wait(60000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            output += child.readAllStandardOutput();
            const QList<QByteArray> lines = output.trimmed().split('\n');
            if (!output.trimmed().isEmpty()) {
                lastReported = lines.last().toInt();
            }

            QFile file(path);
            if (!file.exists()) {
                QCOMPARE(lastReported, 0);
                continue;
            }
            QVERIFY(file.open(QIODevice::ReadOnly));
            RecordCodec::RecordMap records;
            try {
                records = StoreFile::decode(file.readAll());
            } catch (const DecodeError &error) {
                QFAIL(qPrintable(
                    QStringLiteral("torn records file after kill %1: %2").arg(kill).arg(error.message())));
            }
            QCOMPARE(records.size(), 30);
            const QString round = records.first()->about.section(QLatin1Char(' '), 0, 0);
            for (const PalloRecord &record : records) {
                QCOMPARE(record.about.section(QLatin1Char(' '), 0, 0), round); // one round, never a mix
                QCOMPARE(record.interactions.size(), 5);
            }
            QVERIFY2(round.toInt() >= lastReported, "a reported write was lost");
        }
        QVERIFY(lastReported > 0);
    }

    // Killed after creating the lock file and before anything is in it: the next start must not
    // take the empty file for a live owner (every start after would be read-only for good).
    void killedInsideTheLockLeavesItFree()
    {
        QTemporaryDir root;
        const QString lock = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::lockName));
        for (int kill = 0; kill < 5; ++kill) {
            QProcess child;
            child.start(QStringLiteral(PALLO_STORE_WRITER), {root.path(), QStringLiteral("--stop-in-lock")});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            QByteArray output;
            while (!output.contains("lock created\n")) {
                QVERIFY2(child.waitForReadyRead(60000), "the writer never reached the lock");
                output += child.readAllStandardOutput();
            }
            child.kill();
            QVERIFY(child.waitForFinished(60000));
            QVERIFY(QFileInfo::exists(lock));
            QCOMPARE(QFileInfo(lock).size(), 0);

            PalloStore store(root.path());
            syncWait(store.load());
            QVERIFY2(!store.isReadOnly(), qPrintable(store.readOnlyReason()));
            syncWait(store.mutate(QStringLiteral("a"),
                                  [kill](PalloRecord &r) { r.about = QString::number(kill); }));
        }
    }

    // Killed with a change kept while the records file's folder was away: the change waits in the
    // recovery file, and the next start merges it into the synced file, beside what it held.
    void killedWithChangesKeptWhileAwayLosesNone()
    {
        QTemporaryDir data;
        QTemporaryDir elsewhere;
        const QString sync = elsewhere.filePath(QStringLiteral("Sync"));
        const QString target = sync + QStringLiteral("/pallo-store.json");
        QVERIFY(QDir().mkpath(sync));
        PalloRecord theirs(QDateTime::currentDateTimeUtc());
        theirs.about = QStringLiteral("synced");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(StoreFile::encode({{QStringLiteral("theirs"), theirs}}, StoreFile::Style::compact));
        }
        QVERIFY(QFile::link(target, data.filePath(QStringLiteral("pallo-store.json"))));

        QProcess child;
        child.start(QStringLiteral(PALLO_STORE_WRITER), {data.path(), QStringLiteral("--change-when-told")});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray output;
        while (!output.contains("loaded\n")) {
            QVERIFY2(child.waitForReadyRead(60000), "the writer never loaded");
            output += child.readAllStandardOutput();
        }
        const QString away = elsewhere.filePath(QStringLiteral("away"));
        QVERIFY(QDir().rename(sync, away));
        child.write("change\n");
        while (!output.contains("changed\n")) {
            QVERIFY2(child.waitForReadyRead(60000), "the writer never changed the record");
            output += child.readAllStandardOutput();
        }
        child.kill();
        QVERIFY(child.waitForFinished(60000));
        QVERIFY(QFileInfo(data.filePath(QStringLiteral("pallo-store.json"))).isSymLink());
        QVERIFY(QDir().rename(away, sync));

        PalloStore store(data.path());
        syncWait(store.load());
        QCOMPARE(store.recoveryCount(), 1);
        syncWait(store.mergeRecovery());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const RecordCodec::RecordMap saved = StoreFile::decode(file.readAll());
        QCOMPARE(saved.keys(), (QStringList{QStringLiteral("ours"), QStringLiteral("theirs")}));
        QCOMPARE(saved.value(QStringLiteral("ours"))->about, QStringLiteral("typed while away"));
        QCOMPARE(saved.value(QStringLiteral("theirs"))->about, QStringLiteral("synced"));
    }
};

QTEST_GUILESS_MAIN(TestPalloStoreKill)
#include "tst_PalloStoreKill.moc"
