#pragma once

#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/AI/JSONValue.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class HTTPTransport;
struct HTTPRequest;
struct HTTPResponse;
class PalloError;

// The cloud provider: each operation is one Messages API request over HTTPS with the user's own
// key, a JSON answer constrained by a schema where the result is structured. One re-send after a
// wait on 429 and 5xx; one more request when a structured answer does not decode. The key is read
// afresh for every request, goes only into its header, and is never logged or put in an error.
class ClaudeProvider final : public AIProvider {
public:
    // Reads the API key (the system keyring); may throw, which counts as no key.
    using APIKeySource = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Options {
        // The Messages endpoint. Only tests point it elsewhere.
        QUrl endpoint = productionEndpoint();
        std::chrono::milliseconds retryDelay{1000};
        std::chrono::milliseconds requestTimeout{60000};
    };

    static QUrl productionEndpoint();
    static constexpr int maxTokens = 4096;

    ClaudeProvider(APIKeySource apiKey, QString reasoningModel, QString fastModel,
                   std::shared_ptr<HTTPTransport> transport, Options options);
    ClaudeProvider(APIKeySource apiKey, QString reasoningModel, QString fastModel,
                   std::shared_ptr<HTTPTransport> transport)
        : ClaudeProvider(std::move(apiKey), std::move(reasoningModel), std::move(fastModel), std::move(transport),
                         Options())
    {
    }

    AIProviderID id() const override { return AIProviderID::claude; }
    bool leavesDevice() const override { return true; }
    static QString name() { return QStringLiteral("Claude"); }
    QString displayName() const override { return name(); }
    // The reasoning model, also for operations that run on the fast one.
    QString modelName() const override { return m_reasoningModel; }

    [[nodiscard]] QCoro::Task<AIAvailability> availability() override;
    [[nodiscard]] QCoro::Task<Briefing> briefing(PersonContext context) override;
    [[nodiscard]] QCoro::Task<ExtractedProfile> extract(QString text) override;
    [[nodiscard]] QCoro::Task<CaptureResult> parseCapture(QString note, std::optional<PersonContext> ctx,
                                                          QString today) override;
    [[nodiscard]] QCoro::Task<QString> draftMessage(PersonContext context, Channel channel,
                                                    std::optional<QString> intent) override;
    [[nodiscard]] QCoro::Task<QList<RankedCandidate>> rank(QString query, QList<CandidateSummary> candidates) override;

    // The error of a failed status: 401 and 429 by name, else the API's message, the body's first
    // 200 bytes, or "Request failed (status)".
    static PalloError httpError(int status, const QByteArray &body);

private:
    [[nodiscard]] QCoro::Task<QString> requireAPIKey();
    [[nodiscard]] QCoro::Task<HTTPRequest> makeRequest(QString prompt, QString model, std::optional<JSONValue> schema);
    [[nodiscard]] QCoro::Task<HTTPResponse> sendWithRetry(HTTPRequest request);
    [[nodiscard]] QCoro::Task<HTTPResponse> sendOnce(HTTPRequest request);
    [[nodiscard]] QCoro::Task<QString> complete(QString prompt, QString model, std::optional<JSONValue> schema);
    template <typename T>
    [[nodiscard]] QCoro::Task<T> completeDecoding(T (*decode)(const QByteArray &), QString prompt, QString model,
                                                  JSONValue schema);

    APIKeySource m_apiKey;
    QString m_reasoningModel;
    QString m_fastModel;
    std::shared_ptr<HTTPTransport> m_transport;
    Options m_options;
};
