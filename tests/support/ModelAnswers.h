#pragma once

// What an OpenAI-compatible model server answers to a chat completion: one choice whose assistant
// message is `content`, ended by `finish` ("stop", or "length" when cut off).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline QJsonObject chatCompletionAnswer(const QString &content, const QString &finish = QStringLiteral("stop"))
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message},
                             {QStringLiteral("finish_reason"), finish}};
    return QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}};
}

// The answer's bytes.
inline QByteArray completion(const QString &content, const QString &finish = QStringLiteral("stop"))
{
    return QJsonDocument(chatCompletionAnswer(content, finish)).toJson(QJsonDocument::Compact);
}

// The answer whose message is the JSON text of `content`, as structured answers are.
inline QByteArray completion(const QJsonObject &content)
{
    return completion(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
}
