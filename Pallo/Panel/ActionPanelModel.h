#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// What the overlay layer needs of the actions palette's model: the palette's view draws it, the
// layer's key handling moves its selection and runs the selected entry. The palette's model
// derives from it; the environment makes one for each appearance of the palette. Main thread.
class ActionPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for each appearance of the palette")

public:
    using QObject::QObject;

    // Moves the selection by `delta` entries, without wrapping.
    virtual void moveSelection(int delta) = 0;
    // Selects the first entry (`direction` < 0) or the last (> 0); nothing when there is none.
    virtual void moveSelectionToEnd(int direction) = 0;
    // Runs the selected entry; it closes the palette unless the entry opens a confirmation.
    virtual void activateSelected() = 0;
};
