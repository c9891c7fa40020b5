#pragma once

#include "PalloCore/Search/EmbeddingIndex.h"

#include <QList>

#include <cstddef>
#include <memory>

// What a semantic search scans: the index's vectors rounded to 8 bits each, one aligned block with
// a fixed row stride (a person's document vector, then their memory vectors), beside the entries
// they came from. A search scores every row from the small block, which bounds each person's true
// similarity from above, and computes the exact similarity (EmbeddingIndex's cosine, from the
// entries' float vectors) only for the people whose bound could still place them; so the hits and
// their order are exactly those of a full scan with floats.
//
// Immutable once built; built from a copy of the entries, which it keeps (implicitly shared, so it
// costs nothing while the index's entries stay as they were). Thread-safe for reading.
class EmbeddingTable final {
public:
    using Entries = EmbeddingIndex::Entries;
    using CurrentFilter = EmbeddingIndex::CurrentFilter;

    EmbeddingTable() = default;
    explicit EmbeddingTable(Entries entries);
    EmbeddingTable(const EmbeddingTable &) = delete;
    EmbeddingTable &operator=(const EmbeddingTable &) = delete;

    const Entries &entries() const { return m_entries; }
    // Whether this table was built from `entries` as they stand (the same shared data).
    bool isBuiltFrom(const Entries &entries) const { return m_entries.isSharedWith(entries); }
    qsizetype rowCount() const { return m_rows.size(); }

    // A vector's Euclidean norm in single precision, as the similarity uses it.
    static float norm(const EmbeddingVector &vector);

    // EmbeddingIndex::rank() over the table's entries. `scoredExactly`, when given, is set to the
    // number of people whose similarity was computed from their float vectors.
    QList<SemanticHit> rank(const EmbeddingVector &query, qsizetype limit,
                            const CurrentFilter &isCurrent = {}, qsizetype *scoredExactly = nullptr) const;

private:
    struct Row {
        // The 8-bit values times `scale` are the vector, but for a remainder of length `residual`.
        float scale = 0;
        double residual = 0;
        double norm = 0;        // of the float vector, in double precision
        bool exactOnly = false; // not rounded (another length, or values out of range): always scored exactly
    };
    struct Person {
        const QString *id = nullptr;
        const EmbeddingIndex::Entry *entry = nullptr;
        qsizetype firstRow = 0;
        qsizetype rowCount = 0;
    };
    struct AlignedFree {
        void operator()(qint8 *block) const;
    };

    Entries m_entries;
    qsizetype m_dimension = 0;
    qsizetype m_stride = 0;
    std::unique_ptr<qint8[], AlignedFree> m_block;
    QList<Row> m_rows;
    QList<Person> m_people;
};
