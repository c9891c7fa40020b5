#include "Pallo/Profile/ProfileLayout.h"

#include <algorithm>

qreal ProfileLayout::contentInset(qreal panelWidth)
{
    return std::max((panelWidth - contentMaxWidth) / 2, minimumInset);
}
