#pragma once

// What the Evolution Data Server gateways (address books, calendars) share: a GIO call that both
// its time limit and its owner's CallCancellation cancel, and the connection to the source
// registry. Main thread.

#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloPlatform/Glib/GAsync.h"

#include <QCoro/QCoroTask>
#include <QFuture>

#include <libedataserver/libedataserver.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One GIO call that `call` cancels too; `limit` as for gAsync (zero: none).
GAsyncAwaiter gioCall(std::shared_ptr<CallCancellation> call, GAsyncStarter start,
                      std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

// The source registry, or nothing when it cannot be reached within `limit`, fails, or `call` was
// cancelled meanwhile. Never throws.
[[nodiscard]] QCoro::Task<GRef<ESourceRegistry>> connectSourceRegistry(std::shared_ptr<CallCancellation> call,
                                                                       std::chrono::milliseconds limit);

// One attempt at a time (connecting the registry): while one runs, joining waits for it instead of
// starting another. The attempt's failures are its own to record; they end it quietly. Main thread.
class SingleFlight {
public:
    bool isRunning() const { return m_running->has_value(); }
    // Starts `attempt` unless one runs; the future ends when the running attempt has ended.
    QFuture<void> join(const std::function<QCoro::Task<void>()> &attempt);

private:
    // Shared with the running attempt, which may outlive this object.
    std::shared_ptr<std::optional<QFuture<void>>> m_running = std::make_shared<std::optional<QFuture<void>>>();
};
