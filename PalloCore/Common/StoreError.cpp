#include "PalloCore/Common/StoreError.h"

#include <utility>

StoreError::StoreError(QString message) : UserFacingError(std::move(message)) {}
