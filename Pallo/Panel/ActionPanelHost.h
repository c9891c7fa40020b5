#pragma once

#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Panel/ActionPanelModel.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class AppRouter;

// The actions palette's host in the overlay layer: made with the palette's model when the palette
// appears (RouteModels keeps it while the overlay stays the palette, whatever its context), it
// takes the panel's keys while the palette is the overlay (its QML registers it at priority 100).
// Main thread.
class ActionPanelHost : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for the palette overlay")
    // The palette's model; null when the environment makes none.
    Q_PROPERTY(ActionPanelModel *model READ model CONSTANT)

public:
    ActionPanelHost(AppRouter &router, std::unique_ptr<ActionPanelModel> model, QObject *parent = nullptr);
    ~ActionPanelHost() override;

    ActionPanelModel *model() const { return m_model.get(); }

    // Up and Down move the selection, Home and End select the first and last entry, Return runs
    // the entry, Escape and Ctrl+K close the palette, Ctrl+Q and Ctrl+, pass, every other key is
    // consumed; everything passes unless the palette is the overlay.
    KeyResult handleKey(const KeyEvent &event) override;

private:
    QPointer<AppRouter> m_router;
    std::unique_ptr<ActionPanelModel> m_model;
};
