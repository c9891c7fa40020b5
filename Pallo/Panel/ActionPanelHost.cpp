/*
 * Gives the keyboard to the action panel while the router shows an overlay that is not a
 * confirmation. Each key is first translated into a command for that overlay, which then acts on
 * the model's selection or on the router.
 */
#include "Pallo/Panel/ActionPanelHost.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/OverlayKeyCommand.h"

ActionPanelHost::ActionPanelHost(AppRouter &router, std::unique_ptr<ActionPanelModel> model, QObject *parent)
    : QObject(parent), m_router(&router), m_model(std::move(model))
{
}

ActionPanelHost::~ActionPanelHost() = default;

KeyResult ActionPanelHost::handleKey(const KeyEvent &event)
{
    if (!m_router) {
        return KeyResult::pass;
    }
    AppRouter &router = *m_router;
    const std::optional<Overlay> overlay = router.overlay();
    // Confirmations are passed on, so their keys are left to another handler.
    if (!overlay || overlay->isConfirm()) {
        return KeyResult::pass;
    }
    const OverlayKeyCommand command = overlayKeyCommand(event, *overlay);
    switch (command.kind) {
    case OverlayKeyCommand::Kind::move:
        // The key counts as handled even without a model, so that it does not act on what lies
        // beneath the overlay.
        if (m_model) {
            m_model->moveSelection(command.delta);
        }
        return KeyResult::handled;
    case OverlayKeyCommand::Kind::moveToEnd:
        if (m_model) {
            m_model->moveSelectionToEnd(command.delta);
        }
        return KeyResult::handled;
    case OverlayKeyCommand::Kind::activate:
        if (m_model) {
            m_model->activateSelected();
        }
        return KeyResult::handled;
    case OverlayKeyCommand::Kind::dismiss:
        router.dismissOverlay();
        return KeyResult::handled;
    // Swallows a key that has no action here but must not go further.
    case OverlayKeyCommand::Kind::consume:
        return KeyResult::handled;
    case OverlayKeyCommand::Kind::pass:
        return KeyResult::pass;
    }
    return KeyResult::pass;
}
