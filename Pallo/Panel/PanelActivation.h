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
// and lost it reports that at once; one that never got it reports a refusal at the deadline. Main
// thread.
class PanelActivation : public QObject {
    Q_OBJECT
public:
    // `isActive` answers whether the panel's window has the keyboard now.
    PanelActivation(std::function<bool()> isActive,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(300),
                    QObject *parent = nullptr);

    // The panel was asked to show, with the right to focus that `token` carries. `keepsFocus` when
    // it was already shown and had the keyboard: nothing has to happen for it.
    void shown(const QString &token, bool keepsFocus);
    // The panel presented a frame.
    void framePresented();
    // The panel's window gained or lost the keyboard.
    void activeChanged(bool active);
    // The panel was hidden: everything starts again with the next show.
    void hidden();

    // Whether the panel has had the keyboard since its show.
    bool hadFocus() const { return m_hadFocus; }
    // Whether the deadline is running.
    bool isWaiting() const { return m_deadline.isActive(); }

Q_SIGNALS:
    // Ask the desktop for the keyboard, with the right `token` carries (may be empty).
    void activationRequested(const QString &token);
    // The panel had the keyboard and lost it.
    void focusLost();
    // The deadline passed after the first frame and the panel never got the keyboard.
    void refused();

private:
    void onDeadline();

    std::function<bool()> m_isActive;
    QTimer m_deadline;
    QString m_token;
    bool m_shown = false;
    bool m_framePresented = false;
    bool m_hadFocus = false;
};
