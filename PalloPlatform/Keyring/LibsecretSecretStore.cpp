#include "PalloPlatform/Keyring/LibsecretSecretStore.h"

#include "PalloPlatform/Glib/GAsync.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <libsecret/secret.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcKeyring, "com.corvane.Pallo.keyring")

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

struct HashTableDeleter {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;

struct SecretValueDeleter {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

struct ItemListDeleter {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;

// One call's settings, copied out of the store before the first suspension (the store may be gone
// when the call resumes).
struct Call {
    QByteArray service;
    QByteArray account;
    Clock::time_point deadline;
    const char *what;

    // The time left before the limit; throws timedOut when none is left.
    milliseconds remaining() const
    {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero()) {
            throw KeychainError(KeychainError::Code::timedOut, QStringLiteral("no time left"));
        }
        return left;
    }

    // The attribute table; it borrows the texts of this call, which must outlive it.
    HashTablePtr attributes() const
    {
        HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(table.get(), const_cast<char *>("service"),
                            const_cast<char *>(service.constData()));
        g_hash_table_insert(table.get(), const_cast<char *>("account"),
                            const_cast<char *>(account.constData()));
        return table;
    }
};

bool isUnreachable(const GError *error)
{
    return isDBusPeerUnreachable(error) ||
           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

// `opening`: the error came from reaching the service (the bus, the service, its session).
[[noreturn]] void fail(const Call &call, const GError *error, bool opening = false)
{
    const QString detail = QString::fromUtf8(error->message);
    KeychainError::Code code = KeychainError::Code::failed;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Our own cancellation is reported as a time-out before any finish call, so a
        // cancellation here is a dismissed prompt.
        code = KeychainError::Code::locked;
    } else if (opening || isUnreachable(error)) {
        code = KeychainError::Code::unavailable;
    }
    qCWarning(lcKeyring, "%s of %s failed: %s", call.what, call.account.constData(), qUtf8Printable(detail));
    throw KeychainError(code, detail);
}

void throwIfTimedOut(const Call &call, const GAsyncOutcome &outcome)
{
    if (outcome.timedOut) {
        qCWarning(lcKeyring, "%s of %s timed out", call.what, call.account.constData());
        throw KeychainError(KeychainError::Code::timedOut,
                            QStringLiteral("the keyring did not answer in time"));
    }
}

// A connection of its own to the Secret Service with an open transfer session.
QCoro::Task<GRef<SecretService>> openService(Call call)
{
    auto outcome = co_await gAsync(
        [](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, cb, d);
        },
        call.remaining());
    throwIfTimedOut(call, outcome);
    GError *raw = nullptr;
    GRef<SecretService> service =
        GRef<SecretService>::adopt(secret_service_open_finish(outcome.result.get(), &raw));
    GErrorPtr error(raw);
    if (error) {
        fail(call, error.get(), true);
    }
    co_return service;
}

// The items of the call's key; `flags` as for secret_service_search. The search matches `service`
// and `account` only: GNOME Keyring cannot match the schema name of an item in a locked keyring,
// so a search by schema would miss the item there and report a locked key as absent.
QCoro::Task<ItemListPtr> search(Call call, GRef<SecretService> service, SecretSearchFlags flags)
{
    HashTablePtr attributes = call.attributes();
    auto outcome = co_await gAsync(
        [&service, &attributes, flags](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_search(service.get(), nullptr, attributes.get(), flags, c, cb, d);
        },
        call.remaining());
    throwIfTimedOut(call, outcome);
    GError *raw = nullptr;
    ItemListPtr items(secret_service_search_finish(service.get(), outcome.result.get(), &raw));
    GErrorPtr error(raw);
    if (error) {
        fail(call, error.get());
    }
    co_return items;
}

std::optional<QString> decodedText(SecretValue *value)
{
    gsize length = 0;
    const gchar *data = secret_value_get(value, &length);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(data, qsizetype(length)));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore(QString service, std::chrono::milliseconds limit)
    : m_service(std::move(service)), m_limit(limit)
{
}

QCoro::Task<std::optional<QString>> LibsecretSecretStore::read(QString key)
{
    const Call call{m_service.toUtf8(), key.toUtf8(), Clock::now() + m_limit, "reading"};
    GRef<SecretService> service = co_await openService(call);
    // Unlocks a locked item through the desktop's prompt; an item that stays locked has no secret.
    ItemListPtr items = co_await search(
        call, service, static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
    if (!items) {
        co_return std::nullopt;
    }
    GRef<SecretItem> item = GRef<SecretItem>::share(SECRET_ITEM(items->data));
    SecretValuePtr value(secret_item_get_secret(item.get()));
    if (!value) {
        // Still locked (the prompt was dismissed), or not loaded: ask once more, which reports why.
        auto outcome = co_await gAsync([&item](GCancellable *c, GAsyncReadyCallback cb,
                                               gpointer d) { secret_item_load_secret(item.get(), c, cb, d); },
                                       call.remaining());
        throwIfTimedOut(call, outcome);
        GError *raw = nullptr;
        secret_item_load_secret_finish(item.get(), outcome.result.get(), &raw);
        GErrorPtr error(raw);
        if (error) {
            fail(call, error.get());
        }
        value.reset(secret_item_get_secret(item.get()));
        if (!value) {
            const bool locked = secret_item_get_locked(item.get());
            qCWarning(lcKeyring, "reading of %s gave no secret", call.account.constData());
            throw KeychainError(locked ? KeychainError::Code::locked : KeychainError::Code::failed,
                                QStringLiteral("the keyring returned no secret for the item"));
        }
    }
    co_return decodedText(value.get());
}

QCoro::Task<void> LibsecretSecretStore::write(QString secret, QString key)
{
    const Call call{m_service.toUtf8(), key.toUtf8(), Clock::now() + m_limit, "writing"};
    const QByteArray bytes = secret.toUtf8();
    const QByteArray label = QStringLiteral("Pallo: %1").arg(key).toUtf8();
    GRef<SecretService> service = co_await openService(call);
    SecretValuePtr value(secret_value_new(bytes.constData(), gssize(bytes.size()), "text/plain"));
    HashTablePtr attributes = call.attributes();
    // Replaces the item of the same attributes; unlocks (or creates) the default collection first.
    auto outcome = co_await gAsync(
        [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            secret_service_store(service.get(), palloSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.constData(), value.get(), c, cb, d);
        },
        call.remaining());
    throwIfTimedOut(call, outcome);
    GError *raw = nullptr;
    secret_service_store_finish(service.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    if (error) {
        fail(call, error.get());
    }
}

QCoro::Task<void> LibsecretSecretStore::remove(QString key)
{
    const Call call{m_service.toUtf8(), key.toUtf8(), Clock::now() + m_limit, "deleting"};
    GRef<SecretService> service = co_await openService(call);
    // Locked items are unlocked first: deleting must not skip them and report success.
    ItemListPtr items = co_await search(
        call, service, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
    for (GList *node = items.get(); node; node = node->next) {
        GRef<SecretItem> item = GRef<SecretItem>::share(SECRET_ITEM(node->data));
        auto outcome = co_await gAsync([&item](GCancellable *c, GAsyncReadyCallback cb,
                                               gpointer d) { secret_item_delete(item.get(), c, cb, d); },
                                       call.remaining());
        throwIfTimedOut(call, outcome);
        GError *raw = nullptr;
        secret_item_delete_finish(item.get(), outcome.result.get(), &raw);
        GErrorPtr error(raw);
        if (error && !g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            fail(call, error.get());
        }
    }
}
