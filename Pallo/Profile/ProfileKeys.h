#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Profile/ProfileAction.h"

#include <QObject>

#include <optional>

// The person page's keys, written once: the table drives ProfilePage::handleKey, the key caps of
// the page's buttons and sections (ProfileViewModel::shortcut, `page.keyCap("editDetails")` in
// QML), its footer hints, the undo cap of the draft banner and the keys the actions palette shows
// for the person. Pure, any thread.
//
// Ctrl stands for Command, and other modifiers are not looked at (but for Tab's): Enter runs the
// selected item, Escape goes back, Up and Down move the selection, Tab and Shift+Tab move it round
// the page and the person's name; Ctrl+M, P, E, G, F, D, B, J, N message, call,
// mail, web mail, locate, draft, write the briefing, log, capture; Ctrl++ (or Ctrl+=) adds a link
// and Ctrl+- edits the details; Ctrl+I and Ctrl+L open the first Instagram and LinkedIn link;
// Ctrl+1 to Ctrl+9 the numbered links; Ctrl+Z runs the banner's action; Ctrl+K opens the actions
// palette for the person; the Menu key or Shift+F10 opens the context menu of the selected item
// (a link row, a circle chip).
struct ProfileKeys {
    Q_GADGET

public:
    // What the page's keys do; table() binds them.
    enum class Action {
        activate,
        back,
        up,
        down,
        next,
        previous,
        message,
        call,
        mail,
        gmail,
        findMy,
        draft,
        generateBriefing,
        logInteraction,
        capture,
        addLink,
        editDetails,
        instagram,
        linkedin,
        undo,
        actions,
        menu,
        link1,
        link2,
        link3,
        link4,
        link5,
        link6,
        link7,
        link8,
        link9,
    };
    Q_ENUM(Action)

    static const KeyTable<Action> &table();
    // The key of a page action that has one key of its own (message: Ctrl+M, back: Escape);
    // nothing for the rest, links included (their key depends on the person's links).
    static std::optional<Action> of(ProfileAction::Kind kind);
    // The key of the numbered link `number` (1 to 9: Ctrl+1 to Ctrl+9); nothing outside that range.
    static std::optional<Action> numberedLink(int number);
    // The number of a numbered link's key (link3: 3); nothing for any other key.
    static std::optional<int> linkNumber(Action action);
};
