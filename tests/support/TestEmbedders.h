#pragma once

// Embedders for unit tests of the semantic index and its upkeep: FakeEmbedder's vectors, with a
// count of the texts asked for, and switches for what real embedders do wrong.

#include "PalloCore/Search/Embedder.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

class CountingEmbedder : public Embedder {
public:
    CountingEmbedder() { m_gate.setSingleShot(true); }

    qsizetype dimension() const override { return FakeEmbedder::fakeDimension; }
    QString identifier() const override { return m_identifier; }
    bool staysOnDevice() const override { return m_staysOnDevice; }
    qsizetype batchSize() const override { return m_batchSize; }

    QCoro::Task<QList<std::optional<EmbeddingVector>>> embed(QStringList texts) override
    {
        m_texts += texts;
        ++m_calls;
        if (m_gated) {
            m_gate.start(std::chrono::hours(1));
            co_await m_gate;
        }
        if (m_unavailable) {
            throw EmbedderUnavailableError(QStringLiteral("no server"));
        }
        QList<std::optional<EmbeddingVector>> vectors;
        for (const QString &text : std::as_const(texts)) {
            std::optional<EmbeddingVector> vector = FakeEmbedder::vector(text);
            if (vector && !m_shortWord.isEmpty() && text.contains(m_shortWord)) {
                vector->removeLast();
            }
            vectors.append(vector);
        }
        co_return vectors;
    }

    const QStringList &texts() const { return m_texts; }
    int calls() const { return m_calls; }
    void clear() { m_texts.clear(); m_calls = 0; }

    QString m_identifier = QStringLiteral("fake-32");
    bool m_staysOnDevice = true;
    bool m_unavailable = false;
    qsizetype m_batchSize = 64;
    // Texts containing this word get a vector one element short.
    QString m_shortWord;
    // While set, every embed() waits for a release().
    bool m_gated = false;
    // Lets the waiting embed() calls go on.
    void release() { m_gate.start(0); }

private:
    QTimer m_gate;
    QStringList m_texts;
    int m_calls = 0;
};
