#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <stdexcept>

// A raw HTTP server on 127.0.0.1 for the failures a well-behaved server never shows: it answers
// every request with fixed bytes (perhaps none, perhaps a status line and half a body) and then
// keeps the connection open, or closes it. It counts the connections the client gave up on.
// Lives on the thread that creates it.
class CannedHttpServer {
public:
    CannedHttpServer(QByteArray answer, bool closeAfterwards)
        : m_answer(std::move(answer)), m_close(closeAfterwards)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    ++m_requests;
                    socket->write(m_answer);
                    if (m_close)
                        socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    if (!m_close)
                        ++m_abandoned;
                    socket->deleteLater();
                });
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost))
            throw std::runtime_error("CannedHttpServer: no loopback port");
    }

    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString &path = {}) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Requests that arrived, and connections the client closed while this server kept them open.
    int requestCount() const { return m_requests; }
    int abandonedCount() const { return m_abandoned; }

    // The status line and headers of a 200 answer, with a Content-Length, or chunked when the
    // length is negative (a streamed answer of a length nobody announced).
    static QByteArray headers(qint64 contentLength)
    {
        QByteArray text = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (contentLength >= 0)
            text += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
        else
            text += "Transfer-Encoding: chunked\r\n";
        return text + "\r\n";
    }
    // One chunk of a chunked answer.
    static QByteArray chunk(const QByteArray &data)
    {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    bool m_close;
    int m_requests = 0;
    int m_abandoned = 0;
};
