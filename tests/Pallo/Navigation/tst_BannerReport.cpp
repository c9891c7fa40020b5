#include "Pallo/Navigation/BannerReport.h"
#include "PalloCore/Common/PalloError.h"

#include "SyncWait.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <stdexcept>

namespace {

// Fails on the main thread after a hop through `pool`, so the failure comes after spawn() returned.
QCoro::Task<int> failLater(QThreadPool *pool, int what, bool *finished)
{
    co_await runOn(pool, [] {});
    *finished = true;
    if (what == 0) {
        throw PalloError::timedOut();
    }
    if (what == 1) {
        throw std::runtime_error("disk on fire");
    }
    throw 17;
}

QCoro::Task<int> answerLater(QThreadPool *pool)
{
    co_await runOn(pool, [] {});
    co_return 42;
}

} // namespace

class tst_BannerReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFailedTaskOfAScreenShowsItsMessageInTheBanner_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("message");
        QTest::newRow("PalloError, error") << 0 << int(BannerStyle::error) << PalloError::timedOut().message();
        QTest::newRow("std::exception, warning") << 1 << int(BannerStyle::warning) << QStringLiteral("disk on fire");
        QTest::newRow("anything else") << 2 << int(BannerStyle::error) << QStringLiteral("An unexpected error occurred.");
    }

    void aFailedTaskOfAScreenShowsItsMessageInTheBanner()
    {
        QFETCH(int, what);
        QFETCH(int, style);
        QFETCH(QString, message);
        QThreadPool pool;
        AppRouter router;
        QObject screen;
        bool finished = false;
        spawn(failLater(&pool, what, &finished), &screen, router, BannerStyle(style));
        QTRY_VERIFY(router.banner().has_value());
        QCOMPARE(router.banner()->message, message);
        QCOMPARE(int(router.banner()->style), style);
        QVERIFY(!router.banner()->action);
    }

    // The screen, or the whole environment with its router, may go while the task runs.
    void aFailureAfterItsScreenWentShowsNothing_data()
    {
        QTest::addColumn<bool>("routerGoesToo");
        QTest::newRow("screen gone") << false;
        QTest::newRow("screen and router gone") << true;
    }

    void aFailureAfterItsScreenWentShowsNothing()
    {
        QFETCH(bool, routerGoesToo);
        QThreadPool pool;
        auto router = std::make_unique<AppRouter>();
        auto screen = std::make_unique<QObject>();
        const AppRouter *kept = router.get();
        bool finished = false;
        spawn(failLater(&pool, 0, &finished), screen.get(), *router);
        screen.reset();
        if (routerGoesToo) {
            router.reset();
        }
        QTRY_VERIFY(finished);
        QCoreApplication::processEvents();
        if (!routerGoesToo) {
            QVERIFY(!kept->banner());
        }
    }

    // A screen's coroutine goes on after a failure of what it awaited: it gets nothing and the
    // banner has the message, also when the screen itself is gone by then.
    void reportedGivesNothingAndShowsTheFailure()
    {
        QThreadPool pool;
        AppRouter router;
        bool finished = false;
        const std::optional<int> failed = syncWait(reported(failLater(&pool, 1, &finished), router));
        QVERIFY(!failed);
        QVERIFY(router.banner());
        QCOMPARE(router.banner()->message, QStringLiteral("disk on fire"));
        QCOMPARE(router.banner()->style, BannerStyle::error);

        router.dismissBanner();
        QCOMPARE(syncWait(reported(answerLater(&pool), router, BannerStyle::warning)), std::optional<int>(42));
        QVERIFY(!router.banner());

        auto voidFailure = [](QThreadPool *pool, bool *finished) -> QCoro::Task<void> {
            co_await failLater(pool, 0, finished);
        };
        QVERIFY(!syncWait(reported(voidFailure(&pool, &finished), router, BannerStyle::warning)));
        QCOMPARE(router.banner()->style, BannerStyle::warning);
    }
};

QTEST_GUILESS_MAIN(tst_BannerReport)
#include "tst_BannerReport.moc"
