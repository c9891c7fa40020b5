#include "Pallo/Navigation/BannerState.h"

#include "PalloCore/Common/Text.h"

QString BannerState::idText() const { return Text::uuidText(id); }
