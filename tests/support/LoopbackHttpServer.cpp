/*
 * Binds a Qt HTTP server to a loopback port on construction, then counts each request a registered
 * route receives before passing it to that route's handler.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>

#include <stdexcept>

LoopbackHttpServer::LoopbackHttpServer() : m_server(std::make_unique<QHttpServer>())
{
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    if (m_port == 0) {
        throw std::runtime_error("LoopbackHttpServer: could not listen on 127.0.0.1");
    }
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

void LoopbackHttpServer::route(const QString &path, Handler handler)
{
    // The count goes up first, so a handler that reads requestCount() finds its own request
    // included.
    m_server->route(path, [this, handler = std::move(handler)](const QHttpServerRequest &request) {
        ++m_requests;
        return handler(request);
    });
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}
