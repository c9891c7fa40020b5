/*
 * Exercises gAsync with a real GIO file read and with a hand-driven GTask, covering success, an
 * error from the finish function, an expired limit and completion before the limit. PendingCall
 * lets a test choose when the operation ends, and awaitPending reports whether the limit ended the
 * wait.
 */
#include "PalloPlatform/Glib/GAsync.h"

#include "SyncWait.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// A call that finishes only when the test says so, like a D-Bus call waiting on its peer.
struct PendingCall {
    GTask *task = nullptr;
    // Borrowed: the task holds the reference, so tests read this before finish() lets the task go.
    GCancellable *cancellable = nullptr;

    void start(GCancellable *c, GAsyncReadyCallback cb, gpointer data)
    {
        cancellable = c;
        task = g_task_new(nullptr, c, cb, data);
        // Otherwise a cancelled GTask would report a cancellation error in place of its result.
        // With the check off, it can still deliver a normal late result.
        g_task_set_check_cancellable(task, FALSE);
    }
    void finish()
    {
        g_task_return_boolean(task, TRUE);
        // Drops only this struct's reference; a callback still queued keeps the task alive by
        // itself.
        g_object_unref(task);
        task = nullptr;
    }
};

QCoro::Task<QByteArray> loadFile(QString path)
{
    // The path's temporary UTF-8 bytes are needed only during this call, while the file object
    // must last until the finish call.
    GRef<GFile> file = GRef<GFile>::adopt(g_file_new_for_path(path.toUtf8().constData()));
    auto outcome = co_await gAsync([&file](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        g_file_load_contents_async(file.get(), c, cb, d);
    });
    char *contents = nullptr;
    gsize length = 0;
    GError *raw = nullptr;
    g_file_load_contents_finish(file.get(), outcome.result.get(), &contents, &length, nullptr, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "g_file_load_contents");
    QByteArray bytes(contents, qsizetype(length));
    g_free(contents);
    co_return bytes;
}

QCoro::Task<bool> awaitPending(PendingCall *call, std::chrono::milliseconds limit)
{
    auto outcome = co_await gAsync(
        [call](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { call->start(c, cb, d); }, limit);
    co_return outcome.timedOut;
}
} // namespace

class TestGAsync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resumesWithTheResult()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("hello");
        file.flush();
        QCOMPARE(syncWait(loadFile(file.fileName())), QByteArrayLiteral("hello"));
    }

    void errorsComeThroughFinish()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, syncWait(loadFile(QStringLiteral("/nonexistent/pallo"))));
    }

    void reportsTheLimitAndDropsTheLateResult()
    {
        PendingCall call;
        // Nothing calls finish(), so the 20 ms limit is what ends the wait, and it must also
        // cancel the operation.
        QVERIFY(syncWait(awaitPending(&call, 20ms)));
        QVERIFY(g_cancellable_is_cancelled(call.cancellable));
        call.finish(); // the late callback finds nobody waiting
        QCoreApplication::processEvents();
    }

    void finishingBeforeTheLimitIsNotATimeout()
    {
        PendingCall call;
        auto task = awaitPending(&call, 60s);
        // The coroutine runs up to its first suspension when called, so the task exists before
        // anything waits on it.
        QVERIFY(call.task);
        call.finish();
        QCOMPARE(syncWait(std::move(task)), false);
    }
};

QTEST_GUILESS_MAIN(TestGAsync)
#include "tst_GAsync.moc"
