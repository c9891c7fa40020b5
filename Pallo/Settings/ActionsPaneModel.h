#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

class SettingsStore;

// The Actions pane's two controls over SettingsStore: the primary action of a person's page and
// automatic logging. (Opening links in the background cannot be done on Linux: its preference is
// kept and not shown.) Main thread.
class ActionsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(int primaryActionIndex READ primaryActionIndex WRITE setPrimaryActionIndex NOTIFY
                   primaryActionIndexChanged)
    Q_PROPERTY(bool autoLogInteractions READ autoLogInteractions WRITE setAutoLogInteractions NOTIFY
                   autoLogInteractionsChanged)

public:
    explicit ActionsPaneModel(SettingsStore &settings, QObject *parent = nullptr);

    int primaryActionIndex() const;
    void setPrimaryActionIndex(int index);
    bool autoLogInteractions() const;
    void setAutoLogInteractions(bool value);

Q_SIGNALS:
    void primaryActionIndexChanged();
    void autoLogInteractionsChanged();

private:
    SettingsStore &m_settings;
};
