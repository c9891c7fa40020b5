#pragma once

// For integration tests: another client of the private session's address books, making its own
// async libebook calls (tests that link PalloPlatform).

#include "PalloPlatform/Glib/GAsync.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <libebook/libebook.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace EdsTestClient {

template <typename T> inline GRef<T> finished(GErrorPtr &error, T *object, const char *what)
{
    GRef<T> owned = GRef<T>::adopt(object);
    throwIfGError(error, what);
    return owned;
}

inline QCoro::Task<GRef<ESourceRegistry>> openRegistry()
{
    auto start = [](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { e_source_registry_new(c, cb, d); };
    const GAsyncOutcome outcome = co_await gAsync(start, std::chrono::seconds(30));
    GError *raw = nullptr;
    ESourceRegistry *registry = e_source_registry_new_finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    co_return finished(error, registry, "e_source_registry_new");
}

// The book `uid` of `registry`, connected. A book just added is known to this registry before the
// address book service has heard of it (the service's own registry follows the same signal later,
// "No such source for UID" meanwhile): that answer is asked again until the service knows the
// book, for 30 s at most.
inline QCoro::Task<GRef<EBookClient>> connectBook(GRef<ESourceRegistry> registry, QString uid)
{
    const GRef<ESource> source =
        GRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
    if (!source) {
        throw std::runtime_error("no such address book");
    }
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    for (;;) {
        auto start = [&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
            e_book_client_connect(source.get(), 0, c, cb, d);
        };
        const GAsyncOutcome outcome = co_await gAsync(start, std::chrono::seconds(30));
        if (outcome.timedOut) {
            throw std::runtime_error("e_book_client_connect: no answer within 30 s");
        }
        GError *raw = nullptr;
        EClient *client = e_book_client_connect_finish(outcome.result.get(), &raw);
        GErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND) && !deadline.hasExpired()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            continue;
        }
        co_return finished(error, E_BOOK_CLIENT(client), "e_book_client_connect");
    }
}

inline QCoro::Task<QString> addCard(GRef<EBookClient> client, QByteArray vcard)
{
    const GRef<EContact> contact = GRef<EContact>::adopt(e_contact_new_from_vcard(vcard.constData()));
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_add_contact(client.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, std::chrono::seconds(30));
    gchar *uid = nullptr;
    GError *raw = nullptr;
    e_book_client_add_contact_finish(client.get(), outcome.result.get(), &uid, &raw);
    GErrorPtr error(raw);
    const QString text = QString::fromUtf8(uid);
    g_free(uid);
    throwIfGError(error, "e_book_client_add_contact");
    co_return text;
}

inline QCoro::Task<GRef<EContact>> getCard(GRef<EBookClient> client, QString uid)
{
    const QByteArray uidBytes = uid.toUtf8();
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_get_contact(client.get(), uidBytes.constData(), c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, std::chrono::seconds(30));
    EContact *contact = nullptr;
    GError *raw = nullptr;
    e_book_client_get_contact_finish(client.get(), outcome.result.get(), &contact, &raw);
    GErrorPtr error(raw);
    co_return finished(error, contact, "e_book_client_get_contact");
}

inline QStringList cardLines(EContact *contact)
{
    gchar *text = e_vcard_to_string(E_VCARD(contact), EVC_FORMAT_VCARD_30);
    QString unfolded = QString::fromUtf8(text);
    g_free(text);
    unfolded.replace(QStringLiteral("\r\n "), QString());
    return unfolded.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Whether a line of the card begins with `start` and ends with `end`.
inline bool hasLine(const QStringList &lines, const char *start, const char *end = "")
{
    return std::any_of(lines.cbegin(), lines.cend(), [start, end](const QString &line) {
        return line.startsWith(QLatin1String(start)) && line.endsWith(QLatin1String(end));
    });
}

} // namespace EdsTestClient
