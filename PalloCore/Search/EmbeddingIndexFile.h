#pragma once

#include "PalloCore/Search/Embedder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One person's vectors as the index file stores them: Base64 of little-endian float32 bytes.
struct StoredEmbedding {
    QString hash;
    QByteArray vector;         // Base64
    QList<QByteArray> memories; // Base64 each; an absent "memories" key reads as none

    friend bool operator==(const StoredEmbedding &, const StoredEmbedding &) = default;
};

// The index file's text as scan() reads it: the entries' strings are views into the text.
struct EmbeddingIndexFileView {
    struct Entry {
        QString id;
        QString hash;
        QByteArrayView vector;             // Base64
        QList<QByteArrayView> memories;    // Base64 each
    };
    QString embedder;
    qint64 dim = 0;
    QList<Entry> entries;
};

// The semantic index file "embeddings.json": {"embedder": identifier, "dim": dimension,
// "entries": {contact id: {"hash", "v", "memories"}}}. Pure and thread-safe.
struct EmbeddingIndexFile {
    QString embedder;
    qint64 dim = 0;
    QHash<QString, StoredEmbedding> entries;

    // Throws DecodeError for anything but the object above (types are strict; the vectors'
    // Base64 is checked later, per entry, by vectorFromBase64). scan() when it answers, else the
    // full JSON decoder.
    static EmbeddingIndexFile decode(const QByteArray &json);
    // Reads the file's own shape straight from the text, without a JSON tree or copies of the
    // vectors: compact or indented files of plain ASCII strings (which this program writes), keys
    // in any order. Nothing for anything else (escapes, other characters or types, unknown,
    // missing or repeated keys, damage): decode() then reads it with the full JSON decoder, which
    // accepts or rejects it as it always did. What it does read, decode() reads the same.
    static std::optional<EmbeddingIndexFileView> scan(QByteArrayView json);
    // Compact JSON; "memories" always written.
    QByteArray encode() const;

    friend bool operator==(const EmbeddingIndexFile &, const EmbeddingIndexFile &) = default;
};

namespace EmbeddingVectorCodec {
// Standard Base64 with "=" padding, no line breaks, of the little-endian float32 bytes.
QByteArray toBase64(const EmbeddingVector &vector);
// The vector of exactly `dimension` finite numbers that `base64` encodes; nothing for anything
// else: characters outside the standard alphabet (white space included), missing or misplaced
// padding, another byte count, an infinity or NaN.
std::optional<EmbeddingVector> fromBase64(QByteArrayView base64, qsizetype dimension);
} // namespace EmbeddingVectorCodec
