#include "PalloCore/Records/StoreFile.h"

#include "PalloCore/Common/JsonWriter.h"
#include "PalloCore/Common/LargeBuffers.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SimdJsonCodec.h"
#include "PalloCore/Records/LegacyMigration.h"
#include "PalloCore/Records/RecordJson.h"
#include "PalloCore/Records/StoreTexts.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace StoreFile {

namespace {

// How the compact form begins when it names its lineage.
const QByteArray lineageHead = QByteArrayLiteral("{\"lineage\":[");

// Reads a record the general way: the verdict, and the message, for one the fast reader refused.
void decodeRecordThroughDocument(const QString &id, const JsonCodec::Json &json, Contents &contents)
{
    try {
        contents.records.insert(id, RecordJson::recordFromJson(json));
    } catch (const DecodeError &error) {
        const DecodeError located = error.nested(id).nested(QStringLiteral("records"));
        contents.unreadable.insert(id, UnreadableRecord{JsonCodec::dump(json), located.message()});
    }
}

// The envelope's "lineage": a lineage that does not read (not an array, a member not a string)
// only says less about where the file came from, and the file reads without one.
template <typename V> QStringList lineageOf(const V &envelope)
{
    try {
        return JsonCodec::optionalOr(
            envelope, "lineage", [](const V &value) { return JsonCodec::requireStringList(value); },
            QStringList());
    } catch (const DecodeError &) {
        return {};
    }
}

// Nothing when the fast reader cannot settle the envelope: decodeContentsThroughDocument decides.
std::optional<Contents> decodeContentsFast(const QByteArray &bytes)
{
    using JsonCodec::SimdValue;
    simdjson::dom::parser parser;
    const std::optional<SimdValue> envelope = JsonCodec::parseStrict(parser, bytes);
    if (!envelope || !envelope->element().is_object())
        return std::nullopt;
    Contents contents;
    SimdValue records = *envelope;
    try {
        contents.schema = JsonCodec::required(
            *envelope, "schema", [](const SimdValue &value) { return JsonCodec::requireInt(value); });
        records = JsonCodec::requireMember(*envelope, "records");
    } catch (const DecodeError &) {
        return std::nullopt;
    }
    contents.lineage = lineageOf(*envelope);
    if (!records.element().is_object())
        return std::nullopt;
    const simdjson::dom::object members = records.element().get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
        const QString id = JsonCodec::text(member.key);
        try {
            contents.records.insert(id, RecordJson::recordFromJson(SimdValue(member.value)));
        } catch (const DecodeError &) {
            decodeRecordThroughDocument(id, JsonCodec::toJson(SimdValue(member.value)), contents);
        }
    }
    return contents;
}

// --- Records that are not JSON the reader takes --------------------------------------------
// When the whole document does not parse, its structure is followed byte by byte: the members of
// the envelope and of "records", each value from its first byte to its last. Only brackets and
// strings count; what lies between them is left to the parser, one record at a time.

struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

struct MemberSpan {
    Span key; // with its quotes
    Span value;
};

class StructureScanner {
public:
    explicit StructureScanner(const QByteArray &bytes) : m_data(bytes.constData()), m_size(bytes.size()) {}

    void skipSpace(qsizetype &at) const
    {
        while (at < m_size &&
               (m_data[at] == ' ' || m_data[at] == '\t' || m_data[at] == '\n' || m_data[at] == '\r'))
            ++at;
    }

    // The members of the object that opens at `at`; `at` then stands past its closing brace.
    std::optional<std::vector<MemberSpan>> object(qsizetype &at) const
    {
        std::vector<MemberSpan> members;
        if (!peek(at, '{'))
            return std::nullopt;
        ++at;
        skipSpace(at);
        if (peek(at, '}')) {
            ++at;
            return members;
        }
        for (;;) {
            MemberSpan member;
            skipSpace(at);
            member.key.begin = at;
            if (!peek(at, '"') || !string(at))
                return std::nullopt;
            member.key.end = at;
            skipSpace(at);
            if (!peek(at, ':'))
                return std::nullopt;
            ++at;
            skipSpace(at);
            member.value.begin = at;
            if (!value(at))
                return std::nullopt;
            member.value.end = at;
            members.push_back(member);
            skipSpace(at);
            if (peek(at, ',')) {
                ++at;
                continue;
            }
            if (peek(at, '}')) {
                ++at;
                return members;
            }
            return std::nullopt;
        }
    }

private:
    bool peek(qsizetype at, char c) const { return at < m_size && m_data[at] == c; }

    // Past the string that opens at `at`; false when it is never closed.
    bool string(qsizetype &at) const
    {
        for (++at; at < m_size; ++at) {
            if (m_data[at] == '\\')
                ++at;
            else if (m_data[at] == '"') {
                ++at;
                return true;
            }
        }
        return false;
    }

    // Past the value that starts at `at`: a string, a balanced array or object, or a run of other
    // bytes up to the next delimiter. False when a string is never closed or a bracket is
    // unmatched.
    bool value(qsizetype &at) const
    {
        if (at >= m_size)
            return false;
        const char first = m_data[at];
        if (first == '"')
            return string(at);
        if (first == '{' || first == '[') {
            std::string open; // the brackets still open, innermost last
            while (at < m_size) {
                const char c = m_data[at];
                if (c == '"') {
                    if (!string(at))
                        return false;
                    continue;
                }
                if (c == '{' || c == '[') {
                    open.push_back(c);
                } else if (c == '}' || c == ']') {
                    if (open.empty() || open.back() != (c == '}' ? '{' : '['))
                        return false;
                    open.pop_back();
                    if (open.empty()) {
                        ++at;
                        return true;
                    }
                }
                ++at;
            }
            return false;
        }
        const qsizetype start = at;
        while (at < m_size) {
            const char c = m_data[at];
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                c == '"' || c == '{' || c == '[' || c == ':')
                break;
            ++at;
        }
        return at > start;
    }

    const char *m_data;
    qsizetype m_size;
};

// A key of the document, read by the parser; nothing when it is not a string the parser takes.
std::optional<std::string> keyAt(const QByteArray &bytes, Span span)
{
    try {
        JsonCodec::Json key = JsonCodec::parse(bytes.mid(span.begin, span.end - span.begin));
        if (key.is_string())
            return std::move(key.get_ref<std::string &>());
    } catch (const DecodeError &) {
    }
    return std::nullopt;
}

// The envelope of a document that does not parse as a whole, read record by record: a record the
// parser refuses is kept verbatim among the unreadable ones. Nothing when the structure is not
// whole or the fault lies outside the records.
std::optional<Contents> decodeRecordByRecord(const QByteArray &bytes)
{
    const StructureScanner scanner(bytes);
    qsizetype at = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        at = 3; // the parser skips a byte-order mark in front of the document
    scanner.skipSpace(at);
    const std::optional<std::vector<MemberSpan>> envelope = scanner.object(at);
    scanner.skipSpace(at);
    if (!envelope || at != bytes.size())
        return std::nullopt;
    std::set<std::string> envelopeKeys;
    std::optional<Span> recordsSpan;
    for (const MemberSpan &member : *envelope) {
        const std::optional<std::string> key = keyAt(bytes, member.key);
        if (!key || !envelopeKeys.insert(*key).second)
            return std::nullopt;
        if (*key == "records")
            recordsSpan = member.value;
    }
    if (!recordsSpan)
        return std::nullopt;
    qsizetype recordsAt = recordsSpan->begin;
    const std::optional<std::vector<MemberSpan>> records = scanner.object(recordsAt);
    if (!records)
        return std::nullopt;

    // The envelope's other members must parse as they stand.
    Contents contents;
    try {
        const JsonCodec::Json rest =
            JsonCodec::parse(bytes.left(recordsSpan->begin) + "{}" + bytes.mid(recordsSpan->end));
        contents.schema = JsonCodec::required(
            rest, "schema", [](const JsonCodec::Json &value) { return JsonCodec::requireInt(value); });
        contents.lineage = lineageOf(rest);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
    std::set<std::string> ids;
    for (const MemberSpan &member : *records) {
        const std::optional<std::string> key = keyAt(bytes, member.key);
        if (!key || !ids.insert(*key).second)
            return std::nullopt;
        const QString id = JsonCodec::text(*key);
        const QByteArray value = bytes.mid(member.value.begin, member.value.end - member.value.begin);
        JsonCodec::Json json;
        try {
            // A record stands two levels down: inside the envelope and "records".
            json = JsonCodec::parse(value, JsonCodec::maxNestingDepth - 2);
        } catch (const DecodeError &error) {
            contents.unreadable.insert(
                id,
                UnreadableRecord{value, error.nested(id).nested(QStringLiteral("records")).message(), true});
            continue;
        }
        decodeRecordThroughDocument(id, json, contents);
    }
    return contents;
}

} // namespace

QByteArray encode(const RecordCodec::RecordMap &records, Style style, const UnreadableRecords &unreadable,
                  qsizetype expectedSize, const QStringList &lineage)
{
    if (style != Style::compact)
        return encodeThroughDocument(records, style, unreadable);
    // Members in UTF-8 byte order of their ids, as the general writer orders an object's keys;
    // a readable record wins over an unreadable one under the same id.
    struct Member {
        QByteArray id;
        const PalloRecord *record;
        const UnreadableRecord *unreadable;
    };
    std::vector<Member> members;
    members.reserve(std::size_t(records.size() + unreadable.size()));
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        members.push_back({it.key().toUtf8(), &*it.value(), nullptr});
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        if (!records.contains(it.key()))
            members.push_back({it.key().toUtf8(), nullptr, &it.value()});
    }
    const auto bytesOf = [](const QByteArray &id) { return std::string_view(id.constData(), std::size_t(id.size())); };
    std::stable_sort(members.begin(), members.end(),
                     [&](const Member &a, const Member &b) { return bytesOf(a.id) < bytesOf(b.id); });

    // Unless told better, about 4 kB per record of a full timeline.
    JsonWriter writer(expectedSize > 0 ? expectedSize : qsizetype(members.size()) * 4096);
    writer.beginObject();
    if (!lineage.isEmpty()) {
        writer.key("lineage");
        writer.beginArray();
        for (const QString &id : lineage)
            writer.string(id);
        writer.endArray();
    }
    writer.key("records");
    writer.beginObject();
    for (const Member &member : members) {
        writer.key(bytesOf(member.id));
        if (member.record) {
            RecordJson::write(writer, *member.record);
        } else {
            // Written back as read; through the general writer, it reads as it was stored.
            const QByteArray json = member.unreadable->verbatim
                                        ? member.unreadable->json
                                        : JsonCodec::dump(JsonCodec::parse(member.unreadable->json));
            writer.raw(std::string_view(json.constData(), std::size_t(json.size())));
        }
    }
    writer.endObject();
    writer.key("schema");
    writer.integer(currentSchema);
    writer.endObject();
    return writer.take();
}

qsizetype rewriteRoom(qsizetype fileSize) { return fileSize > 0 ? fileSize + fileSize / 8 + 4096 : 0; }

QByteArray read(QFileDevice &file) { return LargeBuffers::readToEnd(file, JsonCodec::parsePadding); }

Contents decodeContents(const QByteArray &bytes)
{
    if (std::optional<Contents> contents = decodeWrittenForm(bytes))
        return std::move(*contents);
    if (std::optional<Contents> contents = decodeContentsFast(bytes))
        return std::move(*contents);
    return decodeContentsThroughDocument(bytes);
}

QByteArray encodeThroughDocument(const RecordCodec::RecordMap &records, Style style,
                                 const UnreadableRecords &unreadable, const QStringList &lineage)
{
    // A verbatim record is no value the document can hold: it stands there as a string marked
    // with a tag no other text of the document contains, replaced by its bytes once written.
    QByteArray tag = "pallo-verbatim-record-";
    const auto dumpWith = [&](const QByteArray &marker) {
        JsonCodec::Json envelope = JsonCodec::Json::object();
        envelope["schema"] = currentSchema;
        JsonCodec::Json members = RecordJson::toJson(records);
        int index = 0;
        for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it, ++index) {
            const QByteArray id = it.key().toUtf8();
            const std::string key(id.constData(), std::size_t(id.size()));
            if (!members.contains(key)) {
                members[key] = it->verbatim
                                   ? JsonCodec::Json((marker + QByteArray::number(index)).toStdString())
                                   : JsonCodec::parse(it->json);
            }
        }
        envelope["records"] = std::move(members);
        if (style == Style::compact && !lineage.isEmpty())
            envelope["lineage"] = JsonCodec::stringList(lineage);
        if (style == Style::prettySorted) {
            return JsonCodec::dump(envelope, JsonCodec::Layout::pretty, true);
        }
        return JsonCodec::dump(envelope, JsonCodec::Layout::compact, false);
    };
    const bool anyVerbatim = std::any_of(unreadable.cbegin(), unreadable.cend(),
                                         [](const UnreadableRecord &record) { return record.verbatim; });
    if (!anyVerbatim)
        return dumpWith(tag);
    const QByteArray unmarked = dumpWith(QByteArray());
    const auto taken = [&] {
        return unmarked.contains(tag) ||
               std::any_of(unreadable.cbegin(), unreadable.cend(), [&](const UnreadableRecord &record) {
                   return record.verbatim && record.json.contains(tag);
               });
    };
    while (taken())
        tag += '-';
    QByteArray bytes = dumpWith(tag);
    int index = 0;
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it, ++index) {
        if (it->verbatim && !records.contains(it.key()))
            bytes.replace('"' + tag + QByteArray::number(index) + '"', it->json);
    }
    return bytes;
}

Contents decodeContentsThroughDocument(const QByteArray &bytes)
{
    JsonCodec::Json envelope;
    try {
        envelope = JsonCodec::parse(bytes);
    } catch (const DecodeError &) {
        // One record that is not JSON the parser takes must not hide the others.
        if (std::optional<Contents> contents = decodeRecordByRecord(bytes))
            return std::move(*contents);
        throw;
    }
    JsonCodec::requireObject(envelope);
    Contents contents;
    contents.schema = JsonCodec::required(
        envelope, "schema", [](const JsonCodec::Json &value) { return JsonCodec::requireInt(value); });
    const JsonCodec::Json &records = JsonCodec::requireMember(envelope, "records");
    JsonCodec::inKey("records", [&] { JsonCodec::requireObject(records); });
    contents.lineage = lineageOf(envelope);
    for (auto it = records.begin(); it != records.end(); ++it) {
        decodeRecordThroughDocument(JsonCodec::text(it.key()), it.value(), contents);
    }
    return contents;
}

RecordCodec::RecordMap decode(const QByteArray &bytes)
{
    Contents contents = decodeContents(bytes);
    if (!contents.unreadable.isEmpty()) {
        throw DecodeError(QString(), contents.unreadable.first().reason);
    }
    return std::move(contents.records);
}

namespace {

SyncedFile::Verdict bySchema(qint64 schema)
{
    return schema > currentSchema ? SyncedFile::Verdict::newer : SyncedFile::Verdict::own;
}

} // namespace

SyncedFile::Verdict judge(const QString &path)
{
    try {
        QFile file;
        PrivateFiles::openRegularFile(file, path);
        // The compact form begins with its lineage, when it has one, or its records.
        static const QByteArray head = QByteArrayLiteral("{\"records\":{");
        static const QRegularExpression tail(QStringLiteral("\\},\"schema\":([0-9]{1,18})\\}$"));
        const qint64 size = file.size();
        const QByteArray begins = file.peek(head.size());
        if (size > 64 && (begins == head || begins == lineageHead) && file.seek(size - 32)) {
            if (const QRegularExpressionMatch match = tail.match(QString::fromLatin1(file.read(32))); match.hasMatch()) {
                return bySchema(match.captured(1).toLongLong());
            }
        }
    } catch (const StoreError &) {
        return SyncedFile::Verdict::notOurs;
    }
    return judgeWhole(path);
}

SyncedFile::Verdict judgeWhole(const QString &path)
{
    QByteArray bytes;
    try {
        QFile file;
        PrivateFiles::openRegularFile(file, path);
        bytes = read(file);
        if (file.error() != QFileDevice::NoError) {
            return SyncedFile::Verdict::notOurs;
        }
    } catch (const StoreError &) {
        return SyncedFile::Verdict::notOurs;
    }
    try {
        return bySchema(decodeContents(bytes).schema);
    } catch (const DecodeError &) {
        return LegacyMigration::looksLikeLegacy(bytes) ? SyncedFile::Verdict::own : SyncedFile::Verdict::notOurs;
    }
}

std::optional<QStringList> headLineage(const QString &path)
{
    // Room for the most ids a lineage carries (StoreLineage::maxIds), each a UUID.
    constexpr qint64 headBytes = 8 * 1024;
    QByteArray bytes;
    try {
        QFile file;
        PrivateFiles::openRegularFile(file, path);
        bytes = file.read(headBytes);
    } catch (const StoreError &) {
        return std::nullopt;
    }
    if (!bytes.startsWith(lineageHead)) {
        return std::nullopt;
    }
    QStringList lineage;
    qsizetype at = lineageHead.size();
    while (at < bytes.size() && bytes.at(at) == '"') {
        const qsizetype end = bytes.indexOf('"', at + 1);
        if (end < 0) {
            return std::nullopt;
        }
        const QByteArrayView id = QByteArrayView(bytes).sliced(at + 1, end - at - 1);
        if (id.contains('\\')) {
            return std::nullopt;
        }
        lineage.append(QString::fromUtf8(id));
        at = end + 1;
        if (at < bytes.size() && bytes.at(at) == ']') {
            return lineage;
        }
        if (at >= bytes.size() || bytes.at(at) != ',') {
            return std::nullopt;
        }
        ++at;
    }
    return std::nullopt;
}

bool isRecordsFile(const QString &path) { return judge(path) != SyncedFile::Verdict::notOurs; }

PrivateFiles::FileStamp write(const QString &path, const QByteArray &bytes)
{
    return PrivateFiles::write(path, bytes, isRecordsFile, [](const QString &target) {
        return StoreError::linkTargetUnusable(target, StoreTexts::unreadableTargetText(target));
    });
}

SyncedFile::Kind syncedKind() { return {judge, StoreTexts::unreadableTargetText, StoreTexts::newerTargetText}; }

} // namespace StoreFile
