#pragma once

#include "Pallo/Navigation/BannerState.h"
#include "Pallo/Navigation/Overlay.h"
#include "Pallo/Navigation/Route.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

// The panel's navigation state: the stack of routes (the top one is drawn), the one overlay that
// may cover it, the one transient banner with the timer that takes it away, and a few values
// handed between screens. State and small operations only; each environment owns one.
//
// Invariants: `stack` is never empty and its first route is always `search`. Every write
// announces only a real change by the value's equality (routes element by element, overlays and
// banners as their types define); appending to or removing from the stack always announces.
// A banner's timer removes only its own banner: when it runs out after another banner (or none)
// took its place, it does nothing. Main thread.
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each environment owns its router.")
    Q_PROPERTY(QList<Route> stack READ stack NOTIFY stackChanged)
    Q_PROPERTY(Route current READ current NOTIFY currentChanged)
    // An Overlay, or undefined.
    Q_PROPERTY(QVariant overlay READ overlayValue NOTIFY overlayChanged)
    // A BannerState, or undefined.
    Q_PROPERTY(QVariant banner READ bannerValue NOTIFY bannerChanged)
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest WRITE setSearchFocusRequest NOTIFY
                   searchFocusRequestChanged)
    // A string, or undefined.
    Q_PROPERTY(QVariant initialQuery READ initialQueryValue NOTIFY initialQueryChanged)
    Q_PROPERTY(
        QVariant pendingSuggestedName READ pendingSuggestedNameValue NOTIFY pendingSuggestedNameChanged)

public:
    explicit AppRouter(QObject *parent = nullptr);
    ~AppRouter() override;

    const QList<Route> &stack() const { return m_stack; }
    // The last route of the stack.
    Route current() const { return m_stack.isEmpty() ? Route::search() : m_stack.constLast(); }
    // Dismisses the overlay, then appends `route` (also when it equals the top route).
    void push(const Route &route);
    // Dismisses the overlay, then removes the top route unless it is the only one.
    Q_INVOKABLE void pop();
    // Removes every route about the contact `contactID` (its page and its editors), wherever they
    // are in the stack; the rest keep their order. The overlay stays unless the top route went.
    void removeRoutes(const QString &contactID);
    // Dismisses the overlay, runs the reset hook, and leaves `search` alone on the stack. The
    // banner and the focus request stay.
    Q_INVOKABLE void reset();

    const std::optional<Overlay> &overlay() const { return m_overlay; }
    void setOverlay(const std::optional<Overlay> &overlay);
    Q_INVOKABLE void dismissOverlay() { setOverlay(std::nullopt); }

    const std::optional<BannerState> &banner() const { return m_banner; }
    // Stores `banner` as it is; the timer is not touched (showBanner() and dismissBanner() are
    // how screens show and remove banners).
    void setBanner(const std::optional<BannerState> &banner);
    // Shows `state` at once in place of any banner, cancels the running timer and starts a new
    // one of `state.timeout`; when it runs out and `state` is still shown, the banner goes.
    void showBanner(const BannerState &state);
    // Cancels the timer and removes the banner.
    Q_INVOKABLE void dismissBanner();
    // Runs the action of the shown banner when its id is `bannerID` (upper-case text) and it has
    // one; false otherwise (the banner was replaced or has no action).
    Q_INVOKABLE bool triggerBannerAction(const QString &bannerID);
    // Whether a banner timer exists (it stays after it ran out until the next show or dismiss).
    bool hasBannerDismissal() const { return !m_bannerDismissal.isNull(); }

    int searchFocusRequest() const { return m_searchFocusRequest; }
    void setSearchFocusRequest(int value);
    // Adds 1 to searchFocusRequest: the search screen focuses its query field.
    Q_INVOKABLE void requestSearchFocus() { setSearchFocusRequest(m_searchFocusRequest + 1); }

    const std::optional<QString> &initialQuery() const { return m_initialQuery; }
    void setInitialQuery(const std::optional<QString> &query);
    const std::optional<QString> &pendingSuggestedName() const { return m_pendingSuggestedName; }
    void setPendingSuggestedName(const std::optional<QString> &name);

    // A form on the stack says whether it holds changes the user has not saved; the mark leaves
    // with the route. A show of the panel keeps the stack while its top route holds them, so a
    // click elsewhere (which hides the panel) does not throw away what the user typed.
    void setHoldsUnsavedChanges(const Route &route, bool holds);
    bool holdsUnsavedChanges(const Route &route) const { return m_unsaved.contains(route); }

    // Run by reset(); not observed.
    void setOnReset(std::function<void()> onReset) { m_onReset = std::move(onReset); }

    QVariant overlayValue() const;
    QVariant bannerValue() const;
    QVariant initialQueryValue() const { return m_initialQuery ? QVariant(*m_initialQuery) : QVariant(); }
    QVariant pendingSuggestedNameValue() const
    {
        return m_pendingSuggestedName ? QVariant(*m_pendingSuggestedName) : QVariant();
    }

Q_SIGNALS:
    void stackChanged();
    // The top route changed by route equality (pushing an equal route does not change it).
    void currentChanged();
    void overlayChanged();
    void bannerChanged();
    void searchFocusRequestChanged();
    void initialQueryChanged();
    void pendingSuggestedNameChanged();

private:
    void setStack(QList<Route> stack, bool always);
    void cancelBannerDismissal();

    QList<Route> m_stack{Route::search()};
    QList<Route> m_unsaved; // routes of the stack whose forms hold unsaved changes
    std::optional<Overlay> m_overlay;
    std::optional<BannerState> m_banner;
    int m_searchFocusRequest = 0;
    std::optional<QString> m_initialQuery;
    std::optional<QString> m_pendingSuggestedName;
    QPointer<QTimer> m_bannerDismissal;
    std::function<void()> m_onReset;
};
