#pragma once

#include "PalloCore/Common/UserFacingError.h"
#include "PalloCore/Search/SearchHit.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcEmbeddings)

// A sentence-embedding vector: `Embedder::dimension()` single-precision numbers.
using EmbeddingVector = QList<float>;

// An embedder that cannot answer now (no server, a time limit, an answer that is not one). Nothing
// may be concluded about the texts it was asked for: their vectors are not absent, just not known.
class EmbedderUnavailableError : public UserFacingError {
public:
    explicit EmbedderUnavailableError(QString message);
};

// Turns texts into vectors that compare by cosine similarity. An embedder's identity (identifier
// and dimension) is fixed for its life; vectors of two identifiers never mix. Implementations are
// used from the main thread; embed() may suspend.
class Embedder {
public:
    virtual ~Embedder() = default;

    // The length of every vector.
    virtual qsizetype dimension() const = 0;
    // A stable name for the kind of vector, written into the index file.
    virtual QString identifier() const = 0;
    // Whether texts given to embed() stay on this computer. Private notes of a person who keeps
    // their data off cloud AI reach only an embedder that keeps them here.
    virtual bool staysOnDevice() const = 0;
    // How many texts one embed() call should carry at most.
    virtual qsizetype batchSize() const { return 64; }

    // The vectors of `texts`, in order: nothing for a text that cannot be embedded (a blank one).
    // Throws EmbedderUnavailableError when the embedder cannot answer now.
    [[nodiscard]] virtual QCoro::Task<QList<std::optional<EmbeddingVector>>> embed(QStringList texts) = 0;
};

// Search for people by meaning.
class SemanticSearcher {
public:
    virtual ~SemanticSearcher() = default;
    // At most `limit` people, best first. Never throws: an embedder that cannot answer gives none.
    [[nodiscard]] virtual QCoro::Task<QList<SemanticHit>> search(QString query, qsizetype limit) = 0;
};

// A deterministic embedder that needs no model: every word adds 1 to one of 32 buckets chosen by
// its content hash, and the vector is normalised. The same text gives the same vector on every
// machine. For tests and reproducible runs; never the application's.
class FakeEmbedder final : public Embedder {
public:
    static constexpr qsizetype fakeDimension = 32;

    qsizetype dimension() const override { return fakeDimension; }
    QString identifier() const override { return QStringLiteral("fake-32"); }
    bool staysOnDevice() const override { return true; }
    [[nodiscard]] QCoro::Task<QList<std::optional<EmbeddingVector>>> embed(QStringList texts) override;

    // The vector of one text; nothing for a text without letters or digits.
    static std::optional<EmbeddingVector> vector(const QString &text);
};
