#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <memory>
#include <optional>

class AppEnvironment;
class PalloPanel;
class QQmlEngine;

// The floating panel of one environment: the panel window with the root view, shown at the width
// the settings choose on the screen under the pointer, hidden when it loses focus (when it
// auto-hides), and back on the search screen at each show. It registers itself as the
// environment's panel and makes the window the target of the environment's key router.
//
// It is also the root view's key target (the panel priority, below every screen): Escape (whatever
// modifiers are held) closes the overlay, else hides the panel; Ctrl+Q quits and Ctrl+, opens the
// settings (the commands a menu bar would give). It takes the environment whole: the root view it
// loads is given it (its one `required property AppEnvironment env`). Main thread; lives no longer
// than the environment and the engine.
class PanelController : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    struct Options {
        bool autoHides = true;
        // How long the panel may take to become active, from its first frame after a show, before
        // it hides.
        std::chrono::milliseconds activationDeadline{300};
        // How many frames the compositor must have answered after the deadline before a panel
        // without the keyboard is hidden; none: what the platform needs (PalloPanel).
        std::optional<int> answeredFrames;
    };

    PanelController(AppEnvironment &env, QQmlEngine &engine, Options options);
    ~PanelController() override;

    // Loads the root view; false, with the QML errors logged, when it cannot be loaded.
    bool load();

    PalloPanel &window() const { return *m_panel; }
    bool isVisible() const;

    // Frames, shows and activates the panel with the right to focus `activationToken` carries, and
    // goes back to the search screen, unless the top screen is a form holding unsaved changes
    // (then the stack stays as it was). Showing a visible panel does it all again.
    void show(const QString &activationToken = {});
    // Hides a visible panel (nothing otherwise). Every hide, a loss of focus included, closes the
    // overlay and the banner; the stack stays until the next show.
    void hide();
    void toggle(const QString &activationToken = {});
    // A dialog of Pallo's own is up over the panel (or has closed): see PalloPanel::setDialogShown.
    void setDialogShown(bool shown);

    // What the panel's keys do; keys() binds them.
    enum class KeyAction { close, quit, settings };
    Q_ENUM(KeyAction)
    static const KeyTable<KeyAction> &keys();
    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void visibleChanged();
    // After each show and each hide (on loss of focus too).
    void shown();
    void hidden();
    // Once per show, after its first frame reached the screen (see PalloPanel::panelSettled): work
    // a show asks for that the panel does not draw in that frame starts here, so the hotkey's frame
    // never waits for it.
    void settled();

private:
    void onHidden();

    AppEnvironment &m_env;
    std::unique_ptr<PalloPanel> m_panel;
};
