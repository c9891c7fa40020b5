/*
 * Takes the in-memory secret store through one sequence of write, read, replace and remove, then
 * checks how KeychainError compares and what its message says. Store calls go through syncWait, so
 * one has finished before the next starts.
 */
#include "PalloCore/Records/InMemorySecretStore.h"

#include "SyncWait.h"

#include <QTest>

class TestInMemorySecretStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeReadReplaceDelete()
    {
        InMemorySecretStore store;
        QCOMPARE(syncWait(store.read(QStringLiteral("anthropic"))), std::nullopt);
        syncWait(store.write(QStringLiteral("sk-\u00e9"), QStringLiteral("anthropic")));
        syncWait(store.write(QStringLiteral("other"), QStringLiteral("other")));
        QCOMPARE(syncWait(store.read(QStringLiteral("anthropic"))),
                 std::optional(QStringLiteral("sk-\u00e9")));
        // An empty secret is still a secret: the next read must give an optional that holds an
        // empty string, not nullopt.
        syncWait(store.write(QString(), QStringLiteral("anthropic")));
        QCOMPARE(syncWait(store.read(QStringLiteral("anthropic"))), std::optional(QString()));
        syncWait(store.remove(QStringLiteral("anthropic")));
        // The second removal finds no entry and must still complete without an error.
        syncWait(store.remove(QStringLiteral("anthropic")));
        QCOMPARE(syncWait(store.read(QStringLiteral("anthropic"))), std::nullopt);
        QCOMPARE(syncWait(store.read(QStringLiteral("other"))), std::optional(QStringLiteral("other")));
    }

    void keychainErrorsCompareByCodeAndSayWhatHappened()
    {
        const KeychainError locked(KeychainError::Code::locked, QStringLiteral("dismissed"));
        // Equality looks at the code alone: two details under one code are equal, while one detail
        // under two codes is not.
        QCOMPARE(locked, KeychainError(KeychainError::Code::locked, QStringLiteral("another detail")));
        QVERIFY(!(locked == KeychainError(KeychainError::Code::unavailable, QStringLiteral("dismissed"))));
        QCOMPARE(locked.status(), 2);
        QCOMPARE(locked.detail(), QStringLiteral("dismissed"));
        QCOMPARE(QString::fromUtf8(locked.what()), locked.message());
        for (const auto code : {KeychainError::Code::unavailable, KeychainError::Code::locked,
                                KeychainError::Code::timedOut, KeychainError::Code::failed}) {
            const QString message = KeychainError(code, QString()).message();
            QVERIFY(message.contains(QStringLiteral("system keyring")));
        }
    }
};

QTEST_GUILESS_MAIN(TestInMemorySecretStore)
#include "tst_InMemorySecretStore.moc"
