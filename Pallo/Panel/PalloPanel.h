#pragma once

#include "Pallo/Panel/PanelActivation.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QString>

#include <chrono>
#include <optional>

// The floating panel: a frameless, stay-on-top tool window for one QML root item, centred on the
// screen under the pointer, raised and focused when shown. It hides when it loses focus after having
// had it (while it auto-hides), and when it has not become active within the activation deadline
// after its first frame was presented (the desktop's focus-stealing prevention refused it): a
// panel that cannot be typed into is not left on screen, and one just asked for is never hidden
// before the desktop could have focused it: on Wayland not before the compositor has taken its
// frames (PanelActivation). Main thread.
class PalloPanel : public QQuickView {
    Q_OBJECT
public:
    // `answeredFrames`: how many frames the compositor must have answered after the deadline before
    // a panel without the keyboard counts as refused (PanelActivation); none: what this platform
    // needs (answeredFramesForPlatform()).
    explicit PalloPanel(QQmlEngine *engine,
                        std::chrono::milliseconds activationDeadline = std::chrono::milliseconds(300),
                        std::optional<int> answeredFrames = std::nullopt, QWindow *parent = nullptr);
    ~PalloPanel() override;

    // Transparent where the root view draws nothing: the desktop composes windows (decided when the
    // panel is made). The root view then rounds the panel's corners.
    bool isTranslucent() const { return m_translucent; }

    void setAutoHides(bool autoHides) { m_autoHides = autoHides; }
    bool autoHides() const { return m_autoHides; }
    // Width in logical pixels used by the next showPanel().
    void setPanelWidth(int width) { m_width = width; }
    int panelWidth() const { return m_width; }

    // Places the panel on the screen under the pointer, shows, raises and activates it with the
    // right to focus that `activationToken` carries (again once its first frame is up), and gives
    // the root item keyboard focus once active. Showing a visible panel places and activates it
    // again.
    void showPanel(const QString &activationToken = {});
    // Places the panel at its width on the screen under the pointer (nothing without a screen).
    void placeOnScreen();
    // Hides a visible panel; nothing when it is hidden.
    void hidePanel();
    // Hides a visible panel, else shows it.
    void togglePanel(const QString &activationToken = {});
    // While a dialog of the panel's own (a file chooser) is up, losing focus to it does not hide
    // the panel; when it closes the panel takes the focus back.
    void setDialogShown(bool shown);
    bool dialogShown() const { return m_dialogShown; }

    // Whether the panel has had the keyboard since it was last shown.
    bool hadFocus() const { return m_activation.hadFocus(); }
    const PanelActivation &activation() const { return m_activation; }

    // Wayland: 2. The compositor focuses a surface when it takes its first frame and says nothing
    // when it will not. Of the frames drawn after the deadline, the second is drawn once the
    // compositor has shown the first (its focus sent by then), the third once it has answered the
    // round trip in which Qt confirms that focus. Elsewhere 0: the window manager's answer comes
    // with the deadline.
    static int answeredFramesForPlatform();

Q_SIGNALS:
    void panelShown();
    // Once per show, when its first frame has reached the screen and the panel has the focus (at
    // once when the panel was up already), or at the hide when the panel goes before that: the
    // moment for work a show starts that must hold up neither that frame nor the focus, whose
    // deadline would count the main thread's own stall as the desktop refusing it.
    void panelSettled();
    // Emitted on every hide: by hidePanel(), on loss of focus, and at the activation deadline.
    void panelHidden();

protected:
    void exposeEvent(QExposeEvent *event) override;

private:
    void focusRoot();
    void onActiveChanged();
    void onFramePresented();
    void settle();

    PanelActivation m_activation;
    bool m_autoHides = true;
    bool m_dialogShown = false;
    bool m_translucent = false;
    bool m_settling = false; // shown, panelSettled not emitted yet
    bool m_drawn = false;    // this show's first frame presented
    int m_width = 640;
    // The item that last had the keyboard while the panel was active (gone with its screen).
    QPointer<QQuickItem> m_lastFocus;
};
