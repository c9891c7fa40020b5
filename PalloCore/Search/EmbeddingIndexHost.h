#pragma once

#include "PalloCore/Records/Profile.h"
#include "PalloCore/Search/EmbeddingIndex.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Holds the semantic index of the embedder that is available now, or none. The embedder comes
// from a source (the local model server named by the settings) that is asked again by refresh():
// at start, when the panel shows and when the embedding settings change. With no embedder there
// is no index until one appears; an embedder of another identifier (another model) brings a new
// index over the same file, whose stored vectors it then discards; one of the same identifier
// keeps the index and its entries. Main thread.
class EmbeddingIndexHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY indexChanged)

public:
    // The current embedder, or none when it cannot be had now. Never throws.
    using EmbedderSource = std::function<QCoro::Task<std::shared_ptr<Embedder>>()>;

    // No `source`: this host never has an index (the in-memory environments). Reads nothing.
    EmbeddingIndexHost(EmbedderSource source, QString filePath, QObject *parent = nullptr);
    ~EmbeddingIndexHost() override;

    // Whether an index can exist at all here.
    bool hasSource() const { return bool(m_source); }
    bool isAvailable() const { return m_index != nullptr; }
    // The current index; none while no embedder is available.
    std::shared_ptr<EmbeddingIndex> index() const { return m_index; }
    QString filePath() const { return m_filePath; }

    // Asks the source for the embedder and follows it (see above); a new index is loaded from the
    // file before it is offered. When refreshes overlap, the last one started decides.
    [[nodiscard]] QCoro::Task<void> refresh();

    // The search screen's question: EmbeddingIndex::search(query, profiles, limit) of the
    // current index; nothing without one.
    [[nodiscard]] QCoro::Task<QList<SemanticHit>> search(QString query, QList<Profile> profiles, qsizetype limit);

Q_SIGNALS:
    // The index appeared, went away or was replaced.
    void indexChanged();

private:
    EmbedderSource m_source;
    const QString m_filePath;
    std::shared_ptr<EmbeddingIndex> m_index;
    // The index of the embedder that went away, kept so that its return costs no reload.
    std::shared_ptr<EmbeddingIndex> m_absentIndex;
    quint64 m_refreshGeneration = 0;
};
