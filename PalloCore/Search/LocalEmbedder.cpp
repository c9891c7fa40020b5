/*
 * Turns texts into vectors by posting them as JSON to an HTTP embeddings endpoint. connect()
 * checks the model name and address, sends one probe text through request() with dimension 0, and
 * builds the embedder with the length of the vector that comes back. embed() then sends its
 * batches through the same request() with that length, so a later answer of another length is
 * refused. request() turns transport errors, statuses other than 200 and unreadable answers into
 * EmbedderUnavailableError, which connect() catches and answers with a null embedder, while
 * embed() lets it reach the caller.
 */
#include "PalloCore/Search/LocalEmbedder.h"

#include "PalloCore/AI/JSONValue.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QObject>

#include <cmath>
#include <limits>

namespace {

// A short text whose vector tells the model's dimension.
const QString kProbeText = QStringLiteral("Pallo");

EmbedderUnavailableError unavailable(const QString &message)
{
    return EmbedderUnavailableError(message);
}

QString statusMessage(int status)
{
    if (status == 404) {
        return QObject::tr("The local model isn't installed yet");
    }
    return QObject::tr("The local model server answered with status %1").arg(status);
}

// The vectors of an embeddings answer for `count` texts, in input order. Throws DecodeError.
QList<EmbeddingVector> decodeAnswer(const QByteArray &body, qsizetype count, qsizetype dimension)
{
    using namespace JsonCodec;
    const Json document = parse(body);
    requireObject(document);
    const Json &data = requireMember(document, "data");
    requireArray(data);
    // The exact count matters for more than the message: with `count` items, each needing its own
    // free index from 0 to count - 1, no slot can stay empty, and the loop that unwraps the slots
    // relies on this.
    if (qsizetype(data.size()) != count) {
        dataCorrupted(QStringLiteral("%1 vectors for %2 texts").arg(data.size()).arg(count));
    }
    QList<std::optional<EmbeddingVector>> slots(count);
    qsizetype position = 0;
    for (const Json &item : data) {
        atIndex(position, [&] {
            requireObject(item);
            // An item without an index takes its position in the array. Items that carry 1 and
            // then 0 are put back in input order, so the vectors line up with the texts sent.
            const qsizetype index = optionalOr(item, "index", requireInt, qint64(position));
            // The range is tested first because it guards the slot lookup; a filled slot means the
            // index came twice.
            if (index < 0 || index >= count || slots[index]) {
                dataCorrupted(QStringLiteral("index %1 out of place").arg(index));
            }
            const Json &numbers = requireMember(item, "embedding");
            requireArray(numbers);
            EmbeddingVector vector;
            vector.reserve(qsizetype(numbers.size()));
            for (const Json &number : numbers) {
                // The check follows the narrowing to float, since a double such as 1e39 is finite
                // but has no finite float value.
                const float value = float(requireDouble(number));
                if (!std::isfinite(value)) {
                    dataCorrupted(QStringLiteral("a number beyond single precision"));
                }
                vector.append(value);
            }
            // With a known dimension the length must equal it. With dimension 0 the length is
            // compared with slot 0 once that is filled, which refuses most mismatches early; an
            // empty vector is refused in both cases.
            if (vector.isEmpty() || (dimension > 0 && vector.size() != dimension) ||
                (dimension == 0 && position > 0 && slots[0] && slots[0]->size() != vector.size())) {
                dataCorrupted(QStringLiteral("a vector of %1 numbers").arg(vector.size()));
            }
            slots[index] = std::move(vector);
        });
        ++position;
    }
    QList<EmbeddingVector> vectors;
    vectors.reserve(count);
    for (auto &slot : slots) {
        vectors.append(std::move(*slot));
    }
    // Covers the order the check above can't see: if index 1 arrives first with 3 numbers and
    // index 0 follows with 4, slot 0 is still empty at both checks, and the difference shows only
    // here.
    if (dimension == 0) {
        for (const EmbeddingVector &vector : std::as_const(vectors)) {
            if (vector.size() != vectors.first().size()) {
                dataCorrupted(QStringLiteral("vectors of different lengths"));
            }
        }
    }
    return vectors;
}

} // namespace

// m_staysOnDevice is computed from m_endpoint, not from the moved-from parameter, so m_endpoint
// must stay declared before it in the class: members are initialized in declaration order.
LocalEmbedder::LocalEmbedder(std::shared_ptr<HTTPTransport> http, Options options, QUrl endpoint,
                             qsizetype dimension)
    : m_http(std::move(http)), m_options(std::move(options)), m_endpoint(std::move(endpoint)),
      m_dimension(dimension), m_staysOnDevice(LocalModelProvider::isLoopbackHost(m_endpoint.host()))
{
}

QString LocalEmbedder::identifier() const
{
    return QStringLiteral("local-%1-%2").arg(m_options.model).arg(m_dimension);
}

std::optional<QUrl> LocalEmbedder::endpoint(const QString &baseURL)
{
    QUrl url(Text::trimmed(baseURL), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    const bool onDevice = LocalModelProvider::isLoopbackHost(url.host());
    // Other schemes fail here too, whatever the host: https passes for any host, http for a
    // loopback host.
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && onDevice)) {
        return std::nullopt;
    }
    QString path = url.path();
    // Trailing slashes go first, so the paths "/v1" and "/v1/" both become "/v1/embeddings", and
    // an empty path becomes "/embeddings". A query in the base URL is kept; a fragment is dropped
    // below.
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    url.setPath(path + QStringLiteral("/embeddings"));
    url.setFragment(QString());
    return url;
}

QCoro::Task<std::shared_ptr<Embedder>> LocalEmbedder::connect(std::shared_ptr<HTTPTransport> http, Options options)
{
    // A blank model name ends here with a null embedder, without a request or a log line.
    if (Text::isBlank(options.model)) {
        co_return std::shared_ptr<Embedder>();
    }
    const std::optional<QUrl> url = endpoint(options.baseURL);
    if (!url) {
        qCInfo(lcEmbeddings, "no sentence embeddings: the model server address %s is refused (http only on "
                             "this computer, https elsewhere)",
               qUtf8Printable(options.baseURL));
        co_return std::shared_ptr<Embedder>();
    }
    try {
        // `http` is copied here because it is moved into the embedder afterwards. One text was
        // sent, so a decoded answer holds exactly one vector that is not empty, and first() below
        // has something to read.
        const QList<EmbeddingVector> probe =
            co_await request(http, *url, options.model, options.timeout, {kProbeText}, 0);
        const qsizetype dimension = probe.first().size();
        // The constructor is private, so std::make_shared could not call it.
        co_return std::shared_ptr<Embedder>(new LocalEmbedder(std::move(http), std::move(options), *url, dimension));
    } catch (const EmbedderUnavailableError &error) {
        qCInfo(lcEmbeddings, "no sentence embeddings from %s: %s", qUtf8Printable(url->toDisplayString()),
               qUtf8Printable(error.message()));
    }
    co_return std::shared_ptr<Embedder>();
}

QCoro::Task<std::shared_ptr<Embedder>> LocalEmbedder::fromSettings(const SettingsStore &settings,
                                                                   std::shared_ptr<HTTPTransport> http)
{
    // This is a plain function that hands on connect()'s task, not a coroutine: the settings are
    // read before it returns, and the reference isn't needed while the task runs. Timeout and
    // batch size keep their defaults.
    Options options;
    options.baseURL = settings.localModelBaseURL();
    options.model = settings.localEmbeddingModel();
    return connect(std::move(http), std::move(options));
}

// The parameters are taken by value because a coroutine outlives the call expression: references
// to the caller's temporaries could dangle once it suspends, and the copied pointer keeps the
// transport alive during the send.
QCoro::Task<QList<EmbeddingVector>> LocalEmbedder::request(std::shared_ptr<HTTPTransport> http, QUrl endpoint,
                                                           QString model, std::chrono::milliseconds timeout,
                                                           QStringList texts, qsizetype dimension)
{
    // Written as every request to a model server is, so the texts leave without hidden controls.
    JSONValue::Array input;
    input.reserve(texts.size());
    for (const QString &text : std::as_const(texts)) {
        input.append(JSONValue::string(text));
    }
    const JSONValue body = JSONValue::object({{QStringLiteral("input"), JSONValue::array(std::move(input))},
                                              {QStringLiteral("model"), JSONValue::string(model)}});
    HTTPRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = endpoint;
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                       {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    request.body = body.encoded();
    request.timeout = timeout;
    // The texts describe people and are said to stay with this server: never elsewhere, and never
    // sent again by a redirect.
    request.redirects = HTTPRequest::Redirects::none;

    HTTPResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const HTTPTransportError &error) {
        // A refused connection gets its own wording; other transport errors keep their message.
        throw unavailable(error.kind() == HTTPTransportError::Kind::cannotConnect
                              ? QObject::tr("The local model server isn't running")
                              : error.message());
    }
    if (response.statusCode != 200) {
        throw unavailable(statusMessage(response.statusCode));
    }
    try {
        co_return decodeAnswer(response.body, texts.size(), dimension);
    } catch (const DecodeError &error) {
        // The detail of what was malformed goes to the log, while the exception below carries a
        // general message. That throw is reached only after a DecodeError, since a decoded answer
        // has already been returned.
        qCWarning(lcEmbeddings, "unusable embeddings answer: %s", qUtf8Printable(error.message()));
    }
    throw unavailable(QObject::tr("The local model server gave an answer Pallo can't read"));
}

QCoro::Task<QList<std::optional<EmbeddingVector>>> LocalEmbedder::embed(QStringList texts)
{
    // Blank texts have no vector and are not sent; nor is a text of nothing but hidden controls
    // and invisible marks, which would reach the server empty (JSONValue::sentText).
    QList<std::optional<EmbeddingVector>> vectors(texts.size());
    QList<qsizetype> positions;
    QStringList batch;
    // At least 1, because a batch that isn't empty would never equal a limit of 0 and everything
    // would go out in one request.
    const qsizetype limit = qMax<qsizetype>(1, m_options.batchSize);
    const std::shared_ptr<HTTPTransport> http = m_http;
    // The loop runs one step past the last text to send a batch that isn't full. With a limit of
    // 64, 130 texts go as 64, 64 and 2; with 128 the extra step finds the batch empty and sends
    // nothing.
    for (qsizetype i = 0; i <= texts.size(); ++i) {
        if (i < texts.size() && !Text::isBlank(JSONValue::sentText(texts[i]))) {
            positions.append(i);
            batch.append(texts[i]);
        }
        if (!batch.isEmpty() && (batch.size() == limit || i == texts.size())) {
            // Batches go one after another, and a failure in one throws away the vectors of those
            // before it. Members are read again after each suspension, so the embedder must stay
            // alive until the task ends.
            const QList<EmbeddingVector> answer =
                co_await request(http, m_endpoint, m_options.model, m_options.timeout, batch, m_dimension);
            // The answer has as many vectors as the batch has texts, so j indexes both lists. For
            // "a", "" and "b" the positions are 0 and 2, and entry 1 stays without a vector.
            for (qsizetype j = 0; j < answer.size(); ++j) {
                vectors[positions[j]] = answer[j];
            }
            positions.clear();
            batch.clear();
        }
    }
    co_return vectors;
}
