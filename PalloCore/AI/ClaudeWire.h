#pragma once

#include "PalloCore/AI/JSONValue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The Messages API bodies. Requests are written with their members in declaration order and
// without nulls; responses are read strictly by the same rules as every JSON reader here
// (DecodeError on failure), unlisted keys ignored.

struct MessagesRequest {
    struct Message {
        QString role;
        QString content;
    };
    QString model;
    int maxTokens = 4096;
    QString system;
    QList<Message> messages;
    std::optional<JSONValue> outputSchema; // written as "output_config":{"format":{"type":"json_schema","schema":…}}
    std::optional<QString> fallbacks;

    QByteArray encoded() const;
};

struct MessagesResponse {
    struct Block {
        QString type;
        std::optional<QString> text;
    };
    QList<Block> content;
    std::optional<QString> stopReason;

    static MessagesResponse decode(const QByteArray &body);
};

struct ErrorResponse {
    struct Detail {
        std::optional<QString> type;
        std::optional<QString> message;
    };
    std::optional<Detail> error;

    static ErrorResponse decode(const QByteArray &body);
};
