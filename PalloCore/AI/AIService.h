#pragma once

#include <QObject>

#include <memory>

class SecretStore;
class SettingsStore;

// The AI features' one entry point for the screens. Main thread.
//
// What exists so far is the switch: whether AI features are on. Providers, briefings, proposals
// and the per-person opt-out join this class; screens ask it, never the settings directly.
class AIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)

public:
    AIService(SettingsStore &settings, std::shared_ptr<SecretStore> secrets, QObject *parent = nullptr);

    // The user turned AI features on in the settings.
    bool isEnabled() const;

Q_SIGNALS:
    void isEnabledChanged();

private:
    SettingsStore &m_settings;
    std::shared_ptr<SecretStore> m_secrets;
};
