#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

using HTTPHeaders = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request, sent once.
struct HTTPRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HTTPHeaders headers;
    QByteArray body;
    // The whole exchange, from sending to the last byte of the answer.
    std::chrono::milliseconds timeout{60000};
    // A longer answer is a failure (`tooLarge`), read no further.
    qint64 maximumResponseBytes = 16 * 1024 * 1024;
    enum class Redirects {
        // Followed unless they leave HTTPS.
        follow,
        // Followed only to the same scheme, host and port; one elsewhere fails the request
        // (`redirectRefused`). For a server that must stay where it is (the local model server:
        // a person's data must not leave this computer by a redirect).
        sameOrigin,
        // Not followed: a redirect fails the request (`redirectRefused`) and nothing is sent a
        // second time, not even to the same address. For a request that carries a credential or
        // what the user wrote, so neither goes anywhere else nor again (a server answering 307 to
        // itself would otherwise have the same note posted over and over).
        none,
    };
    Redirects redirects = Redirects::follow;

    QByteArray header(const QByteArray &name) const;
    bool operator==(const HTTPRequest &) const = default;
};

struct HTTPResponse {
    int statusCode = 0;
    QByteArray body;
    HTTPHeaders headers;
    QUrl url; // where the answer came from (after redirects)

    QByteArray header(const QByteArray &name) const;
};

// A request that got no whole HTTP answer: no connection, the time limit, an answer over the size
// cap, a connection lost in the middle of the answer, a TLS failure, a redirect refused. message()
// says which, in words a user can act on; it never holds a header or a body.
class HTTPTransportError : public UserFacingError {
public:
    enum class Kind {
        cannotConnect,
        timedOut,
        tooLarge,
        interrupted,
        secureConnectionFailed,
        redirectRefused,
        cancelled,
        other,
    };

    HTTPTransportError(Kind kind, QString message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The gateway every HTTP request of the core travels through (the AI providers, the embedder, the
// update check), so each runs against the network or an in-memory double. It follows no policy of
// its own: no retries, no status checks (any status is a normal return), no look at the body.
// Which schemes and hosts a caller may use is the caller's rule. Callable concurrently; callers
// keep the transport alive across the await (hold the shared_ptr).
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    [[nodiscard]] virtual QCoro::Task<HTTPResponse> send(HTTPRequest request) = 0;
};

// Over QNetworkAccessManager, on the thread that made it (the main thread). Redirects are followed
// only when they do not leave HTTPS, and as the request's `redirects` allows. Throws HTTPTransportError when
// no whole answer arrives. The awaiter resumes from the event loop, never inside a signal of the request's
// reply or timer.
class NetworkTransport final : public HTTPTransport {
public:
    // Caps on every request's own limits; none: the request's. Tests of the whole program set
    // short ones (a hidden option of `pallo`).
    struct Limits {
        std::optional<std::chrono::milliseconds> timeout;
        std::optional<qint64> maximumResponseBytes;
    };

    explicit NetworkTransport(Limits limits = {});
    ~NetworkTransport() override;

    [[nodiscard]] QCoro::Task<HTTPResponse> send(HTTPRequest request) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    Limits m_limits;
};

// In memory: canned answers, first first, and a record of what was sent. With two or more answers
// queued each request takes the first; the last one left answers every later request; with none
// the answer is an empty 200. Never throws, unless an error is queued with failNext().
class StubTransport final : public HTTPTransport {
public:
    struct Answer {
        QByteArray body;
        int statusCode = 200;
    };

    explicit StubTransport(QList<Answer> responses = {});

    QList<Answer> responses() const;
    void setResponses(QList<Answer> responses);
    // The requests received so far, in arrival order.
    QList<HTTPRequest> requests() const;
    // The next request fails with this error instead of taking an answer.
    void failNext(HTTPTransportError error);

    [[nodiscard]] QCoro::Task<HTTPResponse> send(HTTPRequest request) override;

private:
    mutable QMutex m_lock;
    QList<Answer> m_queued;
    QList<HTTPRequest> m_sent;
    std::optional<HTTPTransportError> m_failure;
};
