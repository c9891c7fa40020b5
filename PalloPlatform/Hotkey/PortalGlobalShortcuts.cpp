/*
 * Registers global shortcuts through the desktop portal over D-Bus. A bind first makes sure a
 * session exists, then sends the shortcut list and returns what the desktop reports as bound.
 * Portal signals arrive as raw messages, are matched against the stored session path and leave as
 * Qt signals. The session path is the state shared by these steps: it is empty until a session is
 * created, and the destructor uses it to close the session. Each coroutine that uses the object
 * after waiting checks first that it still exists.
 */
#include "PalloPlatform/Hotkey/PortalGlobalShortcuts.h"

#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Common/Portal.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcPortalShortcuts, "com.corvane.Pallo.hotkey")

namespace {
// One element of the portal's a(sa{sv}) shortcut lists.
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}). The field order here, the order in operator>> and the wire
// signature must stay the same.
QDBusArgument &operator<<(QDBusArgument &argument, const ShortcutEntry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ShortcutEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}
} // namespace

// The macro has to stand at global scope, so the anonymous namespace is closed before it and
// reopened after it.
Q_DECLARE_METATYPE(ShortcutEntry)

namespace {
QString interfaceName() { return QStringLiteral("org.freedesktop.portal.GlobalShortcuts"); }

bool isArgument(const QVariant &value) { return value.metaType() == QMetaType::fromType<QDBusArgument>(); }

// QtDBus delivers nested containers as a QDBusArgument still to be unpacked, which toMap() cannot
// read, so that case is streamed out by hand.
QVariantMap variantMap(const QVariant &value)
{
    if (!isArgument(value)) {
        return value.toMap();
    }
    QVariantMap map;
    value.value<QDBusArgument>() >> map;
    return map;
}

// Anything but a packed D-Bus argument gives an empty list. An entry without a trigger_description
// is kept, with an empty text.
QList<PortalGlobalShortcuts::Bound> readShortcuts(const QVariant &value)
{
    QList<PortalGlobalShortcuts::Bound> bound;
    if (!isArgument(value)) {
        return bound;
    }
    QList<ShortcutEntry> entries;
    value.value<QDBusArgument>() >> entries;
    for (const ShortcutEntry &entry : std::as_const(entries)) {
        bound.append({entry.id, entry.properties.value(QStringLiteral("trigger_description")).toString()});
    }
    return bound;
}

// Accepts the session handle both as a D-Bus object path and as a plain string, so that the two
// forms can be compared as text.
QString objectPathText(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}
} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, std::chrono::milliseconds timeout,
                                             QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_timeout(timeout)
{
    // QtDBus must know both types before bind() can marshal the list or readShortcuts() can unpack
    // it.
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
    // The signals are subscribed before there is a session; the handlers drop everything until
    // m_session is set.
    m_bus.connect(Portal::service(), Portal::desktopPath(), interfaceName(), QStringLiteral("Activated"),
                  this, SLOT(onActivated(QDBusMessage)));
    m_bus.connect(Portal::service(), Portal::desktopPath(), interfaceName(),
                  QStringLiteral("ShortcutsChanged"), this, SLOT(onShortcutsChanged(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    if (!m_session.isEmpty()) {
        const QDBusMessage close = QDBusMessage::createMethodCall(
            Portal::service(), m_session, QStringLiteral("org.freedesktop.portal.Session"),
            QStringLiteral("Close"));
        // The call is sent without waiting for an answer, so destruction does not block on the
        // desktop.
        m_bus.asyncCall(close);
    }
}

QCoro::Task<bool> PortalGlobalShortcuts::probe()
{
    QDBusMessage call = QDBusMessage::createMethodCall(Portal::service(), Portal::desktopPath(),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    // Any normal reply proves that the interface exists; the version number itself is not looked
    // at.
    call << interfaceName() << QStringLiteral("version");
    QDBusPendingCall pending = m_bus.asyncCall(call, static_cast<int>(m_timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcPortalShortcuts) << "no GlobalShortcuts portal:" << reply.errorMessage();
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> PortalGlobalShortcuts::ensureSession()
{
    if (!m_session.isEmpty()) {
        co_return;
    }
    // The object may be destroyed while the coroutine is suspended, so m_session must not be
    // touched after the wait until this pointer has been checked.
    QPointer<PortalGlobalShortcuts> self(this);
    const QString token = Portal::newHandleToken();
    QDBusMessage call = QDBusMessage::createMethodCall(Portal::service(), Portal::desktopPath(),
                                                       interfaceName(), QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), Portal::newHandleToken()}};
    // The token sent as handle_token is also given to Portal::request, so both must be the same
    // value.
    const Portal::Response response = co_await Portal::request(m_bus, call, token, m_timeout);
    if (!self) {
        co_return;
    }
    const QString session = objectPathText(response.results.value(QStringLiteral("session_handle")));
    if (response.code != 0 || session.isEmpty()) {
        throw PlatformError(QStringLiteral("The desktop refused a global shortcut session."));
    }
    // Set only after success: a refused attempt leaves it empty, and the next bind() asks for a
    // session again.
    m_session = session;
}

QCoro::Task<QList<PortalGlobalShortcuts::Bound>> PortalGlobalShortcuts::bind(QList<Shortcut> shortcuts)
{
    QPointer<PortalGlobalShortcuts> self(this);
    co_await ensureSession();
    // ensureSession() returns normally when the object died during its wait, so its return alone
    // does not prove that m_session can be read.
    if (!self) {
        co_return {};
    }
    QList<ShortcutEntry> entries;
    for (const Shortcut &shortcut : std::as_const(shortcuts)) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        // The key is left out rather than sent empty when the caller has no preference.
        if (!shortcut.preferredTrigger.isEmpty()) {
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        }
        entries.append({shortcut.id, properties});
    }
    const QString token = Portal::newHandleToken();
    QDBusMessage call = QDBusMessage::createMethodCall(Portal::service(), Portal::desktopPath(),
                                                       interfaceName(), QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(entries) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    // The code after this wait uses only locals, so the object is not checked a second time.
    const Portal::Response response = co_await Portal::request(m_bus, call, token, m_timeout);
    // Response code 1 means the user cancelled, which gets its own message; any other nonzero code
    // is reported as a refusal.
    if (response.code == 1) {
        throw PlatformError(QStringLiteral("The global shortcut was not confirmed in the desktop's dialog."));
    }
    if (response.code != 0) {
        throw PlatformError(QStringLiteral("The desktop refused the global shortcut."));
    }
    co_return readShortcuts(response.results.value(QStringLiteral("shortcuts")));
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // The first argument names the session the signal belongs to, and signals for other sessions
    // are dropped.
    if (args.size() < 2 || m_session.isEmpty() || objectPathText(args.at(0)) != m_session) {
        return;
    }
    QString token;
    // The options map is the fourth argument. A shorter message still counts as an activation,
    // with an empty token.
    if (args.size() >= 4) {
        token = variantMap(args.at(3)).value(QStringLiteral("activation_token")).toString();
    }
    Q_EMIT activated(args.at(1).toString(), token);
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2 || m_session.isEmpty() || objectPathText(args.at(0)) != m_session) {
        return;
    }
    Q_EMIT changed(readShortcuts(args.at(1)));
}
