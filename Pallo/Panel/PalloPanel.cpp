#include "Pallo/Panel/PalloPanel.h"

#include "PalloPlatform/Panel/Compositing.h"
#include "PalloPlatform/Panel/DisplaySync.h"
#include "PalloPlatform/Panel/PanelPlacement.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QScreen>

// Whether Qt holds desktop events it has not delivered yet: not in Qt's public API.
#include <qpa/qwindowsysteminterface.h>

#include <utility>

Q_LOGGING_CATEGORY(lcPanel, "com.corvane.Pallo.panel")

PalloPanel::PalloPanel(QQmlEngine *engine, std::chrono::milliseconds activationDeadline,
                       std::optional<int> answeredFrames, QWindow *parent)
    : QQuickView(engine, parent),
      m_activation([this] { return isActive(); }, activationDeadline,
                   answeredFrames.value_or(answeredFramesForPlatform()),
                   [] { return QWindowSystemInterface::windowSystemEventsQueued() > 0; })
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Active once the desktop has given it the keyboard, not once it has asked for it: otherwise it
    // could lose, and hide for, a focus it never had.
    WindowActivation::followServerFocus(this);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setTitle(QStringLiteral("Pallo"));
    // Where the desktop composes windows the panel's corners are rounded: the window gets an alpha
    // channel and a clear background, and the root view draws the rounded face (see isTranslucent()).
    if (Compositing::drawsTranslucentWindows()) {
        QSurfaceFormat surface = format();
        surface.setAlphaBufferSize(8);
        setFormat(surface);
        setColor(Qt::transparent);
        m_translucent = true;
    }
    connect(this, &QWindow::activeChanged, this, &PalloPanel::onActiveChanged);
    // Where the keyboard was while the panel had it: the next activation gives it back there.
    connect(this, &QQuickWindow::activeFocusItemChanged, this, [this] {
        if (isActive() && activeFocusItem() && activeFocusItem() != contentItem() &&
            activeFocusItem() != rootObject()) {
            m_lastFocus = activeFocusItem();
        }
    });
    // Sent from the render thread where there is one.
    connect(this, &QQuickWindow::frameSwapped, this, &PalloPanel::onFramePresented, Qt::QueuedConnection);
    connect(&m_activation, &PanelActivation::activationRequested, this,
            [this](const QString &token) { WindowActivation::activate(this, token); });
    connect(&m_activation, &PanelActivation::frameWanted, this, [this] { update(); });
    connect(&m_activation, &PanelActivation::focusLost, this, [this] {
        if (m_autoHides && !m_dialogShown && isVisible()) {
            hidePanel();
        }
    });
    connect(&m_activation, &PanelActivation::refused, this, [this] {
        if (isVisible()) {
            qCInfo(lcPanel) << "the desktop did not give the panel focus; hiding it";
            hidePanel();
        }
    });
}

PalloPanel::~PalloPanel() = default;

int PalloPanel::answeredFramesForPlatform()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? 2 : 0;
}

void PalloPanel::showPanel(const QString &activationToken)
{
    // A panel still shown keeps what it knew; a hidden one may still look active to Qt for a moment
    // (X reports the lost focus late), so only an activation after this show counts.
    const bool wasVisible = isVisible();
    const bool keepsFocus = wasVisible && m_activation.hadFocus();
    placeOnScreen();
    show();
    m_activation.shown(activationToken, keepsFocus);
    focusRoot();
    qCDebug(lcPanel, "panel %s", "show");
    m_settling = true;
    m_drawn = wasVisible;
    Q_EMIT panelShown();
    if (wasVisible) {
        settle(); // on screen already: no frame to wait for
    }
}

void PalloPanel::onFramePresented()
{
    m_activation.framePresented();
    if (!isVisible()) {
        return;
    }
    m_drawn = true;
    if (isActive()) {
        settle();
    }
}

void PalloPanel::exposeEvent(QExposeEvent *event)
{
    QQuickView::exposeEvent(event);
    // Qt's Wayland window counts as hidden while the compositor leaves a frame unanswered (for
    // 100 ms) and as shown again once the answer comes.
    if (isVisible()) {
        m_activation.compositorBehind(!isExposed());
    }
}

void PalloPanel::settle()
{
    if (std::exchange(m_settling, false)) {
        // Settled once the display server has the frame, not once it is sent: what waits for the
        // panel's paint (the address book's libraries) then never competes with drawing it.
        DisplaySync::waitForServer();
        Q_EMIT panelSettled();
    }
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
    m_activation.hidden();
    hide();
    qCDebug(lcPanel, "panel %s", "hide");
    settle(); // a show that never drew still gets its follow-up work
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
    // Shown again on the screen it left (a form that holds what was typed stays), or back from a
    // dialog: the keyboard goes back to the field it was in. (The root is no focus scope that
    // would remember it.)
    if (m_lastFocus && m_lastFocus->isVisible() && m_lastFocus->isEnabled() && m_lastFocus->window() == this) {
        m_lastFocus->forceActiveFocus(Qt::ActiveWindowFocusReason);
        return;
    }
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
        if (!m_activation.hadFocus()) {
            qCDebug(lcPanel, "panel %s", "focused");
        }
        focusRoot();
    }
    m_activation.activeChanged(isActive());
    if (isActive() && m_drawn) {
        settle();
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
