#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QString>

#include <utility>

// A failure of a desktop service (login item, notification server, hotkey registration) carrying
// the text the desktop or the system reported. Screens show message() as it stands.
class PlatformError : public UserFacingError {
public:
    explicit PlatformError(QString message) : UserFacingError(std::move(message)) {}
};
