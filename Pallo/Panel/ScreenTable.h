#pragma once

#include "Pallo/Navigation/Route.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

// Which QML component draws the screen of each kind of route: a stateless table, also the QML
// singleton `Screens`. What a screen is given comes from AppEnvironment::screenProperties().
class ScreenTable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Screens)
    QML_SINGLETON

public:
    using QObject::QObject;

    // The screen's component name ("SearchScreen", "ProfileScreen", …).
    static QString screenName(Route::Kind kind);
    // The component that draws `kind`.
    static QUrl source(Route::Kind kind);
    static QList<Route::Kind> allKinds();

    // For QML: source() of a RouteKind value.
    Q_INVOKABLE static QUrl sourceOf(int kind) { return source(Route::Kind(kind)); }
    Q_INVOKABLE static QString nameOf(int kind) { return screenName(Route::Kind(kind)); }
};
