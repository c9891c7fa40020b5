/*
 * Makes screen and overlay models on demand, hands back the held one when asked again, and
 * releases them as the router changes. Stack changes drop models whose route left, overlay changes
 * only mark a slot as stale, and the reset hook clears nearly everything. Factories have to be
 * registered before a model is asked for, and the router must outlive this object, whose
 * destructor still calls it.
 */
#include "Pallo/Navigation/RouteModels.h"

#include "Pallo/Navigation/AppRouter.h"

RouteModels::RouteModels(AppRouter &router, QObject *parent) : QObject(parent), m_router(router)
{
    connect(&m_router, &AppRouter::stackChanged, this, &RouteModels::releaseGone);
    connect(&m_router, &AppRouter::overlayChanged, this, &RouteModels::overlayChanged);
    m_router.setOnReset([this] { releaseAll(); });
}

// The hook captures `this`, so it is emptied before the registry goes; Qt drops the signal
// connections by itself.
RouteModels::~RouteModels() { m_router.setOnReset({}); }

void RouteModels::add(Route::Kind kind, Make make, Lifetime lifetime)
{
    m_factories.insert(int(kind), Factory{std::move(make), lifetime});
}

void RouteModels::addOverlay(bool confirm, MakeOverlay make) { (confirm ? m_card : m_palette).make = std::move(make); }

QObject *RouteModels::model(const Route &route)
{
    // Also null when the held model was deleted elsewhere, as the QPointer clears itself. The
    // insert below then replaces the stale entry.
    if (QObject *existing = find(route)) {
        return existing;
    }
    const auto factory = m_factories.constFind(int(route.kind()));
    if (factory == m_factories.cend() || !factory->make) {
        return nullptr;
    }
    const Lifetime lifetime = factory->lifetime;
    QObject *made = factory->make(route);
    if (!made) {
        return nullptr;
    }
    made->setParent(this);
    m_models.insert(route, Held{made, lifetime});
    return made;
}

QObject *RouteModels::overlayModel(const Overlay &overlay)
{
    OverlaySlot &slot = slotOf(overlay);
    // The palette keeps its model across contexts; a card's is its request's.
    const bool kept = slot.model && slot.shownFor && (!overlay.isConfirm() || *slot.shownFor == overlay);
    if (kept) {
        return slot.model;
    }
    if (slot.model) {
        slot.model->deleteLater();
    }
    // Without a model shownFor stays empty, so the next request tries the factory again.
    slot.model = slot.make ? slot.make(overlay) : nullptr;
    slot.shownFor = slot.model ? std::optional(overlay) : std::nullopt;
    if (slot.model) {
        slot.model->setParent(this);
    }
    return slot.model;
}

void RouteModels::overlayChanged()
{
    const std::optional<Overlay> &overlay = m_router.overlay();
    // Clearing shownFor keeps the model alive for the closing animation but makes the next
    // overlayModel call replace it.
    if (!overlay || overlay->isConfirm()) {
        m_palette.shownFor.reset();
    }
    if (overlay != m_card.shownFor) {
        m_card.shownFor.reset();
    }
}

void RouteModels::releaseGone()
{
    const QList<Route> &stack = m_router.stack();
    for (auto it = m_models.begin(); it != m_models.end();) {
        // Routes compare by value, so with two equal routes on the stack, popping one keeps their
        // shared model.
        if (it->lifetime == Lifetime::whileOnStack && !stack.contains(it.key())) {
            // Later: the model may be the one whose action popped its route.
            if (it->model) {
                it->model->deleteLater();
            }
            it = m_models.erase(it);
        } else {
            ++it;
        }
    }
}

void RouteModels::releaseAll()
{
    // Runs before the stack goes back to search alone: what stays on it (search) is kept.
    for (auto it = m_models.begin(); it != m_models.end();) {
        // A search model goes too if it was registered untilReset; otherwise it is the one kind
        // that survives.
        if (it->lifetime == Lifetime::untilReset || !it.key().as<Route::Search>()) {
            if (it->model) {
                it->model->deleteLater();
            }
            it = m_models.erase(it);
        } else {
            ++it;
        }
    }
}
