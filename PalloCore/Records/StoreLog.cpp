#include "PalloCore/Records/StoreLog.h"

Q_LOGGING_CATEGORY(lcStore, "com.corvane.Pallo.store")
