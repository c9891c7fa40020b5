/*
 * Converts the index file between its JSON bytes and records in memory, and embedding vectors
 * between floats and base64 text. Decoding first tries a narrow scanner that walks the bytes once
 * and hands out views into them. Whatever that scanner refuses goes to the general JSON parser,
 * which fills the same result, so a refusal there means "not in the simple form" and not yet
 * "damaged". Both paths leave vectors as base64 text: turning them into floats, and checking their
 * length and characters, is a separate step of the vector codec, which needs the expected
 * dimension.
 */
#include "PalloCore/Search/EmbeddingIndexFile.h"

#include "PalloCore/Common/JsonCodec.h"

#include <QSet>
#include <QtEndian>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Base64 text is ASCII, so one Latin-1 byte per character keeps it exactly.
QByteArray requireBytes(const JsonCodec::Json &value)
{
    return JsonCodec::requireString(value).toLatin1();
}

// Base64 digit values, -1 for characters outside the standard alphabet ("=" included).
constexpr std::array<qint8, 256> kBase64Digits = [] {
    // Starts with -1 everywhere, so a lookup by any byte value is defined and a foreign character
    // shows by its sign. "A" gets 0 and "/" gets 63; the literal's terminating NUL is not reached
    // by the loop and stays -1.
    std::array<qint8, 256> digits{};
    digits.fill(-1);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        digits[size_t(quint8(alphabet[i]))] = qint8(i);
    }
    return digits;
}();

// The tokens of EmbeddingIndexFile::scan(): JSON white space, punctuation, strings of printable
// ASCII without escapes, integers.
class FileScanner {
public:
    // Borrows the text: it must outlive the scanner and every view string() returns.
    explicit FileScanner(QByteArrayView text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // White space after the last token still counts as the end.
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }
    // Takes `c` after any white space; false, taking nothing more, when it is not next.
    bool take(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c) {
            return false;
        }
        ++m_at;
        return true;
    }
    // A string of printable ASCII without escapes.
    std::optional<QByteArrayView> string()
    {
        // Unlike integer(), a failure past the opening quote does not move back, so the caller has
        // to give up the scan.
        if (!take('"')) {
            return std::nullopt;
        }
        const char *start = m_at;
        // The first quote can be taken as the closing one because escapes are refused: for "a\"b"
        // it stops after the backslash, and the check below then rejects the piece.
        const char *close = static_cast<const char *>(std::memchr(m_at, '"', size_t(m_end - m_at)));
        if (!close) {
            return std::nullopt;
        }
        bool plain = true; // no early exit: the loop runs vectorised
        for (const char *c = start; c != close; ++c) {
            const auto byte = uchar(*c);
            plain &= byte >= 0x20 && byte <= 0x7e && byte != '\\';
        }
        if (!plain) {
            return std::nullopt;
        }
        m_at = close + 1;
        return QByteArrayView(start, close - start);
    }
    // A JSON integer of at most 18 digits.
    std::optional<qint64> integer()
    {
        skipSpace();
        const char *start = m_at;
        const bool negative = m_at != m_end && *m_at == '-';
        if (negative) {
            ++m_at;
        }
        const char *digits = m_at;
        qint64 value = 0;
        // Eighteen digits are at most 999999999999999999, which fits qint64, so the multiplication
        // cannot overflow.
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9' && m_at - digits < 18) {
            value = value * 10 + (*m_at - '0');
            ++m_at;
        }
        const qsizetype count = m_at - digits;
        // Refuses a missing number, a leading zero such as 07, a 19th digit, and fractions or
        // exponents. For 12.0 the loop stops at the point, and the number is refused rather than
        // read as 12.
        if (count == 0 || (count > 1 && *digits == '0') ||
            (m_at != m_end && ((*m_at >= '0' && *m_at <= '9') || *m_at == '.' || *m_at == 'e' || *m_at == 'E'))) {
            m_at = start;
            return std::nullopt;
        }
        return negative ? -value : value;
    }

private:
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
            ++m_at;
        }
    }

    const char *m_at;
    const char *m_end;
};

// Reads one person's object with its keys in any order. A repeated key fails its flag test and
// ends in the last branch, like an unknown one. "hash" and "v" must be present; without "memories"
// the list stays empty, as in the general parser's path. The id is left for the caller to set.
std::optional<EmbeddingIndexFileView::Entry> scanEntry(FileScanner &in)
{
    if (!in.take('{')) {
        return std::nullopt;
    }
    EmbeddingIndexFileView::Entry entry;
    bool hash = false;
    bool vector = false;
    bool memories = false;
    // A key must follow the brace and each comma, so an empty object and a trailing comma are both
    // refused.
    do {
        const std::optional<QByteArrayView> key = in.string();
        if (!key || !in.take(':')) {
            return std::nullopt;
        }
        if (*key == "hash" && !hash) {
            const std::optional<QByteArrayView> value = in.string();
            if (!value) {
                return std::nullopt;
            }
            entry.hash = QString::fromLatin1(*value);
            hash = true;
        } else if (*key == "v" && !vector) {
            const std::optional<QByteArrayView> value = in.string();
            if (!value) {
                return std::nullopt;
            }
            // Still a view into the scanned text; only the hash is copied here.
            entry.vector = *value;
            vector = true;
        } else if (*key == "memories" && !memories) {
            if (!in.take('[')) {
                return std::nullopt;
            }
            if (!in.take(']')) {
                do {
                    const std::optional<QByteArrayView> value = in.string();
                    if (!value) {
                        return std::nullopt;
                    }
                    entry.memories.append(*value);
                } while (in.take(','));
                if (!in.take(']')) {
                    return std::nullopt;
                }
            }
            memories = true;
        } else {
            return std::nullopt;
        }
    } while (in.take(','));
    if (!in.take('}') || !hash || !vector) {
        return std::nullopt;
    }
    return entry;
}

} // namespace

// Accepts the whole text or nothing: all three top-level keys exactly once, in any order, and only
// white space after the closing brace. The vectors and memories in the result point into `json`,
// which must stay alive and unchanged while they are used.
std::optional<EmbeddingIndexFileView> EmbeddingIndexFile::scan(QByteArrayView json)
{
    FileScanner in(json);
    EmbeddingIndexFileView file;
    bool embedder = false;
    bool dim = false;
    bool entries = false;
    if (!in.take('{')) {
        return std::nullopt;
    }
    do {
        const std::optional<QByteArrayView> key = in.string();
        if (!key || !in.take(':')) {
            return std::nullopt;
        }
        if (*key == "embedder" && !embedder) {
            const std::optional<QByteArrayView> value = in.string();
            if (!value) {
                return std::nullopt;
            }
            file.embedder = QString::fromLatin1(*value);
            embedder = true;
        } else if (*key == "dim" && !dim) {
            const std::optional<qint64> value = in.integer();
            if (!value) {
                return std::nullopt;
            }
            file.dim = *value;
            dim = true;
        } else if (*key == "entries" && !entries) {
            if (!in.take('{')) {
                return std::nullopt;
            }
            if (!in.take('}')) {
                // Holds views of the ids seen so far, without copying them. A repeated id ends the
                // scan, so the entries returned have distinct ids.
                QSet<QByteArrayView> ids;
                do {
                    const std::optional<QByteArrayView> id = in.string();
                    if (!id || !in.take(':') || ids.contains(*id)) {
                        return std::nullopt;
                    }
                    ids.insert(*id);
                    std::optional<EmbeddingIndexFileView::Entry> entry = scanEntry(in);
                    if (!entry) {
                        return std::nullopt;
                    }
                    entry->id = QString::fromLatin1(*id);
                    file.entries.append(std::move(*entry));
                } while (in.take(','));
                if (!in.take('}')) {
                    return std::nullopt;
                }
            }
            entries = true;
        } else {
            return std::nullopt;
        }
    } while (in.take(','));
    if (!in.take('}') || !in.atEnd() || !embedder || !dim || !entries) {
        return std::nullopt;
    }
    return file;
}

EmbeddingIndexFile EmbeddingIndexFile::decode(const QByteArray &json)
{
    // The views are used only within this call, while `json` is alive; toByteArray() copies each
    // one, so the returned file owns its data.
    if (const std::optional<EmbeddingIndexFileView> scanned = scan(json)) {
        EmbeddingIndexFile file;
        file.embedder = scanned->embedder;
        file.dim = scanned->dim;
        file.entries.reserve(scanned->entries.size());
        for (const EmbeddingIndexFileView::Entry &entry : scanned->entries) {
            StoredEmbedding stored;
            stored.hash = entry.hash;
            stored.vector = entry.vector.toByteArray();
            for (const QByteArrayView memory : entry.memories) {
                stored.memories.append(memory.toByteArray());
            }
            file.entries.insert(entry.id, std::move(stored));
        }
        return file;
    }
    using namespace JsonCodec;
    // Reached for valid JSON the scanner does not take as well, such as ids with escapes or
    // non-ASCII characters, or additional keys.
    const Json document = parse(json);
    requireObject(document);
    EmbeddingIndexFile file;
    file.embedder = required(document, "embedder", requireString);
    file.dim = required(document, "dim", requireInt);
    const Json &entries = requireMember(document, "entries");
    inKey("entries", [&] {
        requireObject(entries);
        file.entries.reserve(qsizetype(entries.size()));
        for (const auto &[key, value] : entries.items()) {
            inKey(key, [&] {
                requireObject(value);
                StoredEmbedding stored;
                stored.hash = required(value, "hash", requireString);
                stored.vector = required(value, "v", requireBytes);
                // A person without this key gets an empty list, while "hash" and "v" are required.
                stored.memories = optionalOr(
                    value, "memories",
                    [](const Json &list) { return requireArrayOf(list, requireBytes); }, QList<QByteArray>());
                file.entries.insert(text(key), std::move(stored));
            });
        }
    });
    return file;
}

QByteArray EmbeddingIndexFile::encode() const
{
    using namespace JsonCodec;
    Json stored = Json::object();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Created as an array, so a person with no memories is written with an empty list.
        Json memories = Json::array();
        for (const QByteArray &memory : it->memories) {
            memories.push_back(memory.toStdString());
        }
        Json entry = Json::object();
        entry["hash"] = string(it->hash);
        entry["v"] = it->vector.toStdString();
        entry["memories"] = std::move(memories);
        stored[it.key().toStdString()] = std::move(entry);
    }
    Json document = Json::object();
    document["embedder"] = string(embedder);
    document["dim"] = dim;
    document["entries"] = std::move(stored);
    return dump(document);
}

// Writes each float as its four IEEE bytes in little-endian order, whatever the machine's own
// order. The single value 1.0 is 0x3f800000, stored as 00 00 80 3f and encoded as "AACAPw==".
QByteArray EmbeddingVectorCodec::toBase64(const EmbeddingVector &vector)
{
    QByteArray bytes(vector.size() * 4, Qt::Uninitialized);
    char *out = bytes.data();
    for (const float value : vector) {
        qToLittleEndian(std::bit_cast<quint32>(value), out);
        out += 4;
    }
    return bytes.toBase64();
}

std::optional<EmbeddingVector> EmbeddingVectorCodec::fromBase64(QByteArrayView base64, qsizetype dimension)
{
    // The bound keeps both dimension * 4 and the character count, about 5.3 per dimension, from
    // overflowing.
    if (dimension < 0 || dimension > std::numeric_limits<qsizetype>::max() / 8) {
        return std::nullopt;
    }
    // Exactly the characters and padding that 4 * dimension bytes take; the bits a last group
    // leaves over are ignored, as Qt's decoder does.
    const qsizetype bytes = dimension * 4;
    // Rounds up to whole groups of three bytes. Dimension 1 has 4 bytes, so 2 groups, 8 characters
    // and 2 padding signs; dimension 3 has 12 bytes, 4 groups and no padding. Dimension 0 accepts
    // only empty text.
    const qsizetype groups = (bytes + 2) / 3;
    const qsizetype padding = groups * 3 - bytes;
    if (base64.size() != groups * 4) {
        return std::nullopt;
    }
    const char *in = base64.data();
    for (qsizetype i = base64.size() - padding; i < base64.size(); ++i) {
        if (in[i] != '=') {
            return std::nullopt;
        }
    }
    EmbeddingVector vector(dimension);
    // The bytes are decoded straight into the floats' storage. The length check above makes the
    // output exactly `bytes` long, so the writes stay inside it.
    unsigned char *out = reinterpret_cast<unsigned char *>(vector.data());
    qsizetype written = 0;
    const qsizetype characters = base64.size() - padding;
    quint32 bad = 0; // any digit of -1 sets the top bits
    qsizetype i = 0;
    for (; i + 4 <= characters; i += 4) {
        const qint32 a = kBase64Digits[quint8(in[i])], b = kBase64Digits[quint8(in[i + 1])];
        const qint32 c = kBase64Digits[quint8(in[i + 2])], d = kBase64Digits[quint8(in[i + 3])];
        // Valid digits are 0 to 63 and never touch the top bit, so one test after the loops covers
        // every character, and the loop needs no branch. What a bad group writes is discarded with
        // the vector.
        bad |= quint32(a | b | c | d);
        const quint32 group = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        out[written] = uchar(group >> 16);
        out[written + 1] = uchar(group >> 8);
        out[written + 2] = uchar(group);
        written += 3;
    }
    if (i < characters) { // 2 or 3 characters before the padding
        quint32 group = 0;
        qsizetype k = 0;
        for (; i < characters; ++i, ++k) {
            const qint32 digit = kBase64Digits[quint8(in[i])];
            bad |= quint32(digit);
            group |= quint32(digit) << (18 - 6 * k);
        }
        // k characters carry k - 1 whole bytes. For "Pw" the digits 15 and 48 give the group
        // 0x3f0000, and the single byte 0x3f is written.
        for (qsizetype n = 0; n < k - 1; ++n) {
            out[written++] = uchar(group >> (16 - 8 * n));
        }
    }
    if ((bad & 0x80000000u) != 0 || written != bytes) {
        return std::nullopt;
    }
    // Turns the stored byte order into the machine's in place. One NaN or infinity refuses the
    // whole vector.
    for (float &value : vector) {
        value = std::bit_cast<float>(qFromLittleEndian<quint32>(&value));
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return vector;
}
