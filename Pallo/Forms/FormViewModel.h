#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Navigation/Route.h"
#include "Pallo/Theme/BannerStyle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class AppRouter;

namespace FormKit {
// `text` without white space and newlines at both ends; nothing when nothing is left.
std::optional<QString> trimmedOrNil(const QString &text);
// The lower-case letter or sign a Ctrl chord names by its Latin key ('a' for Key_A, ',' for
// Key_Comma); nothing for keys that type nothing.
std::optional<QChar> commandCharacter(const KeyEvent &event);
// Ctrl chords every screen lets pass to the application: quit and settings.
const QSet<QChar> &appShortcutKeys();
// Ctrl chords a form lets pass to the focused text control: select all, copy, paste, cut, undo.
const QSet<QChar> &textEditingShortcutKeys();
// What an edit screen does with a Ctrl chord it has no command for: the application's and the
// text field's pass, every other one is swallowed.
KeyResult otherCommand(const KeyEvent &event);
// Asks "Discard changes?" on the confirmation card; `discard` runs when the user confirms.
void confirmDiscard(AppRouter &router, std::function<void()> discard);
} // namespace FormKit

// What every edit screen of the panel shares: whether its input can be saved, whether it holds
// changes that cancelling would lose, whether a save runs, and the keys of the form (Ctrl+Enter
// saves, Escape cancels or first asks "Discard changes?"). Subclasses hold the fields and the
// save; they call formChanged() after every change of a field.
//
// The form marks its route on the router while it holds unsaved changes, so a show of the panel
// keeps it. A finishing save leaves only when the form is still the top route. Main thread.
class FormViewModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for a form's route")
    Q_PROPERTY(bool canSave READ canSave NOTIFY formStateChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY formStateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)

public:
    FormViewModel(AppRouter &router, Route route, QObject *parent = nullptr);
    ~FormViewModel() override;

    virtual bool canSave() const = 0;
    virtual bool isDirty() const = 0;
    bool isSaving() const { return m_isSaving; }
    const Route &route() const { return m_route; }

    // Runs the form's save; returns when it has ended. Does nothing while one runs or when the
    // input cannot be saved. A failure that it throws (the records cannot be saved, the address
    // book refused) leaves the form open, no longer saving, with the failure in a banner.
    [[nodiscard]] virtual QCoro::Task<void> save() = 0;
    // The save key cap and Ctrl+Enter: starts save() unless it cannot start.
    Q_INVOKABLE void startSave();
    // Escape: leaves at once when nothing would be lost, else asks "Discard changes?" first.
    Q_INVOKABLE void requestCancel();
    // Leaves the form without saving (pops it when it is the top route).
    Q_INVOKABLE virtual void cancel();

    // What the form's keys do; keys() binds them.
    enum class KeyAction { save, cancel };
    Q_ENUM(KeyAction)
    // Every edit screen's keys (registered at the editor priority): Ctrl+Enter saves, Escape
    // cancels; other Ctrl chords as FormKit::otherCommand says.
    static const KeyTable<KeyAction> &keys();
    // The cap of the key of the action named `action` ("close": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return keys().capNamed(action); }
    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void formStateChanged();
    void isSavingChanged();
    // A save was asked for while the form may not save (a field is wrong or missing).
    void saveRefused();

protected:
    // After any change of a field: observers and the router's unsaved-changes mark follow.
    void formChanged();
    void setSaving(bool saving);
    // Pops the form when it is still the top route; anything pushed over it stays.
    void finish();

    AppRouter &m_router;

private:
    const Route m_route;
    bool m_isSaving = false;
};
