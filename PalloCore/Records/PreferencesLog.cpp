#include "PalloCore/Records/PreferencesLog.h"

Q_LOGGING_CATEGORY(lcPreferences, "com.corvane.Pallo.preferences")
