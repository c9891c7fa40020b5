#include "PalloPlatform/Instance/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

// SIGTERM and SIGINT reach the event loop as a signal, once each, instead of ending the process.
class TestTerminationSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalsBecomeRequests()
    {
        TerminationSignals watcher;
        QVERIFY(watcher.isInstalled());
        QSignalSpy requested(&watcher, &TerminationSignals::terminationRequested);
        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(::raise(SIGINT), 0);
        QTRY_COMPARE(requested.size(), 2);
        QCOMPARE(requested.at(0).at(0).toInt(), SIGTERM);
        QCOMPARE(requested.at(1).at(0).toInt(), SIGINT);

        // A second watcher in the same process is refused rather than stealing the first's pipe.
        TerminationSignals second;
        QVERIFY(!second.isInstalled());
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_TerminationSignals.moc"
