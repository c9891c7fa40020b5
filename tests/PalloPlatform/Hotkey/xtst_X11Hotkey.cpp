/*
 * Drives the hotkey service against a running X server. Key presses come from the xdotool program,
 * and a second X connection probes grabs, holds them or edits the keymap, so the tests see the
 * service's grabs as another program would. The tests start the service through one helper, which
 * registers Ctrl+Alt+K and waits for start(). Lock states and the keymap belong to the server and
 * outlive a test, so a test that changes them puts them back at its end.
 */
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {
const QString kToggle = QStringLiteral("togglePallo");
const QKeyCombination kCtrlAltK(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
const QKeyCombination kCtrlAltJ(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J);

void xdotool(const QStringList &arguments)
{
    // Waits for the program to exit. A failing QCOMPARE marks the test as failed but returns only
    // from this helper, so the calling test goes on.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

// Another X client on the same display: it probes and holds key grabs, and edits the keymap.
class OtherClient {
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        // The root window of the first screen. A key grab on the root applies wherever the focus
        // is on that screen.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    // Releases its grabs and waits until the server has done so: a disconnect alone is processed
    // some time later, possibly after the next client's grab.
    ~OtherClient()
    {
        // Any key with any modifiers: one request drops every key grab this client holds on the
        // root window and leaves other clients' grabs alone.
        release(XCB_GRAB_ANY, XCB_MOD_MASK_ANY);
        xcb_disconnect(m_connection);
    }

    // Whether another client holds Ctrl+Alt+<keysym> (Alt is Mod1 on Xvfb's keymap).
    bool isTaken(xcb_keysym_t keysym)
    {
        const xcb_keycode_t code = keycodeOf(keysym);
        // Tries the grab itself as the probe. Keycode 0 must not reach grab(), because X reads it
        // as "any key". On this early return, a missing key gives false and a refused grab gives
        // true.
        if (!code || !grab(code)) {
            return code != 0;
        }
        // The probe succeeded, so it is undone at once; otherwise this client would block the
        // service's next grab.
        release(code, mods());
        return false;
    }
    bool hold(xcb_keysym_t keysym) { return grab(keycodeOf(keysym)); }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        // The symbol table is read afresh on each call, so the answer follows an earlier remap().
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        // The list is null when no key has the keysym. Otherwise the first keycode is taken, and
        // the list is the caller's to free.
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code == XCB_NO_SYMBOL ? 0 : code;
    }

    // Gives `code` the single keysym `keysym` (XCB_NO_SYMBOL empties it); every client is told.
    void remap(xcb_keycode_t code, xcb_keysym_t keysym)
    {
        // The current mapping is fetched only for its width, so that the new row has as many
        // columns as the server uses.
        const auto cookie = xcb_get_keyboard_mapping(m_connection, code, 1);
        xcb_get_keyboard_mapping_reply_t *reply =
            xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
        const int perCode = reply->keysyms_per_keycode;
        std::free(reply);
        // Every column but the first is left empty, so the key gives the same keysym at no other
        // level or group.
        QList<xcb_keysym_t> syms(perCode, XCB_NO_SYMBOL);
        syms[0] = keysym;
        xcb_change_keyboard_mapping(m_connection, 1, code, perCode, syms.constData());
        // The change request has no reply to wait for, so without the flush it could stay in the
        // local buffer.
        xcb_flush(m_connection);
    }

    // A keycode without symbols.
    xcb_keycode_t spareKeycode()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        // Both ends are included: keycodes 8 to 255 make 248.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto cookie = xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count);
        xcb_get_keyboard_mapping_reply_t *reply =
            xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        xcb_keycode_t spare = 0;
        // Searches from the highest keycode down and stops at the first empty row. The result
        // stays 0 if there is none, which the caller has to check.
        for (int i = count - 1; i >= 0 && !spare; --i) {
            bool empty = true;
            for (int c = 0; c < reply->keysyms_per_keycode; ++c) {
                // The table is flat, one row per keycode. With 7 columns, row 2 column 3 is entry
                // 2 * 7 + 3 = 17.
                empty = empty && syms[i * reply->keysyms_per_keycode + c] == XCB_NO_SYMBOL;
            }
            if (empty) {
                spare = xcb_keycode_t(setup->min_keycode + i);
            }
        }
        // syms points into the reply, so it can be freed only after the search.
        std::free(reply);
        return spare;
    }

private:
    // Holds no lock bits, so probes and holds concern the combination with NumLock and CapsLock
    // off.
    static uint16_t mods() { return XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1; }
    // Checked: the ungrab is done when this returns, before any other client's next request.
    void release(xcb_keycode_t code, uint16_t modifiers)
    {
        // The check returns null on success, which free() accepts.
        std::free(
            xcb_request_check(m_connection, xcb_ungrab_key_checked(m_connection, code, m_root, modifiers)));
    }
    bool grab(xcb_keycode_t code)
    {
        // The server refuses the grab if another client already has this key with these modifiers.
        // Asynchronous modes keep the keyboard from freezing when the grab is triggered.
        const auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, mods(), code, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

GlobalHotkeyService::Session x11Session()
{
    GlobalHotkeyService::Session session;
    // Only the display is set, so the session counts as neither Wayland nor GNOME unless the
    // defaults say so.
    session.x11Display = qgetenv("DISPLAY");
    return session;
}

std::unique_ptr<GlobalHotkeyService> startService(KeyValueStore &prefs)
{
    auto service =
        std::make_unique<GlobalHotkeyService>(prefs, x11Session(), QDBusConnection::sessionBus(), 5s);
    // Registered before start(), so that starting already tries to grab Ctrl+Alt+K.
    service->registerShortcut(kToggle, QStringLiteral("Show or hide Pallo"), kCtrlAltK,
                              QStringLiteral("pallo --toggle"));
    syncWait(service->start());
    return service;
}
} // namespace

class xtst_X11Hotkey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    }

    void pressesWithAnyLockState_data()
    {
        // X counts NumLock and CapsLock as modifiers, and a grab matches the exact modifier state.
        // A grab of plain Ctrl+Alt+K would therefore miss the press while a lock is on.
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("no lock") << QStringList{};
        QTest::newRow("NumLock") << QStringList{"Num_Lock"};
        QTest::newRow("CapsLock") << QStringList{"Caps_Lock"};
        QTest::newRow("both") << QStringList{"Num_Lock", "Caps_Lock"};
    }

    void pressesWithAnyLockState()
    {
        QFETCH(QStringList, locks);
        InMemoryKeyValueStore prefs;
        auto service = startService(prefs);
        QCOMPARE(service->backend(), GlobalHotkeyService::Backend::x11Grab);
        QCOMPARE(service->error(), QString());
        QCOMPARE(service->displayText(kToggle), QStringLiteral("Ctrl+Alt+K"));
        QSignalSpy activated(service.get(), &GlobalHotkeyService::activated);

        for (const QString &lock : locks) {
            xdotool({QStringLiteral("key"), lock});
        }
        // Other modifiers on the same key are other shortcuts; events arrive in order, so once the
        // real press is seen the extra-modifier press was already passed over.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+k")});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_COMPARE(activated.count(), 1);
        // A second press switches the same lock off again, so the next row starts with none.
        for (const QString &lock : locks) {
            xdotool({QStringLiteral("key"), lock});
        }
        QCOMPARE(activated.at(0).at(0).toString(), kToggle);
        // The token ends in _TIME and digits, the form startup-notification ids use to carry an X
        // timestamp.
        QVERIFY(QRegularExpression(QStringLiteral("^pallo_TIME[0-9]+$"))
                    .match(activated.at(0).at(1).toString())
                    .hasMatch());
    }

    void aShortcutInUseIsReported()
    {
        OtherClient other;
        // The key is taken before the service starts, so the service's own grab has to fail.
        QVERIFY(other.hold(XKB_KEY_k));
        InMemoryKeyValueStore prefs;
        auto service = startService(prefs);
        // One failed grab doesn't cost the service its backend; only error() tells of it, and the
        // next successful choice clears it.
        QCOMPARE(service->backend(), GlobalHotkeyService::Backend::x11Grab);
        QCOMPARE(service->error(),
                 QStringLiteral("Ctrl+Alt+K is in use by another program. Choose another shortcut."));

        service->setShortcut(kToggle, kCtrlAltJ);
        QCOMPARE(service->error(), QString());
        QVERIFY(other.isTaken(XKB_KEY_j));

        // Choosing the taken one again fails and keeps Ctrl+Alt+J working.
        try {
            service->setShortcut(kToggle, kCtrlAltK);
            QFAIL("a taken shortcut was accepted");
        } catch (const PlatformError &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Ctrl+Alt+K is in use by another program. Choose another shortcut."));
        }
        QCOMPARE(service->shortcut(kToggle), kCtrlAltJ);
        QCOMPARE(prefs.object(GlobalHotkeyService::preferencesKey(kToggle)),
                 QVariant(QStringLiteral("Ctrl+Alt+J")));
        // The failed attempt must leave the old grab in place in the server too, so a real press
        // checks it.
        QSignalSpy activated(service.get(), &GlobalHotkeyService::activated);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")});
        QTRY_COMPARE(activated.count(), 1);
    }

    void clearingAndQuittingReleaseTheKey()
    {
        InMemoryKeyValueStore prefs;
        auto service = startService(prefs);
        OtherClient other;
        QVERIFY(other.isTaken(XKB_KEY_k));
        service->setShortcut(kToggle, std::nullopt);
        // Checked without retrying: the grab must be gone from the server by the time setShortcut
        // returns. The same holds for the destructor behind reset() below.
        QVERIFY(!other.isTaken(XKB_KEY_k));
        QCOMPARE(service->displayText(kToggle), QString());

        service->setShortcut(kToggle, kCtrlAltK);
        QVERIFY(other.isTaken(XKB_KEY_k));
        service.reset();
        QVERIFY(!other.isTaken(XKB_KEY_k));
    }

    void followsKeymapChanges()
    {
        InMemoryKeyValueStore prefs;
        auto service = startService(prefs);
        OtherClient other;
        // Noted before the keymap is touched, since afterwards K can no longer be looked up.
        const xcb_keycode_t original = other.keycodeOf(XKB_KEY_k);
        const xcb_keycode_t spare = other.spareKeycode();
        QVERIFY(original && spare);

        // The keymap loses K: the shortcut cannot work and says so.
        other.remap(original, XCB_NO_SYMBOL);
        // The service learns of the new keymap through an X event, so the test has to let the
        // event loop run.
        QTRY_COMPARE(service->error(),
                     QStringLiteral("No key of this keyboard gives Ctrl+Alt+K. Choose another shortcut."));

        // K comes back on another key: grabbed there, and a press works.
        other.remap(spare, XKB_KEY_k);
        QTRY_COMPARE(service->error(), QString());
        QTRY_VERIFY(other.isTaken(XKB_KEY_k));
        QSignalSpy activated(service.get(), &GlobalHotkeyService::activated);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QTRY_COMPARE(activated.count(), 1);

        // Puts the keymap back for later tests. The spare key is emptied first, so K is never on
        // two keys at once.
        other.remap(spare, XCB_NO_SYMBOL);
        other.remap(original, XKB_KEY_k);
        // Waits until the service has followed the last change as well and holds K on its original
        // key.
        QTRY_VERIFY(other.isTaken(XKB_KEY_k));
        QCOMPARE(other.keycodeOf(XKB_KEY_k), original);
    }
};

QTEST_GUILESS_MAIN(xtst_X11Hotkey)
#include "xtst_X11Hotkey.moc"
