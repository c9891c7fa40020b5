#pragma once

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// An HTTP server on 127.0.0.1 with a port chosen by the system, for tests of HTTP gateways.
// Lives on the thread that creates it; its handlers run there.
class LoopbackHttpServer {
public:
    using Handler = std::function<QHttpServerResponse(const QHttpServerRequest &)>;

    // Starts listening; throws std::runtime_error when no port can be bound.
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // Answers every request whose path is exactly `path` (any method).
    void route(const QString &path, Handler handler);

    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString &path = {}) const;
    // How many requests reached a route.
    int requestCount() const { return m_requests; }

private:
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    int m_requests = 0;
};
