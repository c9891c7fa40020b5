#include "PalloCore/Search/EmbeddingIndex.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/StoreError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/EmbeddingIndexFile.h"
#include "PalloCore/Search/MemoryContextBuilder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace {

constexpr qsizetype kAboutLength = 400;
const QString kHashPrefix = QStringLiteral("memory-v2|");

float dot(const float *a, const float *b, qsizetype n)
{
    // Eight running sums: the compiler keeps them in vector registers.
    float sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k) {
            sums[k] += a[i + k] * b[i + k];
        }
    }
    float total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    for (; i < n; ++i) {
        total += a[i] * b[i];
    }
    return total;
}

float norm(const EmbeddingVector &vector)
{
    return std::sqrt(dot(vector.constData(), vector.constData(), vector.size()));
}

// Cosine similarity over the common length; nothing when either norm is not positive.
std::optional<double> cosine(const EmbeddingVector &query, float queryNorm, const EmbeddingVector &vector,
                             float vectorNorm)
{
    if (!(vectorNorm > 0.0f)) {
        return std::nullopt;
    }
    const qsizetype n = std::min(query.size(), vector.size());
    const float similarity = dot(query.constData(), vector.constData(), n) / (queryNorm * vectorNorm);
    if (!std::isfinite(similarity)) {
        return std::nullopt;
    }
    return double(similarity);
}

bool isUsable(const std::optional<EmbeddingVector> &vector, qsizetype dimension)
{
    return vector && vector->size() == dimension;
}

void removeFileOrThrow(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        throw PrivateFiles::systemError(QStringLiteral("delete"), path, errno);
    }
}

struct LoadOutcome {
    bool loaded = false;
    bool dropped = false;
    EmbeddingIndex::Entries entries;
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
    EmbeddingIndexFile file;
    try {
        file = EmbeddingIndexFile::decode(bytes);
    } catch (const DecodeError &) {
        qCCritical(lcEmbeddings, "Failed to decode embedding index at %s; starting empty", qUtf8Printable(path));
        return outcome;
    }
    if (file.embedder != identifier || file.dim != dimension) {
        qCInfo(lcEmbeddings, "Discarding embedding index at %s: stored embedder %s (dim %lld) doesn't match current %s (dim %lld)",
               qUtf8Printable(path), qUtf8Printable(file.embedder), qlonglong(file.dim), qUtf8Printable(identifier),
               qlonglong(dimension));
        return outcome;
    }
    outcome.entries.reserve(file.entries.size());
    for (auto it = file.entries.cbegin(); it != file.entries.cend(); ++it) {
        std::optional<EmbeddingVector> vector = EmbeddingVectorCodec::fromBase64(it->vector, dimension);
        if (!vector) {
            qCCritical(lcEmbeddings, "Dropping corrupt embedding entry %s in %s: vector length didn't match dim %lld",
                       qUtf8Printable(it.key()), qUtf8Printable(path), qlonglong(dimension));
            outcome.dropped = true;
            continue;
        }
        QList<EmbeddingVector> memories;
        memories.reserve(it->memories.size());
        for (const QByteArray &memory : it->memories) {
            if (std::optional<EmbeddingVector> decoded = EmbeddingVectorCodec::fromBase64(memory, dimension)) {
                memories.append(std::move(*decoded));
            }
        }
        if (memories.size() != it->memories.size()) {
            outcome.dropped = true;
            continue;
        }
        outcome.entries.insert(it.key(), EmbeddingIndex::makeEntry(it->hash, std::move(*vector), std::move(memories)));
    }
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
    PrivateFiles::write(path, bytes);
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
    for (const std::optional<QString> &detail : {record.details.howWeMet, record.details.mutuals,
                                                  record.details.hometown, record.details.currentCity}) {
        if (Text::counts(detail)) {
            parts.append(*detail);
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
        if (profile.record.aiCloudOptOut && !embedder->staysOnDevice()) {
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
    QList<std::optional<EmbeddingVector>> vectors;
    try {
        vectors = co_await embedder->embed({text});
    } catch (const EmbedderUnavailableError &error) {
        qCDebug(lcEmbeddings, "no semantic hits: %s", qUtf8Printable(error.message()));
        co_return std::nullopt;
    }
    if (vectors.size() != 1 || !isUsable(vectors.first(), embedder->dimension()) ||
        !(norm(*vectors.first()) > 0.0f)) {
        co_return std::nullopt;
    }
    co_return vectors.first();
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
    co_return co_await runOn(&m_searchPool, [entries, profiles, vector = *vector, limit] {
        if (!profiles) {
            return rank(entries, vector, limit);
        }
        // Documents are made only for the best hits, until `limit` of them prove current.
        QHash<QString, qsizetype> firstProfile;
        firstProfile.reserve(profiles->size());
        // Backwards, so that the first profile of an id given twice is the one kept.
        for (qsizetype i = profiles->size() - 1; i >= 0; --i) {
            firstProfile.insert(profiles->at(i).id(), i);
        }
        return rank(entries, vector, limit, [&](const QString &id, const QString &hash) {
            const auto it = firstProfile.constFind(id);
            return it != firstProfile.cend() && contentHash(profiles->at(*it)) == hash;
        });
    });
}

QList<SemanticHit> EmbeddingIndex::rank(const Entries &entries, const EmbeddingVector &query, qsizetype limit,
                                        const CurrentFilter &isCurrent)
{
    QList<SemanticHit> hits;
    const float queryNorm = norm(query);
    if (!(queryNorm > 0.0f) || limit <= 0) {
        return hits;
    }
    hits.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        std::optional<double> score = cosine(query, queryNorm, it->vector, it->norm);
        if (!score) {
            continue;
        }
        for (qsizetype m = 0; m < it->memories.size(); ++m) {
            if (const std::optional<double> memory = cosine(query, queryNorm, it->memories[m], it->memoryNorms[m])) {
                score = std::max(*score, *memory);
            }
        }
        hits.append({it.key(), *score});
    }
    const auto better = [](const SemanticHit &a, const SemanticHit &b) {
        return a.similarity != b.similarity ? a.similarity > b.similarity : a.id < b.id;
    };
    if (!isCurrent) {
        if (limit < hits.size()) {
            std::partial_sort(hits.begin(), hits.begin() + limit, hits.end(), better);
            hits.resize(limit);
        } else {
            std::sort(hits.begin(), hits.end(), better);
        }
        return hits;
    }
    std::sort(hits.begin(), hits.end(), better);
    QList<SemanticHit> kept;
    for (const SemanticHit &hit : std::as_const(hits)) {
        if (kept.size() == limit) {
            break;
        }
        if (isCurrent(hit.id, entries.value(hit.id).hash)) {
            kept.append(hit);
        }
    }
    return kept;
}

QCoro::Task<void> EmbeddingIndex::reset()
{
    ++m_generation;
    m_entries.clear();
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
                PrivateFiles::write(path, empty.encode());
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
