#pragma once

#include "PalloCore/Common/UserFacingError.h"

// A failure to read or write one of Pallo's own files. message() names the path and the reason.
class StoreError : public UserFacingError {
public:
    explicit StoreError(QString message);
};
