#pragma once

// What the Evolution Data Server gateways (address books, calendars) share: a GIO call that both
// its time limit and its owner's CallCancellation cancel, and the connection to the source
// registry. Main thread.

#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloPlatform/Glib/GAsync.h"

#include <QCoro/QCoroTask>

#include <libedataserver/libedataserver.h>

#include <chrono>
#include <memory>

// One GIO call that `call` cancels too; `limit` as for gAsync (zero: none).
GAsyncAwaiter gioCall(std::shared_ptr<CallCancellation> call, GAsyncStarter start,
                      std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

// The source registry, or nothing when it cannot be reached within `limit`, fails, or `call` was
// cancelled meanwhile. Never throws.
[[nodiscard]] QCoro::Task<GRef<ESourceRegistry>> connectSourceRegistry(std::shared_ptr<CallCancellation> call,
                                                                       std::chrono::milliseconds limit);
