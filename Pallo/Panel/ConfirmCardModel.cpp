#include "Pallo/Panel/ConfirmCardModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/OverlayKeyCommand.h"

namespace {

QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

ConfirmCardModel::ConfirmCardModel(AppRouter &router, QString requestID, QObject *parent)
    : QObject(parent), m_router(&router), m_requestID(std::move(requestID))
{
}

bool ConfirmCardModel::isShown() const
{
    if (!m_router || !m_router->overlay()) {
        return false;
    }
    const auto *confirm = m_router->overlay()->as<Overlay::Confirm>();
    return confirm && idText(confirm->request.id) == m_requestID;
}

void ConfirmCardModel::confirm()
{
    if (!isShown()) {
        return;
    }
    // A copy: the action may replace the overlay, and with it the request.
    const std::function<void()> onConfirm = m_router->overlay()->as<Overlay::Confirm>()->request.onConfirm;
    QPointer<ConfirmCardModel> self(this);
    if (onConfirm) {
        onConfirm();
    }
    // Closes this card; an overlay the action put in its place (another question) stays.
    if (self && isShown()) {
        m_router->dismissOverlay();
    }
}

void ConfirmCardModel::cancel()
{
    if (isShown()) {
        m_router->dismissOverlay();
    }
}

QString ConfirmCardModel::keyCap(const QString &action) const { return OverlayKeyCommand::keyCap(action); }

KeyResult ConfirmCardModel::handleKey(const KeyEvent &event)
{
    if (!isShown()) {
        return KeyResult::pass;
    }
    switch (overlayKeyCommand(event, *m_router->overlay()).kind) {
    case OverlayKeyCommand::Kind::activate:
        confirm();
        return KeyResult::handled;
    case OverlayKeyCommand::Kind::dismiss:
        cancel();
        return KeyResult::handled;
    case OverlayKeyCommand::Kind::pass:
        return KeyResult::pass;
    case OverlayKeyCommand::Kind::move:
    case OverlayKeyCommand::Kind::moveToEnd:
    case OverlayKeyCommand::Kind::consume:
        return KeyResult::handled;
    }
    return KeyResult::handled;
}
