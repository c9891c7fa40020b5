#include "PalloCore/Search/EmbeddingIndex.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/StoreError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/EmbeddingIndexFile.h"
#include "PalloCore/Search/EmbeddingTable.h"
#include "PalloCore/Search/MemoryContextBuilder.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype kAboutLength = 400;
const QString kHashPrefix = QStringLiteral("memory-v2|");

float norm(const EmbeddingVector &vector)
{
    return EmbeddingTable::norm(vector);
}

bool isUsable(const std::optional<EmbeddingVector> &vector, qsizetype dimension)
{
    return vector && vector->size() == dimension;
}

// Whether the file at `target`, where a link in place of the index file points, is an index file:
// saves then go through the link.
bool isIndexFile(const QString &target)
{
    try {
        const QByteArray bytes = PrivateFiles::readRegularFile(
            target, EmbeddingIndexOptions().maximumFileBytes, StoreError(QString()));
        if (EmbeddingIndexFile::scan(bytes)) {
            return true;
        }
        EmbeddingIndexFile::decode(bytes);
        return true;
    } catch (const StoreError &) {
        return false;
    } catch (const DecodeError &) {
        return false;
    }
}

// A link to an index file kept elsewhere stays: the file it leads to is emptied.
void removeFileOrThrow(const QString &path)
{
    PrivateFiles::remove(path, EmbeddingIndexFile().encode(), isIndexFile);
}

EmbeddingIndexFileView viewOf(const EmbeddingIndexFile &file)
{
    EmbeddingIndexFileView view;
    view.embedder = file.embedder;
    view.dim = file.dim;
    view.entries.reserve(file.entries.size());
    for (auto it = file.entries.cbegin(); it != file.entries.cend(); ++it) {
        EmbeddingIndexFileView::Entry entry{it.key(), it->hash, it->vector, {}};
        entry.memories.reserve(it->memories.size());
        for (const QByteArray &memory : it->memories) {
            entry.memories.append(memory);
        }
        view.entries.append(std::move(entry));
    }
    return view;
}

struct LoadOutcome {
    bool loaded = false;
    bool dropped = false;
    EmbeddingIndex::Entries entries;
    std::shared_ptr<const EmbeddingTable> table;
};

// Worker side of load(): reads, decodes and checks the file.
LoadOutcome readIndexFile(const QString &path, const QString &identifier, qsizetype dimension, qint64 limit)
{
    LoadOutcome outcome;
    QByteArray bytes;
    try {
        bytes = PrivateFiles::readRegularFile(path, limit, StoreError(QStringLiteral("too large")));
    } catch (const StoreError &) {
        return outcome; // no file, or not one we can read: start from nothing, quietly
    }
    // The entries' strings as views into the text; into `tree` when only the JSON decoder reads it.
    std::optional<EmbeddingIndexFileView> file = EmbeddingIndexFile::scan(bytes);
    EmbeddingIndexFile tree;
    if (!file) {
        try {
            tree = EmbeddingIndexFile::decode(bytes);
        } catch (const DecodeError &) {
            qCCritical(lcEmbeddings, "Failed to decode embedding index at %s; starting empty", qUtf8Printable(path));
            return outcome;
        }
        file = viewOf(tree);
    }
    if (file->embedder != identifier || file->dim != dimension) {
        qCInfo(lcEmbeddings, "Discarding embedding index at %s: stored embedder %s (dim %lld) doesn't match current %s (dim %lld)",
               qUtf8Printable(path), qUtf8Printable(file->embedder), qlonglong(file->dim), qUtf8Printable(identifier),
               qlonglong(dimension));
        return outcome;
    }
    outcome.entries.reserve(file->entries.size());
    for (const EmbeddingIndexFileView::Entry &stored : std::as_const(file->entries)) {
        std::optional<EmbeddingVector> vector = EmbeddingVectorCodec::fromBase64(stored.vector, dimension);
        if (!vector) {
            qCCritical(lcEmbeddings, "Dropping corrupt embedding entry %s in %s: vector length didn't match dim %lld",
                       qUtf8Printable(stored.id), qUtf8Printable(path), qlonglong(dimension));
            outcome.dropped = true;
            continue;
        }
        QList<EmbeddingVector> memories;
        memories.reserve(stored.memories.size());
        for (const QByteArrayView memory : stored.memories) {
            if (std::optional<EmbeddingVector> decoded = EmbeddingVectorCodec::fromBase64(memory, dimension)) {
                memories.append(std::move(*decoded));
            }
        }
        if (memories.size() != stored.memories.size()) {
            outcome.dropped = true;
            continue;
        }
        outcome.entries.insert(stored.id, EmbeddingIndex::makeEntry(stored.hash, std::move(*vector), std::move(memories)));
    }
    outcome.table = std::make_shared<const EmbeddingTable>(outcome.entries);
    outcome.loaded = true;
    return outcome;
}

EmbeddingIndexFile fileOf(const EmbeddingIndex::Entries &entries, const QString &identifier, qsizetype dimension)
{
    EmbeddingIndexFile file;
    file.embedder = identifier;
    file.dim = dimension;
    file.entries.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        StoredEmbedding stored;
        stored.hash = it->hash;
        stored.vector = EmbeddingVectorCodec::toBase64(it->vector);
        stored.memories.reserve(it->memories.size());
        for (const EmbeddingVector &memory : it->memories) {
            stored.memories.append(EmbeddingVectorCodec::toBase64(memory));
        }
        file.entries.insert(it.key(), std::move(stored));
    }
    return file;
}

void writeIndexFile(const QString &path, const QByteArray &bytes)
{
    PrivateFiles::ensureDirectory(QFileInfo(path).absolutePath());
    PrivateFiles::write(path, bytes, isIndexFile);
}

} // namespace

EmbeddingIndex::EmbeddingIndex(std::shared_ptr<Embedder> embedder, QString filePath, Options options)
    : m_embedder(std::move(embedder)), m_filePath(std::move(filePath)), m_options(std::move(options)),
      m_passLock(QStringLiteral("The semantic index was closed."))
{
    if (!m_options.removeFile) {
        m_options.removeFile = &removeFileOrThrow;
    }
    m_filePool.setMaxThreadCount(1);
    m_searchPool.setMaxThreadCount(1);
}

EmbeddingIndex::~EmbeddingIndex() = default;

bool EmbeddingIndex::replaceEmbedder(std::shared_ptr<Embedder> embedder)
{
    if (!embedder || embedder->identifier() != m_embedder->identifier() ||
        embedder->dimension() != m_embedder->dimension()) {
        return false;
    }
    m_embedder = std::move(embedder);
    return true;
}

EmbeddingIndex::Entry EmbeddingIndex::makeEntry(QString hash, EmbeddingVector vector, QList<EmbeddingVector> memories)
{
    Entry entry;
    entry.hash = std::move(hash);
    entry.norm = norm(vector);
    entry.vector = std::move(vector);
    entry.memoryNorms.reserve(memories.size());
    for (const EmbeddingVector &memory : std::as_const(memories)) {
        entry.memoryNorms.append(norm(memory));
    }
    entry.memories = std::move(memories);
    return entry;
}

QString EmbeddingIndex::document(const Profile &profile)
{
    QStringList parts;
    parts.append(profile.displayName());
    const std::optional<QString> company = profile.company();
    if (const std::optional<QString> role = profile.roleLine()) {
        parts.append(*role);
    }
    if (company) {
        parts.append(*company);
    }
    if (const std::optional<QString> school = profile.schoolLine()) {
        parts.append(*school);
    }
    const PalloRecord &record = profile.record;
    if (!record.tags.isEmpty()) {
        parts.append(record.tags.join(QStringLiteral(", ")));
    }
    for (const CompactOptional<QString> *detail : {&record.details.howWeMet, &record.details.mutuals,
                                                    &record.details.hometown, &record.details.currentCity}) {
        if (*detail && Text::counts(**detail)) {
            parts.append(**detail);
        }
    }
    if (!Text::isBlank(record.about)) {
        parts.append(Text::graphemePrefix(record.about, kAboutLength));
    }
    parts.append(MemoryContextBuilder::memoryText(profile));
    parts.removeIf([](const QString &part) { return Text::isBlank(part); });
    return parts.join(QStringLiteral(". "));
}

QString EmbeddingIndex::contentHash(const Profile &profile)
{
    return Hashing::fnv1a64Hex(kHashPrefix + document(profile));
}

QCoro::Task<void> EmbeddingIndex::load()
{
    if (m_filePath.isEmpty()) {
        co_return;
    }
    const std::shared_ptr<EmbeddingIndex> self = shared_from_this();
    const QString path = m_filePath;
    const QString identifier = m_embedder->identifier();
    const qsizetype dimension = m_embedder->dimension();
    const qint64 limit = m_options.maximumFileBytes;
    LoadOutcome outcome = co_await runOn(&m_filePool, [path, identifier, dimension, limit] {
        return readIndexFile(path, identifier, dimension, limit);
    });
    if (!outcome.loaded) {
        co_return;
    }
    m_entries = std::move(outcome.entries);
    m_table = std::move(outcome.table);
    if (outcome.dropped) {
        m_needsPersist = true;
    }
}

QCoro::Task<int> EmbeddingIndex::reindex(QList<Profile> profiles)
{
    const std::shared_ptr<EmbeddingIndex> self = shared_from_this();
    FifoLock::Guard pass = co_await m_passLock.acquire();
    const quint64 generation = m_generation;
    const std::shared_ptr<Embedder> embedder = m_embedder;
    const qsizetype dimension = embedder->dimension();
    bool changed = std::exchange(m_needsPersist, false);

    QSet<QString> listed;
    listed.reserve(profiles.size());
    for (const Profile &profile : std::as_const(profiles)) {
        listed.insert(profile.id());
    }
    changed |= m_entries.removeIf([&](const Entries::iterator &it) { return !listed.contains(it.key()); }) > 0;

    // Who needs new vectors: texts[0] is the document, the rest the memory texts.
    struct Pending {
        QString id;
        QString hash;
        QStringList texts;
    };
    QList<Pending> pending;
    QSet<QString> seen;
    for (const Profile &profile : std::as_const(profiles)) {
        if (seen.contains(profile.id())) {
            continue;
        }
        seen.insert(profile.id());
        const QString text = document(profile);
        const QString hash = Hashing::fnv1a64Hex(kHashPrefix + text);
        const auto existing = m_entries.constFind(profile.id());
        if (existing != m_entries.cend() && existing->hash == hash) {
            continue;
        }
        if (profile.record->aiCloudOptOut && !embedder->staysOnDevice()) {
            changed |= m_entries.remove(profile.id());
            continue;
        }
        pending.append({profile.id(), hash, QStringList{text} + MemoryContextBuilder::memoryTexts(profile)});
    }

    int count = 0;
    std::exception_ptr failure;
    const qsizetype batch = qMax<qsizetype>(1, embedder->batchSize());
    for (qsizetype first = 0; first < pending.size();) {
        // Whole people, at least one, up to a batch of texts.
        qsizetype end = first;
        QStringList texts;
        while (end < pending.size() && (end == first || texts.size() + pending[end].texts.size() <= batch)) {
            texts += pending[end].texts;
            ++end;
        }
        QList<std::optional<EmbeddingVector>> vectors;
        try {
            vectors = co_await embedder->embed(texts);
            if (vectors.size() != texts.size()) {
                throw EmbedderUnavailableError(QStringLiteral("The embedder gave %1 vectors for %2 texts.")
                                                   .arg(vectors.size())
                                                   .arg(texts.size()));
            }
        } catch (const EmbedderUnavailableError &) {
            failure = std::current_exception();
        }
        if (generation != m_generation) {
            co_return count; // reset meanwhile: nothing of this pass may come back
        }
        if (failure) {
            break;
        }
        qsizetype at = 0;
        for (qsizetype p = first; p < end; ++p) {
            const Pending &person = pending[p];
            const qsizetype size = person.texts.size();
            bool complete = true;
            for (qsizetype k = 0; k < size; ++k) {
                complete = complete && isUsable(vectors[at + k], dimension);
            }
            if (complete) {
                QList<EmbeddingVector> memories;
                memories.reserve(size - 1);
                for (qsizetype k = 1; k < size; ++k) {
                    memories.append(std::move(*vectors[at + k]));
                }
                m_entries.insert(person.id, makeEntry(person.hash, std::move(*vectors[at]), std::move(memories)));
                ++count;
                changed = true;
            } else {
                // No vector for the document or a memory: out of the index until the texts change.
                changed |= m_entries.remove(person.id);
            }
            at += size;
        }
        first = end;
    }
    if (changed) {
        co_await persist();
        co_await refreshTable();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return count;
}

QCoro::Task<std::optional<EmbeddingVector>> EmbeddingIndex::queryVector(QString query)
{
    const std::shared_ptr<EmbeddingIndex> self = shared_from_this();
    const std::shared_ptr<Embedder> embedder = m_embedder;
    const QString text = MemoryContextBuilder::semanticQuery(query);
    if (Text::isBlank(text)) {
        co_return std::nullopt;
    }
    // The same text is embedded once: a search run again, or one that starts while the text is
    // still being embedded, takes that vector.
    if (const std::shared_ptr<QueryVector> known = m_queryVectors.value(text)) {
        QFuture<std::optional<EmbeddingVector>> made = known->future();
        co_return co_await made;
    }
    if (m_queryVectors.size() >= maximumQueryVectors) {
        m_queryVectors.clear();
    }
    const auto promise = std::make_shared<QueryVector>();
    promise->start();
    m_queryVectors.insert(text, promise);
    std::optional<EmbeddingVector> vector;
    try {
        const QList<std::optional<EmbeddingVector>> vectors = co_await embedder->embed({text});
        if (vectors.size() == 1 && isUsable(vectors.first(), embedder->dimension()) &&
            norm(*vectors.first()) > 0.0f) {
            vector = vectors.first();
        }
    } catch (const EmbedderUnavailableError &error) {
        qCDebug(lcEmbeddings, "no semantic hits: %s", qUtf8Printable(error.message()));
        // Asked again by the next search: the server may be back by then.
        if (m_queryVectors.value(text) == promise) {
            m_queryVectors.remove(text);
        }
    }
    promise->addResult(vector);
    promise->finish();
    co_return vector;
}

QCoro::Task<QList<SemanticHit>> EmbeddingIndex::search(QString query, qsizetype limit)
{
    return searchAmong(std::move(query), std::nullopt, limit);
}

QCoro::Task<QList<SemanticHit>> EmbeddingIndex::search(QString query, QList<Profile> profiles, qsizetype limit)
{
    return searchAmong(std::move(query), std::move(profiles), limit);
}

QCoro::Task<QList<SemanticHit>> EmbeddingIndex::searchAmong(QString query, std::optional<QList<Profile>> profiles,
                                                             qsizetype limit)
{
    if (limit <= 0) {
        co_return {};
    }
    const std::shared_ptr<EmbeddingIndex> self = shared_from_this();
    const std::optional<EmbeddingVector> vector = co_await queryVector(std::move(query));
    if (!vector) {
        co_return {};
    }
    const Entries entries = m_entries;
    std::shared_ptr<const EmbeddingTable> table = m_table;
    auto [hits, scanned] = co_await runOn(&m_searchPool, [entries, table, profiles, vector = *vector, limit] {
        std::shared_ptr<const EmbeddingTable> current =
            table && table->isBuiltFrom(entries) ? table : std::make_shared<const EmbeddingTable>(entries);
        if (!profiles) {
            return std::make_pair(current->rank(vector, limit), current);
        }
        // Documents are made only for the best hits, until `limit` of them prove current.
        QHash<QString, qsizetype> firstProfile;
        firstProfile.reserve(profiles->size());
        // Backwards, so that the first profile of an id given twice is the one kept.
        for (qsizetype i = profiles->size() - 1; i >= 0; --i) {
            firstProfile.insert(profiles->at(i).id(), i);
        }
        QList<SemanticHit> ranked = current->rank(vector, limit, [&](const QString &id, const QString &hash) {
            const auto it = firstProfile.constFind(id);
            return it != firstProfile.cend() && contentHash(profiles->at(*it)) == hash;
        });
        return std::make_pair(std::move(ranked), current);
    });
    if (scanned != m_table && scanned->isBuiltFrom(m_entries)) {
        m_table = std::move(scanned); // kept for the next search
    }
    co_return hits;
}

QCoro::Task<void> EmbeddingIndex::refreshTable()
{
    if (m_table && m_table->isBuiltFrom(m_entries)) {
        co_return;
    }
    const std::shared_ptr<EmbeddingIndex> self = shared_from_this();
    const Entries entries = m_entries;
    std::shared_ptr<const EmbeddingTable> table =
        co_await runOn(&m_searchPool, [entries] { return std::make_shared<const EmbeddingTable>(entries); });
    if (table->isBuiltFrom(m_entries)) {
        m_table = std::move(table);
    }
}

QList<SemanticHit> EmbeddingIndex::rank(const Entries &entries, const EmbeddingVector &query, qsizetype limit,
                                        const CurrentFilter &isCurrent)
{
    return EmbeddingTable(entries).rank(query, limit, isCurrent);
}

QCoro::Task<void> EmbeddingIndex::reset()
{
    ++m_generation;
    m_entries.clear();
    m_table.reset();
    m_needsPersist = false;
    if (m_filePath.isEmpty()) {
        co_return;
    }
    const std::shared_ptr<EmbeddingIndex> self = shared_from_this();
    const QString path = m_filePath;
    const std::function<void(const QString &)> removeFile = m_options.removeFile;
    EmbeddingIndexFile empty;
    empty.embedder = m_embedder->identifier();
    empty.dim = m_embedder->dimension();
    co_await runOn(&m_filePool, [path, removeFile, empty] {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            return;
        }
        try {
            removeFile(path);
        } catch (const StoreError &error) {
            qCCritical(lcEmbeddings, "Failed to delete embedding index at %s: %s", qUtf8Printable(path),
                       qUtf8Printable(error.message()));
            // The file holds vectors made from private notes: at least empty it.
            try {
                PrivateFiles::write(path, empty.encode(), isIndexFile);
            } catch (const StoreError &overwrite) {
                qCCritical(lcEmbeddings, "Failed to empty embedding index at %s: %s", qUtf8Printable(path),
                           qUtf8Printable(overwrite.message()));
            }
            throw;
        }
    });
}

void EmbeddingIndex::close()
{
    m_closed = true;
    ++m_generation;
}

QCoro::Task<void> EmbeddingIndex::persist()
{
    if (m_filePath.isEmpty() || m_closed) {
        co_return;
    }
    const std::shared_ptr<EmbeddingIndex> self = shared_from_this();
    const QString path = m_filePath;
    const Entries entries = m_entries;
    const QString identifier = m_embedder->identifier();
    const qsizetype dimension = m_embedder->dimension();
    co_await runOn(&m_filePool, [path, entries, identifier, dimension] {
        try {
            writeIndexFile(path, fileOf(entries, identifier, dimension).encode());
        } catch (...) {
            qCCritical(lcEmbeddings, "Failed to persist embedding index to %s: %s", qUtf8Printable(path),
                       qUtf8Printable(currentExceptionMessage()));
        }
    });
}
