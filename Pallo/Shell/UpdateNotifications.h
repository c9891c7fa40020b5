#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DesktopNotifications;
class SettingsStore;

// What the update reminder needs of its notifier.
class UpdateNotifying {
public:
    virtual ~UpdateNotifying() = default;
    // Starts the notification for `version` (a display version), replacing any earlier one.
    virtual void post(const QString &version) = 0;
    // Ends the running reminder and takes its notifications down.
    virtual void withdraw() = 0;
    // Called on the main thread, never within post(), when the current notification could not be
    // shown.
    std::function<void(const QString &version)> onPostFailed;
};

// The one user of desktop notifications for updates. Each notification carries this launch's
// instance and a generation as its tag ("com.corvane.Pallo.update.<instance>.<generation>"); it
// acts (its "Update" opens the update) only while it belongs to this launch and its generation is
// the current one of a running reminder. Anything else that is clicked is taken down instead.
// Notifications still shown are remembered in the preferences, so the next launch takes down what
// this one left. Main thread; the callbacks run from the event loop, never within a call here.
class UpdateNotifications : public QObject, public UpdateNotifying {
    Q_OBJECT
public:
    static const QString category; // "com.corvane.Pallo.update"

    explicit UpdateNotifications(SettingsStore &settings, QObject *parent = nullptr);
    ~UpdateNotifications() override;

    // Run when a current notification or its "Update" is chosen.
    std::function<void()> onOpen;

    // Once, after onOpen is set: connects to the notification server on `bus` and takes down the
    // update notifications that earlier launches left on it. Without activation every post fails.
    void activate(QDBusConnection bus = QDBusConnection::sessionBus());

    void post(const QString &version) override;
    void withdraw() override;

    QString instance() const { return m_instance; }
    QString identifier(qint64 generation) const;
    // The generation an identifier of this launch carries; none for another launch's or a foreign one.
    std::optional<qint64> generation(const QString &identifier) const;

    // For tests: the current generation and the generations handed to the server and not taken down.
    qint64 currentGeneration() const { return m_generation; }
    QSet<qint64> outstanding() const { return m_outstanding; }

private:
    [[nodiscard]] QCoro::Task<void> deliver(qint64 generation, QString version);
    [[nodiscard]] QCoro::Task<void> remember(QString tag);
    [[nodiscard]] QCoro::Task<void> sweep();
    bool isCurrent(qint64 generation) const;
    // Removes every outstanding generation up to `generation` and returns them with it.
    QSet<qint64> takeUpTo(qint64 generation, bool inclusive);
    void takeDown(const QSet<qint64> &generations);
    void takeDown(const QString &tag);
    void forget(const QString &tag);
    void reportFailure(qint64 generation, const QString &version);
    void onAction(const QString &tag, const QString &actionKey);

    SettingsStore &m_settings;
    const QString m_instance;
    std::unique_ptr<DesktopNotifications> m_center;
    qint64 m_generation = 0;
    std::optional<QString> m_waitingVersion;
    QSet<qint64> m_outstanding;
};
