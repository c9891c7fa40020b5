#pragma once

// A local model server on 127.0.0.1 that speaks the OpenAI-compatible chat endpoints the local
// model provider uses: GET /v1/models lists `models`, POST /v1/chat/completions answers with
// `content` as the assistant's message. After hold() every answer waits until release(), so a test
// decides when a slow model answers (no clock involved). It keeps the request bodies it received.

#include "ModelAnswers.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class LoopbackModelServer {
public:
    // With `tls`, it speaks HTTPS with that configuration's certificate and key.
    explicit LoopbackModelServer(const std::optional<QSslConfiguration> &tls = std::nullopt)
    {
        if (tls)
            m_server.sslSetup(*tls);
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        if (m_port == 0) {
            throw std::runtime_error("LoopbackModelServer: could not listen on 127.0.0.1");
        }
        m_server.route(QStringLiteral("/v1/models"), [this](const QHttpServerRequest &, QHttpServerResponder &&responder) {
            QJsonArray data;
            for (const QString &model : std::as_const(models)) {
                data.append(QJsonObject{{QStringLiteral("id"), model}, {QStringLiteral("object"), QStringLiteral("model")}});
            }
            responder.write(QJsonDocument(QJsonObject{{QStringLiteral("object"), QStringLiteral("list")},
                                                      {QStringLiteral("data"), data}}));
        });
        m_server.route(QStringLiteral("/v1/chat/completions"),
                       [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                           bodies.append(QString::fromUtf8(request.body()));
                           if (m_held) {
                               m_waiting.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
                           } else {
                               answer(responder);
                           }
                       });
    }

    // http://127.0.0.1:<port>/v1, as the settings hold it.
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port); }
    quint16 port() const { return m_port; }
    // Requests to the chat endpoint so far (answered or waiting).
    qsizetype requestCount() const { return bodies.size(); }

    void hold() { m_held = true; }
    // Answers every waiting request now, and later ones at once.
    void release()
    {
        m_held = false;
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (const auto &responder : waiting) {
            answer(*responder);
        }
    }

    QStringList models{QStringLiteral("test-model")};
    // The assistant's message: for the structured answers, the JSON text of the answer.
    QString content = QStringLiteral("{}");
    QStringList bodies;

private:
    void answer(QHttpServerResponder &responder) const
    {
        responder.write(QJsonDocument(chatCompletionAnswer(content)));
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    bool m_held = false;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_waiting;
};
