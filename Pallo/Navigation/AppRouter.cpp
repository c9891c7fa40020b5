/*
 * Holds the navigation state and announces its changes. All changes to the stack go through
 * setStack(), which also drops unsaved marks and works out whether the top route changed; push,
 * pop, removal and reset only build the new list. Banners pair a stored value with a child timer
 * that remembers the banner's id, so a late timeout cannot remove a successor. Setters store first
 * and emit afterwards, so a slot that reads back sees the new value.
 */
#include "Pallo/Navigation/AppRouter.h"

#include "PalloCore/Common/Text.h"

AppRouter::AppRouter(QObject *parent) : QObject(parent) {}

AppRouter::~AppRouter() = default;

void AppRouter::setStack(QList<Route> stack, bool always)
{
    if (!always && stack == m_stack) {
        return;
    }
    // A copy of the old top, needed for the comparison after the list is replaced.
    const Route before = current();
    m_stack = std::move(stack);
    // Done before any signal, so no slot sees a mark for a route that has left. A route that still
    // occurs elsewhere in the stack keeps its mark.
    m_unsaved.removeIf([this](const Route &route) { return !m_stack.contains(route); });
    Q_EMIT stackChanged();
    if (current() != before) {
        Q_EMIT currentChanged();
    }
}

void AppRouter::push(const Route &route)
{
    dismissOverlay();
    QList<Route> stack = m_stack;
    stack.append(route);
    setStack(std::move(stack), true);
}

void AppRouter::pop()
{
    dismissOverlay();
    // The first route is never popped, but the overlay has been dismissed even then.
    if (m_stack.size() >= 2) {
        QList<Route> stack = m_stack;
        stack.removeLast();
        setStack(std::move(stack), true);
    }
}

void AppRouter::removeRoutes(const QString &contactID)
{
    QList<Route> stack;
    for (const Route &route : std::as_const(m_stack)) {
        if (!(route.hasContact() && route.contactID() == contactID)) {
            stack.append(route);
        }
    }
    // Routes are only left out, never added, so an equal size means that nothing matched and
    // nothing is announced.
    if (stack.size() == m_stack.size()) {
        return;
    }
    if (stack.isEmpty()) {
        stack.append(Route::search());
    }
    // Removing contact A from search, A, B leaves B on top and the overlay open; removing B
    // uncovers A and dismisses it.
    if (stack.constLast() != m_stack.constLast()) {
        dismissOverlay();
    }
    setStack(std::move(stack), true);
}

void AppRouter::reset()
{
    dismissOverlay();
    if (m_onReset) {
        // A copy: the hook may replace itself.
        const std::function<void()> onReset = m_onReset;
        // The hook still sees the old stack, and routes it pushes are discarded by the line below.
        onReset();
    }
    setStack({Route::search()}, false);
}

void AppRouter::setHoldsUnsavedChanges(const Route &route, bool holds)
{
    if (!holds) {
        // Marks are accepted only for routes on the stack and only once each, so a form reporting
        // late cannot mark a route that is gone.
        m_unsaved.removeAll(route);
    } else if (m_stack.contains(route) && !m_unsaved.contains(route)) {
        m_unsaved.append(route);
    }
}

void AppRouter::setOverlay(const std::optional<Overlay> &overlay)
{
    if (overlay == m_overlay) {
        return;
    }
    m_overlay = overlay;
    Q_EMIT overlayChanged();
}

void AppRouter::setBanner(const std::optional<BannerState> &banner)
{
    // Compared before the assignment, which would otherwise make both sides equal.
    const bool changed = banner != m_banner;
    m_banner = banner; // an equal banner is stored all the same, without announcing
    if (changed) {
        Q_EMIT bannerChanged();
    }
}

void AppRouter::cancelBannerDismissal()
{
    if (m_bannerDismissal) {
        m_bannerDismissal->stop();
        // Later: this may run inside the timer's own timeout.
        m_bannerDismissal->deleteLater();
        // Cleared by hand because the timer lives on until the event loop deletes it, and
        // hasBannerDismissal() must be false at once.
        m_bannerDismissal = nullptr;
    }
}

void AppRouter::showBanner(const BannerState &state)
{
    setBanner(state);
    cancelBannerDismissal();
    // A child of the router: it cannot outlive it, nor act on a router that is gone.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The timer keeps the id rather than the banner: if A is replaced through setBanner(), which
    // leaves the timer running, A's timeout finds another id and does nothing.
    const QUuid id = state.id;
    connect(timer, &QTimer::timeout, this, [this, id] {
        if (m_banner && m_banner->id == id) {
            setBanner(std::nullopt);
        }
    });
    m_bannerDismissal = timer;
    timer->start(state.timeout);
}

void AppRouter::dismissBanner()
{
    cancelBannerDismissal();
    setBanner(std::nullopt);
}

bool AppRouter::triggerBannerAction(const QString &bannerID)
{
    // The id check rejects a click meant for a banner that has since been replaced.
    if (!m_banner || !m_banner->action || Text::uuidText(m_banner->id) != bannerID) {
        return false;
    }
    // A copy: the action usually dismisses the banner that holds it.
    const std::function<void()> action = m_banner->action;
    action();
    return true;
}

void AppRouter::setSearchFocusRequest(int value)
{
    if (value != m_searchFocusRequest) {
        m_searchFocusRequest = value;
        Q_EMIT searchFocusRequestChanged();
    }
}

void AppRouter::setInitialQuery(const std::optional<QString> &query)
{
    // No query and an empty query are different values here, so going from one to the other is
    // announced.
    if (query != m_initialQuery) {
        m_initialQuery = query;
        Q_EMIT initialQueryChanged();
    }
}

void AppRouter::setPendingSuggestedName(const std::optional<QString> &name)
{
    if (name != m_pendingSuggestedName) {
        m_pendingSuggestedName = name;
        Q_EMIT pendingSuggestedNameChanged();
    }
}

QVariant AppRouter::overlayValue() const { return m_overlay ? QVariant::fromValue(*m_overlay) : QVariant(); }

QVariant AppRouter::bannerValue() const { return m_banner ? QVariant::fromValue(*m_banner) : QVariant(); }
