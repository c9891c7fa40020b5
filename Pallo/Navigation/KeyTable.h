#pragma once

#include "Pallo/Navigation/KeyEvent.h"
#include "Pallo/Theme/KeyGlyphs.h"

#include <QKeyCombination>
#include <QMetaEnum>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>

// The priorities screens register their key handlers at: a press is offered to the higher ones
// first (KeyEventRouter). QML names them through KeyHandler's `Priority` values.
namespace KeyPriority {
// The actions palette and the confirmation card, over everything.
inline constexpr int overlay = 100;
// Edit screens (forms, AI screens) and choosers open inside a screen.
inline constexpr int editor = 20;
// A screen of the panel (search, person page, diagnostics) and the onboarding window.
inline constexpr int screen = 10;
// The panel itself, under every screen: Escape hides it, Ctrl+Q quits, Ctrl+, opens the settings.
inline constexpr int panel = -100;
} // namespace KeyPriority

// How the modifiers of a press are compared with those of a binding.
enum class KeyMatch {
    // Ctrl is held exactly when the binding names it, and the other modifiers the binding names
    // are held; Shift, Alt and Super it does not name are not looked at.
    named,
    // Exactly the modifiers the binding names are held.
    exact,
    // Only the key counts, whatever modifiers are held.
    anyModifiers,
};

// One binding of a screen's key table: the keys, as Qt writes them (`Qt::CTRL | Qt::Key_M`,
// `Qt::Key_Escape`), and what they do on the screen.
//
// A binding with Ctrl compares the key of the first Latin layout, so Ctrl+M works whatever layout is
// active; one without compares the key as the active layout names it.
template <typename Action>
struct KeyBinding {
    QKeyCombination keys;
    Action action;
    KeyMatch match = KeyMatch::named;
};

namespace KeyChord {
// Whether `event` is a press of `keys` under `match`.
bool matches(QKeyCombination keys, KeyMatch match, const KeyEvent &event);
// The key symbols of `keys` as the key caps are written before KeyGlyphs names them: "⌘M", "↩",
// "⎋", "↑", "␣", "⌘,".
QString symbols(QKeyCombination keys);
// Ctrl+Q or Ctrl+, (other modifiers allowed): quitting and the settings, which reach the panel
// over any screen.
bool isAppCommand(const KeyEvent &event);
// What a screen that keeps the keyboard does with a key its table does not bind: a Ctrl chord is
// consumed unless it is an application command; any other key passes (typing reaches the field).
KeyResult unboundKey(const KeyEvent &event);
} // namespace KeyChord

// A screen's keys in one constant table that drives its `handleKey` (actionFor), its key caps
// (cap, capNamed) and its footer hints (hint), so that a binding is written once:
//
//     static constexpr KeyBinding<Action> bindings[] = {{Qt::CTRL | Qt::Key_M, Action::message}, …};
//     static constexpr KeyTable keys(bindings);
//
// An action may have several bindings (Return and Right both open); its key cap is its first.
// Pure, any thread.
template <typename Action>
class KeyTable {
public:
    using Binding = KeyBinding<Action>;

    template <std::size_t N>
    constexpr KeyTable(const Binding (&bindings)[N]) : m_bindings(bindings)
    {
    }

    // The action of the first binding `event` presses; nothing when it presses none.
    std::optional<Action> actionFor(const KeyEvent &event) const
    {
        for (const Binding &binding : m_bindings) {
            if (KeyChord::matches(binding.keys, binding.match, event)) {
                return binding.action;
            }
        }
        return std::nullopt;
    }

    // The key symbols of the first binding of each of `actions`, one after the other ("↑↓" for up
    // and down); what KeyGlyphs::keyLabel turns into the cap's text.
    QString symbols(std::initializer_list<Action> actions) const
    {
        QString text;
        for (const Action action : actions) {
            for (const Binding &binding : m_bindings) {
                if (binding.action == action) {
                    text += KeyChord::symbols(binding.keys);
                    break;
                }
            }
        }
        return text;
    }
    QString symbols(Action action) const { return symbols({action}); }

    // The text of the key cap of `actions` as Linux names keys: "Ctrl+M", "Enter", "Esc", "↑↓".
    QString cap(std::initializer_list<Action> actions) const { return KeyGlyphs::keyLabel(symbols(actions)); }
    QString cap(Action action) const { return cap({action}); }

    // A footer hint, as FooterBar shows it: {label, key} with the cap of `actions`.
    QVariantMap hint(const QString &label, std::initializer_list<Action> actions) const
    {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("key"), cap(actions)}};
    }
    QVariantMap hint(const QString &label, Action action) const { return hint(label, {action}); }

    // The cap of the action named `name` (`Action` is a Q_ENUM): what a screen's QML shows as
    // `model.keyCap("save")`. Empty for a name that is no action.
    QString capNamed(const QString &name) const
    {
        bool known = false;
        const int value = QMetaEnum::fromType<Action>().keyToValue(name.toLatin1().constData(), &known);
        return known ? cap(Action(value)) : QString();
    }

private:
    std::span<const Binding> m_bindings;
};

// The row a move by `step` (+1 down, -1 up) selects in a list of `count` rows when `current` is
// selected: the selection stops at both ends and does not wrap. With nothing selected (no
// `current`, or one outside the list) a negative step selects the last row and any other step the
// first. Nothing for an empty list.
std::optional<qsizetype> movedSelection(std::optional<qsizetype> current, int step, qsizetype count);
