// The address book's cards the way the app handles them: parsed by libebook, read as a person,
// written back with the unchanged draft and with a changed one, then serialised as a save does.
// Besides the sanitizers' findings, it stops on a broken rule of ContactCard:
//   - an unchanged draft changes the card (any group, name, parameter or value byte);
//   - a changed draft does not read back as written, or applying it again changes the card;
//   - a card applyDraft changed holds text that is not UTF-8 (libebook's writer reads past it).

#include "PalloCore/Common/Text.h"
#include "PalloPlatform/Contacts/ContactCard.h"

#include <QRegularExpression>

#include <libebook-contacts/libebook-contacts.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char *rule, const ContactDraft *draft = nullptr)
{
    std::fprintf(stderr, "fuzz_ContactCard: %s\n", rule);
    if (draft) {
        const auto birthday = draft->birthday.value_or(DateComponents{});
        std::fprintf(stderr,
                     "draft: given \"%s\" family \"%s\" nickname \"%s\" organization \"%s\" job title \"%s\" "
                     "email \"%s\" phone \"%s\" birthday %s %d-%d-%d clear %d\n",
                     qUtf8Printable(draft->givenName), qUtf8Printable(draft->familyName),
                     qUtf8Printable(draft->nickname), qUtf8Printable(draft->organization),
                     qUtf8Printable(draft->jobTitle), qUtf8Printable(draft->email),
                     qUtf8Printable(draft->phone), draft->birthday ? "set" : "none",
                     birthday.year.value_or(-1), birthday.month.value_or(-1), birthday.day.value_or(-1),
                     int(draft->clearBirthday));
    }
    std::abort();
}

// Every attribute of the card, byte for byte, in order.
std::string snapshot(EVCard *card)
{
    std::string text;
    const auto add = [&text](const void *bytes) {
        text += bytes ? static_cast<const char *>(bytes) : "\x01";
        text += '\0';
    };
    for (GList *item = e_vcard_get_attributes(card); item; item = item->next) {
        auto *attribute = static_cast<EVCardAttribute *>(item->data);
        add(e_vcard_attribute_get_group(attribute));
        add(e_vcard_attribute_get_name(attribute));
        for (GList *p = e_vcard_attribute_get_params(attribute); p; p = p->next) {
            auto *param = static_cast<EVCardAttributeParam *>(p->data);
            add(e_vcard_attribute_param_get_name(param));
            for (GList *value = e_vcard_attribute_param_get_values(param); value; value = value->next) {
                add(value->data);
            }
            text += '\x02';
        }
        text += '\x03';
        for (GList *value = e_vcard_attribute_get_values(attribute); value; value = value->next) {
            add(value->data);
        }
        text += '\x04';
    }
    return text;
}

bool allUtf8(EVCard *card)
{
    const auto valid = [](const void *text) {
        return !text || g_utf8_validate(static_cast<const char *>(text), -1, nullptr);
    };
    for (GList *item = e_vcard_get_attributes(card); item; item = item->next) {
        auto *attribute = static_cast<EVCardAttribute *>(item->data);
        if (!valid(e_vcard_attribute_get_group(attribute)) || !valid(e_vcard_attribute_get_name(attribute))) {
            return false;
        }
        for (GList *p = e_vcard_attribute_get_params(attribute); p; p = p->next) {
            auto *param = static_cast<EVCardAttributeParam *>(p->data);
            for (GList *value = e_vcard_attribute_param_get_values(param); value; value = value->next) {
                if (!valid(value->data)) {
                    return false;
                }
            }
        }
        for (GList *value = e_vcard_attribute_get_values(attribute); value; value = value->next) {
            if (!valid(value->data)) {
                return false;
            }
        }
    }
    return true;
}

std::uint64_t fnv1a(const std::uint8_t *data, size_t size)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

// A draft that changes the card: fields picked by the input's hash take fragments of the input's own
// text (so that values of the card come back in other fields), the nickname always differs.
ContactDraft changedDraft(const ContactDraft &unchanged, const QString &input, std::uint64_t hash)
{
    static const QRegularExpression separators(QStringLiteral("[\\r\\n:;,=]"));
    QStringList fragments = input.split(separators, Qt::SkipEmptyParts);
    fragments.append(QString());
    const auto pick = [&](int shift) {
        return fragments.at(qsizetype((hash >> shift) % quint64(fragments.size()))).left(64);
    };

    ContactDraft draft = unchanged;
    if (hash & 0x1) {
        draft.givenName = pick(8);
    }
    if (hash & 0x2) {
        draft.familyName = pick(14);
    }
    if (hash & 0x4) {
        draft.organization = pick(20);
    }
    if (hash & 0x8) {
        draft.jobTitle = pick(26);
    }
    if (hash & 0x10) {
        draft.email = pick(32);
    }
    if (hash & 0x20) {
        draft.phone = pick(38);
    }
    if (hash & 0x40) {
        const int year = int((hash >> 44) % 9999) + 1;
        draft.birthday = DateComponents{(hash & 0x80) ? std::optional<int>(year) : std::nullopt,
                                        int((hash >> 50) % 14), int((hash >> 54) % 33)};
    }
    draft.clearBirthday = (hash & 0x300) == 0x300;
    draft.nickname = pick(58);
    if (Text::trimmed(draft.nickname) == Text::trimmed(unchanged.nickname)) {
        draft.nickname += QStringLiteral("~");
    }
    return draft;
}

// What the card must read as once `draft` is written into a card that showed `before`.
ContactDraft expectedReading(const ContactDraft &draft, const ContactDraft &before)
{
    ContactDraft expected;
    expected.givenName = Text::trimmed(draft.givenName);
    expected.familyName = Text::trimmed(draft.familyName);
    expected.nickname = Text::trimmed(draft.nickname);
    expected.organization = Text::trimmed(draft.organization);
    expected.jobTitle = Text::trimmed(draft.jobTitle);
    const QString email = Text::trimmed(draft.email);
    expected.email = email.isEmpty() ? before.email : email;
    const QString phone = Text::trimmed(draft.phone);
    expected.phone = phone.isEmpty() ? before.phone : phone;
    if (draft.clearBirthday) {
        expected.birthday.reset();
    } else if (draft.birthday) {
        expected.birthday = ContactCard::validBirthday(draft.birthday);
    } else {
        expected.birthday = before.birthday;
    }
    return expected;
}

ContactDraft trimmedReading(const Person &person)
{
    ContactDraft reading(person);
    reading.givenName = Text::trimmed(reading.givenName);
    reading.familyName = Text::trimmed(reading.familyName);
    reading.nickname = Text::trimmed(reading.nickname);
    reading.organization = Text::trimmed(reading.organization);
    reading.jobTitle = Text::trimmed(reading.jobTitle);
    return reading;
}

void quiet(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
{
    // libebook warns about every malformed card; a critical means a call broke a precondition.
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
        std::fprintf(stderr, "GLib: %s\n", message);
        fail("GLib critical");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_log_set_default_handler(quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    // libebook reads text up to its first NUL. The address book's texts always end with END:VCARD
    // (its own writer's); so does every input here: libebook's parser reads past the end of a text
    // whose last quoted-printable value ends in "=".
    const std::string text =
        std::string(reinterpret_cast<const char *>(data), size).c_str() + std::string("\r\nEND:VCARD\r\n");
    EContact *contact = e_contact_new_from_vcard(text.c_str());
    EVCard *card = E_VCARD(contact);

    const std::optional<ContactCard::Reading> reading =
        ContactCard::read(contact, QStringLiteral("fuzz:"), 1 << 16);
    const ContactDraft unchanged = reading ? ContactDraft(reading->person) : ContactDraft();
    if (reading) {
        const std::string before = snapshot(card);
        if (ContactCard::applyDraft(unchanged, contact) || snapshot(card) != before) {
            fail("an unchanged draft changed the card", &unchanged);
        }
    }

    // Without a reading (no UID, a contact list) the card is no person the app edits; the draft is
    // still written into it, as into the empty card of a new contact.
    const ContactDraft draft = changedDraft(unchanged, QString::fromUtf8(text.c_str()), fnv1a(data, size));
    const bool changed = ContactCard::applyDraft(draft, contact);
    if (reading && !changed) {
        fail("a changed draft left the card as it was", &draft);
    }
    if (changed && !allUtf8(card)) {
        fail("a changed card holds text that is not UTF-8", &draft);
    }
    if (reading) {
        const std::optional<ContactCard::Reading> after =
            ContactCard::read(contact, QStringLiteral("fuzz:"), 1 << 16);
        if (!after ||
            trimmedReading(after->person) != expectedReading(draft, trimmedReading(reading->person))) {
            fail("a changed draft does not read back as written", &draft);
        }
        const std::string written = snapshot(card);
        if (ContactCard::applyDraft(draft, contact) || snapshot(card) != written) {
            fail("applying a draft twice changed the card twice", &draft);
        }
    }

    // What a save hands to the address book; nothing is saved when nothing changed.
    if (changed) {
        g_free(e_vcard_to_string(card, EVC_FORMAT_VCARD_30));
    }
    g_object_unref(contact);
    return 0;
}
