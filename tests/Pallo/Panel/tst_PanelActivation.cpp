#include "Pallo/Panel/PanelActivation.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// What the panel is told and what it is asked to do, step by step. Steps: "show" (not focused
// before), "reshow-focused" (shown again while it has the keyboard), "frame", "active",
// "inactive", "hide", "deadline" (waits until the deadline has run out, when it runs), "overdue"
// (waits until the deadline has run out with the compositor's frames still to come), "behind" (the
// compositor leaves a frame unanswered), "caught-up" (it answers again), "held" (the platform holds
// desktop events it has not delivered yet), "delivered" (it delivers them, no focus among them),
// "delivered-focus" (it delivers them, the focus among them), "settled" (waits until nothing is
// waited for).
class tst_PanelActivation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void steps_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("activeAtDeadline");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("losses");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("answeredFrames");
        QTest::addColumn<int>("framesWanted");

        // A cold start: nothing runs out before the desktop has seen a frame.
        QTest::newRow("slow first frame: no clock yet") << QStringList{"show"} << false << 1 << 0 << 0 << false << 0 << 0;
        QTest::newRow("first frame asks again and starts the clock")
            << QStringList{"show", "frame"} << false << 2 << 0 << 0 << true << 0 << 0;
        QTest::newRow("later frames ask nothing more")
            << QStringList{"show", "frame", "frame", "frame"} << false << 2 << 0 << 0 << true << 0 << 0;
        QTest::newRow("refused: no focus by the deadline")
            << QStringList{"show", "frame", "deadline"} << false << 2 << 1 << 0 << false << 0 << 0;
        QTest::newRow("focused in time") << QStringList{"show", "frame", "active"} << false << 2 << 0 << 0 << false << 0 << 0;
        QTest::newRow("focused before its first frame")
            << QStringList{"show", "active", "frame"} << false << 1 << 0 << 0 << false << 0 << 0;
        // No second request: it could take the focus back from a window chosen meanwhile.
        QTest::newRow("active all along, no change announced")
            << QStringList{"show", "frame", "deadline", "inactive"} << true << 1 << 0 << 1 << false << 0 << 0;
        QTest::newRow("focus lost after it had it")
            << QStringList{"show", "frame", "active", "inactive"} << false << 2 << 0 << 1 << false << 0 << 0;
        QTest::newRow("focus lost before it had it: still waiting")
            << QStringList{"show", "frame", "inactive"} << false << 2 << 0 << 0 << true << 0 << 0;
        QTest::newRow("shown again while focused: nothing to wait for")
            << QStringList{"show", "frame", "active", "reshow-focused"} << false << 3 << 0 << 0 << false << 0 << 0;
        QTest::newRow("shown again on screen, unfocused: the clock starts at once")
            << QStringList{"show", "frame", "show"} << false << 3 << 0 << 0 << true << 0 << 0;
        QTest::newRow("hidden: a frame of the next show counts again")
            << QStringList{"show", "frame", "active", "hide", "show", "frame"} << false << 4 << 0 << 0 << true << 0 << 0;
        QTest::newRow("hidden: late events change nothing")
            << QStringList{"show", "frame", "hide", "frame", "active", "inactive"} << false << 2 << 0 << 0 << false << 0 << 0;

        // Wayland: the compositor says nothing when it will not focus the panel, and may only be
        // behind. At the deadline the panel draws a frame; each later one is drawn once the
        // compositor has shown the one before: two of them are its answer.
        QTest::newRow("compositor behind: the deadline alone refuses nothing")
            << QStringList{"show", "frame", "overdue"} << false << 2 << 0 << 0 << true << 2 << 1;
        QTest::newRow("compositor behind: the frame drawn at the deadline and one answer are not enough")
            << QStringList{"show", "frame", "overdue", "frame", "frame"} << false << 2 << 0 << 0 << true << 2 << 3;
        QTest::newRow("compositor answered twice after the deadline, no focus: refused")
            << QStringList{"show", "frame", "overdue", "frame", "frame", "frame"} << false << 2 << 1 << 0 << false << 2
            << 3;
        QTest::newRow("frames answered before the deadline do not stand for the time after it")
            << QStringList{"show", "frame", "frame", "frame", "overdue"} << false << 2 << 0 << 0 << true << 2 << 1;
        QTest::newRow("focused while the compositor catches up")
            << QStringList{"show", "frame", "overdue", "frame", "active", "frame"} << false << 2 << 0 << 0 << false << 2
            << 2;
        QTest::newRow("active all along: the deadline needs no answer")
            << QStringList{"show", "frame", "deadline"} << true << 1 << 0 << 0 << false << 2 << 0;
        QTest::newRow("frames of a show before count nothing")
            << QStringList{"show", "frame", "overdue", "frame", "frame", "hide", "show", "frame", "overdue", "frame",
                           "frame"}
            << false << 4 << 0 << 0 << true << 2 << 6;
        QTest::newRow("shown again on screen: the compositor answers anew")
            << QStringList{"show", "frame", "overdue", "frame", "frame", "show", "overdue"} << false << 3 << 0 << 0
            << true << 2 << 4;

        // The compositor stalls as the panel shows, at each moment of it: time it does not answer
        // in counts nothing, nor do frames presented meanwhile, and once it answers the whole
        // deadline runs again.
        QTest::newRow("stalled before the first frame")
            << QStringList{"show", "behind", "caught-up", "frame", "frame", "frame", "overdue"} << false << 2 << 0 << 0
            << true << 2 << 1;
        QTest::newRow("stalled at the first frame")
            << QStringList{"show", "frame", "behind", "caught-up", "frame", "frame", "overdue"} << false << 2 << 0 << 0
            << true << 2 << 1;
        QTest::newRow("stalled at the deadline")
            << QStringList{"show", "frame", "overdue", "behind", "caught-up", "frame", "frame", "frame"} << false << 2
            << 0 << 0 << true << 2 << 1;
        QTest::newRow("stalled after one answer")
            << QStringList{"show", "frame", "overdue", "frame", "behind", "caught-up", "frame", "frame"} << false << 2
            << 0 << 0 << true << 2 << 2;
        QTest::newRow("frames presented while it is behind are no answer")
            << QStringList{"show", "frame", "overdue", "behind", "frame", "frame", "frame"} << false << 2 << 0 << 0
            << true << 2 << 1;
        QTest::newRow("a hung compositor is waited for") << QStringList{"show", "frame", "behind"} << false << 2 << 0
                                                         << 0 << true << 2 << 0;
        QTest::newRow("focused once it answers")
            << QStringList{"show", "frame", "behind", "active", "caught-up", "frame", "frame", "frame"} << false << 2
            << 0 << 0 << false << 2 << 0;
        QTest::newRow("answering after a stall, no focus: refused")
            << QStringList{"show", "frame", "behind", "caught-up", "overdue", "frame", "frame", "frame"} << false << 2
            << 1 << 0 << false << 2 << 3;
        // A busy machine: the desktop's answers are in, but Qt has not yet delivered everything it
        // said before them; the focus may be among it.
        QTest::newRow("answers in, a focus not yet delivered: waited for")
            << QStringList{"show", "frame", "overdue", "held", "frame", "frame", "frame", "delivered-focus", "settled"}
            << false << 2 << 0 << 0 << false << 2 << 3;
        QTest::newRow("answers in, what was held brings no focus: refused once delivered")
            << QStringList{"show", "frame", "overdue", "held", "frame", "frame", "frame", "delivered", "settled"}
            << false << 2 << 1 << 0 << false << 2 << 3;
        QTest::newRow("behind on X11: the deadline decides")
            << QStringList{"show", "frame", "behind", "deadline"} << false << 2 << 1 << 0 << false << 0 << 0;
    }

    void steps()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, activeAtDeadline);
        QFETCH(int, requests);
        QFETCH(int, refusals);
        QFETCH(int, losses);
        QFETCH(bool, waiting);
        QFETCH(int, answeredFrames);
        QFETCH(int, framesWanted);

        bool active = activeAtDeadline;
        bool held = false;
        PanelActivation activation([&] { return active; }, 5ms, answeredFrames, [&] { return held; });
        QSignalSpy requested(&activation, &PanelActivation::activationRequested);
        QSignalSpy wanted(&activation, &PanelActivation::frameWanted);
        QSignalSpy refused(&activation, &PanelActivation::refused);
        QSignalSpy lost(&activation, &PanelActivation::focusLost);
        for (const QString &step : steps) {
            if (step == u"show") {
                activation.shown(QStringLiteral("token-1"), false);
            } else if (step == u"reshow-focused") {
                activation.shown(QStringLiteral("token-1"), true);
            } else if (step == u"frame") {
                activation.framePresented();
            } else if (step == u"active") {
                activation.activeChanged(true);
            } else if (step == u"inactive") {
                activation.activeChanged(false);
            } else if (step == u"behind") {
                activation.compositorBehind(true);
            } else if (step == u"caught-up") {
                activation.compositorBehind(false);
            } else if (step == u"held") {
                held = true;
            } else if (step == u"delivered") {
                held = false;
            } else if (step == u"delivered-focus") {
                held = false;
                active = true;
                activation.activeChanged(true);
            } else if (step == u"settled") {
                QTRY_VERIFY(!activation.isWaiting());
            } else if (step == u"hide") {
                activation.hidden();
            } else if (step == u"deadline") {
                QVERIFY(activation.isWaiting());
                QTRY_VERIFY(!activation.isWaiting());
            } else if (step == u"overdue") {
                QVERIFY(activation.isWaiting());
                QTRY_VERIFY(activation.isOverdue());
            }
        }
        QCOMPARE(requested.count(), requests);
        for (const QList<QVariant> &arguments : requested) {
            QCOMPARE(arguments.at(0).toString(), QStringLiteral("token-1")); // the launcher's, every time
        }
        QCOMPARE(refused.count(), refusals);
        QCOMPARE(lost.count(), losses);
        QCOMPARE(activation.isWaiting(), waiting);
        QCOMPARE(wanted.count(), framesWanted);
    }

    // The deadline is the whole deadline, counted from the frame.
    void deadlineCountsFromTheFirstFrame()
    {
        PanelActivation activation([] { return false; }, 200ms);
        QSignalSpy refused(&activation, &PanelActivation::refused);
        activation.shown({}, false);
        QElapsedTimer sinceFrame;
        activation.framePresented();
        sinceFrame.start();
        QVERIFY(refused.wait(5000));
        QVERIFY(sinceFrame.elapsed() >= 200);
    }
};

QTEST_GUILESS_MAIN(tst_PanelActivation)
#include "tst_PanelActivation.moc"
