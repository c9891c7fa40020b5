#include "PalloCore/Search/EmbeddingIndexFile.h"

#include "PalloCore/Common/JsonCodec.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

QByteArray requireBytes(const JsonCodec::Json &value)
{
    return JsonCodec::requireString(value).toLatin1();
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isStrictBase64(QByteArrayView text)
{
    if (text.size() % 4 != 0) {
        return false;
    }
    qsizetype padding = 0;
    if (!text.isEmpty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Character(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

EmbeddingIndexFile EmbeddingIndexFile::decode(const QByteArray &json)
{
    using namespace JsonCodec;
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
    if (!isStrictBase64(base64)) {
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != dimension * 4) {
        return std::nullopt;
    }
    EmbeddingVector vector;
    vector.reserve(dimension);
    const char *in = decoded.decoded.constData();
    for (qsizetype i = 0; i < dimension; ++i, in += 4) {
        const float value = std::bit_cast<float>(qFromLittleEndian<quint32>(in));
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
        vector.append(value);
    }
    return vector;
}
