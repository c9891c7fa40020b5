#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The identity of an AI provider, stored by its raw value.
enum class AIProviderID {
    onDevice,
    claude,
};

// "onDevice", "claude".
QString rawValue(AIProviderID id);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<AIProviderID> aiProviderIDFromRawValue(const QString &raw);
// The provider's name as shown to the user.
QString displayName(AIProviderID id);
// Every case, in declaration order.
QList<AIProviderID> allAIProviderIDs();

inline size_t qHash(AIProviderID id, size_t seed = 0) { return qHash(rawValue(id), seed); }
