#include "Pallo/Panel/PanelActivation.h"

#include <algorithm>

PanelActivation::PanelActivation(std::function<bool()> isActive, std::chrono::milliseconds deadline,
                                 int answeredFrames, std::function<bool()> hasUndeliveredEvents,
                                 QObject *parent)
    : QObject(parent), m_isActive(std::move(isActive)),
      m_hasUndeliveredEvents(std::move(hasUndeliveredEvents)), m_answeredFrames(std::max(0, answeredFrames))
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer); // never before its time
    m_deadline.setInterval(deadline);
    connect(&m_deadline, &QTimer::timeout, this, &PanelActivation::onDeadline);
    m_delivering.setSingleShot(true);
    m_delivering.setInterval(0);
    connect(&m_delivering, &QTimer::timeout, this, &PanelActivation::decide);
}

void PanelActivation::shown(const QString &token, bool keepsFocus)
{
    m_token = token;
    m_hadFocus = keepsFocus;
    m_shown = true;
    Q_EMIT activationRequested(token);
    if (m_hadFocus) {
        m_deadline.stop();
        m_delivering.stop();
        m_overdue = false;
        m_behind = false;
    } else if (m_framePresented) {
        // Shown again while on screen: the desktop has seen it, the clock starts now.
        startClock();
    }
}

void PanelActivation::framePresented()
{
    if (!m_shown) {
        return;
    }
    if (m_framePresented) {
        if (m_hadFocus || !m_overdue || m_behind) {
            return;
        }
        // The first frame after the deadline may have been drawn without waiting for the
        // compositor; each later one only once it had shown the one before.
        if (++m_framesSinceDeadline > m_answeredFrames) {
            decide();
        } else {
            Q_EMIT frameWanted();
        }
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
    startClock();
}

void PanelActivation::startClock()
{
    m_delivering.stop(); // a decision still due belongs to the clock before
    m_overdue = false;
    m_framesSinceDeadline = 0;
    if (!m_behind) {
        m_deadline.start();
    }
}

void PanelActivation::activeChanged(bool active)
{
    if (!m_shown) {
        return;
    }
    if (active) {
        m_deadline.stop();
        m_delivering.stop();
        m_overdue = false;
        m_behind = false;
        m_hadFocus = true;
        return;
    }
    if (m_hadFocus) {
        Q_EMIT focusLost();
    }
}

void PanelActivation::compositorBehind(bool behind)
{
    if (m_answeredFrames == 0 || !m_shown || m_hadFocus || behind == m_behind) {
        return;
    }
    m_behind = behind;
    if (behind) {
        // Time the compositor does not answer in is no time it had to give the focus.
        m_deadline.stop();
        m_delivering.stop();
        m_overdue = false;
        m_framesSinceDeadline = 0;
    } else if (m_framePresented) {
        startClock();
    }
}

void PanelActivation::hidden()
{
    m_deadline.stop();
    m_delivering.stop();
    m_shown = false;
    m_framePresented = false;
    m_hadFocus = false;
    m_overdue = false;
    m_behind = false;
    m_framesSinceDeadline = 0;
    m_token.clear();
}

void PanelActivation::onDeadline()
{
    if (!m_shown) {
        return;
    }
    if (m_answeredFrames == 0 || m_isActive()) {
        decide();
        return;
    }
    // Whether the compositor is behind or refuses, only its answers can tell.
    m_overdue = true;
    m_framesSinceDeadline = 0;
    Q_EMIT frameWanted();
}

void PanelActivation::decide()
{
    if (!m_shown || m_hadFocus) {
        return;
    }
    if (!m_isActive() && m_hasUndeliveredEvents && m_hasUndeliveredEvents()) {
        // The focus may be among them: decide once the event loop has delivered them.
        m_delivering.start();
        return;
    }
    m_overdue = false;
    if (m_isActive()) {
        // Active since before this show, so no change was announced.
        m_hadFocus = true;
        return;
    }
    Q_EMIT refused();
}
