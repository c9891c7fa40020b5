#pragma once

// The search model's services from an environment, as the environment hands them over.

#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Search/SearchServices.h"
#include "Pallo/Shell/AppEnvironment.h"

inline SearchServices searchServices(AppEnvironment &env)
{
    return {env.sync(),
            env.semanticIndex(),
            env.moments(),
            env.settings(),
            env.starred(),
            env.recents(),
            env.tags(),
            env.ai(),
            env.router(),
            [&env] { env.openSettings(); },
            [&env] { env.startCapture(std::nullopt); },
            [&env](const QString &id) -> ProfileViewModel & { return env.profileModel(id); }};
}
