#pragma once

// The settings panes' services from an environment, as the settings window hands them over.

#include "Pallo/Settings/AIPaneModel.h"
#include "Pallo/Settings/DataPaneModel.h"
#include "Pallo/Shell/AppEnvironment.h"

inline AIPaneModel::Services aiPaneServices(AppEnvironment &env)
{
    return {env.settings(), env.sharedSecrets(), env.ai(), env.sharedHttp(), env.semanticIndex(), env.sync()};
}

inline DataPaneModel::Services dataPaneServices(AppEnvironment &env)
{
    return {env.store(),   env.photos(),  env.sync(),    env.tags(),
            env.starred(), env.recents(), env.moments(), env.semanticIndex()};
}
