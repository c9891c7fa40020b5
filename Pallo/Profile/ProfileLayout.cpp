#include "Pallo/Profile/ProfileLayout.h"

#include <algorithm>

qreal ProfileLayout::revealOffset(qreal offset, qreal viewHeight, qreal itemTop, qreal itemHeight,
                                  qreal contentHeight)
{
    const qreal itemBottom = itemTop + itemHeight;
    qreal target = offset;
    if (itemTop < offset || itemHeight > viewHeight) {
        target = itemTop;
    } else if (itemBottom > offset + viewHeight) {
        target = itemBottom - viewHeight;
    }
    const qreal last = std::max<qreal>(0, contentHeight - viewHeight);
    return std::clamp<qreal>(target, 0, last);
}

qreal ProfileLayout::contentInset(qreal panelWidth)
{
    return std::max((panelWidth - contentMaxWidth) / 2, minimumInset);
}
