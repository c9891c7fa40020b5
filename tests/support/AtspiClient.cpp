/*
 * Reads another process's user interface over the AT-SPI accessibility bus, the way a screen
 * reader does. AtspiClient finds the bus, subscribes to event signals, registers as a listener and
 * then records what arrives; application() gives the root object of a process. From there
 * AtspiObject walks the tree. An object is just a client pointer, a bus name and a path, so its
 * properties, children and states are fetched by blocking D-Bus calls when asked for and may
 * differ between two calls. Objects use the client's connection and must not outlive it.
 */
#include "AtspiClient.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

const auto kAccessible = "org.a11y.atspi.Accessible";
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");

// The events a screen reader asks for; the toolkit sends none before someone listens.
const char *const kListenedEvents[] = {"object:", "focus:", "window:"};

// The event interfaces and their members this client records.
const struct {
    const char *interface;
    // The first part of the recorded event type, as in "object:state-changed".
    const char *category;
    QStringList members;
} kEventSignals[] = {
    {"org.a11y.atspi.Event.Object", "object",
     {QStringLiteral("StateChanged"), QStringLiteral("PropertyChange"), QStringLiteral("ChildrenChanged"),
      QStringLiteral("SelectionChanged"), QStringLiteral("ActiveDescendantChanged"),
      QStringLiteral("TextChanged"), QStringLiteral("TextCaretMoved"), QStringLiteral("Announcement")}},
    {"org.a11y.atspi.Event.Focus", "focus", {QStringLiteral("Focus")}},
    {"org.a11y.atspi.Event.Window", "window", {QStringLiteral("Activate"), QStringLiteral("Deactivate")}},
};

// "StateChanged" -> "state-changed".
QString dashed(const QString &member)
{
    QString out;
    for (const QChar c : member) {
        // A capital starts a new word except at the very beginning, so "TextCaretMoved" becomes
        // "text-caret-moved" without a leading dash.
        if (c.isUpper() && !out.isEmpty()) {
            out += QLatin1Char('-');
        }
        out += c.toLower();
    }
    return out;
}

// An (so) reference inside a D-Bus argument.
std::pair<QString, QString> readReference(const QDBusArgument &argument)
{
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return {service, path.path()};
}

QList<std::pair<QString, QString>> readReferences(const QDBusArgument &argument)
{
    QList<std::pair<QString, QString>> references;
    argument.beginArray();
    // readReference consumes one whole structure per pass, which is what moves the argument
    // towards its end.
    while (!argument.atEnd()) {
        references.append(readReference(argument));
    }
    argument.endArray();
    return references;
}

// The names come out in the order of this table, not of the set, so descriptions compare reliably.
QString joinedStates(const QSet<int> &states)
{
    const std::pair<AtspiState, const char *> names[] = {
        {AtspiState::checked, "checked"},   {AtspiState::selected, "selected"}, {AtspiState::focused, "focused"},
        {AtspiState::readOnly, "read only"}, {AtspiState::editable, "editable"},
    };
    QStringList out;
    for (const auto &[state, name] : names) {
        if (states.contains(int(state))) {
            out << QLatin1String(name);
        }
    }
    // Being disabled has no state of its own here; it is the absence of enabled, so an empty set
    // also reads as "disabled".
    if (!states.contains(int(AtspiState::enabled))) {
        out << QStringLiteral("disabled");
    }
    return out.join(QStringLiteral(", "));
}

} // namespace

AtspiObject::AtspiObject(AtspiClient *client, QString service, QString path)
    : m_client(client), m_service(std::move(service)), m_path(std::move(path))
{
}

QDBusMessage AtspiObject::call(const char *interface, const char *method, const QVariantList &arguments) const
{
    // An invalid object has nothing to address. The default message returned has no arguments,
    // which the callers turn into an empty result.
    if (!isValid()) {
        return {};
    }
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, m_path, QLatin1String(interface),
                                                          QLatin1String(method));
    message.setArguments(arguments);
    // Blocks the calling thread for at most ten seconds.
    return m_client->bus().call(message, QDBus::Block, 10000);
}

QVariant AtspiObject::property(const char *interface, const char *name) const
{
    const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get",
                                    {QLatin1String(interface), QLatin1String(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // Properties.Get wraps its answer in a D-Bus variant, which is taken off here so callers see
    // the plain value.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString AtspiObject::name() const { return property(kAccessible, "Name").toString(); }

QString AtspiObject::description() const { return property(kAccessible, "Description").toString(); }

QString AtspiObject::roleName() const
{
    const QDBusMessage reply = call(kAccessible, "GetRoleName");
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

QStringList AtspiObject::interfaces() const
{
    const QDBusMessage reply = call(kAccessible, "GetInterfaces");
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().constFirst().toStringList();
}

QSet<int> AtspiObject::states() const
{
    const QDBusMessage reply = call(kAccessible, "GetState");
    QSet<int> states;
    if (reply.arguments().isEmpty()) {
        return states;
    }
    // An array of uint has no ready-made QVariant conversion in QtDBus, so it arrives as a
    // QDBusArgument to be streamed out.
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    QList<uint> words;
    argument >> words;
    for (int word = 0; word < words.size(); ++word) {
        for (int bit = 0; bit < 32; ++bit) {
            if (words.at(word) & (1u << bit)) {
                // The states form one long bit set cut into 32-bit words, lowest first: bit 3 of
                // word 1 is state 1 × 32 + 3 = 35.
                states.insert(word * 32 + bit);
            }
        }
    }
    return states;
}

QString AtspiObject::text() const
{
    // Objects that do not offer the Text interface are not asked for its content; they count as
    // having none.
    if (!interfaces().contains(QStringLiteral("org.a11y.atspi.Text"))) {
        return {};
    }
    // The end offset -1 means up to the end of the text.
    const QDBusMessage reply = call("org.a11y.atspi.Text", "GetText", {0, -1});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

std::optional<double> AtspiObject::value() const
{
    if (!interfaces().contains(QStringLiteral("org.a11y.atspi.Value"))) {
        return std::nullopt;
    }
    const QVariant current = property("org.a11y.atspi.Value", "CurrentValue");
    // No value and a value of 0 stay distinct: the first is nullopt, the second an optional
    // holding 0.
    return current.isValid() ? std::optional<double>(current.toDouble()) : std::nullopt;
}

QRect AtspiObject::extents() const
{
    if (!interfaces().contains(QStringLiteral("org.a11y.atspi.Component"))) {
        return {};
    }
    // The type matters: D-Bus matches argument types, and a plain 0 would be sent as a signed int
    // where the method takes an unsigned one.
    constexpr uint screenCoordinates = 0;
    const QDBusMessage reply = call("org.a11y.atspi.Component", "GetExtents", {screenCoordinates});
    if (reply.arguments().isEmpty()) {
        return {};
    }
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

QList<AtspiObject> AtspiObject::relation(AtspiRelation type) const
{
    const QDBusMessage reply = call(kAccessible, "GetRelationSet");
    QList<AtspiObject> targets;
    if (reply.arguments().isEmpty()) {
        return targets;
    }
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        uint kind = 0;
        argument.beginStructure();
        argument >> kind;
        // Read even when the kind is not the one wanted, because the structure has to be consumed
        // before the next entry can be reached.
        const auto references = readReferences(argument);
        argument.endStructure();
        if (kind == uint(type)) {
            for (const auto &[service, path] : references) {
                // Targets of several entries of the same kind end up in one list.
                targets.append(AtspiObject(m_client, service, path));
            }
        }
    }
    argument.endArray();
    return targets;
}

AtspiObject AtspiObject::parent() const
{
    const QVariant value = property(kAccessible, "Parent");
    // A failed property call gives an invalid QVariant, which would leave nothing to read a
    // reference from.
    if (!value.canConvert<QDBusArgument>()) {
        return {};
    }
    const auto [service, path] = readReference(value.value<QDBusArgument>());
    return AtspiObject(m_client, service, path);
}

QList<AtspiObject> AtspiObject::children() const
{
    const QDBusMessage reply = call(kAccessible, "GetChildren");
    QList<AtspiObject> children;
    if (reply.arguments().isEmpty()) {
        return children;
    }
    for (const auto &[service, path] : readReferences(reply.arguments().constFirst().value<QDBusArgument>())) {
        children.append(AtspiObject(m_client, service, path));
    }
    return children;
}

QList<AtspiObject> AtspiObject::findAll(const std::function<bool(const AtspiObject &)> &matches) const
{
    QList<AtspiObject> found;
    if (!isValid()) {
        return found;
    }
    // The starting object is tested too, and before its children, so results are in depth-first
    // document order.
    if (matches(*this)) {
        found.append(*this);
    }
    for (const AtspiObject &child : children()) {
        found += child.findAll(matches);
    }
    return found;
}

AtspiObject AtspiObject::find(const std::function<bool(const AtspiObject &)> &matches) const
{
    if (!isValid()) {
        return {};
    }
    if (matches(*this)) {
        return *this;
    }
    // Stops at the first match in the same order as findAll, which saves the calls for the rest of
    // the tree.
    for (const AtspiObject &child : children()) {
        if (const AtspiObject hit = child.find(matches); hit.isValid()) {
            return hit;
        }
    }
    return {};
}

AtspiObject AtspiObject::find(const QString &role, const QString &name) const
{
    return find([&](const AtspiObject &object) {
        // The name is compared first, so the further calls for role and states are made just for
        // objects whose name fits. Objects that are not showing are passed over.
        return object.name() == name && object.roleName() == role && object.has(AtspiState::showing);
    });
}

QString AtspiObject::describe() const
{
    if (!isValid()) {
        return QStringLiteral("(nothing)");
    }
    QString line = QStringLiteral("%1 '%2'").arg(roleName(), name());
    // The local variable hides the method of the same name, hence this->.
    const QString states = joinedStates(this->states());
    if (!states.isEmpty()) {
        line += QStringLiteral(" [%1]").arg(states);
    }
    return line;
}

QString AtspiObject::dump(int depth) const
{
    // The starting object is printed even when it is not showing; below it, a hidden object is
    // left out together with its whole subtree.
    if (!isValid() || (depth > 0 && !has(AtspiState::showing))) {
        return {};
    }
    QString out = QString(depth * 2, QLatin1Char(' ')) + describe();
    const QString details = description();
    if (!details.isEmpty()) {
        out += QStringLiteral(" (%1)").arg(details);
    }
    if (const QString content = text(); !content.isEmpty()) {
        out += QStringLiteral(" text='%1'").arg(content);
    }
    // Tests whether there is a value, not whether it is zero, so a slider at 0 still prints
    // "value=0".
    if (const auto current = value()) {
        out += QStringLiteral(" value=%1").arg(*current);
    }
    out += QLatin1Char('\n');
    for (const AtspiObject &child : children()) {
        out += child.dump(depth + 1);
    }
    return out;
}

// QDBusConnection has no default constructor, so the member starts under a name that is not
// connected. Each failure below stores its reason in m_error and returns early, leaving the client
// unconnected.
AtspiClient::AtspiClient() : m_bus(QStringLiteral("unconnected"))
{
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    // Without an address in the environment, the session bus is asked where the accessibility bus
    // is.
    if (address.isEmpty()) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            m_error = QStringLiteral("no accessibility bus: %1").arg(reply.errorMessage());
            return;
        }
        address = reply.arguments().constFirst().toString();
    }
    m_bus = QDBusConnection::connectToBus(address, QStringLiteral("pallo-atspi-client"));
    if (!m_bus.isConnected()) {
        m_error = QStringLiteral("cannot connect to the accessibility bus %1: %2").arg(address, m_bus.lastError().message());
        return;
    }
    // Subscribing comes before registering, so events sent as soon as the registry knows of a
    // listener are not missed.
    for (const auto &event : kEventSignals) {
        for (const QString &member : event.members) {
            // Empty service and path match every sender and object; the interface and member do
            // the filtering.
            if (!m_bus.connect(QString(), QString(), QLatin1String(event.interface), member, this,
                               SLOT(onEvent(QDBusMessage)))) {
                m_error = QStringLiteral("cannot listen to %1.%2").arg(QLatin1String(event.interface), member);
                return;
            }
        }
    }
    for (const char *event : kListenedEvents) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry, QStringLiteral("RegisterEvent"));
        message.setArguments({QLatin1String(event), QStringList(), QString()});
        const QDBusMessage reply = m_bus.call(message);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            m_error = QStringLiteral("the registry refused %1: %2").arg(QLatin1String(event), reply.errorMessage());
            return;
        }
    }
    // Set last, so it means the bus, the subscriptions and the registrations succeeded.
    m_connected = true;
}

// The connection is closed by its fixed name, which a second client in this process would share;
// use one at a time.
AtspiClient::~AtspiClient() { QDBusConnection::disconnectFromBus(QStringLiteral("pallo-atspi-client")); }

AtspiObject AtspiClient::application(qint64 pid)
{
    const AtspiObject desktop(this, kRegistry, QStringLiteral("/org/a11y/atspi/accessible/root"));
    for (const AtspiObject &app : desktop.children()) {
        // Applications are told apart by the process that owns their bus name; one whose owner
        // cannot be found is skipped.
        const QDBusReply<uint> owner = m_bus.interface()->servicePid(app.service());
        if (owner.isValid() && qint64(owner.value()) == pid) {
            return app;
        }
    }
    return {};
}

void AtspiClient::onEvent(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The kind and two details are required; the data that follows them is optional.
    if (arguments.size() < 3) {
        return;
    }
    QString category;
    for (const auto &event : kEventSignals) {
        if (message.interface() == QLatin1String(event.interface)) {
            category = QLatin1String(event.category);
        }
    }
    AtspiEvent event;
    // The interface gives the category and the member the name; with the kind added, a focus
    // change becomes "object:state-changed:focused".
    event.type = category + QLatin1Char(':') + dashed(message.member());
    if (const QString kind = arguments.at(0).toString(); !kind.isEmpty()) {
        event.type += QLatin1Char(':') + kind;
    }
    event.source = AtspiObject(this, message.service(), message.path());
    event.detail1 = arguments.at(1).toInt();
    event.detail2 = arguments.at(2).toInt();
    if (arguments.size() > 3) {
        event.data = arguments.at(3).value<QDBusVariant>().variant();
    }
    // Just gaining the focus (detail1 is 1) moves m_focused. When an element loses it, the last
    // one stays recorded until another gains it.
    if (event.type == QLatin1String("object:state-changed:focused") && event.detail1 == 1) {
        m_focused = event.source;
    }
    m_events.append(event);
}
