#pragma once

// For tests that run the real `pallo` through quick capture and its review: a local model server on
// loopback whose every chat completion is a capture about Grace (she moved to Beta, and they had
// coffee at the harbour), and a returning user's preferences with AI on and that server as the
// on-device model.

#include "LoopbackHttpServer.h"
#include "ModelAnswers.h"

#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include <memory>

namespace GraceCapture {

// The model's answer to every capture, as the assistant's message: she moved to Beta, and they had
// coffee at the harbour.
inline QString captureAnswer()
{
    const QJsonObject capture{
        {QStringLiteral("personName"), QStringLiteral("Grace")},
        {QStringLiteral("fieldUpdates"),
         QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("company")},
                                {QStringLiteral("value"), QStringLiteral("Beta")}}}},
        {QStringLiteral("interactionKind"), QStringLiteral("met")},
        {QStringLiteral("interactionText"), QStringLiteral("Coffee at the harbour")},
        {QStringLiteral("tags"), QJsonArray()},
    };
    return QString::fromUtf8(QJsonDocument(capture).toJson(QJsonDocument::Compact));
}

inline std::unique_ptr<LoopbackHttpServer> startModelServer()
{
    auto server = std::make_unique<LoopbackHttpServer>();
    server->route(QStringLiteral("/v1/chat/completions"), [](const QHttpServerRequest &) {
        return QHttpServerResponse(chatCompletionAnswer(captureAnswer()));
    });
    return server;
}

// AI on, on this computer, through `server`.
inline void useModelServer(const LoopbackHttpServer &server)
{
    SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath()));
    settings.setAiEnabled(true);
    settings.setAiProvider(AIProviderID::onDevice);
    settings.setLocalModelBaseURL(server.url(QStringLiteral("/v1")).toString());
    settings.setLocalChatModel(QStringLiteral("test-model"));
}

} // namespace GraceCapture
