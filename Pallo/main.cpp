// The `pallo` executable. It links no Qt library: a request for the running Pallo (`pallo`,
// `pallo --toggle`, `pallo --quit` while it runs) is handed over at once, which keeps the hotkey's
// `pallo --toggle` to a process start and one bus call; every other launch, and a request nobody
// takes, goes on in the launch module (LaunchMain.h), which loads Qt.
#include "Pallo/LaunchMain.h"
#include "PalloPlatform/Instance/InstanceAddress.h"
#include "PalloPlatform/Instance/QuickForward.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// Whether the arguments are a request the running Pallo takes as it stands; `action` is the
// action to ask for (null: activate).
bool isInstanceRequest(int argc, char **argv, const char *&action)
{
    action = nullptr;
    if (argc == 1)
        return true;
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--toggle") == 0)
        action = InstanceAddress::toggleAction;
    else if (std::strcmp(argv[1], "--quit") == 0)
        action = InstanceAddress::quitAction;
    return action != nullptr;
}

// The launch module's path: at the same place relative to this executable in the build tree and
// in every install prefix.
std::string launchModulePath()
{
    std::string executable(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
    if (length <= 0 || std::size_t(length) >= executable.size())
        return PALLO_LAUNCH_MODULE; // relative to the working folder: reported as not found
    executable.resize(std::size_t(length));
    return executable.substr(0, executable.rfind('/') + 1) + PALLO_LAUNCH_MODULE;
}

} // namespace

int main(int argc, char *argv[])
{
    // Under a file-size limit a write past it fails with EFBIG, reported like any failed write,
    // instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    bool noInstance = false;
    if (const char *action = nullptr; isInstanceRequest(argc, argv, action)) {
        std::string failure;
        switch (QuickForward::forward(action, InstanceAddress::launchToken(),
                                      InstanceAddress::forwardTimeoutMs, failure)) {
        case QuickForward::Outcome::delivered:
            return 0;
        case QuickForward::Outcome::failed:
            std::fprintf(stderr, "pallo: %s\n", failure.c_str());
            return 1; // a running Pallo exists but does not answer
        case QuickForward::Outcome::noInstance:
            noInstance = true;
            break;
        case QuickForward::Outcome::undecided:
            break;
        }
    }

    // Loaded for good: Qt's statics live until the process ends.
    const std::string module = launchModulePath();
    void *launch = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto run = launch ? reinterpret_cast<PalloLaunchMain>(dlsym(launch, palloLaunchMainSymbol)) : nullptr;
    if (!run) {
        std::fprintf(stderr, "pallo: could not load %s: %s\n", module.c_str(), dlerror());
        return 1;
    }
    return run(&argc, argv, noInstance);
}
