#pragma once

// For tests that read an application's accessibility tree as a screen reader does: an AT-SPI client
// over QtDBus, on the accessibility bus of the private session (scripts/test-session with
// PALLO_TEST_ACCESSIBILITY=1). It finds an application by its process, reads roles, names,
// descriptions, states, text, values, relations and children, and records the events the
// application sends (focus, state, selection, property and children changes) so a test waits for
// the focus or a selection to arrive rather than for time.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QDBusMessage;
class AtspiClient;

// AT-SPI states (AtspiStateType), as bits of GetState's two words.
enum class AtspiState : int {
    active = 1,
    checked = 4,
    editable = 7,
    enabled = 8,
    focusable = 11,
    focused = 12,
    multiLine = 17,
    selectable = 22,
    selected = 23,
    sensitive = 24,
    showing = 25,
    singleLine = 26,
    visible = 30,
    checkable = 41,
    readOnly = 43,
};

// AT-SPI relations (AtspiRelationType) a test asks for.
enum class AtspiRelation : uint {
    labelFor = 1,
    labelledBy = 2,
    memberOf = 5,
    describedBy = 15,
};

// One object of an application's tree. Every accessor asks the application anew.
class AtspiObject {
public:
    AtspiObject() = default;
    AtspiObject(AtspiClient *client, QString service, QString path);

    bool isValid() const { return m_client && !m_path.isEmpty() && m_path != QLatin1String("/org/a11y/atspi/null"); }
    QString service() const { return m_service; }
    QString path() const { return m_path; }
    bool operator==(const AtspiObject &other) const { return m_service == other.m_service && m_path == other.m_path; }

    QString name() const;
    QString description() const;
    // The role as AT-SPI names it: "push button", "radio button", "page tab", "spin button", …
    QString roleName() const;
    QStringList interfaces() const;
    QSet<int> states() const;
    bool has(AtspiState state) const { return states().contains(int(state)); }
    // The text of an object with the Text interface; empty for others.
    QString text() const;
    // The current value of an object with the Value interface; nullopt for others.
    std::optional<double> value() const;
    // Where the object is drawn, in screen coordinates (the Component interface); empty for an
    // object without one.
    QRect extents() const;
    QList<AtspiObject> relation(AtspiRelation type) const;
    AtspiObject parent() const;
    QList<AtspiObject> children() const;

    // The first object of this subtree (this one included, depth first in tree order) that
    // `matches`; invalid when none does. Hidden subtrees are walked too: pass a predicate that
    // checks `showing` where it matters.
    AtspiObject find(const std::function<bool(const AtspiObject &)> &matches) const;
    QList<AtspiObject> findAll(const std::function<bool(const AtspiObject &)> &matches) const;
    // The first showing object with `role` and `name`.
    AtspiObject find(const QString &role, const QString &name) const;

    // "radio button 'Met' [checked, focused]": for messages.
    QString describe() const;
    // The subtree of showing objects, one line each, indented: for a failing test's message.
    QString dump(int depth = 0) const;

private:
    QVariant property(const char *interface, const char *name) const;
    QDBusMessage call(const char *interface, const char *method, const QVariantList &arguments = {}) const;

    AtspiClient *m_client = nullptr;
    QString m_service;
    QString m_path;
};

// An event as the application sent it: "object:state-changed:focused", detail1 1, from `source`.
struct AtspiEvent {
    QString type;
    AtspiObject source;
    int detail1 = 0;
    int detail2 = 0;
    QVariant data;
};

class AtspiClient : public QObject {
    Q_OBJECT

public:
    // Connects to the accessibility bus the session bus's org.a11y.Bus names and asks the registry
    // for the application events a screen reader listens to. `isConnected()` says whether it did.
    AtspiClient();
    ~AtspiClient() override;

    bool isConnected() const { return m_connected; }
    QString error() const { return m_error; }
    QDBusConnection &bus() { return m_bus; }

    // The root (application object) of the process `pid` on the bus; invalid while it has none.
    AtspiObject application(qint64 pid);

    // The events received so far, oldest first; `clearEvents()` forgets them.
    const QList<AtspiEvent> &events() const { return m_events; }
    void clearEvents() { m_events.clear(); }
    // The object that last said it took the focus; invalid before any did.
    AtspiObject focused() const { return m_focused; }

private Q_SLOTS:
    void onEvent(const QDBusMessage &message);

private:
    QDBusConnection m_bus;
    bool m_connected = false;
    QString m_error;
    QList<AtspiEvent> m_events;
    AtspiObject m_focused;
};
