#pragma once

#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/AI/GenerationSchemas.h"

#include <QUrl>

#include <chrono>
#include <memory>

class HTTPTransport;

// The "Local model" provider: a model server that speaks the OpenAI-compatible chat API (Ollama,
// llama.cpp's server, LM Studio, ...). One POST <base>/chat/completions per operation, no
// streaming, no retry; structured answers through a JSON-schema response format, with the schema
// also in the prompt since some servers ignore the format. It stays on this computer only while
// the base URL's host is loopback; any other host must be https and counts as leaving it.
class LocalModelProvider final : public AIProvider {
public:
    struct Options {
        std::chrono::milliseconds requestTimeout{120000};
        // The models list asked for by availability().
        std::chrono::milliseconds availabilityTimeout{3000};
    };

    static constexpr qsizetype maxRankingCandidates = 40;
    static constexpr qsizetype rankingLineLimit = 120;

    LocalModelProvider(QString baseURL, QString chatModel, std::shared_ptr<HTTPTransport> transport, Options options);
    LocalModelProvider(QString baseURL, QString chatModel, std::shared_ptr<HTTPTransport> transport)
        : LocalModelProvider(std::move(baseURL), std::move(chatModel), std::move(transport), Options())
    {
    }

    // 127.0.0.0/8, ::1 and "localhost".
    static bool isLoopbackHost(const QString &host);
    // Why the server at `baseURL` is never asked anything: not an address with a host, or plain
    // http to a host off this computer. Empty for an address the provider uses.
    static QString addressRefusal(const QString &baseURL);
    // The name of the server at `baseURL`, as the "Sent to …" texts say where data went: "Local
    // model" while it is on this computer (or the address is unusable, so nothing is ever sent),
    // else "the model server at <host>" (the host alone, never a user name, password or path).
    static QString serverName(const QString &baseURL);
    // The name of a server on this computer. Before servers elsewhere were named by their host it
    // named them too, and briefings stored then keep it.
    static QString localName() { return QStringLiteral("Local model"); }
    // A server elsewhere whose host is not known (a briefing stored as sent to localName()).
    static QString unknownServerName();

    AIProviderID id() const override { return AIProviderID::onDevice; }
    bool leavesDevice() const override { return !m_loopback; }
    QString displayName() const override { return m_name; }
    // The chosen chat model; a briefing is written again when it changes.
    QString modelName() const override { return m_chatModel; }

    [[nodiscard]] QCoro::Task<AIAvailability> availability() override;
    // The model names the server lists (GET /models), in its order, for the settings to offer;
    // empty when the address may not be used or the server gives no list. Never throws.
    [[nodiscard]] QCoro::Task<QStringList> models();
    [[nodiscard]] QCoro::Task<Briefing> briefing(PersonContext context) override;
    [[nodiscard]] QCoro::Task<ExtractedProfile> extract(QString text) override;
    [[nodiscard]] QCoro::Task<CaptureResult> parseCapture(QString note, std::optional<PersonContext> ctx,
                                                          QString today) override;
    [[nodiscard]] QCoro::Task<QString> draftMessage(PersonContext context, Channel channel,
                                                    std::optional<QString> intent) override;
    [[nodiscard]] QCoro::Task<QList<RankedCandidate>> rank(QString query, QList<CandidateSummary> candidates) override;

private:
    QUrl endpoint(const QString &path) const;
    // Why no request may be made now (an unusable address, no model chosen); empty when one may.
    QString refusal() const;
    [[nodiscard]] QCoro::Task<QString> respond(QString prompt, std::optional<GenerationSchemas::Named> schema);
    template <typename T>
    [[nodiscard]] QCoro::Task<T> generate(T (*decode)(const QByteArray &), QString prompt,
                                          GenerationSchemas::Named schema);

    QUrl m_base;
    QString m_chatModel;
    QString m_name;
    bool m_loopback = false;
    bool m_usableAddress = false;
    std::shared_ptr<HTTPTransport> m_transport;
    Options m_options;
};
