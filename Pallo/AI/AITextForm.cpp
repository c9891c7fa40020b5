/*
 * Drives the form from typing to sending and leaving. Setting the text reports only the states
 * that flipped, submitting starts the subclass's request, and the working flag blocks a second one
 * until the first ends. Leaving and the unsaved-changes flag act only while the route taken at
 * construction is still the router's current one.
 */
#include "Pallo/AI/AITextForm.h"

#include "Pallo/Forms/FormViewModel.h"
#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"

#include <QVariantMap>

AITextForm::AITextForm(AppRouter &router, AIService &ai, SettingsStore &settings, QObject *parent)
    : QObject(parent), m_router(router), m_ai(ai), m_route(router.current()), m_activity(ai, settings)
{
}

bool AITextForm::isOnTop() const { return m_router.current() == m_route; }

void AITextForm::setText(const QString &text)
{
    if (text == m_text) {
        return;
    }
    // Both states derive from the text, so they are read before it changes. Typing "ab" over "a"
    // emits only textChanged; clearing the text flips both.
    const bool could = canSubmit();
    const bool enabled = submitEnabled();
    m_text = text;
    Q_EMIT textChanged();
    if (canSubmit() != could) {
        Q_EMIT canSubmitChanged();
        if (isOnTop()) {
            m_router.setHoldsUnsavedChanges(m_route, canSubmit());
        }
    }
    if (submitEnabled() != enabled) {
        Q_EMIT submitEnabledChanged();
    }
}

bool AITextForm::canSubmit() const { return !Text::isBlank(m_text); }

QVariantList AITextForm::footerHints() const
{
    return {keys().hint(submitTitle(), KeyAction::submit), keys().hint(tr("Cancel"), KeyAction::cancel)};
}

void AITextForm::submit()
{
    if (submitEnabled()) {
        spawn(run(), this, m_router, BannerStyle::warning);
    }
}

void AITextForm::cancel()
{
    if (!canSubmit()) {
        leave();
        return;
    }
    // The card may outlast the model, so its reply goes through a guarded pointer.
    FormKit::confirmDiscard(m_router, [self = QPointer<AITextForm>(this)] {
        if (self) {
            self->leave();
        }
    });
}

void AITextForm::leave()
{
    // Without this check a covered form would pop the screen above it.
    if (isOnTop()) {
        m_router.pop();
    }
}

const KeyTable<AITextForm::KeyAction> &AITextForm::keys()
{
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Escape, KeyAction::cancel, KeyMatch::anyModifiers},
        {Qt::CTRL | Qt::Key_Return, KeyAction::submit},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult AITextForm::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        return KeyResult::pass;
    }
    switch (*action) {
    case KeyAction::cancel:
        cancel();
        return KeyResult::handled;
    case KeyAction::submit:
        submit();
        return KeyResult::handled;
    }
    return KeyResult::pass;
}

void AITextForm::setWorking(bool working)
{
    if (working == m_isWorking) {
        return;
    }
    // With blank text submitEnabled is false before and after, so only isWorkingChanged goes out.
    const bool enabled = submitEnabled();
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
    if (submitEnabled() != enabled) {
        Q_EMIT submitEnabledChanged();
    }
}
