#include "Pallo/Views/AIActivity.h"

#include "PalloCore/AI/AIService.h"
#include "PalloCore/Records/SettingsStore.h"

AIActivity::AIActivity(AIService &ai, SettingsStore &settings, std::chrono::milliseconds sentDuration,
                       QObject *parent)
    : QObject(parent), m_ai(&ai), m_settings(settings), m_wasBusy(ai.isBusy())
{
    m_sentTimer.setSingleShot(true);
    m_sentTimer.setTimerType(Qt::PreciseTimer);
    m_sentTimer.setInterval(sentDuration);
    connect(&m_sentTimer, &QTimer::timeout, this, [this] {
        m_showsSent = false;
        Q_EMIT changed();
    });
    connect(&ai, &AIService::isBusyChanged, this, &AIActivity::busyChanged);
    connect(&ai, &AIService::lastProviderNameChanged, this, &AIActivity::changed);
    connect(&settings, &SettingsStore::aiProviderChanged, this, &AIActivity::changed);
    connect(&settings, &SettingsStore::localModelBaseURLChanged, this, &AIActivity::changed);
}

bool AIActivity::working() const { return m_ai && m_ai->isBusy(); }

QString AIActivity::providerName() const
{
    if (m_ai && !m_ai->lastProviderName().isEmpty()) {
        return m_ai->lastProviderName();
    }
    return AIService::chosenProviderName(m_settings);
}

void AIActivity::busyChanged()
{
    const bool busy = working();
    const bool ended = m_wasBusy && !busy;
    m_wasBusy = busy;
    if (ended && m_ai->lastLeftDevice()) {
        m_showsSent = true;
        m_sentTimer.start();
    }
    Q_EMIT changed();
}
