#include "PalloCore/Network/HTTPTransport.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

QByteArray findHeader(const HTTPHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HTTPTransportError errorFor(QNetworkReply::NetworkError error, bool timedOut, bool tooLarge)
{
    using Kind = HTTPTransportError::Kind;
    if (timedOut) {
        return {Kind::timedOut, QObject::tr("The server took too long to answer.")};
    }
    if (tooLarge) {
        return {Kind::tooLarge, QObject::tr("The server's answer was too large.")};
    }
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return {Kind::cannotConnect, QObject::tr("Could not connect to the server.")};
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return {Kind::timedOut, QObject::tr("The server took too long to answer.")};
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return {Kind::secureConnectionFailed, QObject::tr("A secure connection to the server could not be made.")};
    case QNetworkReply::OperationCanceledError:
        return {Kind::cancelled, QObject::tr("The request was cancelled.")};
    default:
        return {Kind::other, QObject::tr("The request failed.")};
    }
}

} // namespace

QByteArray HTTPRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

QByteArray HTTPResponse::header(const QByteArray &name) const { return findHeader(headers, name); }

HTTPTransportError::HTTPTransportError(Kind kind, QString message)
    : UserFacingError(std::move(message)), m_kind(kind)
{
}

NetworkTransport::NetworkTransport() : m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkTransport::~NetworkTransport() = default;

QCoro::Task<HTTPResponse> NetworkTransport::send(HTTPRequest request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    if (!request.followRedirects) {
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    std::unique_ptr<QNetworkReply> reply(
        m_network->sendCustomRequest(networkRequest, request.method, request.body));

    // The limits abort the reply; the flags tell the abort from any other cancellation.
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [reply = reply.get(), timedOut] {
        *timedOut = true;
        reply->abort();
    });
    limit.start(request.timeout);
    const qint64 maximum = request.maximumResponseBytes;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [reply = reply.get(), tooLarge, maximum](qint64 received, qint64 total) {
                         if (received > maximum || total > maximum) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });

    co_await reply.get();
    limit.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*timedOut || *tooLarge || !status.isValid()) {
        throw errorFor(reply->error(), *timedOut, *tooLarge);
    }
    HTTPResponse response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    response.url = reply->url();
    for (const auto &pair : reply->rawHeaderPairs()) {
        response.headers.append(pair);
    }
    co_return response;
}

StubTransport::StubTransport(QList<Answer> responses) : m_queued(std::move(responses)) {}

QList<StubTransport::Answer> StubTransport::responses() const
{
    QMutexLocker locker(&m_lock);
    return m_queued;
}

void StubTransport::setResponses(QList<Answer> responses)
{
    QMutexLocker locker(&m_lock);
    m_queued = std::move(responses);
}

QList<HTTPRequest> StubTransport::requests() const
{
    QMutexLocker locker(&m_lock);
    return m_sent;
}

void StubTransport::failNext(HTTPTransportError error)
{
    QMutexLocker locker(&m_lock);
    m_failure = std::move(error);
}

QCoro::Task<HTTPResponse> StubTransport::send(HTTPRequest request)
{
    Answer answer;
    {
        QMutexLocker locker(&m_lock);
        m_sent.append(request);
        if (m_failure) {
            const HTTPTransportError failure = *m_failure;
            m_failure.reset();
            throw failure;
        }
        if (m_queued.size() >= 2) {
            answer = m_queued.takeFirst();
        } else if (m_queued.size() == 1) {
            answer = m_queued.first();
        }
    }
    HTTPResponse response;
    response.statusCode = answer.statusCode;
    response.body = answer.body;
    response.url = request.url;
    co_return response;
}
