/*
 * Stores, reads, replaces and deletes one secret in the session's keyring through libsecret. Three
 * coroutines each wrap one asynchronous call in gAsync and turn a GError into an exception. They
 * share the same schema and the same service and account attributes, so they all address the same
 * item.
 */
#include "PalloPlatform/Glib/GAsync.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QTest>

#include <libsecret/secret.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

namespace {
// Static storage keeps the schema pointer valid while asynchronous calls run. The entry with a
// null name ends the attribute list.
const SecretSchema *testSchema()
{
    static const SecretSchema schema = {
        "com.corvane.Pallo.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

constexpr const char *kService = "com.corvane.Pallo.test";
constexpr const char *kAccount = "harness";

QCoro::Task<void> store(QString secret)
{
    // The encoded bytes stay in the coroutine frame until the call is over. The null at the end of
    // the argument list closes the attribute pairs.
    const QByteArray bytes = secret.toUtf8();
    auto outcome = co_await gAsync([&bytes](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        secret_password_store(testSchema(), SECRET_COLLECTION_DEFAULT, "Pallo test secret", bytes.constData(), c,
                              cb, d, "service", kService, "account", kAccount, nullptr);
    }, 30s);
    if (outcome.timedOut) {
        throw std::runtime_error("store timed out");
    }
    GError *raw = nullptr;
    secret_password_store_finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "secret_password_store");
}

QCoro::Task<std::optional<QString>> lookup()
{
    auto outcome = co_await gAsync([](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        secret_password_lookup(testSchema(), c, cb, d, "service", kService, "account", kAccount, nullptr);
    }, 30s);
    GError *raw = nullptr;
    gchar *password = secret_password_lookup_finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "secret_password_lookup");
    // A null password without an error means that no item matched, so an absent secret gives
    // nullopt while a failure throws.
    if (!password) {
        co_return std::nullopt;
    }
    const QString text = QString::fromUtf8(password);
    // secret_password_free also wipes the memory, which g_free would not do.
    secret_password_free(password);
    co_return text;
}

// The result is false, without an exception, when there was nothing to remove.
QCoro::Task<bool> clear()
{
    auto outcome = co_await gAsync([](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        secret_password_clear(testSchema(), c, cb, d, "service", kService, "account", kAccount, nullptr);
    }, 30s);
    GError *raw = nullptr;
    const bool removed = secret_password_clear_finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "secret_password_clear");
    co_return removed;
}
} // namespace

// The private session's GNOME Keyring through libsecret's async calls.
class TestSecretService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void storeReadDelete()
    {
        // The sequence depends on starting with no matching item in the keyring.
        QCOMPARE(syncWait(lookup()), std::nullopt);
        // The two accented letters take two bytes each in UTF-8, so these 10 characters travel as
        // 12 bytes and must come back unchanged.
        syncWait(store(QStringLiteral("sk-test-\u00e9\u00df")));
        QCOMPARE(syncWait(lookup()), std::optional<QString>(QStringLiteral("sk-test-\u00e9\u00df")));
        // The attributes are the same, so this replaces the stored secret instead of adding a
        // second item.
        syncWait(store(QStringLiteral("replaced")));
        QCOMPARE(syncWait(lookup()), std::optional<QString>(QStringLiteral("replaced")));
        QVERIFY(syncWait(clear()));
        QCOMPARE(syncWait(lookup()), std::nullopt);
        QVERIFY(!syncWait(clear()));
    }
};

QTEST_GUILESS_MAIN(TestSecretService)
#include "itst_SecretService.moc"
