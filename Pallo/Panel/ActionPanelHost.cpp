#include "Pallo/Panel/ActionPanelHost.h"

#include "Pallo/Navigation/OverlayKeyCommand.h"
#include "Pallo/Shell/AppEnvironment.h"

ActionPanelHost::ActionPanelHost(QObject *parent) : QObject(parent) {}

ActionPanelHost::~ActionPanelHost() = default;

void ActionPanelHost::setEnv(AppEnvironment *env)
{
    if (env == m_env) {
        return;
    }
    m_env = env;
    Q_EMIT envChanged();
    if (m_env && !m_model && m_env->makeActionPanel) {
        if (const std::optional<Overlay> &overlay = m_env->router().overlay()) {
            if (const auto *actions = overlay->as<Overlay::Actions>()) {
                m_model = m_env->makeActionPanel(actions->context);
                Q_EMIT modelChanged();
            }
        }
    }
}

KeyResult ActionPanelHost::handleKey(const KeyEvent &event)
{
    if (!m_env) {
        return KeyResult::pass;
    }
    AppRouter &router = m_env->router();
    const std::optional<Overlay> overlay = router.overlay();
    if (!overlay || overlay->isConfirm()) {
        return KeyResult::pass;
    }
    const OverlayKeyCommand command = overlayKeyCommand(event, *overlay);
    switch (command.kind) {
    case OverlayKeyCommand::Kind::move:
        if (m_model) {
            m_model->moveSelection(command.delta);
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
    case OverlayKeyCommand::Kind::consume:
        return KeyResult::handled;
    case OverlayKeyCommand::Kind::pass:
        return KeyResult::pass;
    }
    return KeyResult::pass;
}
