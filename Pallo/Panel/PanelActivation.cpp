#include "Pallo/Panel/PanelActivation.h"

PanelActivation::PanelActivation(std::function<bool()> isActive, std::chrono::milliseconds deadline,
                                 QObject *parent)
    : QObject(parent), m_isActive(std::move(isActive))
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer); // never before its time
    m_deadline.setInterval(deadline);
    connect(&m_deadline, &QTimer::timeout, this, &PanelActivation::onDeadline);
}

void PanelActivation::shown(const QString &token, bool keepsFocus)
{
    m_token = token;
    m_hadFocus = keepsFocus;
    m_shown = true;
    Q_EMIT activationRequested(token);
    if (m_hadFocus) {
        m_deadline.stop();
    } else if (m_framePresented) {
        // Shown again while on screen: the desktop has seen it, the clock starts now.
        m_deadline.start();
    }
}

void PanelActivation::framePresented()
{
    if (!m_shown || m_framePresented) {
        return;
    }
    m_framePresented = true;
    if (m_hadFocus) {
        return;
    }
    // Now that the desktop has something to focus, ask again, unless the panel holds the focus
    // already (Qt announces no change when it still counted the panel as active from before it was
    // hidden): a request now could take the focus back from a window the user chose meanwhile.
    if (!m_isActive()) {
        Q_EMIT activationRequested(m_token);
    }
    m_deadline.start();
}

void PanelActivation::activeChanged(bool active)
{
    if (!m_shown) {
        return;
    }
    if (active) {
        m_deadline.stop();
        m_hadFocus = true;
        return;
    }
    if (m_hadFocus) {
        Q_EMIT focusLost();
    }
}

void PanelActivation::hidden()
{
    m_deadline.stop();
    m_shown = false;
    m_framePresented = false;
    m_hadFocus = false;
    m_token.clear();
}

void PanelActivation::onDeadline()
{
    if (!m_shown) {
        return;
    }
    if (m_isActive()) {
        // Active since before this show, so no change was announced.
        m_hadFocus = true;
        return;
    }
    Q_EMIT refused();
}
