#pragma once

// The sample address book of the benchmarks and scripts/measure-startup: the system address book of
// the private session (scripts/test-session), filled with numbered sample people in batches. Person n
// is "Given Family n" with a work e-mail and a mobile number; every third has a company, three in
// four a birthday, and every photoEvery-th a 512×512 photo (0: none). Person n's card has the UID
// "person-n", so the contact id is "system-address-book:person-n", the id of SampleRecords.h's
// record n.

#include "PalloPlatform/Glib/GAsync.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>

#include <libebook/libebook.h>

#include <chrono>
#include <stdexcept>

namespace SampleAddressBook {

using namespace std::chrono_literals;

inline QCoro::Task<GRef<EBookClient>> connectSystemBook()
{
    auto open = [](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { e_source_registry_new(c, cb, d); };
    const GAsyncOutcome opened = co_await gAsync(open, 30s);
    if (opened.timedOut) {
        throw std::runtime_error("the source registry did not answer within 30 s");
    }
    GError *raw = nullptr;
    const GRef<ESourceRegistry> registry =
        GRef<ESourceRegistry>::adopt(e_source_registry_new_finish(opened.result.get(), &raw));
    GErrorPtr registryError(raw);
    throwIfGError(registryError, "e_source_registry_new");
    const GRef<ESource> source =
        GRef<ESource>::adopt(e_source_registry_ref_builtin_address_book(registry.get()));
    auto connect = [&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_connect(source.get(), 0, c, cb, d);
    };
    const GAsyncOutcome connected = co_await gAsync(connect, 30s);
    if (connected.timedOut) {
        throw std::runtime_error("the address book did not open within 30 s");
    }
    raw = nullptr;
    EClient *client = e_book_client_connect_finish(connected.result.get(), &raw);
    GErrorPtr connectError(raw);
    throwIfGError(connectError, "e_book_client_connect");
    co_return GRef<EBookClient>::adopt(E_BOOK_CLIENT(client));
}

inline QByteArray photo(int n)
{
    QImage image(512, 512, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

inline QByteArray card(int n, int photoEvery)
{
    const QByteArray number = QByteArray::number(n);
    QByteArray card = "BEGIN:VCARD\nVERSION:3.0\nUID:person-" + number + "\nN:Family " + number + ";Given;;;\nFN:Given Family " +
                      number + "\nEMAIL;TYPE=WORK:person" + number + "@example.org\nTEL;TYPE=CELL:+41 79 " +
                      QByteArray::number(1000000 + n) + "\n";
    if (n % 3 == 0) {
        card += "ORG:Company " + QByteArray::number(n % 50) + "\nTITLE:Engineer\n";
    }
    if (n % 4 != 0) {
        card += "BDAY:19" + QByteArray::number(50 + n % 50) + "-0" + QByteArray::number(1 + n % 9) + "-1" +
                QByteArray::number(n % 10) + "\n";
    }
    if (photoEvery > 0 && n % photoEvery == 0) {
        card += "PHOTO;ENCODING=b;TYPE=JPEG:" + photo(n).toBase64() + "\n";
    }
    card += "END:VCARD";
    return card;
}

// One e_book_client_add_contacts call for the people first … first + count - 1.
inline QCoro::Task<void> addContacts(GRef<EBookClient> client, int first, int count, int photoEvery)
{
    GSList *contacts = nullptr;
    for (int n = first; n < first + count; ++n) {
        contacts = g_slist_prepend(contacts, e_contact_new_from_vcard(card(n, photoEvery).constData()));
    }
    auto add = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_add_contacts(client.get(), contacts, E_BOOK_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(add, 300s);
    g_slist_free_full(contacts, g_object_unref);
    if (outcome.timedOut) {
        throw std::runtime_error("e_book_client_add_contacts did not finish within 300 s");
    }
    GError *raw = nullptr;
    e_book_client_add_contacts_finish(client.get(), outcome.result.get(), nullptr, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_add_contacts");
}

} // namespace SampleAddressBook
