#pragma once

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Navigation/RouteToken.h"
#include "Pallo/Views/AIActivity.h"
#include "PalloCore/Common/Async.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QPointer>

class AIService;
class SettingsStore;

// The shared half of the two AI text screens (quick capture, enrich from text): the text the user
// types, whether the AI request runs, the form's keys and the way out. A subclass names the
// screen and the request (run()). Made for the router's top route. Main thread.
//
// The model is kept while its route (the router's top route when it is made) stays on the stack,
// also while another screen covers it. The form counts as holding unsaved changes (the panel keeps
// it across a show) while the trimmed text is not empty. A request started here finishes against
// this screen only: its success steps run while the stack entry it was started on is still on top
// (a token made when it starts), and are dropped otherwise, also when the screen was covered
// meanwhile; a failure always shows its warning banner. The model may be destroyed while a
// request runs. An answer that comes while a confirmation card covers the screen waits for the
// user's reply.
class AITextForm : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_NAMED_ELEMENT(AITextForm)
    QML_UNCREATABLE("A base of the AI screens' models")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The trimmed text is not empty: the request can be sent and Escape asks first.
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool submitEnabled READ submitEnabled NOTIFY submitEnabledChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString submitTitle READ submitTitle NOTIFY isWorkingChanged)
    // The footer's hints: [{label, key}], keys named as the panel names them ("Ctrl+Enter").
    Q_PROPERTY(QVariantList footerHints READ footerHints NOTIFY isWorkingChanged)
    // The top bar's AI activity indicator: the model at work, then where the request was sent.
    Q_PROPERTY(AIActivity *activity READ activity CONSTANT)

public:
    AITextForm(AppRouter &router, AIService &ai, SettingsStore &settings, QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool canSubmit() const;
    bool isWorking() const { return m_isWorking; }
    bool submitEnabled() const { return canSubmit() && !m_isWorking; }
    virtual QString title() const = 0;
    virtual QString submitTitle() const = 0;
    QVariantList footerHints() const;
    AIActivity *activity() { return &m_activity; }
    // Whether this screen's route is the router's top one.
    bool isOnTop() const;

    // Starts the request when the text counts and none runs.
    Q_INVOKABLE void submit();
    // Escape: with text, the confirmation "Discard changes?" whose "Discard" leaves; else leaves.
    Q_INVOKABLE void cancel();
    // Pops this screen while it is on top.
    Q_INVOKABLE void leave();

    // What the form's keys do; keys() binds them.
    enum class KeyAction { submit, cancel };
    Q_ENUM(KeyAction)
    // The form's keys (registered at the editor priority): Ctrl+Enter submits when it can and is
    // consumed in any case; Escape (any modifiers) cancels. Everything else passes, so typing,
    // Enter and Ctrl+V reach the text area.
    static const KeyTable<KeyAction> &keys();
    // The cap of the key of the action named `action` ("close": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return keys().capNamed(action); }
    KeyResult handleKey(const KeyEvent &event) override;

    // The request; returns at once when the text is blank or a request runs. Never throws.
    [[nodiscard]] virtual QCoro::Task<void> run() = 0;

Q_SIGNALS:
    void textChanged();
    void canSubmitChanged();
    void isWorkingChanged();
    void submitEnabledChanged();
    void titleChanged();

protected:
    void setWorking(bool working);
    // Marks the form working, awaits `request` and ends the work: the answer goes to
    // `onSuccess(router, answer)` only while this screen is still on top (dropped otherwise, also
    // when the model is gone meanwhile); a failure shows its warning banner in any case.
    template <typename T, typename Success>
    [[nodiscard]] QCoro::Task<void> finish(QCoro::Task<T> request, Success onSuccess);

    AppRouter &m_router;
    AIService &m_ai;

private:
    const Route m_route;
    AIActivity m_activity;
    QString m_text;
    bool m_isWorking = false;
};

template <typename T, typename Success>
QCoro::Task<void> AITextForm::finish(QCoro::Task<T> request, Success onSuccess)
{
    const QPointer<AITextForm> self(this);
    AppRouter &router = m_router;
    const RouteToken asker(router, m_route);
    std::optional<T> answer = co_await reported(std::move(request), router, BannerStyle::warning);
    if (!self) {
        co_return; // the screen went away: nobody waits for this answer
    }
    // A question on the screen ("Discard changes?") is answered first: the answer goes on when the
    // user stays, and is dropped when they leave. Resumed from the event loop, after whatever the
    // reply did (leaving pops the screen only after the card is gone).
    while (answer && asker.isOnTop() && router.overlay() && router.overlay()->isConfirm()) {
        co_await qCoro(&router, &AppRouter::overlayChanged);
        if (!self) {
            co_return;
        }
    }
    self->setWorking(false);
    if (answer && asker.isOnTop()) {
        onSuccess(router, std::move(*answer));
    }
}
