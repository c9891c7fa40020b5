/*
 * Sends prompts to Anthropic's Messages API and turns the replies into text or typed answers. The
 * public operations pick a prompt and a model; those with a structured answer go through
 * completeDecoding, which checks the text with a decoder and may ask again, while a draft goes
 * straight to complete. Below that, makeRequest fetches the key and builds the request,
 * sendWithRetry sends it, and httpError words a bad status. Failures of the transport, the API and
 * the decoding come out as PalloError.
 */
#include "PalloCore/AI/ClaudeProvider.h"

#include "PalloCore/AI/AnswerSchemas.h"
#include "PalloCore/AI/ClaudeWire.h"
#include "PalloCore/AI/Prompts.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Network/HTTPTransport.h"

#include <QCoro/QCoroTimer>

namespace {

// Counts user-perceived characters when a model's answer is quoted, and bytes when an error body
// is.
constexpr qsizetype quotedLength = 200;

QString missingKeyMessage() { return QStringLiteral("Add your Anthropic API key in Settings \u2192 AI"); }
QString unparsableMessage() { return QStringLiteral("Couldn't parse the model's response"); }

PalloError unparsable(const QString &answer)
{
    if (answer.isEmpty())
        return PalloError::aiResponseInvalid(unparsableMessage());
    return PalloError::aiResponseInvalid(unparsableMessage() + QStringLiteral(": ") +
                                         Text::graphemePrefix(answer, quotedLength));
}

// Matched by prefix, so longer model names that begin this way count as well.
bool turnsOnFallback(const QString &model)
{
    return model.startsWith(u"claude-opus-5") || model.startsWith(u"claude-fable");
}

// Rate limiting and server errors may pass by themselves; other statuses, such as 400 or 401,
// would meet the same request with the same answer.
bool isRetryable(int status) { return status == 429 || (status >= 500 && status <= 599); }

} // namespace

QUrl ClaudeProvider::productionEndpoint() { return QUrl(QStringLiteral("https://api.anthropic.com/v1/messages")); }

ClaudeProvider::ClaudeProvider(APIKeySource apiKey, QString reasoningModel, QString fastModel,
                               std::shared_ptr<HTTPTransport> transport, Options options)
    : m_apiKey(std::move(apiKey)), m_reasoningModel(std::move(reasoningModel)), m_fastModel(std::move(fastModel)),
      m_transport(std::move(transport)), m_options(std::move(options))
{
}

// Gives the trimmed key, or throws aiUnavailable when the source is unset, fails, or yields
// nothing but blanks. That error arises before anything is sent, which AIService relies on when it
// reports whether data left the computer.
QCoro::Task<QString> ClaudeProvider::requireAPIKey()
{
    std::optional<QString> key;
    try {
        if (m_apiKey)
            key = co_await m_apiKey();
    } catch (...) {
        key.reset(); // a keyring failure counts as no key; its detail is not the user's concern here
    }
    const QString trimmed = key ? Text::trimmed(*key) : QString();
    if (trimmed.isEmpty())
        throw PalloError::aiUnavailable(missingKeyMessage());
    co_return trimmed;
}

// Tells whether a key is present, not whether the API accepts it: no request is made. A failing
// key source has already become a PalloError in requireAPIKey, so that is the type caught here.
QCoro::Task<AIAvailability> ClaudeProvider::availability()
{
    try {
        co_await requireAPIKey();
    } catch (const PalloError &error) {
        co_return AIAvailability::unavailable(error.message());
    }
    co_return AIAvailability::available();
}

QCoro::Task<HTTPRequest> ClaudeProvider::makeRequest(QString prompt, QString model, std::optional<JSONValue> schema)
{
    // Asked for first, so a missing key ends the operation before a request is built.
    const QString key = co_await requireAPIKey();
    MessagesRequest body;
    body.model = model;
    body.maxTokens = maxTokens;
    body.system = Prompts::system();
    body.messages = {{QStringLiteral("user"), prompt}};
    body.outputSchema = std::move(schema);

    HTTPRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = m_options.endpoint;
    request.timeout = m_options.requestTimeout;
    // Following a redirect could carry the key header and the person's data to another address.
    request.redirects = HTTPRequest::Redirects::none;
    request.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("x-api-key"), key.toUtf8()},
        {QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")},
    };
    // The beta header and the body's fallbacks member are set together, and before the body is
    // encoded below; a change made to it after that would not be sent.
    if (turnsOnFallback(model)) {
        request.headers.append({QByteArrayLiteral("anthropic-beta"), QByteArrayLiteral("server-side-fallback-2026-07-01")});
        body.fallbacks = QStringLiteral("default");
    }
    request.body = body.encoded();
    co_return request;
}

QCoro::Task<HTTPResponse> ClaudeProvider::sendOnce(HTTPRequest request)
{
    // Stays empty only on paths that return or rethrow, so it is set by the time it is thrown
    // below. Status 0 means that no HTTP status was received.
    std::optional<PalloError> failure;
    try {
        co_return co_await m_transport->send(std::move(request));
    } catch (const PalloError &) {
        throw;
    } catch (const UserFacingError &error) {
        failure = PalloError::network(0, error.message());
    } catch (const std::exception &error) {
        failure = PalloError::network(0, QString::fromUtf8(error.what()));
    }
    throw *failure;
}

// Tries at most twice, and only a retryable status leads to the second try: a transport failure in
// the first leaves as an exception at once. The second response is returned whatever its status,
// for complete to judge. The first send gets a copy because the request is needed again.
QCoro::Task<HTTPResponse> ClaudeProvider::sendWithRetry(HTTPRequest request)
{
    HTTPResponse first = co_await sendOnce(request);
    if (!isRetryable(first.statusCode))
        co_return first;
    co_await QCoro::sleepFor(m_options.retryDelay);
    co_return co_await sendOnce(std::move(request));
}

// Picks the most useful text in order: a fixed sentence for 401 and 429, the API's own message,
// the start of the body, and finally the bare status, as in "Request failed (503)" for an empty
// body.
PalloError ClaudeProvider::httpError(int status, const QByteArray &body)
{
    if (status == 401)
        return PalloError::network(401, QStringLiteral("Invalid API key"));
    if (status == 429)
        return PalloError::network(429, QStringLiteral("Rate limited \u2014 try again shortly"));
    try {
        const ErrorResponse response = ErrorResponse::decode(body);
        if (response.error && response.error->message && !Text::isBlank(*response.error->message))
            return PalloError::network(status, Text::trimmed(*response.error->message));
    } catch (const DecodeError &) {
        // not the API's error shape: quote the body instead
    }
    const QString quoted = Text::trimmed(QString::fromUtf8(body.left(quotedLength)));
    if (!quoted.isEmpty())
        return PalloError::network(status, quoted);
    return PalloError::network(status, QStringLiteral("Request failed (%1)").arg(status));
}

QCoro::Task<QString> ClaudeProvider::complete(QString prompt, QString model, std::optional<JSONValue> schema)
{
    HTTPRequest request = co_await makeRequest(std::move(prompt), std::move(model), std::move(schema));
    const HTTPResponse response = co_await sendWithRetry(std::move(request));
    if (response.statusCode < 200 || response.statusCode > 299)
        throw httpError(response.statusCode, response.body);

    MessagesResponse decoded;
    try {
        decoded = MessagesResponse::decode(response.body);
    } catch (const DecodeError &) {
        throw unparsable(QString::fromUtf8(response.body));
    }
    // The stop reason is checked before the content, because a refused or truncated reply can
    // still hold text that would otherwise pass for a full answer.
    if (decoded.stopReason == QStringLiteral("refusal"))
        throw PalloError::aiResponseInvalid(QStringLiteral("The model declined this request"));
    if (decoded.stopReason == QStringLiteral("max_tokens"))
        throw PalloError::aiResponseInvalid(QStringLiteral("Response was cut off"));
    // The first text block decides. Blocks of other types before it are skipped, but if it is
    // blank the loop ends in the error below, without trying later blocks.
    for (const MessagesResponse::Block &block : std::as_const(decoded.content)) {
        if (block.type != u"text")
            continue;
        const QString text = block.text ? Text::trimmed(*block.text) : QString();
        if (text.isEmpty())
            break;
        co_return text;
    }
    throw PalloError::aiResponseInvalid(unparsableMessage());
}

// Asks once more when the answer does not fit the decoder, since a model may well answer
// differently the second time. Errors from complete, such as a refusal or a bad status, are not
// caught and end the operation. Together with the retry in sendWithRetry, one operation can cost
// up to four HTTP requests: two questions, each sent twice.
template <typename T>
QCoro::Task<T> ClaudeProvider::completeDecoding(T (*decode)(const QByteArray &), QString prompt, QString model,
                                                JSONValue schema)
{
    const QString first = co_await complete(prompt, model, schema);
    try {
        co_return decode(first.toUtf8());
    } catch (const DecodeError &) {
        // asked once more below
    }
    // Stands outside the handler because C++ does not allow co_await inside a catch block. The
    // arguments can be moved now, as there is no third attempt.
    const QString second = co_await complete(std::move(prompt), std::move(model), std::move(schema));
    try {
        co_return decode(second.toUtf8());
    } catch (const DecodeError &) {
    }
    throw unparsable(second);
}

// Briefings, drafts and rankings use the reasoning model; extraction and capture, which pull facts
// out of a text, use the fast one.
QCoro::Task<Briefing> ClaudeProvider::briefing(PersonContext context)
{
    co_return co_await completeDecoding(&AnswerCodec::decodeBriefing, Prompts::briefing(context), m_reasoningModel,
                                        AnswerSchemas::briefing());
}

QCoro::Task<ExtractedProfile> ClaudeProvider::extract(QString text)
{
    co_return co_await completeDecoding(&AnswerCodec::decodeExtractedProfile, Prompts::extract(text), m_fastModel,
                                        AnswerSchemas::extractedProfile());
}

QCoro::Task<CaptureResult> ClaudeProvider::parseCapture(QString note, std::optional<PersonContext> ctx, QString today)
{
    co_return co_await completeDecoding(&AnswerCodec::decodeCaptureResult, Prompts::capture(note, ctx, today),
                                        m_fastModel, AnswerSchemas::captureResult());
}

// Free text needs neither schema nor decoder, so the trimmed reply is the draft itself and the
// question is asked once.
QCoro::Task<QString> ClaudeProvider::draftMessage(PersonContext context, Channel channel,
                                                  std::optional<QString> intent)
{
    co_return co_await complete(Prompts::draft(context, channel, intent), m_reasoningModel, std::nullopt);
}

QCoro::Task<QList<RankedCandidate>> ClaudeProvider::rank(QString query, QList<CandidateSummary> candidates)
{
    co_return co_await completeDecoding(&AnswerCodec::decodeRankingEnvelope, Prompts::rank(query, candidates),
                                        m_reasoningModel, AnswerSchemas::rankingEnvelope());
}
