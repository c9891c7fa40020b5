#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

// Whether the floating panel got the keyboard after a show, and when to give up on it. It knows
// nothing of windows: the panel reports its shows, frames, focus changes and hides, and carries out
// what this asks.
//
// The deadline counts from the first frame the panel presents after a show, not from the show: a
// cold start takes longer than the deadline to draw its first frame, and no desktop focuses a
// window it has not seen yet. At that frame focus is asked for again with the show's token, since a
// compositor may pass over a request for a surface it has not mapped. A panel that had the keyboard
// and lost it reports that at once; one that never got it reports a refusal at the deadline.
//
// Where the desktop never says no (Wayland), a panel still without the keyboard at the deadline may
// only be waiting for a compositor that is behind, and only the compositor's answers can tell:
// there each frame is drawn only once the compositor has shown the one before it. At the deadline
// the panel draws a frame (frameWanted); a refusal counts once `answeredFrames` more frames have
// been presented after it, so the compositor has shown the panel's surface since the deadline,
// its focus and the round trip in which Qt confirms it included. A compositor that lets a frame go
// unanswered (compositorBehind) stops the clock, and frames drawn meanwhile count nothing (Qt may
// present one without the compositor's answer); when it answers again the whole deadline runs
// anew. So a compositor that stalls as the panel shows is waited for, however long; one that
// answers and does not give the focus is not. With 0 the deadline alone decides (X11, where the
// window manager's answer arrives before it).
//
// The desktop's answers reach the panel through the platform's queue of window events, which Qt
// delivers after the application's own queued work: a focus the desktop gave before the deadline
// or before its frames may still wait there when the refusal is due (a busy machine). No refusal
// is decided while `hasUndeliveredEvents` says the platform holds such events: the decision waits
// until they have been delivered. Main thread.
class PanelActivation : public QObject {
    Q_OBJECT
public:
    // `isActive` answers whether the panel's window has the keyboard now; `hasUndeliveredEvents`
    // whether the platform holds window events it has not delivered yet (none: never).
    PanelActivation(std::function<bool()> isActive,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(300),
                    int answeredFrames = 0, std::function<bool()> hasUndeliveredEvents = {},
                    QObject *parent = nullptr);

    // The panel was asked to show, with the right to focus that `token` carries. `keepsFocus` when
    // it was already shown and had the keyboard: nothing has to happen for it.
    void shown(const QString &token, bool keepsFocus);
    // The panel presented a frame.
    void framePresented();
    // The panel's window gained or lost the keyboard.
    void activeChanged(bool active);
    // The compositor has left a frame of the panel unanswered for longer than Qt waits for it
    // (true), or has answered again (false). Counts only where the compositor's frames are
    // waited for (`answeredFrames` above 0).
    void compositorBehind(bool behind);
    // The panel was hidden: everything starts again with the next show.
    void hidden();

    // Whether the panel has had the keyboard since its show.
    bool hadFocus() const { return m_hadFocus; }
    // Whether a refusal is still open: the deadline is running, or it has passed and the
    // compositor's frames are not all in, or the compositor is behind.
    bool isWaiting() const
    {
        return m_deadline.isActive() || m_overdue || m_behind || m_delivering.isActive();
    }
    // The deadline has passed without the keyboard, and the compositor has not yet answered.
    bool isOverdue() const { return m_overdue; }
    // The compositor has left a frame of this show unanswered and not answered since: the clock
    // waits for it.
    bool isBehind() const { return m_behind; }
    int answeredFrames() const { return m_answeredFrames; }
    // The token of the latest show (empty: none came with it).
    const QString &token() const { return m_token; }

Q_SIGNALS:
    // Ask the desktop for the keyboard, with the right `token` carries (may be empty).
    void activationRequested(const QString &token);
    // Draw one more frame: the compositor's answer is waited for.
    void frameWanted();
    // The panel had the keyboard and lost it.
    void focusLost();
    // The deadline passed after the first frame, the compositor answered since, and the panel
    // never got the keyboard.
    void refused();

private:
    void startClock();
    void onDeadline();
    void decide();

    std::function<bool()> m_isActive;
    std::function<bool()> m_hasUndeliveredEvents;
    const int m_answeredFrames;
    QTimer m_deadline;
    QTimer m_delivering; // a refusal waits for the platform's undelivered events: one pass each
    QString m_token;
    bool m_shown = false;
    bool m_framePresented = false;
    bool m_hadFocus = false;
    bool m_overdue = false;        // the deadline passed; waiting for the compositor's frames
    bool m_behind = false;         // a frame left unanswered: the clock is stopped
    int m_framesSinceDeadline = 0; // presented while overdue and the compositor kept up
};
