#pragma once

#include <string>

// The launcher's hand-over of a request to the running Pallo, before any Qt library is loaded: a
// blocking call on a private session-bus connection through libdbus. What InstanceClient::forward
// does with QtDBus, for the requests a launch settles on its own (`pallo`, `--toggle`, `--quit`
// while Pallo runs), so that a hotkey's `pallo --toggle` costs a process start and one call.
namespace QuickForward {

enum class Outcome {
    delivered,  // the owner of the name accepted it
    failed,     // the owner did not answer: `failure` says why
    noInstance, // the bus says nobody owns the name
    undecided   // no session bus, or a token the bus cannot carry: the full launch decides
};

// Calls ActivateAction(`action`, [], platform data) on the instance, or Activate(platform data) when
// `action` is null, with `activationToken` (may be null or empty) under both platform-data keys,
// without the bus starting a Pallo for it. Blocks at most `timeoutMs`.
Outcome forward(const char *action, const char *activationToken, int timeoutMs, std::string &failure);

} // namespace QuickForward
