/*
 * Holds key combinations on the X root window and reports their presses. Opening connects to the
 * display, loads the key symbols and reads the modifier layout; after that a socket notifier
 * drives event reading. Grabbing turns a combination into keycodes and modifier bits, asks the
 * server for each lock variant, and stores the result under the caller's id. Key events are
 * matched against those stored grabs. A keyboard mapping change releases them all, recomputes them
 * and reports which ids were lost or regained.
 */
#include "PalloPlatform/Hotkey/X11KeyGrabber.h"

#include "PalloPlatform/Hotkey/KeyShortcut.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcX11Grab, "com.corvane.Pallo.hotkey")

namespace {
// The X protocol's error code for a grab that conflicts with another client's.
constexpr uint8_t kBadAccess = 10;

// xcb allocates replies, errors and events with malloc, so they need free() and not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// The keycodes and modifiers are kept as they were grabbed, so that ungrab() can name exactly
// those keys even after the mapping has changed.
struct Grab {
    QKeyCombination combination;
    uint16_t modifiers = 0;
    QList<xcb_keycode_t> keycodes; // empty while the combination is not grabbed
};
} // namespace

struct X11KeyGrabber::Private {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    uint16_t altMask = XCB_MOD_MASK_1;
    uint16_t superMask = XCB_MOD_MASK_4;
    uint16_t numLockMask = XCB_MOD_MASK_2;
    // Keyed by the caller's id. An entry whose regrab failed stays here with no keycodes, so that
    // remap() can try it again.
    QHash<int, Grab> grabs;
    // Time of the last release per key: X reports auto-repeat as a release and a press with the same time.
    QHash<xcb_keycode_t, xcb_timestamp_t> lastRelease;

    ~Private()
    {
        // The symbol table uses the connection, so it is freed before the disconnect.
        if (symbols) {
            xcb_key_symbols_free(symbols);
        }
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    uint16_t relevantMask() const { return XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | altMask | superMask; }

    // X matches the modifier state of a grab exactly, so a grab made without lock bits would not
    // fire while CapsLock or NumLock is on. With NumLock on Mod2 the variants are 0, 0x02, 0x10
    // and 0x12.
    std::array<uint16_t, 4> lockVariants() const
    {
        return {0, XCB_MOD_MASK_LOCK, numLockMask, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLockMask)};
    }

    // Which of Mod1..Mod5 carry Alt, Super and NumLock in the current mapping.
    void readModifierMasks()
    {
        const auto cookie = xcb_get_modifier_mapping(connection);
        XcbPtr<xcb_get_modifier_mapping_reply_t> reply(
            xcb_get_modifier_mapping_reply(connection, cookie, nullptr));
        if (!reply) {
            return;
        }
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        uint16_t alt = 0, super = 0, numLock = 0;
        // The reply holds eight rows of perModifier keycodes: Shift, Lock, Control, then Mod1 to
        // Mod5. With four codes per row, Mod4 is row 6, starts at codes[24] and has the mask 1 <<
        // 6 = 0x40.
        for (int mod = 3; mod < 8; ++mod) { // Mod1..Mod5
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[mod * perModifier + i];
                // Zero marks an unused slot in the row.
                if (code == 0) {
                    continue;
                }
                // A key can carry the wanted symbol in a shifted or second-group column, so
                // looking at the first alone could miss it.
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                    const auto mask = static_cast<uint16_t>(1u << mod);
                    if (sym == XKB_KEY_Alt_L || sym == XKB_KEY_Alt_R) {
                        alt |= mask;
                    } else if (sym == XKB_KEY_Super_L || sym == XKB_KEY_Super_R) {
                        super |= mask;
                    } else if (sym == XKB_KEY_Num_Lock) {
                        numLock |= mask;
                    }
                }
            }
        }
        // A modifier found on no key falls back to the customary bit, so its mask is not zero and
        // a combination that uses it does not lose that modifier.
        altMask = alt ? alt : XCB_MOD_MASK_1;
        superMask = super ? super : XCB_MOD_MASK_4;
        numLockMask = numLock ? numLock : XCB_MOD_MASK_2;
    }

    uint16_t modifiersOf(QKeyCombination combination) const
    {
        const auto mods = combination.keyboardModifiers();
        uint16_t mask = 0;
        if (mods & Qt::ControlModifier) {
            mask |= XCB_MOD_MASK_CONTROL;
        }
        if (mods & Qt::ShiftModifier) {
            mask |= XCB_MOD_MASK_SHIFT;
        }
        if (mods & Qt::AltModifier) {
            mask |= altMask;
        }
        if (mods & Qt::MetaModifier) {
            mask |= superMask;
        }
        return mask;
    }

    // Returns once the server has released the keys, so another program may take them at once.
    void ungrab(const Grab &grab)
    {
        if (grab.keycodes.isEmpty()) {
            return;
        }
        for (const xcb_keycode_t code : grab.keycodes) {
            for (const uint16_t lock : lockVariants()) {
                xcb_ungrab_key(connection, code, root, grab.modifiers | lock);
            }
        }
        // The server handles requests in order, so the reply to this otherwise unneeded query
        // proves that the ungrabs before it are done.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // Grabs every key and lock variant of `grab`, or none of them.
    GrabResult grabKeys(Grab &grab)
    {
        grab.keycodes.clear();
        grab.modifiers = modifiersOf(grab.combination);
        const xcb_keysym_t sym = KeyShortcut::keysym(grab.combination.key());
        // One symbol may sit on several keys, and all of them are grabbed. The list ends with
        // XCB_NO_SYMBOL; duplicates are skipped so that no key is requested twice.
        XcbPtr<xcb_keycode_t> codes(sym ? xcb_key_symbols_get_keycode(symbols, sym) : nullptr);
        for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
            if (!grab.keycodes.contains(*code)) {
                grab.keycodes.append(*code);
            }
        }
        if (grab.keycodes.isEmpty()) {
            return GrabResult::noSuchKey;
        }
        // All requests are sent before the first check, which saves a wait for the server per key
        // and lock variant.
        QList<xcb_void_cookie_t> cookies;
        for (const xcb_keycode_t code : grab.keycodes) {
            for (const uint16_t lock : lockVariants()) {
                cookies.append(xcb_grab_key_checked(connection, 1, root, grab.modifiers | lock, code,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        bool refused = false;
        for (const auto cookie : cookies) {
            // Checking goes on after a refusal, so that the error of each request is collected and
            // freed here.
            XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
            if (error) {
                refused = true;
                if (error->error_code != kBadAccess) {
                    qCWarning(lcX11Grab) << "key grab failed with X error" << error->error_code;
                }
            }
        }
        if (refused) {
            // Releases only our own grabs; another client's grab of the same keys stays untouched.
            ungrab(grab);
            grab.keycodes.clear();
            // Any X error ends up as inUse; one other than BadAccess differs only by the warning
            // above.
            return GrabResult::inUse;
        }
        return GrabResult::grabbed;
    }
};

std::unique_ptr<X11KeyGrabber> X11KeyGrabber::open(const QByteArray &displayName)
{
    auto d = std::make_unique<Private>();
    int screenNumber = 0;
    d->connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // From here on an early return leaves the cleanup to ~Private, which also disconnects a failed
    // connection.
    if (!d->connection || xcb_connection_has_error(d->connection)) {
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(d->connection));
    // xcb_connect reports the screen as a number, while the setup data offers only an iterator, so
    // it is stepped forward that many times.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return nullptr;
    }
    d->root = screens.data->root;
    d->symbols = xcb_key_symbols_alloc(d->connection);
    if (!d->symbols) {
        return nullptr;
    }
    // Needs the symbol table allocated above to translate keycodes.
    d->readModifierMasks();
    return std::unique_ptr<X11KeyGrabber>(new X11KeyGrabber(std::move(d)));
}

X11KeyGrabber::X11KeyGrabber(std::unique_ptr<Private> priv) : d(std::move(priv))
{
    d->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->connection), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &X11KeyGrabber::readEvents);
}

X11KeyGrabber::~X11KeyGrabber()
{
    for (const Grab &grab : std::as_const(d->grabs)) {
        d->ungrab(grab);
    }
}

X11KeyGrabber::GrabResult X11KeyGrabber::grab(int id, QKeyCombination combination)
{
    // Releasing first means that a failed grab leaves the id with nothing, not with its former
    // combination.
    release(id);
    Grab grab{combination, 0, {}};
    const GrabResult result = d->grabKeys(grab);
    if (result == GrabResult::grabbed) {
        d->grabs.insert(id, grab);
    }
    // Waiting for the replies may have moved events into xcb's queue, where the socket notifier
    // no longer sees them; read them once the caller is done.
    QMetaObject::invokeMethod(this, &X11KeyGrabber::readEvents, Qt::QueuedConnection);
    return result;
}

void X11KeyGrabber::release(int id)
{
    const auto it = d->grabs.constFind(id);
    if (it == d->grabs.constEnd()) {
        return;
    }
    d->ungrab(*it);
    d->grabs.erase(it);
}

void X11KeyGrabber::readEvents()
{
    if (xcb_connection_has_error(d->connection)) {
        qCWarning(lcX11Grab) << "the X connection of the hotkey grab broke";
        // A broken socket can stay readable, and the notifier would then fire again and again.
        d->notifier->setEnabled(false);
        return;
    }
    // Reads until the queue is empty, because the notifier reports new socket data and not events
    // xcb has already queued.
    while (xcb_generic_event_t *event = xcb_poll_for_event(d->connection)) {
        XcbPtr<xcb_generic_event_t> owned(event);
        handleEvent(event);
    }
}

void X11KeyGrabber::handleEvent(const void *raw)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(raw);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto *press = static_cast<const xcb_key_press_event_t *>(raw);
        const auto repeatIt = d->lastRelease.constFind(press->detail);
        // A release and a press of one key both at time 5000 are auto-repeat and ignored; a press
        // at 5120 counts.
        if (repeatIt != d->lastRelease.constEnd() && *repeatIt == press->time) {
            return;
        }
        // Drops lock and pointer button bits. Ctrl with NumLock on Mod2 arrives as 0x14 and
        // becomes 0x04, the value stored for Ctrl alone.
        const uint16_t mods = press->state & d->relevantMask();
        for (auto it = d->grabs.cbegin(); it != d->grabs.cend(); ++it) {
            if (it->modifiers == mods && it->keycodes.contains(press->detail)) {
                Q_EMIT pressed(it.key(), press->time);
                // Returning at once matters: a slot may have called grab() or release(), which
                // makes the iterator unusable.
                return;
            }
        }
        return;
    }
    case XCB_KEY_RELEASE: {
        const auto *release = static_cast<const xcb_key_release_event_t *>(raw);
        d->lastRelease.insert(release->detail, release->time);
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        auto *mapping =
            const_cast<xcb_mapping_notify_event_t *>(static_cast<const xcb_mapping_notify_event_t *>(raw));
        if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
            // Drops the outdated symbols, so it must come before remap() looks keycodes up again.
            xcb_refresh_keyboard_mapping(d->symbols, mapping);
            remap();
        }
        return;
    }
    default:
        return;
    }
}

void X11KeyGrabber::remap()
{
    // All old keys go before any new one is taken; otherwise releasing one id's old key could undo
    // another id's new grab on that same key.
    for (const Grab &grab : std::as_const(d->grabs)) {
        d->ungrab(grab);
    }
    d->readModifierMasks();
    QList<std::pair<int, GrabResult>> lostIds;
    QList<int> regainedIds;
    for (auto it = d->grabs.begin(); it != d->grabs.end(); ++it) {
        // ungrab() leaves the keycode list as it was, so it still tells whether the id held its
        // keys before this change.
        const bool wasGrabbed = !it->keycodes.isEmpty();
        const GrabResult result = d->grabKeys(*it);
        if (result != GrabResult::grabbed && wasGrabbed) {
            lostIds.append({it.key(), result});
        } else if (result == GrabResult::grabbed && !wasGrabbed) {
            regainedIds.append(it.key());
        }
    }
    // Signals wait until the loop is over, since a slot may call grab() or release() and change
    // the hash being walked.
    for (const auto &[id, why] : std::as_const(lostIds)) {
        qCWarning(lcX11Grab) << "lost the key grab after a keyboard mapping change:" << why;
        Q_EMIT lost(id, why);
    }
    for (const int id : std::as_const(regainedIds)) {
        Q_EMIT regained(id);
    }
}
