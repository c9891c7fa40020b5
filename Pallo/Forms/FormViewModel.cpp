/*
 * Implements the behaviour the edit screens share, along with key helpers that other screens can
 * use too. A key event goes through the binding table to a save or a cancel; a save runs as a
 * spawned coroutine whose failure comes back as a banner, and a cancel asks first when the form is
 * dirty. The router ties it together: it holds the unsaved-changes mark, shows the confirmation
 * and decides whether the form's route may still be saved or popped.
 */
#include "Pallo/Forms/FormViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerReport.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"

namespace FormKit {

std::optional<QString> trimmedOrNil(const QString &text)
{
    QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<QChar> commandCharacter(const KeyEvent &event)
{
    const int key = event.latinKey;
    // Letters are counted from Key_A: Key_C lies 2 places on, so it gives 'a' + 2, which is 'c'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return QChar(u'a' + (key - Qt::Key_A));
    }
    // In this range Qt's key codes equal the ASCII codes, so the key converts directly to its
    // character.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        return QChar(key).toLower();
    }
    return std::nullopt;
}

const QSet<QChar> &appShortcutKeys()
{
    static const QSet<QChar> keys{u'q', u','};
    return keys;
}

const QSet<QChar> &textEditingShortcutKeys()
{
    static const QSet<QChar> keys{u'a', u'c', u'v', u'x', u'z'};
    return keys;
}

KeyResult otherCommand(const KeyEvent &event)
{
    const std::optional<QChar> character = commandCharacter(event);
    if (character && (appShortcutKeys().contains(*character) || textEditingShortcutKeys().contains(*character))) {
        return KeyResult::pass;
    }
    return KeyResult::handled;
}

} // namespace FormKit

FormViewModel::FormViewModel(AppRouter &router, Route route, QObject *parent)
    : QObject(parent), m_router(router), m_route(std::move(route))
{
}

FormViewModel::~FormViewModel() = default;

void FormViewModel::startSave()
{
    // A form that already left (a save that finished at once) saves nothing more.
    if (!canSave() || m_isSaving || !m_router.stack().contains(m_route)) {
        // Only input that can't be saved is signalled; a running save or a route off the stack is
        // passed over silently.
        if (!canSave() && !m_isSaving) {
            Q_EMIT saveRefused();
        }
        return;
    }
    // A save that fails leaves the form open with what was typed, and can be tried again.
    spawn(save(), this, [self = QPointer<FormViewModel>(this)](const QString &message) {
        if (self) {
            self->setSaving(false);
            self->m_router.showBanner(BannerState::error(message));
        }
    });
}

void FormKit::confirmDiscard(AppRouter &router, std::function<void()> discard)
{
    ConfirmRequest request;
    request.title = QCoreApplication::translate("FormViewModel", "Discard changes?");
    request.message = QCoreApplication::translate("FormViewModel", "What you typed will be lost.");
    request.confirmTitle = QCoreApplication::translate("FormViewModel", "Discard");
    request.destructive = true;
    request.onConfirm = std::move(discard);
    router.setOverlay(Overlay::confirm(std::move(request)));
}

void FormViewModel::requestCancel()
{
    if (!isDirty()) {
        cancel();
        return;
    }
    FormKit::confirmDiscard(m_router, [self = QPointer<FormViewModel>(this)] {
        if (self) {
            self->cancel();
        }
    });
}

void FormViewModel::cancel() { finish(); }

const KeyTable<FormViewModel::KeyAction> &FormViewModel::keys()
{
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::CTRL | Qt::Key_Return, KeyAction::save},
        {Qt::Key_Escape, KeyAction::cancel},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult FormViewModel::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        // With no binding, Ctrl+C passes to the text field and Ctrl+K is swallowed, while a plain
        // letter passes as typing.
        return event.hasCommand() ? FormKit::otherCommand(event) : KeyResult::pass;
    }
    switch (*action) {
    case KeyAction::save:
        startSave();
        return KeyResult::handled;
    case KeyAction::cancel:
        requestCancel();
        return KeyResult::handled;
    }
    return KeyResult::pass;
}

void FormViewModel::formChanged()
{
    // The router's mark is set before the signal, so observers that react to it find the mark up
    // to date.
    m_router.setHoldsUnsavedChanges(m_route, isDirty());
    Q_EMIT formStateChanged();
}

void FormViewModel::setSaving(bool saving)
{
    if (saving != m_isSaving) {
        m_isSaving = saving;
        Q_EMIT isSavingChanged();
    }
}

void FormViewModel::finish()
{
    AppRouter &router = m_router;
    // pop() names no route, so this check is what keeps it from closing another screen.
    if (router.current() == m_route) {
        router.pop();
    }
}
