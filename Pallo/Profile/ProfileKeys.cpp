#include "Pallo/Profile/ProfileKeys.h"

const KeyTable<ProfileKeys::Action> &ProfileKeys::table()
{
    using enum Action;
    static constexpr KeyBinding<Action> bindings[] = {
        {Qt::Key_Return, activate},
        {Qt::Key_Escape, back},
        {Qt::Key_Up, up},
        {Qt::Key_Down, down},
        {Qt::Key_Tab, next, KeyMatch::exact},
        {Qt::SHIFT | Qt::Key_Backtab, previous, KeyMatch::exact},
        {Qt::CTRL | Qt::Key_M, message},
        {Qt::CTRL | Qt::Key_P, call},
        {Qt::CTRL | Qt::Key_E, mail},
        {Qt::CTRL | Qt::Key_G, gmail},
        {Qt::CTRL | Qt::Key_F, findMy},
        {Qt::CTRL | Qt::Key_D, draft},
        {Qt::CTRL | Qt::Key_B, generateBriefing},
        {Qt::CTRL | Qt::Key_J, logInteraction},
        {Qt::CTRL | Qt::Key_N, capture},
        {Qt::CTRL | Qt::Key_Plus, addLink},
        {Qt::CTRL | Qt::Key_Equal, addLink},
        {Qt::CTRL | Qt::Key_Minus, editDetails},
        {Qt::CTRL | Qt::Key_I, instagram},
        {Qt::CTRL | Qt::Key_L, linkedin},
        {Qt::CTRL | Qt::Key_Z, undo},
        {Qt::CTRL | Qt::Key_K, actions},
        {Qt::Key_Menu, menu},
        {Qt::SHIFT | Qt::Key_F10, menu},
        {Qt::CTRL | Qt::Key_1, link1},
        {Qt::CTRL | Qt::Key_2, link2},
        {Qt::CTRL | Qt::Key_3, link3},
        {Qt::CTRL | Qt::Key_4, link4},
        {Qt::CTRL | Qt::Key_5, link5},
        {Qt::CTRL | Qt::Key_6, link6},
        {Qt::CTRL | Qt::Key_7, link7},
        {Qt::CTRL | Qt::Key_8, link8},
        {Qt::CTRL | Qt::Key_9, link9},
    };
    static constexpr KeyTable<Action> keys(bindings);
    return keys;
}

std::optional<ProfileKeys::Action> ProfileKeys::of(ProfileAction::Kind kind)
{
    using Kind = ProfileAction::Kind;
    switch (kind) {
    case Kind::back:
        return Action::back;
    case Kind::message:
        return Action::message;
    case Kind::call:
        return Action::call;
    case Kind::mail:
        return Action::mail;
    case Kind::gmail:
        return Action::gmail;
    case Kind::findMy:
        return Action::findMy;
    case Kind::draft:
        return Action::draft;
    case Kind::generateBriefing:
        return Action::generateBriefing;
    case Kind::addLink:
        return Action::addLink;
    case Kind::editDetails:
        return Action::editDetails;
    case Kind::logInteraction:
        return Action::logInteraction;
    case Kind::capture:
        return Action::capture;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<ProfileKeys::Action> ProfileKeys::numberedLink(int number)
{
    if (number < 1 || number > 9)
        return std::nullopt;
    return Action(int(Action::link1) + number - 1);
}

std::optional<int> ProfileKeys::linkNumber(Action action)
{
    if (action < Action::link1 || action > Action::link9)
        return std::nullopt;
    return int(action) - int(Action::link1) + 1;
}
