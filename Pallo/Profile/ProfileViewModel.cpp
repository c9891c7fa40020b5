#include "Pallo/Profile/ProfileViewModel.h"

ProfileViewModel::ProfileViewModel(AppEnvironment &env, QString profileID, QObject *parent)
    : QObject(parent), m_env(env), m_profileID(std::move(profileID))
{
}
