/*
 * Puts sample errors of several types through the two ways a failure becomes text. The data
 * function stores each error as an exception_ptr beside its expected message. The test rethrows it
 * into a single catch of the base type, then lets a spawned coroutine fail with the same pointer
 * and waits for the sink to receive that message.
 */
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Contacts/FifoLock.h"
#include "PalloCore/Records/SecretStore.h"
#include "PalloPlatform/Common/PlatformError.h"

#include <QTest>

#include <cerrno>
#include <exception>

Q_DECLARE_METATYPE(std::exception_ptr)

namespace {
// E is the concrete type, so the stored exception keeps it and the base catch has to match through
// inheritance.
template <typename E> std::exception_ptr thrown(E error) { return std::make_exception_ptr(std::move(error)); }
} // namespace

// Every error that can reach the user is one UserFacingError: one catch gives its text, and a
// spawned task's failure reaches the sink with that same text.
class tst_UserFacingError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindIsCaughtAsTheBase_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("PalloError") << thrown(PalloError::aiOptedOut(QStringLiteral("Ana Lee")))
                                    << QStringLiteral("\u201CAna Lee\u201D is kept off cloud AI.");
        // The expected text takes its ending from qt_error_string too, so the row holds whatever
        // wording the system gives for ENOENT.
        QTest::newRow("StoreError from the private files")
            << thrown(PrivateFiles::systemError(QStringLiteral("read"), QStringLiteral("/data/records.json"),
                                                ENOENT))
            << QStringLiteral("Could not read /data/records.json: ") + qt_error_string(ENOENT);
        QTest::newRow("StoreError, non-ASCII path")
            << thrown(StoreError(QStringLiteral("Could not write /home/zo\u00EB/\u6570\u636E.json")))
            << QStringLiteral("Could not write /home/zo\u00EB/\u6570\u636E.json");
        // Each nested call puts its part in front: source.kind, then [2].source.kind, then
        // interactions[2].source.kind, with no dot before a bracket.
        QTest::newRow("DecodeError, nested")
            << thrown(DecodeError(QStringLiteral("source.kind"), QStringLiteral("unknown value \"fax\""))
                          .nested(QStringLiteral("[2]"))
                          .nested(QStringLiteral("interactions")))
            << QStringLiteral("interactions[2].source.kind: unknown value \"fax\"");
        QTest::newRow("DecodeError, top level")
            << thrown(DecodeError(QString(), QStringLiteral("The file is not JSON.")))
            << QStringLiteral("The file is not JSON.");
        QTest::newRow("PlatformError")
            << thrown(PlatformError(QStringLiteral("No notification server runs.")))
            << QStringLiteral("No notification server runs.");
        QTest::newRow("LockAbandonedError") << thrown(LockAbandonedError(QStringLiteral("Pallo is closing.")))
                                            << QStringLiteral("Pallo is closing.");
        // The text follows from the code locked; the detail passed along does not appear in it.
        QTest::newRow("KeychainError")
            << thrown(KeychainError(KeychainError::Code::locked,
                                    QStringLiteral("org.freedesktop.Secret.Error.IsLocked")))
            << QStringLiteral("The system keyring is locked. Unlock it to use the saved key.");
    }

    void everyKindIsCaughtAsTheBase()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, message);
        try {
            std::rethrow_exception(error);
        } catch (const UserFacingError &caught) {
            QCOMPARE(caught.message(), message);
            // what() has to hold UTF-8, which the row with the non-ASCII path puts to the test.
            QCOMPARE(QString::fromUtf8(caught.what()), message);
        } catch (...) {
            QFAIL("not caught as a UserFacingError");
        }

        QObject context;
        QStringList reports;
        // The co_return is never reached, but it makes the lambda a coroutine, so the exception
        // ends up in the task instead of leaving the call. The error is a parameter because the
        // coroutine keeps its own copy of those.
        auto failing = [](std::exception_ptr error) -> QCoro::Task<void> {
            std::rethrow_exception(error);
            co_return;
        };
        spawn(failing(error), &context, [&reports](const QString &text) { reports << text; });
        // Runs the event loop until the report arrives. Comparing the whole list also fails the
        // row if a second report has come by then.
        QTRY_COMPARE(reports, QStringList{message});
    }
};

QTEST_GUILESS_MAIN(tst_UserFacingError)
#include "tst_UserFacingError.moc"
