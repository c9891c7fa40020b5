#pragma once

#include "PalloCore/Contacts/FifoLock.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Search/Embedder.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class EmbeddingTable;

struct EmbeddingIndexOptions {
    // Deletes the index file; throws StoreError. The file system's when empty.
    std::function<void(const QString &path)> removeFile;
    // A larger file is not read (as if unreadable).
    qint64 maximumFileBytes = qint64(1) << 30;
};

// The semantic index: per person one vector of a text describing them (document()) and one per
// saved memory, each person tagged with the content hash of that text, so a person is embedded
// again only when it changes; kept in the file "embeddings.json" (EmbeddingIndexFile).
//
// Main thread; hold it in a shared_ptr (every operation keeps the index alive across its awaits).
// Reading and writing the file and scanning the vectors run on the index's own one-thread pools;
// embedding is the embedder's (requests to the model server). reindex() passes run one at a time;
// a search reads the entries as they stand, also while a pass runs. reset() makes a pass that is
// still running drop its results, so nothing made before a reset reaches the file after it.
//
// An embedder that cannot answer ends a pass with what it gained so far written and the error
// rethrown; it never removes entries. Vectors whose length is not the embedder's dimension are
// treated as absent; stored vectors must have exactly that length (and be finite) to load.
class EmbeddingIndex final : public SemanticSearcher, public std::enable_shared_from_this<EmbeddingIndex> {
public:
    struct Entry {
        QString hash;
        EmbeddingVector vector;
        QList<EmbeddingVector> memories;
        // Euclidean norms, computed once: of `vector` and of each memory vector.
        float norm = 0;
        QList<float> memoryNorms;
    };
    using Entries = QHash<QString, Entry>;

    using Options = EmbeddingIndexOptions;

    // Reads nothing. An empty `filePath` keeps the index in memory only.
    EmbeddingIndex(std::shared_ptr<Embedder> embedder, QString filePath, Options options = {});
    ~EmbeddingIndex() override;

    std::shared_ptr<Embedder> embedder() const { return m_embedder; }
    // Replaces the embedder by one of the same identifier and dimension (the same model reached
    // another way); false, changing nothing, for any other.
    bool replaceEmbedder(std::shared_ptr<Embedder> embedder);
    QString filePath() const { return m_filePath; }
    qsizetype count() const { return m_entries.size(); }
    const Entries &entries() const { return m_entries; }
    // Set when load() dropped damaged entries: the next reindex() writes the file.
    bool needsPersist() const { return m_needsPersist; }

    // Replaces the entries with the file's when it is read, decoded and made by this embedder;
    // otherwise leaves them (a missing file silently, anything else with a log line). Never throws.
    [[nodiscard]] QCoro::Task<void> load();
    // Brings the entries in line with `profiles` (the complete list): drops people not listed,
    // embeds those whose document changed, writes the file when anything changed. Returns how
    // many people got new vectors. A person who keeps their data off cloud AI is not embedded
    // (and loses their entry) while the embedder does not stay on this computer. Throws
    // EmbedderUnavailableError (after writing what was gained) when the embedder cannot answer.
    [[nodiscard]] QCoro::Task<int> reindex(QList<Profile> profiles);
    // At most `limit` people, most similar to the query first (ties by id); no threshold.
    [[nodiscard]] QCoro::Task<QList<SemanticHit>> search(QString query, qsizetype limit) override;
    // Empties the index and deletes the file. When the file cannot be deleted it is overwritten
    // with an empty index, and the deletion's StoreError is thrown.
    [[nodiscard]] QCoro::Task<void> reset();
    // search() among `profiles` only, leaving out people whose vectors were made from an older
    // document than theirs now.
    [[nodiscard]] QCoro::Task<QList<SemanticHit>> search(QString query, QList<Profile> profiles, qsizetype limit);
    // Writes the file from the entries; a failure is logged, never thrown.
    [[nodiscard]] QCoro::Task<void> persist();
    // For an index replaced by another over the same file: from now on it writes nothing, and a
    // pass still running drops its results.
    void close();
    bool isClosed() const { return m_closed; }

    // The text a person's vector is made from.
    static QString document(const Profile &profile);
    // FNV-1a 64 of "memory-v2|" and the document.
    static QString contentHash(const Profile &profile);

    // Whether an entry's vectors are current: its id and stored hash.
    using CurrentFilter = std::function<bool(const QString &id, const QString &hash)>;
    // The ranking of a search (see EmbeddingTable, which a search scans): cosine similarity of `query` with each entry's vector, or with a
    // memory vector when that is closer; entries with a zero vector are left out; ties by id.
    // With `isCurrent`, the best `limit` hits among those it accepts, asked best first and only
    // as far as needed. Pure.
    static QList<SemanticHit> rank(const Entries &entries, const EmbeddingVector &query, qsizetype limit,
                                   const CurrentFilter &isCurrent = {});
    // An entry with its norms.
    static Entry makeEntry(QString hash, EmbeddingVector vector, QList<EmbeddingVector> memories);

private:
    // The vector of a query (MemoryContextBuilder::semanticQuery); nothing for a blank one, an
    // unusable answer or an embedder that cannot answer (that text is asked again next time).
    [[nodiscard]] QCoro::Task<std::optional<EmbeddingVector>> queryVector(QString query);
    // search() among all entries, or among `profiles` only.
    [[nodiscard]] QCoro::Task<QList<SemanticHit>> searchAmong(QString query, std::optional<QList<Profile>> profiles,
                                                              qsizetype limit);
    // Builds the table of the current entries on the search pool, unless it is current already.
    [[nodiscard]] QCoro::Task<void> refreshTable();

    std::shared_ptr<Embedder> m_embedder;
    const QString m_filePath;
    Options m_options;
    Entries m_entries;
    // What a search scans, built from m_entries as they stood (rebuilt by the next search when they
    // have changed since); built with a load, and after a pass that changed entries.
    std::shared_ptr<const EmbeddingTable> m_table;
    bool m_needsPersist = false;
    // The vector of each query text asked for, made or still being made; forgotten all at once
    // when full.
    using QueryVector = QPromise<std::optional<EmbeddingVector>>;
    static constexpr qsizetype maximumQueryVectors = 64;
    QHash<QString, std::shared_ptr<QueryVector>> m_queryVectors;
    // Advanced by reset(): a pass that began before it drops its results.
    quint64 m_generation = 0;
    bool m_closed = false;
    FifoLock m_passLock;
    // Declared last: destroyed first, so file work and scans end before the rest goes.
    QThreadPool m_filePool;
    QThreadPool m_searchPool;
};
