#pragma once

#include "Pallo/Navigation/KeyEvent.h"

#include <QObject>

// What a screen's view model implements to take the screen's keys: a `QObject` that also derives
// from `KeyTarget` and lists it with `Q_INTERFACES(KeyTarget)`. A screen's `KeyHandler` forwards
// every key offered to it here; the key semantics live in `handleKey` and are tested without a
// window. Main thread.
class KeyTarget {
public:
    virtual ~KeyTarget() = default;
    // Consumes the key (handled) or leaves it to the next handler and at last to the window (pass).
    // Must not throw.
    virtual KeyResult handleKey(const KeyEvent &event) = 0;
};

#define KeyTarget_iid "com.corvane.Pallo.KeyTarget"
Q_DECLARE_INTERFACE(KeyTarget, KeyTarget_iid)
