#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QDBusMessage;

// The GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts): one session per object,
// shortcuts bound by id with a description and a preferred trigger. The desktop decides the real
// trigger and may let the user change it in its own settings. Main thread; the session is closed
// with the object.
class PortalGlobalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger; // XDG shortcuts form, "CTRL+ALT+k"; empty: let the desktop choose
    };
    struct Bound {
        QString id;
        QString triggerDescription; // the desktop's text of the trigger; empty when unassigned
        friend bool operator==(const Bound &, const Bound &) = default;
    };

    PortalGlobalShortcuts(QDBusConnection bus, std::chrono::milliseconds timeout, QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // Whether the desktop offers the portal's GlobalShortcuts interface.
    [[nodiscard]] QCoro::Task<bool> probe();
    // Creates the session on first use and binds `shortcuts` in it; returns what the desktop bound.
    // Throws PlatformError when the desktop refuses, the user cancels or nothing answers.
    [[nodiscard]] QCoro::Task<QList<Bound>> bind(QList<Shortcut> shortcuts);

Q_SIGNALS:
    void activated(const QString &id, const QString &activationToken);
    // The desktop changed triggers of this session (the user edited them in its settings).
    void changed(const QList<PortalGlobalShortcuts::Bound> &shortcuts);

private Q_SLOTS:
    void onActivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);

private:
    [[nodiscard]] QCoro::Task<void> ensureSession();

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    QString m_session;
};
