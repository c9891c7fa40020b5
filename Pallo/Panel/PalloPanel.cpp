#include "Pallo/Panel/PalloPanel.h"

#include "PalloPlatform/Panel/PanelPlacement.h"

#include <QLoggingCategory>
#include <QQuickItem>
#include <QScreen>

Q_LOGGING_CATEGORY(lcPanel, "com.corvane.Pallo.panel")

PalloPanel::PalloPanel(QQmlEngine *engine, std::chrono::milliseconds activationDeadline, QWindow *parent)
    : QQuickView(engine, parent)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setTitle(QStringLiteral("Pallo"));
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(activationDeadline);
    connect(&m_deadline, &QTimer::timeout, this, &PalloPanel::onDeadline);
    connect(this, &QWindow::activeChanged, this, &PalloPanel::onActiveChanged);
}

PalloPanel::~PalloPanel() = default;

void PalloPanel::showPanel(const QString &activationToken)
{
    // A panel still shown keeps what it knew; a hidden one may still look active to Qt for a moment
    // (X reports the lost focus late), so only an activation after this show counts.
    const bool stillActive = isVisible() && m_wasActive;
    placeOnScreen();
    show();
    WindowActivation::activate(this, activationToken);
    m_wasActive = stillActive;
    focusRoot();
    m_deadline.start();
    qCDebug(lcPanel, "panel %s", "show");
    Q_EMIT panelShown();
}

void PalloPanel::placeOnScreen()
{
    if (QScreen *screen = PanelPlacement::screenUnderPointer()) {
        setScreen(screen);
        setGeometry(PanelPlacement::frame(screen->availableGeometry(), m_width));
    }
}

void PalloPanel::hidePanel()
{
    if (!isVisible()) {
        return;
    }
    m_deadline.stop();
    m_wasActive = false;
    hide();
    qCDebug(lcPanel, "panel %s", "hide");
    Q_EMIT panelHidden();
}

void PalloPanel::togglePanel(const QString &activationToken)
{
    if (isVisible()) {
        hidePanel();
    } else {
        showPanel(activationToken);
    }
}

void PalloPanel::focusRoot()
{
    // Without this the window is active but typing reaches no item.
    if (QQuickItem *root = rootObject()) {
        root->forceActiveFocus(Qt::ActiveWindowFocusReason);
    }
}

void PalloPanel::onActiveChanged()
{
    if (!isVisible()) {
        return;
    }
    if (isActive()) {
        m_deadline.stop();
        m_wasActive = true;
        focusRoot();
        return;
    }
    if (m_autoHides && m_wasActive && !m_dialogShown) {
        hidePanel();
    }
}

void PalloPanel::setDialogShown(bool shown)
{
    if (shown == m_dialogShown) {
        return;
    }
    m_dialogShown = shown;
    if (!shown && isVisible() && !isActive()) {
        requestActivate();
    }
}

void PalloPanel::onDeadline()
{
    if (!isVisible()) {
        return;
    }
    if (isActive()) {
        // Active since before this show, so no change was announced.
        m_wasActive = true;
        return;
    }
    qCInfo(lcPanel) << "the desktop did not give the panel focus; hiding it";
    hidePanel();
}
