/*
 * Gives each AI provider its stored text and its display name, and reads stored text back by
 * comparing it with rawValue() of each listed provider.
 */
#include "PalloCore/Records/AIProviderID.h"

QString rawValue(AIProviderID id)
{
    switch (id) {
    case AIProviderID::onDevice:
        return QStringLiteral("onDevice");
    case AIProviderID::claude:
        return QStringLiteral("claude");
    }
    return QString();
}

std::optional<AIProviderID> aiProviderIDFromRawValue(const QString &raw)
{
    // A provider left out of allAIProviderIDs() could be written but not read back.
    for (const AIProviderID id : allAIProviderIDs()) {
        if (rawValue(id) == raw) {
            return id;
        }
    }
    return std::nullopt;
}

QString displayName(AIProviderID id)
{
    switch (id) {
    case AIProviderID::onDevice:
        return QStringLiteral("Local model");
    case AIProviderID::claude:
        return QStringLiteral("Claude");
    }
    return QString();
}

QList<AIProviderID> allAIProviderIDs() { return {AIProviderID::onDevice, AIProviderID::claude}; }
