/*
 * Answers the AI operations through an OpenAI-style chat server at a configured address, on this
 * computer or elsewhere over https. The constructor decides once whether the address may be used;
 * refusal() then guards availability() and the chat requests, while models() tests the address
 * alone. Structured operations give generate() a prompt, a schema and a decoder; it sends through
 * respond() and decodes the text that comes back. draftMessage() calls respond() directly, as its
 * answer is free text. Failed statuses and undecodable chat answers become PalloError, whereas the
 * two calls that read the models list return an empty list or an unavailable state.
 */
#include "PalloCore/AI/LocalModelProvider.h"

#include "PalloCore/AI/Prompts.h"
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Network/HTTPTransport.h"

#include <QCoreApplication>
#include <QHostAddress>

using JsonCodec::Json;

namespace {

QString notRunning() { return QStringLiteral("The local model server isn't running"); }
QString noModelChosen() { return QStringLiteral("Choose a local model in Settings"); }
QString notInstalled() { return QStringLiteral("The local model isn't installed yet"); }
QString unavailable() { return QStringLiteral("Local model unavailable"); }
QString insecureAddress()
{
    return QStringLiteral("The local model server's address must use https unless it is on this computer");
}
QString notAnAddress()
{
    return QCoreApplication::translate("LocalModelProvider",
                                       "Enter the model server's address, such as http://127.0.0.1:11434/v1");
}
QString unparsableMessage() { return QStringLiteral("Couldn't parse the model's response"); }

QByteArray jsonText(const QString &value) { return JSONValue::string(value).encoded(); }

// The server's own words for a failed request: OpenAI's {"error":{"message":…}} or Ollama's
// {"error":"…"}; else the status.
QString serverError(int status, const QByteArray &body)
{
    // A body that can't be read falls back to the status: a parse failure through the catch, a
    // missing or blank message by failing the test below. A 502 with an HTML page gives "Request
    // failed (502)".
    try {
        const Json object = JsonCodec::parse(body);
        if (object.is_object()) {
            if (const Json *error = JsonCodec::member(object, "error")) {
                QString message;
                if (error->is_string())
                    message = JsonCodec::requireString(*error);
                else if (error->is_object())
                    message = JsonCodec::optional(*error, "message", JsonCodec::requireString).value_or(QString());
                // The server decides how long its message is, so it is cut to 200 graphemes;
                // counting graphemes avoids splitting an emoji or an accented letter.
                if (!Text::isBlank(message))
                    return Text::graphemePrefix(Text::trimmed(message), 200);
            }
        }
    } catch (const DecodeError &) {
    }
    return QStringLiteral("Request failed (%1)").arg(status);
}

// The text of the first choice; DecodeError for anything else.
QString choiceText(const QByteArray &body)
{
    const Json object = JsonCodec::parse(body);
    JsonCodec::requireObject(object);
    const Json &choices = JsonCodec::requireMember(object, "choices");
    JsonCodec::requireArray(choices);
    // Must come before front(), which is undefined behaviour on an empty nlohmann array.
    if (choices.empty())
        JsonCodec::dataCorrupted(QStringLiteral("no choices"));
    const Json &first = choices.front();
    JsonCodec::requireObject(first);
    // "length" means the model stopped at a token limit, so the content may end in the middle of a
    // sentence or a JSON object. This is thrown as a PalloError so that it passes the DecodeError
    // catch in respond() and keeps its own message.
    if (JsonCodec::optional(first, "finish_reason", JsonCodec::requireString) == QStringLiteral("length"))
        throw PalloError::aiResponseInvalid(QStringLiteral("Response was cut off"));
    const Json &message = JsonCodec::requireMember(first, "message");
    JsonCodec::requireObject(message);
    // Missing content counts as an empty answer, which draftMessage() returns as an empty draft
    // and generate() passes to its decoder.
    return JsonCodec::optional(message, "content", JsonCodec::requireString).value_or(QString());
}

// The ids of the models list ({"data":[{"id":…}…]}).
QStringList modelIds(const QByteArray &body)
{
    const Json object = JsonCodec::parse(body);
    JsonCodec::requireObject(object);
    const QList<QString> ids = JsonCodec::required(object, "data", [](const Json &data) {
        return JsonCodec::requireArrayOf(data, [](const Json &entry) {
            JsonCodec::requireObject(entry);
            return JsonCodec::required(entry, "id", JsonCodec::requireString);
        });
    });
    return QStringList(ids);
}

} // namespace

bool LocalModelProvider::isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Returns an empty string when the address may be used, otherwise the message that says why not.
// http to localhost passes, as does https to any host; http to another host is refused, and so is
// a scheme such as ftp even on this computer.
QString LocalModelProvider::addressRefusal(const QString &baseURL)
{
    // Strict mode rejects malformed text that the tolerant default would try to repair. The
    // constructor trims and parses in the same way, so the address checked here is the one
    // requested.
    const QUrl base(Text::trimmed(baseURL), QUrl::StrictMode);
    // The host is tested as well because "localhost:11434" parses as a URL with the scheme
    // localhost and no host.
    if (!base.isValid() || base.host().isEmpty()) {
        return notAnAddress();
    }
    const QString scheme = base.scheme().toLower();
    if (scheme == u"https" || (scheme == u"http" && isLoopbackHost(base.host()))) {
        return {};
    }
    return insecureAddress();
}

// An address with no readable host gets the local name too; refusal() keeps chat requests from
// being sent to it.
QString LocalModelProvider::serverName(const QString &baseURL)
{
    const QUrl base(Text::trimmed(baseURL), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || isLoopbackHost(base.host()))
        return localName();
    return QCoreApplication::translate("LocalModelProvider", "the model server at %1").arg(base.host());
}

QString LocalModelProvider::unknownServerName()
{
    return QCoreApplication::translate("LocalModelProvider", "a model server off this computer");
}

// baseURL is read again in the body, after the members are set, so the initialisers must not move
// from it.
LocalModelProvider::LocalModelProvider(QString baseURL, QString chatModel, std::shared_ptr<HTTPTransport> transport,
                                       Options options)
    : m_base(Text::trimmed(baseURL), QUrl::StrictMode), m_chatModel(Text::trimmed(chatModel)),
      m_name(serverName(baseURL)), m_transport(std::move(transport)), m_options(options)
{
    m_loopback = m_base.isValid() && !m_base.host().isEmpty() && isLoopbackHost(m_base.host());
    m_usableAddress = addressRefusal(baseURL).isEmpty();
}

// Trailing slashes are cut so that base paths /v1 and /v1/ both give /v1/models; path must
// therefore begin with a slash. A query or fragment in the configured address is dropped.
QUrl LocalModelProvider::endpoint(const QString &path) const
{
    QUrl url = m_base;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// An empty result means a request may go out. The address is judged before the model, so a user
// with both wrong hears about the address first. A readable host that was refused gets the https
// message, an unreadable one the general message.
QString LocalModelProvider::refusal() const
{
    if (!m_usableAddress)
        return m_base.isValid() && !m_base.host().isEmpty() ? insecureAddress() : unavailable();
    if (m_chatModel.isEmpty())
        return noModelChosen();
    return {};
}

QCoro::Task<QStringList> LocalModelProvider::models()
{
    // Tests the address and not refusal(), which would also demand a chat model: the list has to
    // load before one is chosen.
    if (!m_usableAddress)
        co_return QStringList();
    HTTPRequest request;
    request.url = endpoint(QStringLiteral("/models"));
    request.timeout = m_options.availabilityTimeout;
    QStringList ids;
    try {
        const HTTPResponse response = co_await m_transport->send(std::move(request));
        // Another status leaves ids empty, the same result as no server.
        if (response.statusCode >= 200 && response.statusCode <= 299)
            ids = modelIds(response.body);
    } catch (...) {
        ids.clear(); // no server, or no list: nothing to offer
    }
    co_return ids;
}

QCoro::Task<AIAvailability> LocalModelProvider::availability()
{
    if (const QString reason = refusal(); !reason.isEmpty())
        co_return AIAvailability::unavailable(reason);
    HTTPRequest request;
    request.url = endpoint(QStringLiteral("/models"));
    request.timeout = m_options.availabilityTimeout;
    request.redirects = HTTPRequest::Redirects::sameOrigin;
    HTTPResponse response;
    // An exception from the transport is reported as a server that isn't running. A server that
    // answers with a failed status or an unreadable list gets the general message below.
    try {
        response = co_await m_transport->send(std::move(request));
    } catch (...) {
        co_return AIAvailability::unavailable(notRunning());
    }
    if (response.statusCode < 200 || response.statusCode > 299)
        co_return AIAvailability::unavailable(unavailable());
    QStringList ids;
    try {
        ids = modelIds(response.body);
    } catch (const DecodeError &) {
        co_return AIAvailability::unavailable(unavailable());
    }
    // Ollama lists "name:latest" for a model asked for as "name".
    if (!ids.contains(m_chatModel) && !ids.contains(m_chatModel + QStringLiteral(":latest")))
        co_return AIAvailability::unavailable(notInstalled());
    co_return AIAvailability::available();
}

// Sends one chat request and returns the text of its first choice, untrimmed and undecoded. A
// refused address or an empty model name throws before the body is built or anything is sent.
QCoro::Task<QString> LocalModelProvider::respond(QString prompt, std::optional<GenerationSchemas::Named> schema)
{
    if (const QString reason = refusal(); !reason.isEmpty())
        throw PalloError::aiUnavailable(reason);
    // The body stops right after "content": here, so each branch below must add the user's text
    // and close the message, the array and the object itself.
    QByteArray body = "{\"model\":" + jsonText(m_chatModel) + ",\"messages\":[{\"role\":\"system\",\"content\":" +
                      jsonText(Prompts::system()) + "},{\"role\":\"user\",\"content\":";
    if (schema) {
        // The schema goes out twice, so a server that ignores response_format still shows it to
        // the model. Inside the prompt it is part of a JSON string and gets escaped; in
        // response_format it is JSON itself and must go in unquoted.
        const QByteArray schemaText = schema->schema.encoded();
        body += jsonText(prompt + QStringLiteral("\n\nAnswer with one JSON object that follows this JSON schema:\n") +
                         QString::fromUtf8(schemaText));
        body += "}],\"stream\":false,\"response_format\":{\"type\":\"json_schema\",\"json_schema\":{\"name\":" +
                jsonText(schema->name) + ",\"schema\":" + schemaText + "}}}";
    } else {
        body += jsonText(prompt) + "}],\"stream\":false}";
    }

    HTTPRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = endpoint(QStringLiteral("/chat/completions"));
    request.timeout = m_options.requestTimeout;
    // What is sent may be a person's data, said to stay on this computer, and what the user
    // wrote: never elsewhere, and never sent again by a redirect.
    request.redirects = HTTPRequest::Redirects::none;
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    request.body = std::move(body);

    HTTPResponse response;
    std::optional<PalloError> failure;
    try {
        response = co_await m_transport->send(std::move(request));
    } catch (const UserFacingError &error) {
        // The transport's message is kept under the provider's error type. Exceptions that aren't
        // a UserFacingError leave respond() unchanged.
        failure = PalloError::aiResponseInvalid(error.message());
    }
    if (failure)
        throw *failure;
    // Checked before choiceText(), since an error body has no choices and the server's own message
    // would be lost.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw PalloError::aiResponseInvalid(serverError(response.statusCode, response.body));
    try {
        co_return choiceText(response.body);
    } catch (const DecodeError &) {
    }
    throw PalloError::aiResponseInvalid(unparsableMessage());
}

// T follows from the decoder, which has to report unfit text as DecodeError to get the message
// below. There is one request and no second try. The schema parameter is a copy, so moving it into
// respond() leaves the shared one intact.
template <typename T>
QCoro::Task<T> LocalModelProvider::generate(T (*decode)(const QByteArray &), QString prompt,
                                            GenerationSchemas::Named schema)
{
    const QString answer = co_await respond(std::move(prompt), std::move(schema));
    try {
        co_return decode(answer.toUtf8());
    } catch (const DecodeError &) {
    }
    throw PalloError::aiResponseInvalid(unparsableMessage());
}

QCoro::Task<Briefing> LocalModelProvider::briefing(PersonContext context)
{
    co_return co_await generate(&AnswerCodec::decodeBriefing, Prompts::briefing(context), GenerationSchemas::briefing());
}

QCoro::Task<ExtractedProfile> LocalModelProvider::extract(QString text)
{
    co_return co_await generate(&AnswerCodec::decodeExtractedProfile, Prompts::extract(text),
                                GenerationSchemas::extractedProfile());
}

QCoro::Task<CaptureResult> LocalModelProvider::parseCapture(QString note, std::optional<PersonContext> ctx,
                                                            QString today)
{
    co_return co_await generate(&AnswerCodec::decodeCaptureResult, Prompts::capture(note, ctx, today),
                                GenerationSchemas::capture());
}

QCoro::Task<QString> LocalModelProvider::draftMessage(PersonContext context, Channel channel,
                                                      std::optional<QString> intent)
{
    // Without a schema the reply is the message itself, so white space around it is trimmed.
    const QString answer = co_await respond(Prompts::draft(context, channel, intent), std::nullopt);
    co_return Text::trimmed(answer);
}

QCoro::Task<QList<RankedCandidate>> LocalModelProvider::rank(QString query, QList<CandidateSummary> candidates)
{
    // Both limits keep the prompt's size in bounds. The cut takes candidates off the end, so the
    // caller's order decides which ones the model sees. The list is this call's own copy, so the
    // caller's lines stay whole.
    if (candidates.size() > maxRankingCandidates)
        candidates.resize(maxRankingCandidates);
    for (CandidateSummary &candidate : candidates)
        candidate.line = Text::graphemePrefix(candidate.line, rankingLineLimit);
    co_return co_await generate(&AnswerCodec::decodeRankingEnvelope, Prompts::rank(query, candidates),
                                GenerationSchemas::ranking());
}
