#include "Pallo/Panel/PanelActivation.h"

#include <algorithm>

PanelActivation::PanelActivation(std::function<bool()> isActive, std::chrono::milliseconds deadline,
                                 int answeredFrames, QObject *parent)
    : QObject(parent), m_isActive(std::move(isActive)), m_answeredFrames(std::max(0, answeredFrames))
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
        m_overdue = false;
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
        if (m_hadFocus || !isWaiting()) {
            return;
        }
        // A later frame: the compositor has shown the one before it.
        ++m_answers;
        if (m_answers < m_answeredFrames) {
            Q_EMIT frameWanted();
        } else if (m_overdue) {
            decide();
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
    m_overdue = false;
    m_answers = 0;
    m_deadline.start();
    if (m_answeredFrames > 0) {
        Q_EMIT frameWanted();
    }
}

void PanelActivation::activeChanged(bool active)
{
    if (!m_shown) {
        return;
    }
    if (active) {
        m_deadline.stop();
        m_overdue = false;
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
    m_overdue = false;
    m_answers = 0;
    m_token.clear();
}

void PanelActivation::onDeadline()
{
    if (!m_shown) {
        return;
    }
    if (m_answers < m_answeredFrames) {
        // The compositor has not caught up with the panel yet: its answer decides.
        m_overdue = true;
        return;
    }
    decide();
}

void PanelActivation::decide()
{
    m_overdue = false;
    if (m_isActive()) {
        // Active since before this show, so no change was announced.
        m_hadFocus = true;
        return;
    }
    Q_EMIT refused();
}
