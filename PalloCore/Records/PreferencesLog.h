#pragma once

#include <QLoggingCategory>

// Log of the preferences file and of the stores kept in it. Never logs a stored value.
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
