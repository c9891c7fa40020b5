#pragma once

#include "Pallo/Navigation/Overlay.h"
#include "Pallo/Navigation/Route.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AppRouter;

// Owns every model the root view loads, keyed by route for the screens and by overlay for the
// overlay layer. The environment registers one factory per route kind and per overlay kind; the
// root view only asks (AppEnvironment::screenProperties and overlayProperties) and never makes a
// model itself.
//
// Lifetimes, one rule with one exception:
// - A screen's model lives while its route is on the router's stack: a screen drawn again (a show
//   of the panel, an overlay closing, the route back on top) finds the model it had, and a route
//   opened again after it left starts afresh. Equal routes share one model.
// - A model registered `untilReset` (the person page's) stays after its route left the stack,
//   also when it was made for a route never pushed, until AppRouter::reset().
// - An overlay's model lives while its overlay is shown (the palette's while the overlay stays a
//   palette, whatever its context; a card's while its request is shown) and, so the layer can
//   animate it away, until the next overlay of its kind replaces it.
// Models are children of the registry and are released later on the main thread: the one whose
// own action popped its route may still be running. Main thread.
class RouteModels : public QObject {
    Q_OBJECT

public:
    enum class Lifetime { whileOnStack, untilReset };
    // Makes the model of a route (of the kind it was registered for); may return null.
    using Make = std::function<QObject *(const Route &route)>;
    using MakeOverlay = std::function<QObject *(const Overlay &overlay)>;

    // Sets the router's reset hook.
    explicit RouteModels(AppRouter &router, QObject *parent = nullptr);
    ~RouteModels() override;

    // The factory of the models of routes of `kind`; replaces an earlier one.
    void add(Route::Kind kind, Make make, Lifetime lifetime = Lifetime::whileOnStack);
    // The factory of the palette's (`confirm` false) or the cards' models.
    void addOverlay(bool confirm, MakeOverlay make);

    // The model of `route`: the one made before while it lives, else a new one (null when the
    // kind has no factory, or its factory made none).
    QObject *model(const Route &route);
    template <typename Model> Model *model(const Route &route) { return qobject_cast<Model *>(model(route)); }
    // The model held for `route` now, without making one.
    QObject *find(const Route &route) const { return m_models.value(route).model; }
    template <typename Model> Model *find(const Route &route) const
    {
        return qobject_cast<Model *>(find(route));
    }
    // The model of `overlay`, made or kept by the rule above; null without a factory.
    QObject *overlayModel(const Overlay &overlay);

    // How many screen models are held.
    qsizetype count() const { return m_models.size(); }

private:
    struct Held {
        QPointer<QObject> model;
        Lifetime lifetime = Lifetime::whileOnStack;
    };
    struct Factory {
        Make make;
        Lifetime lifetime = Lifetime::whileOnStack;
    };
    struct OverlaySlot {
        MakeOverlay make;
        QPointer<QObject> model;
        std::optional<Overlay> shownFor; // none once its overlay left
    };

    void releaseGone();
    void releaseAll();
    void overlayChanged();
    OverlaySlot &slotOf(const Overlay &overlay) { return overlay.isConfirm() ? m_card : m_palette; }

    AppRouter &m_router;
    QHash<int, Factory> m_factories; // by Route::Kind
    QHash<Route, Held> m_models;
    OverlaySlot m_palette;
    OverlaySlot m_card;
};
