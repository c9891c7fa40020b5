#include "ScreenSnapshot.h"

#include <QQuickItem>
#include <QQuickWindow>

void ScreenSnapshot::renderNow(QQuickItem *item)
{
    if (QQuickWindow *window = item ? item->window() : nullptr) {
        // A grab polishes, synchronises and renders the scene, scheduled layer updates included;
        // the picture itself is not needed.
        (void)window->grabWindow();
    }
}
