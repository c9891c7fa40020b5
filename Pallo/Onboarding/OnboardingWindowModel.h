#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Onboarding/OnboardingPractice.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

class DestinationRedirect;
class ProfileSyncEngine;
class QQmlEngine;
class SettingsStore;

// What the welcome window ("Welcome to Pallo") shows and does: three pages following its practice's
// step (welcome, practice, contacts), their texts and buttons, and leaving. Leaving, by a button or
// by the window closing, finishes the practice, records once that onboarding was completed or
// skipped (and its version, 3), and opens the real panel on an empty search on the next turn of the
// event loop.
//
// The contacts page connects the address book: there is no permission to ask for, so "Connect"
// checks through the sync engine that an address book is reachable, and where none is, says how
// to set one up and offers the address book program. Coming back to the window checks again.
//
// Keys (the window's own router): Escape is Skip or Later; Return runs the primary button when it
// has the Return key and is enabled, unless a button has the keyboard focus: Return then presses
// that button (it takes the key itself). Main thread; lives no longer than the environment and engine.
//
// It takes what it uses of the live environment (Services); the window that makes it hands each
// practice that environment, beside which it builds its demo and from which it takes the shell's
// commands while it runs.
class OnboardingWindowModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the onboarding window")
    Q_PROPERTY(OnboardingPractice *practice READ practice NOTIFY practiceChanged)
    Q_PROPERTY(int step READ stepValue NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    // How to get a global shortcut where no backend can take one (welcome and practice pages);
    // empty otherwise.
    Q_PROPERTY(QString hotkeyNote READ hotkeyNote NOTIFY changed)
    Q_PROPERTY(QVariantList checklist READ checklist NOTIFY changed)
    // The contacts page's rows: [{symbol, label, key}].
    Q_PROPERTY(QVariantList shortcutRows READ shortcutRows NOTIFY changed)
    Q_PROPERTY(QString secondaryTitle READ secondaryTitle NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(QString primaryShortcut READ primaryShortcut NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    // Set by the window while one of its buttons has the keyboard focus (Tab went to it).
    Q_PROPERTY(bool buttonHasFocus READ buttonHasFocus WRITE setButtonHasFocus NOTIFY buttonHasFocusChanged)

public:
    // Onboarding as it is now: leaving it records this version, and a launch that finds an older
    // one shows the window again.
    static constexpr qint64 currentVersion = 3;

    enum class Primary { tryIt, preparing, openPallo, continueOn, searchContacts, openAddressBook, connect, connecting };

    // What the window uses of the live environment, which outlives the model.
    struct Services {
        ProfileSyncEngine &sync;
        SettingsStore &settings;
        // Where the address book program's address goes first (the practice's demo keeps it).
        DestinationRedirect &destinations;
        // The global shortcut as the key caps show it; nothing when none is set. refresh() when it
        // changes.
        std::function<std::optional<QString>()> hotkeyGlyphs;
        // Makes `practice` the live environment's and starts it (its demo is built and loaded).
        std::function<QCoro::Task<void>(OnboardingPractice &practice)> beginPractice;
        // The live panel, opened on an empty search.
        std::function<void()> showSearch;
    };

    // `renderOnly`: a drawing of the pages without a running practice (nothing starts, and "Try
    // it" is enabled without a loaded demo).
    OnboardingWindowModel(Services services, QQmlEngine &engine, bool renderOnly = false,
                          OnboardingPractice::Options practiceOptions = {}, QObject *parent = nullptr);
    ~OnboardingWindowModel() override;

    OnboardingPractice *practice() const { return m_practice.get(); }
    bool hasLeft() const { return m_hasLeft; }
    bool requestingAccess() const { return m_requestingAccess; }
    bool isPracticeComplete() const;
    // "Connect" was used on this window (the address book was checked).

    // The window was shown: after leaving, a fresh practice on the welcome page; then the practice
    // becomes active and starts loading its demo.
    void appeared();
    // The window went away by other means than leaving (its close button): leaves, skipped unless
    // on the contacts page, without closing the window again.
    void disappeared();
    // The window became active again: an address book that could not be reached is checked again.
    void windowActivated();

    Q_INVOKABLE void primary();
    Q_INVOKABLE void secondary();
    void leave(bool skipped, bool dismiss);
    // What the window's keys do; keys() binds them.
    enum class KeyAction { primary, secondary };
    Q_ENUM(KeyAction)
    // The window's keys, without modifiers: Escape is the secondary button, Return the primary
    // one while it takes Return.
    static const KeyTable<KeyAction> &keys();
    KeyResult handleKey(const KeyEvent &event) override;

    Primary primaryKind() const;
    bool primaryHasReturn() const;
    QString contactsStatusText() const;
    // Re-reads what the pages show (the shortcut service changed).
    void refresh() { Q_EMIT changed(); }

    // Set by the window: close it; bring it to the front.
    std::function<void()> dismissWindow;
    std::function<void()> raiseWindow;
    // Set by the shell: how to get a shortcut when no backend holds one; empty when one does.
    std::function<QString()> hotkeyNoteSource;
    // Starts the address book program; false when none is installed.
    std::function<bool()> openAddressBook;

    int stepValue() const;
    QString title() const;
    QString subtitle() const;
    QString caption() const;
    QString hotkeyNote() const;
    QVariantList checklist() const;
    QVariantList shortcutRows() const;
    QString secondaryTitle() const;
    QString primaryTitle() const;
    QString primaryShortcut() const;
    bool primaryEnabled() const;
    bool buttonHasFocus() const { return m_buttonHasFocus; }
    void setButtonHasFocus(bool hasFocus);

Q_SIGNALS:
    void changed();
    void practiceChanged();
    void buttonHasFocusChanged();

private:
    void makePractice();
    void requestAccess();
    QString hotkeyText() const;
    bool hasHotkey() const;
    // The key that opens Pallo in the practice: the global shortcut, or Return where there is none.
    QString practiceKeyText() const;

    const Services m_services;
    QQmlEngine &m_engine;
    const bool m_renderOnly;
    OnboardingPractice::Options m_practiceOptions;
    std::unique_ptr<OnboardingPractice> m_practice;
    bool m_hasLeft = false;
    bool m_requestingAccess = false;
    bool m_noAddressBookProgram = false; // "Open Address Book" found none to start
    bool m_buttonHasFocus = false;
};
