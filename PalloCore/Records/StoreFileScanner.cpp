// The records file as StoreFile::encode writes it, read in one pass straight into the records:
// no document tree and no parser buffers (at a start, writing that much new memory for the first
// time costs more than the reading itself). Only the writer's own form is taken: its keys in
// its order, no spaces, integers without fraction or exponent, dates and identifiers in their
// written shape. Anything else (a hand-edited file, a record kept verbatim, a date the date type
// cannot hold, a value of the wrong type) makes the scanner give up, and the general readers
// decide on the whole file as before.

#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/LargeBuffers.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreFileStrings.h"

#include <QDate>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace StoreFile {

namespace {

// Thrown where the bytes leave the writer's form: the general readers take over.
struct NotWrittenForm {};

[[noreturn]] void giveUp() { throw NotWrittenForm{}; }

class Scanner {
public:
    explicit Scanner(QByteArrayView bytes)
        : m_begin(bytes.data()), m_at(bytes.data()), m_end(bytes.data() + bytes.size())
    {
    }

    Contents contents()
    {
        Contents contents;
        expect('{');
        if (takeKey("lineage")) {
            expect('[');
            if (!take(']')) {
                do {
                    contents.lineage.append(JsonCodec::text(string()));
                } while (take(','));
                expect(']');
            }
            expect(',');
        }
        expect("\"records\":{");
        if (!take('}')) {
            std::string previousId;
            bool first = true;
            do {
                const std::string_view id = string();
                // The writer puts ids in increasing byte order: one out of order or given twice is
                // no file it wrote (and two records under one id are the general readers' to judge).
                if (!first && !(std::string_view(previousId) < id))
                    giveUp();
                first = false;
                previousId.assign(id);
                const QString key = JsonCodec::text(id);
                expect(':');
                contents.records.insert(contents.records.cend(), key, record());
            } while (take(','));
            expect('}');
        }
        expect(",\"schema\":");
        contents.schema = integer();
        expect('}');
        if (m_at != m_end)
            giveUp();
        return contents;
    }

private:
    // --- Bytes ------------------------------------------------------------------------------

    bool take(char c)
    {
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool take(std::string_view literal)
    {
        if (std::size_t(m_end - m_at) >= literal.size() &&
            std::memcmp(m_at, literal.data(), literal.size()) == 0) {
            m_at += literal.size();
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        if (!take(c))
            giveUp();
    }
    void expect(std::string_view literal)
    {
        if (!take(literal))
            giveUp();
    }
    // `"key":`
    void key(std::string_view name)
    {
        expect('"');
        expect(name);
        expect("\":");
    }
    // `"key":` when the next member is `name`.
    bool takeKey(std::string_view name)
    {
        const char *at = m_at;
        if (take('"') && take(name) && take("\":"))
            return true;
        m_at = at;
        return false;
    }

    // --- Values -----------------------------------------------------------------------------

    // A string's UTF-8 bytes: a view into the file, or into a buffer of the scanner's when the
    // string holds escapes (valid until the next string). Bytes that are not UTF-8 give up.
    std::string_view string()
    {
        expect('"');
        const char *begin = m_at;
        unsigned char any = 0; // every byte or'ed: whether any lies beyond ASCII
        while (m_at < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                const std::string_view plain(begin, std::size_t(m_at - begin));
                ++m_at;
                if (any >= 0x80)
                    requireUtf8(plain);
                return plain;
            }
            any |= c;
            if (c == '\\')
                return escapedString(begin);
            if (c < 0x20)
                giveUp();
            ++m_at;
        }
        giveUp();
    }

    std::string_view escapedString(const char *begin)
    {
        m_escaped.assign(begin, std::size_t(m_at - begin));
        if (!detail::readEscapedString(m_at, m_end, m_escaped))
            giveUp();
        return m_escaped;
    }

    static void requireUtf8(std::string_view bytes)
    {
        if (!detail::isUtf8(bytes))
            giveUp();
    }

    QString text() { return JsonCodec::text(string()); }

    // A text that many records repeat (circles, companies, cities, model names, the values of
    // their changes): one copy for all of them, shared by the records that hold it.
    QString sharedText()
    {
        const std::string_view utf8 = string();
        if (utf8.size() > 64 || !(utf8.data() >= m_begin && utf8.data() < m_end))
            return JsonCodec::text(utf8); // long, or unescaped into the scanner's buffer
        auto [it, inserted] = m_shared.try_emplace(utf8);
        if (inserted)
            it->second = JsonCodec::text(utf8);
        return it->second;
    }

    std::optional<QString> textOrNull()
    {
        if (take("null"))
            return std::nullopt;
        return text();
    }

    qint64 integer()
    {
        const bool negative = take('-');
        const char *digits = m_at;
        qint64 value = 0;
        // At most 18 digits (the value fits), no leading zero, no fraction or exponent.
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9' && m_at - digits < 18)
            value = value * 10 + (*m_at++ - '0');
        const std::ptrdiff_t count = m_at - digits;
        if (count == 0 || (count > 1 && *digits == '0'))
            giveUp();
        if (m_at < m_end && ((*m_at >= '0' && *m_at <= '9') || *m_at == '.' || *m_at == 'e' || *m_at == 'E'))
            giveUp();
        return negative ? -value : value;
    }

    int integer32()
    {
        const qint64 value = integer();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            giveUp();
        return int(value);
    }

    bool boolean()
    {
        if (take("true"))
            return true;
        expect("false");
        return false;
    }

    // A date or id in the writer's form straight from the bytes; other forms their general way (an
    // invalid one to the general readers).
    QDateTime date()
    {
        const std::string_view utf8 = string();
        if (const std::optional<QDateTime> date = JsonCodec::detail::dateFromWrittenForm(utf8))
            return *date;
        return Text::wholeSeconds(JsonCodec::detail::dateFromText(JsonCodec::text(utf8)));
    }

    QUuid uuid()
    {
        const std::string_view utf8 = string();
        if (const std::optional<QUuid> uuid = JsonCodec::detail::uuidFromWrittenForm(utf8))
            return *uuid;
        return JsonCodec::detail::uuidFromText(JsonCodec::text(utf8));
    }

    // `[a,b,…]`, each element read by `read`; the list sized exactly, through `scratch` (kept
    // from list to list).
    template <typename T, typename Read> QList<T> list(std::vector<T> &scratch, Read read)
    {
        expect('[');
        const std::size_t first = scratch.size(); // lists of lists nest on one scratch vector
        if (!take(']')) {
            do
                scratch.push_back(read());
            while (take(','));
            expect(']');
        }
        QList<T> result;
        result.reserve(qsizetype(scratch.size() - first));
        for (std::size_t i = first; i < scratch.size(); ++i)
            result.append(std::move(scratch[i]));
        scratch.resize(first);
        return result;
    }

    QStringList texts(bool shared)
    {
        return list(m_texts, [&] { return shared ? sharedText() : text(); });
    }

    // --- The record -------------------------------------------------------------------------

    Interaction::Source source()
    {
        expect("{\"kind\":");
        const std::string_view kind = string();
        Interaction::Source result;
        if (kind == "user") {
            result = Interaction::Source::user();
        } else if (kind == "auto") {
            result = Interaction::Source::auto_();
        } else if (kind == "ai") {
            expect(",\"model\":");
            result = Interaction::Source::ai(sharedText());
        } else {
            giveUp();
        }
        expect('}');
        return result;
    }

    Interaction interaction()
    {
        Interaction interaction;
        expect('{');
        if (takeKey("calendarEventAliases")) {
            interaction.setCalendarEventAliases(texts(false));
            expect(',');
        }
        if (takeKey("calendarEventHash")) {
            interaction.setCalendarEventHash(text());
            expect(',');
        }
        key("date");
        interaction.date = date();
        expect(',');
        key("id");
        interaction.id = uuid();
        expect(',');
        key("kind");
        const std::optional<Interaction::Kind> kind =
            Interaction::kindFromRawValue(QUtf8StringView(string()));
        if (!kind)
            giveUp();
        interaction.kind = *kind;
        expect(',');
        key("source");
        interaction.source = source();
        expect(',');
        key("text");
        m_timelineTexts.push_back(text()); // packed with the rest of the timeline in record()
        expect('}');
        return interaction;
    }

    FieldChange change()
    {
        FieldChange change;
        expect('{');
        key("date");
        change.date = date();
        expect(',');
        key("field");
        change.field = sharedText();
        expect(',');
        key("id");
        change.id = uuid();
        expect(',');
        // A change's values are a field's values: the same companies and cities as the details.
        if (takeKey("new")) {
            change.new_ = sharedText();
            expect(',');
        }
        if (takeKey("old")) {
            change.old = sharedText();
            expect(',');
        }
        key("source");
        change.source = source();
        expect('}');
        return change;
    }

    QuickLink link()
    {
        QuickLink link;
        expect('{');
        key("id");
        link.id = uuid();
        expect(',');
        key("kind");
        const std::optional<QuickLink::Kind> kind = QuickLink::kindFromRawValue(QUtf8StringView(string()));
        if (!kind)
            giveUp();
        link.kind = *kind;
        expect(',');
        key("title");
        link.title = sharedText();
        expect(',');
        key("url");
        link.url = text();
        expect('}');
        return link;
    }

    // `{` then members among `names`, each at most once and in that order, each read by
    // `read(index)`; then `}`.
    template <std::size_t N, typename Read>
    void optionalMembers(const std::array<std::string_view, N> &names, Read read)
    {
        expect('{');
        if (take('}'))
            return;
        std::size_t next = 0;
        do {
            while (next < N && !takeKey(names[next]))
                ++next;
            if (next == N)
                giveUp();
            read(next++);
        } while (take(','));
        expect('}');
    }

    Details details()
    {
        Details details;
        static constexpr std::array<std::string_view, 12> names{
            "company",  "currentCity", "email",   "graduationYear", "hometown", "howWeMet",
            "jobTitle", "major",       "mutuals", "school",         "team",     "workLocation"};
        CompactOptional<QString> *const fields[] = {
            &details.company,  &details.currentCity, &details.email,    &details.graduationYear,
            &details.hometown, &details.howWeMet,    &details.jobTitle, &details.major,
            &details.mutuals,  &details.school,      &details.team,     &details.workLocation};
        optionalMembers(names, [&](std::size_t index) { *fields[index] = sharedText(); });
        return details;
    }

    DateComponents dateComponents()
    {
        DateComponents components;
        static constexpr std::array<std::string_view, 3> names{"day", "month", "year"};
        std::optional<int> *const fields[] = {&components.day, &components.month, &components.year};
        optionalMembers(names, [&](std::size_t index) { *fields[index] = integer32(); });
        return components;
    }

    BriefingCache briefing()
    {
        BriefingCache briefing;
        expect('{');
        key("contentHash");
        briefing.contentHash = text();
        expect(',');
        key("generatedAt");
        briefing.generatedAt = date();
        expect(',');
        key("leftDevice");
        briefing.leftDevice = boolean();
        expect(',');
        key("model");
        briefing.model = sharedText();
        expect(',');
        key("opener");
        briefing.opener = text();
        expect(',');
        key("providerName");
        briefing.providerName = sharedText();
        expect(',');
        key("summary");
        briefing.summary = text();
        expect('}');
        return briefing;
    }

    PalloRecord record()
    {
        PalloRecord record;
        expect('{');
        key("about");
        record.about = text();
        expect(',');
        key("aiCloudOptOut");
        record.aiCloudOptOut = boolean();
        expect(',');
        key("birthday");
        if (!take("null"))
            record.birthday = dateComponents();
        expect(',');
        key("briefingCache");
        if (!take("null"))
            record.briefingCache = briefing();
        expect(',');
        key("changes");
        record.changes = list(m_changes, [&] { return change(); });
        expect(',');
        key("details");
        record.details = details();
        expect(',');
        key("findMyURL");
        record.findMyURL = textOrNull();
        expect(',');
        key("gmailTemplate");
        record.gmailTemplate = textOrNull();
        expect(',');
        key("interactions");
        m_timelineTexts.clear(); // the last record's
        record.interactions = list(m_interactions, [&] { return interaction(); });
        // A timeline's texts share one allocation: timelines are kept by the hundred thousand entries.
        std::vector<CompactText> packed = CompactText::packed(m_timelineTexts);
        for (qsizetype i = 0; i < record.interactions.size(); ++i)
            record.interactions[i].text = std::move(packed[std::size_t(i)]);
        expect(',');
        key("links");
        record.links = list(m_links, [&] { return link(); });
        expect(',');
        key("messageHandle");
        record.messageHandle = textOrNull();
        expect(',');
        key("schema");
        record.schema = integer();
        expect(',');
        key("tags");
        record.tags = texts(true);
        expect(',');
        key("updatedAt");
        record.updatedAt = date();
        expect('}');
        return record;
    }

    const char *m_begin;
    const char *m_at;
    const char *m_end;
    std::string m_escaped;
    std::unordered_map<std::string_view, QString> m_shared;
    std::vector<QString> m_texts;
    std::vector<Interaction> m_interactions;
    std::vector<QString> m_timelineTexts; // of the entries in m_interactions, in order
    std::vector<FieldChange> m_changes;
    std::vector<QuickLink> m_links;
};

} // namespace

std::optional<Contents> decodeWrittenForm(QByteArrayView bytes)
{
    if (!bytes.startsWith(QByteArrayView("{\"records\":{")) &&
        !bytes.startsWith(QByteArrayView("{\"lineage\":[")))
        return std::nullopt; // not even the writer's beginning: no room made for nothing
    // The records and the reader's working lists take about one and a half times the file's
    // size (UTF-16 texts, the records' fixed parts): room made at once for them.
    const LargeBuffers::HeapRoom room(std::size_t(bytes.size()) / 2 * 3);
    try {
        return Scanner(bytes).contents();
    } catch (const NotWrittenForm &) {
    } catch (const DecodeError &) {
        // A date or identifier no reader takes: the general readers set its record aside.
    }
    return std::nullopt;
}

} // namespace StoreFile
