#include "PalloCore/Network/HTTPTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <coroutine>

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

// `answered`: the status line had arrived when the request failed.
HTTPTransportError errorFor(QNetworkReply::NetworkError error, bool timedOut, bool tooLarge, bool answered,
                            HTTPRequest::Redirects redirects)
{
    using Kind = HTTPTransportError::Kind;
    if (timedOut) {
        return {Kind::timedOut, QObject::tr("The server took too long to answer.")};
    }
    if (tooLarge) {
        return {Kind::tooLarge, QObject::tr("The server's answer was too large.")};
    }
    if (answered && error == QNetworkReply::RemoteHostClosedError) {
        return {Kind::interrupted, QObject::tr("The server closed the connection before its answer was complete.")};
    }
    if (error == QNetworkReply::InsecureRedirectError && redirects == HTTPRequest::Redirects::sameOrigin) {
        return {Kind::redirectRefused, QObject::tr("The server redirected the request to another address.")};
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

// The connection failed under the answer: what arrived is not the whole answer. The errors Qt
// derives from an HTTP status (content, protocol and server errors) are a normal answer here.
bool brokeOff(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Owns a reply and lets it go through deleteLater(): whoever ends the request may be running
// inside one of the reply's signals. (The manager deletes the replies it still has when it goes.)
class ReplyHandle {
public:
    explicit ReplyHandle(QNetworkReply *reply) : m_reply(reply) {}
    ReplyHandle(const ReplyHandle &) = delete;
    ReplyHandle &operator=(const ReplyHandle &) = delete;
    ~ReplyHandle()
    {
        if (m_reply) {
            m_reply->deleteLater();
        }
    }
    QNetworkReply *get() const { return m_reply; }
    QNetworkReply *operator->() const { return m_reply; }

private:
    QPointer<QNetworkReply> m_reply;
};

// Awaits the end of a reply and resumes the awaiter from the event loop, never inside the
// reply's finished() signal, so nothing the awaiter goes on to do runs under a sender's emission.
class FinishedLater {
public:
    explicit FinishedLater(QNetworkReply *reply) : m_reply(reply) {}
    bool await_ready() const { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiter) const
    {
        // Once: the coroutine may be gone by a second finished().
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [awaiter] { awaiter.resume(); },
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const {}

private:
    QNetworkReply *m_reply;
};

} // namespace

QByteArray HTTPRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

QByteArray HTTPResponse::header(const QByteArray &name) const { return findHeader(headers, name); }

HTTPTransportError::HTTPTransportError(Kind kind, QString message)
    : UserFacingError(std::move(message)), m_kind(kind)
{
}

NetworkTransport::NetworkTransport(Limits limits)
    : m_network(std::make_unique<QNetworkAccessManager>()), m_limits(limits)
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
    switch (request.redirects) {
    case HTTPRequest::Redirects::follow:
        break; // the manager's policy
    case HTTPRequest::Redirects::sameOrigin:
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::SameOriginRedirectPolicy);
        break;
    case HTTPRequest::Redirects::none:
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        break;
    }
    if (m_limits.timeout) {
        request.timeout = std::min(request.timeout, *m_limits.timeout);
    }
    if (m_limits.maximumResponseBytes) {
        request.maximumResponseBytes = std::min(request.maximumResponseBytes, *m_limits.maximumResponseBytes);
    }
    const ReplyHandle reply(m_network->sendCustomRequest(networkRequest, request.method, request.body));

    // A limit only marks the reply and asks for the abort from the event loop: aborting inside the
    // timer's or the reply's own signal would finish the reply there, and the awaiter could then
    // destroy the timer and the reply while they are still emitting.
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    auto *limit = new QTimer(reply.get()); // goes with the reply
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply.get(), [reply = reply.get(), timedOut, tooLarge] {
        if (!*timedOut && !*tooLarge) {
            *timedOut = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    limit->start(request.timeout);
    const qint64 maximum = request.maximumResponseBytes;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [reply = reply.get(), timedOut, tooLarge, maximum](qint64 received, qint64 total) {
                         if (!*timedOut && !*tooLarge && (received > maximum || total > maximum)) {
                             *tooLarge = true;
                             QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                         }
                     });

    co_await FinishedLater(reply.get());
    limit->stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (*timedOut || *tooLarge || !status.isValid() || brokeOff(error)) {
        throw errorFor(error, *timedOut, *tooLarge, status.isValid(), request.redirects);
    }
    if (request.redirects == HTTPRequest::Redirects::none &&
        reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
        throw HTTPTransportError(
            HTTPTransportError::Kind::redirectRefused,
            QObject::tr("The server redirected the request, and Pallo doesn't send it again."));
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
