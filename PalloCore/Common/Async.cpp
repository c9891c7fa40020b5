/*
 * Turns the exception of a failed coroutine into text and hands it to the caller's sink, or to the
 * log when a spawned task has no sink or its context is gone.
 */
#include "PalloCore/Common/Async.h"

#include "PalloCore/Common/UserFacingError.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(lcAsync, "com.corvane.Pallo.async")

QString currentExceptionMessage()
{
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight this ends in
        // std::terminate.
        throw;
    } catch (const UserFacingError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return unexpectedErrorText();
    }
}

QString unexpectedErrorText() { return QCoreApplication::translate("Async", "An unexpected error occurred."); }

QCoro::Task<bool> reported(QCoro::Task<void> work, ErrorSink sink)
{
    try {
        co_await std::move(work);
        co_return true;
    } catch (...) {
        sink(currentExceptionMessage());
    }
    co_return false;
}

namespace detail {
void reportSpawnFailure(const QPointer<QObject> &context, bool hadContext, const ErrorSink &sink,
                        const QString &message)
{
    // A null context alone is ambiguous: hadContext tells a destroyed object from one never given,
    // which counts as alive.
    const bool contextAlive = !hadContext || !context.isNull();
    if (sink && contextAlive) {
        sink(message);
        return;
    }
    qCWarning(lcAsync, "background task failed: %s", qUtf8Printable(message));
}
} // namespace detail
