#include "PalloCore/AI/AIService.h"

#include "PalloCore/Records/SecretStore.h"
#include "PalloCore/Records/SettingsStore.h"

AIService::AIService(SettingsStore &settings, std::shared_ptr<SecretStore> secrets, QObject *parent)
    : QObject(parent), m_settings(settings), m_secrets(std::move(secrets))
{
    connect(&m_settings, &SettingsStore::aiEnabledChanged, this, &AIService::isEnabledChanged);
}

bool AIService::isEnabled() const { return m_settings.aiEnabled(); }
