#pragma once

#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Panel/ActionPanelModel.h"
#include "Pallo/Shell/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>


// The actions palette's host in the overlay layer: made when the palette appears, it makes the
// palette's model once (from the environment, for the context of the overlay it appeared with)
// and keeps it until the host goes; a later palette overlay with another context keeps it. It
// takes the panel's keys while the palette is the overlay (its QML registers it at priority 100).
// Main thread.
class ActionPanelHost : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    Q_PROPERTY(AppEnvironment *env READ env WRITE setEnv NOTIFY envChanged)
    // The palette's model; null when the environment makes none.
    Q_PROPERTY(ActionPanelModel *model READ model NOTIFY modelChanged)

public:
    explicit ActionPanelHost(QObject *parent = nullptr);
    ~ActionPanelHost() override;

    AppEnvironment *env() const { return m_env; }
    // The first environment set makes the model, when the palette is the overlay then.
    void setEnv(AppEnvironment *env);
    ActionPanelModel *model() const { return m_model.get(); }

    // Up and Down move the selection, Return runs the entry, Escape and Ctrl+K close the palette,
    // Ctrl+Q and Ctrl+, pass, every other key is consumed; everything passes unless the palette is
    // the overlay.
    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void envChanged();
    void modelChanged();

private:
    QPointer<AppEnvironment> m_env;
    std::unique_ptr<ActionPanelModel> m_model;
};
