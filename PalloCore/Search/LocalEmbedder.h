#pragma once

#include "PalloCore/Search/Embedder.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class HTTPTransport;
class SettingsStore;

// Sentence embeddings from the local model server: `POST <base URL>/embeddings` of the
// OpenAI-compatible API, many texts per request, each request limited in time. The model's
// dimension is learnt by a first request (connect()), and the identifier names model and
// dimension ("local-<model>-<dimension>"), so two models of equal dimension never mix vectors.
//
// Texts go to the server in the clear only on this computer, by the local model's rule
// (LocalModelProvider::isLoopbackHost): plain http only for a loopback host; any other host must
// be https, and counts as leaving the device. Main thread; immutable after connect().
class LocalEmbedder final : public Embedder {
public:
    struct Options {
        QString baseURL;   // e.g. http://127.0.0.1:11434/v1
        QString model;     // the embedding model's name on the server
        std::chrono::milliseconds timeout{60000};
        qsizetype batchSize = 64;
    };

    // The embedder of the server and model in `options`, after one request that learns the
    // dimension. Nothing when no model is chosen, the address is refused (see above), or the
    // server gives no usable vector; the reason goes to the log. Never throws.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<Embedder>> connect(std::shared_ptr<HTTPTransport> http,
                                                                      Options options);
    // connect() with the server and model the settings name now.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<Embedder>> fromSettings(const SettingsStore &settings,
                                                                           std::shared_ptr<HTTPTransport> http);

    // The embeddings endpoint of a base URL, when texts may be sent there: http(s), a host, and
    // http only on a loopback host.
    static std::optional<QUrl> endpoint(const QString &baseURL);

    qsizetype dimension() const override { return m_dimension; }
    QString identifier() const override;
    bool staysOnDevice() const override { return m_staysOnDevice; }
    qsizetype batchSize() const override { return m_options.batchSize; }
    QString model() const { return m_options.model; }
    QUrl url() const { return m_endpoint; }

    // Sends the texts that are not blank once without hidden controls, as they go (see JSONValue),
    // at most batchSize() per request. Throws EmbedderUnavailableError when a request gets no
    // answer, a status other than 200, or an answer that is not one vector of dimension() finite
    // numbers per text.
    [[nodiscard]] QCoro::Task<QList<std::optional<EmbeddingVector>>> embed(QStringList texts) override;

private:
    LocalEmbedder(std::shared_ptr<HTTPTransport> http, Options options, QUrl endpoint, qsizetype dimension);

    // One request for `texts` (none blank); the vectors in order. `dimension` 0 accepts any
    // length that is the same for all.
    [[nodiscard]] static QCoro::Task<QList<EmbeddingVector>> request(std::shared_ptr<HTTPTransport> http,
                                                                     QUrl endpoint, QString model,
                                                                     std::chrono::milliseconds timeout,
                                                                     QStringList texts, qsizetype dimension);

    const std::shared_ptr<HTTPTransport> m_http;
    const Options m_options;
    const QUrl m_endpoint;
    const qsizetype m_dimension;
    const bool m_staysOnDevice;
};
