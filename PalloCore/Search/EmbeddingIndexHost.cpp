/*
 * Asks a source for the embedder across a suspension and keeps the index that belongs to it in one
 * of two slots, current or set aside, of which at most one is filled. A refresh moves an index
 * between them or loads a new one; a search uses whichever is current when it starts.
 */
#include "PalloCore/Search/EmbeddingIndexHost.h"

#include <QPointer>

EmbeddingIndexHost::EmbeddingIndexHost(EmbedderSource source, QString filePath, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_filePath(std::move(filePath))
{
}

EmbeddingIndexHost::~EmbeddingIndexHost() = default;

QCoro::Task<void> EmbeddingIndexHost::refresh()
{
    if (!m_source) {
        co_return;
    }
    // The host can be destroyed, or a later refresh started, during either co_await; `self` is
    // tested first because the generation is itself a member.
    QPointer<EmbeddingIndexHost> self(this);
    const quint64 generation = ++m_refreshGeneration;
    std::shared_ptr<Embedder> embedder = co_await m_source();
    if (!self || generation != m_refreshGeneration) {
        co_return;
    }
    if (!embedder) {
        if (m_index) {
            m_absentIndex = std::exchange(m_index, nullptr);
            Q_EMIT indexChanged();
        }
        co_return;
    }
    if (m_index && m_index->replaceEmbedder(embedder)) {
        co_return;
    }
    if (m_absentIndex && m_absentIndex->replaceEmbedder(embedder)) {
        m_index = std::exchange(m_absentIndex, nullptr);
        Q_EMIT indexChanged();
        co_return;
    }
    auto index = std::make_shared<EmbeddingIndex>(embedder, m_filePath);
    co_await index->load();
    if (!self || generation != m_refreshGeneration) {
        co_return;
    }
    for (const std::shared_ptr<EmbeddingIndex> &old : {m_index, m_absentIndex}) {
        if (old) {
            old->close();
        }
    }
    m_absentIndex.reset();
    m_index = std::move(index);
    Q_EMIT indexChanged();
}

QCoro::Task<QList<SemanticHit>> EmbeddingIndexHost::search(QString query, QList<Profile> profiles, qsizetype limit)
{
    // This reference keeps the index alive until the search ends, even if a refresh replaces it
    // meanwhile.
    const std::shared_ptr<EmbeddingIndex> index = m_index;
    if (!index) {
        co_return {};
    }
    co_return co_await index->search(std::move(query), std::move(profiles), limit);
}
