#pragma once

// The settings panes' and the diagnostics screen's services from an environment, as the settings
// window and the environment hand them over.

#include "Pallo/Settings/AIPaneModel.h"
#include "Pallo/Settings/DataPaneModel.h"
#include "Pallo/Diagnostics/DiagnosticsViewModel.h"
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

inline DiagnosticsViewModel::Services diagnosticsServices(AppEnvironment &env)
{
    return {env.sync(), env.settings(), env.ai(), env.semanticIndex(), env.store(), env.router(), env.destinations()};
}
