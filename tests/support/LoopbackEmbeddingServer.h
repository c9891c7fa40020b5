#pragma once

// A loopback model server that speaks the embeddings endpoint (POST /v1/embeddings of the
// OpenAI-compatible API) with deterministic vectors: every word of a text adds 1 to one of
// `dimension` buckets chosen by its FNV-1a hash, normalised (with 32 buckets these are exactly
// FakeEmbedder's vectors). It counts the texts it receives and can be told to fail.

#include "LoopbackHttpServer.h"

#include "PalloCore/Common/Hashing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <optional>

class LoopbackEmbeddingServer {
public:
    explicit LoopbackEmbeddingServer(qsizetype dimension = 32) : m_dimension(dimension)
    {
        m_server.route(QStringLiteral("/v1/embeddings"),
                       [this](const QHttpServerRequest &request) { return answer(request); });
    }

    // The base URL the settings would hold: http://127.0.0.1:<port>/v1
    QString baseURL() const { return m_server.url(QStringLiteral("/v1")).toString(); }
    // Every text received so far, in order, and the model of the last request.
    const QStringList &texts() const { return m_texts; }
    QString lastModel() const { return m_lastModel; }
    int requestCount() const { return m_requests; }
    void clearTexts() { m_texts.clear(); }

    // Answers every request with this status and no vectors (503: the server is down) until
    // given nothing; `afterRequests` lets that many requests succeed first.
    void setFailure(std::optional<int> status, int afterRequests = 0)
    {
        m_failure = status;
        m_failAfter = m_requests + afterRequests;
    }
    // Vectors of this length instead of `dimension` (a model changed behind the same name).
    void setAnswerDimension(qsizetype dimension) { m_dimension = dimension; }

    static QList<float> bucketVector(const QString &text, qsizetype dimension)
    {
        QList<float> vector(dimension, 0.0f);
        QString token;
        const auto add = [&] {
            if (!token.isEmpty()) {
                const quint64 bucket = Hashing::fnv1a64Hex(token).left(8).toULongLong(nullptr, 16) % quint64(dimension);
                vector[qsizetype(bucket)] += 1.0f;
                token.clear();
            }
        };
        for (const QChar c : text.toLower()) {
            if (c.isLetterOrNumber()) {
                token.append(c);
            } else {
                add();
            }
        }
        add();
        float squares = 0;
        for (const float value : std::as_const(vector)) {
            squares += value * value;
        }
        if (squares > 0) {
            for (float &value : vector) {
                value /= std::sqrt(squares);
            }
        }
        return vector;
    }

private:
    QHttpServerResponse answer(const QHttpServerRequest &request)
    {
        ++m_requests;
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        m_lastModel = body.value(QStringLiteral("model")).toString();
        if (m_failure && m_requests > m_failAfter) {
            return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArrayLiteral("{}"),
                                       QHttpServerResponse::StatusCode(*m_failure));
        }
        QJsonArray data;
        const QJsonArray input = body.value(QStringLiteral("input")).toArray();
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QString text = input[i].toString();
            m_texts.append(text);
            QJsonArray numbers;
            for (const float value : bucketVector(text, m_dimension)) {
                numbers.append(double(value));
            }
            data.append(QJsonObject{{QStringLiteral("object"), QStringLiteral("embedding")},
                                    {QStringLiteral("index"), int(i)},
                                    {QStringLiteral("embedding"), numbers}});
        }
        const QJsonObject reply{{QStringLiteral("object"), QStringLiteral("list")},
                                {QStringLiteral("data"), data},
                                {QStringLiteral("model"), m_lastModel}};
        return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                   QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    LoopbackHttpServer m_server;
    qsizetype m_dimension;
    QStringList m_texts;
    QString m_lastModel;
    int m_requests = 0;
    std::optional<int> m_failure;
    int m_failAfter = 0;
};
