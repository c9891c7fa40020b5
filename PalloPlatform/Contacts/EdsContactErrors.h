#pragma once

// How the address book gateway reports the Evolution Data Server's failures as Pallo's errors.

#include "PalloPlatform/Glib/GAsync.h"

#include <QString>

namespace EdsContactErrors {

// Throws the error's translation: notFound(id) for an unknown contact when `id` is given,
// contactsDenied for an unreachable address book, else the platform's own message.
[[noreturn]] void fail(const GError *error, const QString &id = {});

// Throws timedOut when the call ran out of time.
void throwIfTimedOut(const GAsyncOutcome &outcome);

} // namespace EdsContactErrors
