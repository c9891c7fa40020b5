#include "PalloPlatform/Glib/GAsync.h"
#include "PalloPlatform/Keyring/LibsecretSecretStore.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTest>

#include <libsecret/secret.h>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("com.corvane.Pallo.ai");
const QString kKey = QStringLiteral("anthropic");

template <typename T> KeychainError keychainErrorOf(QCoro::Task<T> task)
{
    try {
        syncWait(std::move(task), 30s);
    } catch (const KeychainError &error) {
        return error;
    }
    throw std::runtime_error("the call did not fail with KeychainError");
}

const SecretSchema *palloSchema()
{
    static const SecretSchema schema = {
        "com.corvane.Pallo.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

GHashTable *attributesOf(const char *service, const char *account)
{
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(service));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(account));
    return attributes;
}

// How many items the keyring holds for `service` and `account`, read directly (by attributes only:
// a locked keyring cannot match the schema name).
QCoro::Task<int> itemCount(QByteArray service, QByteArray account)
{
    GHashTable *attributes = attributesOf(service.constData(), account.constData());
    auto outcome = co_await gAsync(
        [attributes](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_search(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, c, cb, d);
        },
        30s);
    g_hash_table_unref(attributes);
    GError *raw = nullptr;
    GList *items = secret_service_search_finish(nullptr, outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "secret_service_search");
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    co_return count;
}

// Stores raw bytes as the item of `account`, bypassing the store.
QCoro::Task<void> storeBytes(QByteArray service, QByteArray account, QByteArray bytes)
{
    GHashTable *attributes = attributesOf(service.constData(), account.constData());
    SecretValue *value =
        secret_value_new(bytes.constData(), gssize(bytes.size()), "application/octet-stream");
    auto outcome = co_await gAsync(
        [attributes, value](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_store(nullptr, palloSchema(), attributes, SECRET_COLLECTION_DEFAULT, "raw bytes",
                                 value, c, cb, d);
        },
        30s);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    GError *raw = nullptr;
    secret_service_store_finish(nullptr, outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "secret_service_store");
}

// A Secret Service that takes every call and never answers, as a keyring behind an unlock prompt
// that nobody answers looks to its callers.
class SilentService {
public:
    explicit SilentService(const char *busName)
    {
        GError *raw = nullptr;
        m_connection = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        throwIfGError(error, "g_bus_get_sync");
        static const char *xml = "<node><interface name='org.freedesktop.Secret.Service'>"
                                 "<method name='OpenSession'><arg type='s' direction='in'/>"
                                 "<arg type='v' direction='in'/><arg type='v' direction='out'/>"
                                 "<arg type='o' direction='out'/></method></interface></node>";
        m_info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {&SilentService::onCall, nullptr, nullptr, {}};
        m_registration =
            g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/secrets",
                                              m_info->interfaces[0], &vtable, this, nullptr, nullptr);
        m_owner = g_bus_own_name_on_connection(m_connection.get(), busName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                               nullptr, nullptr, nullptr, nullptr);
    }
    ~SilentService()
    {
        for (GDBusMethodInvocation *invocation : std::as_const(m_pending)) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "test over");
        }
        g_bus_unown_name(m_owner);
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
        g_dbus_node_info_unref(m_info);
    }
    qsizetype pendingCalls() const { return m_pending.size(); }

private:
    static void onCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                       GVariant *, GDBusMethodInvocation *invocation, gpointer self)
    {
        static_cast<SilentService *>(self)->m_pending.append(invocation); // owned until answered
    }

    GRef<GDBusConnection> m_connection;
    GDBusNodeInfo *m_info = nullptr;
    guint m_registration = 0;
    guint m_owner = 0;
    QList<GDBusMethodInvocation *> m_pending;
};

// Points libsecret at another Secret Service name for the life of the object.
class ServiceNameOverride {
public:
    explicit ServiceNameOverride(const char *busName) { qputenv("SECRET_SERVICE_BUS_NAME", busName); }
    ~ServiceNameOverride() { qunsetenv("SECRET_SERVICE_BUS_NAME"); }
};

} // namespace

// The private session's GNOME Keyring through the store.
class TestLibsecretSecretStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void writeReadReplaceDelete()
    {
        LibsecretSecretStore store(kService);
        QCOMPARE(syncWait(store.read(kKey)), std::nullopt);

        syncWait(store.write(QStringLiteral("sk-ant-\u00e9\u00df-1"), kKey));
        QCOMPARE(syncWait(store.read(kKey)), std::optional(QStringLiteral("sk-ant-\u00e9\u00df-1")));
        // Nothing is cached: another instance with the same service reads the same item.
        QCOMPARE(syncWait(LibsecretSecretStore(kService).read(kKey)),
                 std::optional(QStringLiteral("sk-ant-\u00e9\u00df-1")));

        syncWait(store.write(QStringLiteral("replaced"), kKey));
        QCOMPARE(syncWait(store.read(kKey)), std::optional(QStringLiteral("replaced")));
        QCOMPARE(syncWait(itemCount(kService.toUtf8(), kKey.toUtf8())), 1);

        syncWait(store.remove(kKey));
        QCOMPARE(syncWait(store.read(kKey)), std::nullopt);
        QCOMPARE(syncWait(itemCount(kService.toUtf8(), kKey.toUtf8())), 0);
        syncWait(store.remove(kKey)); // nothing to delete is not an error
    }

    void servicesAndKeysAreSeparateItems()
    {
        LibsecretSecretStore ai(kService);
        LibsecretSecretStore other(QStringLiteral("com.corvane.Pallo.test-other"));
        syncWait(ai.write(QStringLiteral("one"), kKey));
        syncWait(other.write(QStringLiteral("two"), kKey));
        syncWait(ai.write(QStringLiteral("three"), QStringLiteral("second")));
        QCOMPARE(syncWait(ai.read(kKey)), std::optional(QStringLiteral("one")));
        QCOMPARE(syncWait(other.read(kKey)), std::optional(QStringLiteral("two")));
        syncWait(ai.remove(kKey));
        QCOMPARE(syncWait(other.read(kKey)), std::optional(QStringLiteral("two")));
        QCOMPARE(syncWait(ai.read(QStringLiteral("second"))), std::optional(QStringLiteral("three")));
        syncWait(other.remove(kKey));
        syncWait(ai.remove(QStringLiteral("second")));
    }

    void invalidUtf8ReadsAsNothing()
    {
        syncWait(storeBytes(kService.toUtf8(), QByteArrayLiteral("binary"), QByteArray("\xff\xfe\x80", 3)));
        LibsecretSecretStore store(kService);
        QCOMPARE(syncWait(store.read(QStringLiteral("binary"))), std::nullopt);
        syncWait(store.remove(QStringLiteral("binary")));
        QCOMPARE(syncWait(itemCount(kService.toUtf8(), QByteArrayLiteral("binary"))), 0);
    }

    void noKeyringFailsFast()
    {
        // No program provides this Secret Service and none can be started for it: a desktop
        // without a keyring. Every call fails at once, never after the 60-second limit.
        const ServiceNameOverride noKeyring("com.corvane.Pallo.Test.NoKeyring");
        LibsecretSecretStore store(kService);
        QCOMPARE(keychainErrorOf(store.read(kKey)).code(), KeychainError::Code::unavailable);
        QCOMPARE(keychainErrorOf(store.write(QStringLiteral("x"), kKey)).code(),
                 KeychainError::Code::unavailable);
        QCOMPARE(keychainErrorOf(store.remove(kKey)).code(), KeychainError::Code::unavailable);
        const KeychainError error = keychainErrorOf(store.read(kKey));
        QVERIFY(error.message().contains(QStringLiteral("system keyring isn't available")));
    }

    void unansweredKeyringTimesOut()
    {
        const char *name = "com.corvane.Pallo.Test.Silent";
        SilentService silent(name);
        QTRY_VERIFY(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(name)));
        const ServiceNameOverride override(name);
        LibsecretSecretStore store(kService, 300ms);
        QCOMPARE(keychainErrorOf(store.read(kKey)).code(), KeychainError::Code::timedOut);
        QVERIFY(silent.pendingCalls() >= 1);
    }

    // Last: leaves the session's keyring locked.
    void lockedKeyringThatStaysLockedIsAnError()
    {
        LibsecretSecretStore store(kService);
        syncWait(store.write(QStringLiteral("kept"), kKey));

        // Restarting the keyring daemon leaves the keyring locked on disk; unlocking needs a
        // prompt, which cannot be shown here, so it is refused at once.
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QString secrets = QStringLiteral("org.freedesktop.secrets");
        const QDBusReply<uint> owner = bus->servicePid(secrets);
        QVERIFY(owner.isValid());
        const pid_t daemon = pid_t(owner.value());
        QVERIFY(daemon > 1 && daemon != ::getpid());
        QCOMPARE(::kill(daemon, SIGTERM), 0);
        QTRY_VERIFY(!bus->isServiceRegistered(secrets));

        QCOMPARE(keychainErrorOf(store.read(kKey)).code(), KeychainError::Code::locked);
        QCOMPARE(keychainErrorOf(store.write(QStringLiteral("new"), kKey)).code(),
                 KeychainError::Code::locked);
        QCOMPARE(keychainErrorOf(store.remove(kKey)).code(), KeychainError::Code::locked);
        QCOMPARE(syncWait(itemCount(kService.toUtf8(), kKey.toUtf8())), 1);
    }
};

QTEST_GUILESS_MAIN(TestLibsecretSecretStore)
#include "itst_LibsecretSecretStore.moc"
