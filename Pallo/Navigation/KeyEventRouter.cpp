#include "Pallo/Navigation/KeyEventRouter.h"

#include "Pallo/Navigation/KeyTable.h"

#include <QEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

KeyEventRouter::KeyEventRouter(QObject *parent) : QObject(parent) {}

KeyEventRouter::~KeyEventRouter() { detach(); }

KeyEventRouter::Registration KeyEventRouter::registerHandler(int priority, Handler handler)
{
    const Registration registration{QUuid::createUuid(), priority};
    auto at = m_entries.begin();
    while (at != m_entries.end() && at->registration.priority > priority) {
        ++at;
    }
    m_entries.insert(at, Entry{registration, std::move(handler)});
    return registration;
}

void KeyEventRouter::unregister(const Registration &registration)
{
    m_entries.removeIf([&](const Entry &entry) { return entry.registration.id == registration.id; });
}

KeyResult KeyEventRouter::dispatch(const KeyEvent &event)
{
    const QList<Entry> entries = m_entries; // shared until someone (un)registers meanwhile
    for (const Entry &entry : entries) {
        if (entry.handler(event) == KeyResult::handled) {
            return KeyResult::handled;
        }
    }
    return KeyResult::pass;
}

void KeyEventRouter::install()
{
    if (m_installed) {
        return;
    }
    m_installed = true;
    attach();
}

void KeyEventRouter::uninstall()
{
    m_installed = false;
    detach();
}

void KeyEventRouter::setTargetWindow(QWindow *window)
{
    if (window == m_target) {
        return;
    }
    detach();
    m_target = window;
    if (m_installed) {
        attach();
    }
}

void KeyEventRouter::attach()
{
    if (m_target && m_filtered != m_target) {
        detach();
        m_target->installEventFilter(this);
        m_filtered = m_target;
    }
}

void KeyEventRouter::detach()
{
    if (m_filtered) {
        m_filtered->removeEventFilter(this);
    }
    m_filtered = nullptr;
    m_dispatchedOverride.reset();
}

bool KeyEventRouter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target || !m_installed) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return routePress(static_cast<QKeyEvent *>(event), true);
    case QEvent::KeyPress:
        return routePress(static_cast<QKeyEvent *>(event), false);
    case QEvent::KeyRelease:
        // A press whose KeyPress never came (a shortcut took it) is not matched with a later one.
        m_dispatchedOverride.reset();
        return false;
    default:
        return false;
    }
}

bool KeyEventRouter::popupHoldsKeyboard() const
{
    const auto *window = qobject_cast<const QQuickWindow *>(m_target.data());
    for (const QQuickItem *item = window ? window->activeFocusItem() : nullptr; item;
         item = item->parentItem()) {
        // A pop-up's own item, which holds its content, is the pop-up's child (QObject-wise); an
        // item with active focus is shown, so the pop-up is open.
        if (const QObject *owner = item->parent(); owner && owner->inherits("QQuickPopup")) {
            return true;
        }
    }
    return false;
}

bool KeyEventRouter::routePress(QKeyEvent *keyEvent, bool isOverride)
{
    if (KeyEvent::isModifierKey(keyEvent->key())) {
        return false;
    }
    const KeyEvent event = KeyEvent::fromQKeyEvent(*keyEvent);
    // An open pop-up (a menu, a drop-down list) reads its own keys; quitting and the settings
    // still reach the handlers over it.
    if (!KeyChord::isAppCommand(event) && popupHoldsKeyboard()) {
        m_dispatchedOverride.reset();
        return false;
    }
    KeyResult result = KeyResult::pass;
    if (!isOverride && m_dispatchedOverride && m_dispatchedOverride->event == event) {
        // Dispatched at its ShortcutOverride already.
        result = m_dispatchedOverride->result;
        m_dispatchedOverride.reset();
    } else {
        m_dispatchedOverride.reset();
        const QPointer<KeyEventRouter> self(this);
        result = dispatch(event);
        if (self && isOverride) { // a handler may have ended the environment
            m_dispatchedOverride = Dispatched{event, result};
        }
    }
    if (result == KeyResult::handled) {
        keyEvent->accept();
        return true;
    }
    return false;
}

size_t qHash(const KeyEventRouter::Registration &registration, size_t seed)
{
    return qHashMulti(seed, registration.id, registration.priority);
}
