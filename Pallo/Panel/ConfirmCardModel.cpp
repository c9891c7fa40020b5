#include "Pallo/Panel/ConfirmCardModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/OverlayKeyCommand.h"

namespace {

QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Tab, Shift+Tab, Left and Right without Ctrl, Alt or Super: the keys that move between buttons.
bool movesBetweenButtons(const KeyEvent &event)
{
    if (event.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    switch (event.key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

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

void ConfirmCardModel::setOnCancel(bool onCancel)
{
    if (m_isOnCancel == onCancel) {
        return;
    }
    m_isOnCancel = onCancel;
    Q_EMIT isOnCancelChanged();
}

KeyResult ConfirmCardModel::handleKey(const KeyEvent &event)
{
    if (!isShown()) {
        return KeyResult::pass;
    }
    // Two buttons: every key that moves goes to the other one.
    if (movesBetweenButtons(event)) {
        setOnCancel(!m_isOnCancel);
        return KeyResult::handled;
    }
    const bool isSpace = event.key == Qt::Key_Space && !(event.modifiers & ~Qt::ShiftModifier);
    if (isSpace && !event.isAutoRepeat) {
        m_isOnCancel ? cancel() : confirm();
        return KeyResult::handled;
    }
    switch (overlayKeyCommand(event, *m_router->overlay()).kind) {
    case OverlayKeyCommand::Kind::activate:
        m_isOnCancel ? cancel() : confirm();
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
