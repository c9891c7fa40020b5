#pragma once

#include "Pallo/Navigation/KeyEvent.h"
#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/Overlay.h"

#include <QDebug>

// What a key does to the overlay on top of the panel: the actions palette and the confirmation
// card answer the same keys the same way.
struct OverlayKeyCommand {
    Q_GADGET

public:
    // The keys of the overlays; keys() binds them.
    enum class Key { activate, dismiss, up, down, first, last, palette };
    Q_ENUM(Key)
    // Return activates, Escape dismisses, Up and Down move, Home and End go to the first and last
    // entry, Ctrl+K toggles the palette.
    static const KeyTable<Key> &keys();
    // The cap of the overlays' key named `action` ("activate": "Enter", "dismiss": "Esc").
    static QString keyCap(const QString &action) { return keys().capNamed(action); }

    enum class Kind {
        move,      // move the palette's selection by `delta` (-1 or +1)
        moveToEnd, // select the palette's first entry (`delta` -1) or its last (+1)
        activate,  // run the palette's selected entry, or confirm the card
        dismiss,   // close the overlay
        consume,   // nothing, and nothing below sees the key
        pass,      // the key goes on to handlers of lower priority
    };
    Kind kind = Kind::pass;
    int delta = 0;

    static OverlayKeyCommand move(int delta) { return {Kind::move, delta}; }
    static OverlayKeyCommand moveToEnd(int direction) { return {Kind::moveToEnd, direction}; }
    static OverlayKeyCommand of(Kind kind) { return {kind, 0}; }
    friend bool operator==(const OverlayKeyCommand &, const OverlayKeyCommand &) = default;
};

// The command for `event` while `overlay` is shown. Only Ctrl among the modifiers counts. Without
// Ctrl: Return (keypad Enter included) activates, Escape dismisses, on a card every other key is
// consumed, on the palette Up and Down move, Home and End select the first and last entry, and
// every other key is consumed. With Ctrl: Ctrl+Q and Ctrl+, pass (quitting and the settings work
// over an overlay), Ctrl+K dismisses the palette and is consumed by a card, everything else is
// consumed. An auto-repeated Return is consumed: holding Return past the repeat delay must not
// confirm what the first press opened.
OverlayKeyCommand overlayKeyCommand(const KeyEvent &event, const Overlay &overlay);

QDebug operator<<(QDebug debug, const OverlayKeyCommand &command);
