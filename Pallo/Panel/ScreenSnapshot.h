#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQmlIntegration/qqmlintegration.h>

// Lets a ShaderEffectSource that is not live take its copy at once: the root view copies a screen
// only when the screen leaves, instead of keeping a live copy drawn on every frame (which cost the
// software renderer about as much again as the screen itself). The QML singleton `ScreenSnapshot`;
// stateless, main thread.
class ScreenSnapshot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Renders the window of `item` once, now (not on screen), so that every copy asked for with
    // ShaderEffectSource.scheduleUpdate() holds what the window shows before anything changes it.
    // Nothing when the item has no window.
    Q_INVOKABLE static void renderNow(QQuickItem *item);
};
