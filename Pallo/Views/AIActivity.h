#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>

class AIService;
class SettingsStore;

// What the AI activity indicator of a top bar shows: `working` while the AI service waits for a
// provider, else `sent` for a while after a call to a provider that sends data off this computer
// ended (restarted by each such end), else nothing. A call that ends while the service reports
// data kept on the device shows nothing new; a badge still shown keeps the rest of its time.
// One per indicator, main thread; it notices only ends of calls that happen while it exists.
class AIActivity : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen's model")
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    // The provider of the last call, else the one the settings choose.
    Q_PROPERTY(QString providerName READ providerName NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds defaultSentDuration{4000};

    AIActivity(AIService &ai, SettingsStore &settings,
               std::chrono::milliseconds sentDuration = defaultSentDuration, QObject *parent = nullptr);

    bool working() const;
    bool sent() const { return !working() && m_showsSent; }
    QString providerName() const;

Q_SIGNALS:
    void changed();

private:
    void busyChanged();

    QPointer<AIService> m_ai;
    SettingsStore &m_settings;
    QTimer m_sentTimer;
    bool m_wasBusy = false;
    bool m_showsSent = false;
};
