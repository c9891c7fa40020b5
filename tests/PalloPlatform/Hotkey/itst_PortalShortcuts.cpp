/*
 * Runs the hotkey service against a fake GlobalShortcuts portal that lives in the same process but
 * has its own session bus connection. A portal method returns a Request path at once, and the
 * matching Response signal is sent later from the event loop, so the service has to wait for it as
 * it would for a real desktop. The adaptor and the portal object share one PortalState, which the
 * tests read to see what was bound and set to choose the answer. Tests that need the portal
 * construct it before they start the service, because its bus name must already be taken by then.
 */
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace std::chrono_literals;

// Marshalled as the D-Bus structure (sa{sv}): the id, then its properties. The member order here
// has to match the order in both streaming operators.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
// Lets the struct be held in a QVariant. Marshalling it over D-Bus needs the run-time registration
// in initTestCase as well.
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    // The structure brackets keep the id and its map together as one element. Without them a list
    // of shortcuts would not have the signature a(sa{sv}).
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    // Read in the order they were written, since D-Bus arguments carry no field names.
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {
const QString kToggle = QStringLiteral("togglePallo");
// Path of the portal object, and also the prefix of the session and request paths built below.
const QString kDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// What the fake portal was asked and how it answers.
struct PortalState {
    // QDBusConnection has no default constructor, so the member is given an empty name here and
    // the portal's constructor assigns the working connection.
    QDBusConnection bus{QString()};
    // Path of the latest session. A further CreateSession call replaces it, and BindShortcuts
    // accepts no other.
    QString session;
    // Filled by a bind on the right session even when bindAnswer then reports a cancellation.
    QList<PortalShortcut> bound;
    uint bindAnswer = 0;             // 0 bound, 1 the user cancelled the desktop's dialog
    std::function<QString()> caller; // the calling connection's unique name, during a call
};

// The D-Bus face of the portal: its public slots are exported as methods of the interface named in
// Q_CLASSINFO, which is why they have the portal's capitalised names. It doesn't own the state,
// which is a member of the parent object.
class FakeShortcutsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    FakeShortcutsAdaptor(QObject *parent, PortalState *state) : QDBusAbstractAdaptor(parent), m_state(state)
    {
    }
    uint version() const { return 1; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        const QString sender = senderPart();
        // A caller named ":1.42" with the token "abc" gets
        // /org/freedesktop/portal/desktop/session/1_42/abc.
        m_state->session = QStringLiteral("%1/session/%2/%3")
                               .arg(kDesktopPath, sender, options.value("session_handle_token").toString());
        // The handle goes out as a plain string, not as an object path.
        return respond(options, 0, {{QStringLiteral("session_handle"), m_state->session}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts,
                                  const QString &parentWindow, const QVariantMap &options)
    {
        Q_UNUSED(parentWindow);
        // A wrong session is still answered through a Request, with code 2 and no results, and
        // leaves the recorded shortcuts as they were.
        if (session.path() != m_state->session) {
            return respond(options, 2, {});
        }
        m_state->bound = shortcuts;
        QList<PortalShortcut> answer;
        for (const PortalShortcut &shortcut : shortcuts) {
            // The desktop's own words for the trigger it chose.
            answer.append({shortcut.id,
                           {{QStringLiteral("description"), shortcut.properties.value("description")},
                            {QStringLiteral("trigger_description"), QStringLiteral("Ctrl + Alt + K")}}});
        }
        // Only code 0 carries the shortcuts. Any other answer has an empty map, so the service
        // learns of no trigger.
        return respond(options, m_state->bindAnswer,
                       m_state->bindAnswer == 0
                           ? QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(answer)}}
                           : QVariantMap{});
    }

private:
    QString senderPart() const
    {
        // Turns ":1.42" into "1_42": the leading colon is dropped and dots become underscores,
        // because an object path element allows only letters, digits and underscores. Works only
        // while a D-Bus call is being handled, as there is no sender otherwise.
        QString sender = m_state->caller().mid(1);
        return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // Like the real portal: the method returns the Request path, its Response follows.
    QDBusObjectPath respond(const QVariantMap &options, uint code, const QVariantMap &results)
    {
        // Built from the caller's bus name and its own handle_token, so a client can work out the
        // path and subscribe to the Response before it makes the call.
        const QString path = QStringLiteral("%1/request/%2/%3")
                                 .arg(kDesktopPath, senderPart(), options.value("handle_token").toString());
        PortalState *state = m_state;
        // The zero timer fires once control is back in the event loop, so the method's own reply
        // goes out before the Response. senderPart() can't be used in here, as the call is over by
        // then; the path is therefore computed above and captured.
        QTimer::singleShot(0, [state, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << code << results;
            state->bus.send(response);
        });
        return QDBusObjectPath(path);
    }

    PortalState *m_state;
};

// Calls reach the registered object's context, not the adaptor's.
class FakeShortcutsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // The bus name is claimed last, so whoever sees it on the bus finds the object and its
    // interface already in place.
    FakeShortcutsPortal()
    {
        state.caller = [this] { return message().service(); };
        // A named connection separate from the sessionBus() one given to the service. The two have
        // different unique names, and their messages pass through the bus.
        state.bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        // Owned by this object as its QObject parent, which deletes it.
        new FakeShortcutsAdaptor(this, &state);
        state.bus.registerObject(kDesktopPath, this, QDBusConnection::ExportAdaptors);
        state.bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakeShortcutsPortal() override
    {
        // Gives the name back so that the next test's portal can claim it and the test without a
        // portal finds nobody there. Dropping the named connection lets the next constructor open
        // a new one under the same name.
        state.bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    // The session is a parameter, not taken from the state, so that a test can also send a press
    // that belongs to someone else's session.
    void emitActivated(const QString &session, const QString &id, const QString &token)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(kDesktopPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                       QStringLiteral("Activated"));
        // The argument types make up the signal's signature, osta{sv}. The qulonglong cast
        // matters: a plain integer would go out as a 32-bit value and change it.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234)
               << QVariantMap{{QStringLiteral("activation_token"), token}};
        state.bus.send(signal);
    }

    // Announces a new trigger for the toggle shortcut in the current session, so a session must
    // have been created first.
    void emitChanged(const QString &trigger)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(kDesktopPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                       QStringLiteral("ShortcutsChanged"));
        const QList<PortalShortcut> shortcuts{{kToggle, {{QStringLiteral("trigger_description"), trigger}}}};
        signal << QVariant::fromValue(QDBusObjectPath(state.session)) << QVariant::fromValue(shortcuts);
        state.bus.send(signal);
    }

    PortalState state;
};

// Sets only the Wayland flag. The other fields keep their defaults.
GlobalHotkeyService::Session waylandSession()
{
    GlobalHotkeyService::Session session;
    session.wayland = true;
    return session;
}
} // namespace

class itst_PortalShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        // Both the struct and its list need registering, and before the first call or signal that
        // carries them, or Qt cannot marshal them.
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
    }

    void bindsThroughThePortal()
    {
        FakeShortcutsPortal portal;
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, waylandSession(), QDBusConnection::sessionBus(), 5s);
        service.registerShortcut(kToggle, QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        // Created after the registration, so the single change counted below comes from start().
        QSignalSpy changed(&service, &GlobalHotkeyService::shortcutChanged);
        syncWait(service.start());

        QCOMPARE(service.backend(), GlobalHotkeyService::Backend::portal);
        QCOMPARE(service.error(), QString());
        QCOMPARE(portal.state.bound.size(), 1);
        QCOMPARE(portal.state.bound.at(0).id, kToggle);
        QCOMPARE(portal.state.bound.at(0).properties.value("description").toString(),
                 QStringLiteral("Show or hide Pallo"));
        // This is the trigger the service asks for. The text it displays is the desktop's answer,
        // "Ctrl + Alt + K", whose spacing shows that it was not derived from the local shortcut.
        QCOMPARE(portal.state.bound.at(0).properties.value("preferred_trigger").toString(),
                 QStringLiteral("CTRL+ALT+k"));
        QCOMPARE(service.displayText(kToggle), QStringLiteral("Ctrl + Alt + K"));
        QCOMPARE(changed.count(), 1);

        // The desktop owns the trigger now.
        QVERIFY(!service.canChangeShortcut());
        QVERIFY_THROWS_EXCEPTION(
            PlatformError,
            service.setShortcut(kToggle, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J)));
    }

    void pressesAndChangesArrive()
    {
        FakeShortcutsPortal portal;
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, waylandSession(), QDBusConnection::sessionBus(), 5s);
        service.registerShortcut(kToggle, QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        syncWait(service.start());
        // Both spies start after start(), so the change announced by the binding itself is not
        // counted.
        QSignalSpy activated(&service, &GlobalHotkeyService::activated);
        QSignalSpy changed(&service, &GlobalHotkeyService::shortcutChanged);

        // Two presses that must be ignored go first: a known id in a foreign session, then an
        // unknown id in the right one. Signals from one connection arrive in order, so once the
        // third is seen, both have already been dealt with.
        portal.emitActivated(kDesktopPath + QStringLiteral("/session/other/1"), kToggle,
                             QStringLiteral("not ours"));
        portal.emitActivated(portal.state.session, QStringLiteral("unknownShortcut"),
                             QStringLiteral("unknown"));
        portal.emitActivated(portal.state.session, kToggle, QStringLiteral("xdg-token-9"));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), kToggle);
        QCOMPARE(activated.at(0).at(1).toString(), QStringLiteral("xdg-token-9"));

        // The user gives it another trigger in the desktop's settings.
        portal.emitChanged(QStringLiteral("Super + P"));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(service.displayText(kToggle), QStringLiteral("Super + P"));
        // A changed trigger must not count as a press.
        QCOMPARE(activated.count(), 1);
    }

    void aCancelledDialogIsReported()
    {
        FakeShortcutsPortal portal;
        // Set before start(), because the bind request is answered while start() is being waited
        // for.
        portal.state.bindAnswer = 1;
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, waylandSession(), QDBusConnection::sessionBus(), 5s);
        service.registerShortcut(kToggle, QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        syncWait(service.start());
        // The portal stays the backend although nothing was bound. The refusal shows up in
        // error(), and the display text is empty because the desktop named no trigger.
        QCOMPARE(service.backend(), GlobalHotkeyService::Backend::portal);
        QCOMPARE(service.error(),
                 QStringLiteral("The global shortcut was not confirmed in the desktop's dialog."));
        QCOMPARE(service.displayText(kToggle), QString());
    }

    void withoutThePortalOnWaylandNothingBinds()
    {
        // No fake portal is constructed, so nothing in this test claims the portal's bus name. The
        // service is expected to end up with no backend at all.
        InMemoryKeyValueStore prefs;
        GlobalHotkeyService service(prefs, waylandSession(), QDBusConnection::sessionBus(), 5s);
        service.registerShortcut(kToggle, QStringLiteral("Show or hide Pallo"),
                                 QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        syncWait(service.start());
        QCOMPARE(service.backend(), GlobalHotkeyService::Backend::none);
        QCOMPARE(service.displayText(kToggle), QString());
    }
};

QTEST_GUILESS_MAIN(itst_PortalShortcuts)
#include "itst_PortalShortcuts.moc"
