#pragma once

#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Diagnostics/DiagnosticsModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class AppEnvironment;

// The diagnostics screen's state: the eight status rows of the current snapshot and the repair
// actions under them, with a selection that the arrow keys move and Return runs. The rows follow
// the sync engine, the settings, the AI service and the shortcut; reload() (each time the screen
// appears) reads the AI availability, the records file's last write error and the index size.
// Main thread; made for the diagnostics route and kept while it is on the stack.
class DiagnosticsViewModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made for the diagnostics screen")
    Q_PROPERTY(QVariantList rows READ rowsValue NOTIFY changed)
    Q_PROPERTY(QVariantList actions READ actionsValue NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)

public:
    struct Action {
        QString id;
        QString title;
        friend bool operator==(const Action &, const Action &) = default;
    };
    using Clock = std::function<QDateTime()>;

    // `openAddressBook` starts the desktop's address book program (DesktopPlaces by default);
    // `copyText` puts the report on the clipboard (the application's clipboard by default).
    explicit DiagnosticsViewModel(AppEnvironment &env, Clock clock = &QDateTime::currentDateTimeUtc,
                                  QObject *parent = nullptr);
    ~DiagnosticsViewModel() override;

    std::function<bool()> openAddressBook;
    std::function<void(const QString &)> copyText;

    DiagnosticsModel model() const;
    QList<Action> actions() const;
    // The selection clamped to the actions offered now.
    int selectedIndex() const;
    int rawSelection() const { return m_selection; }
    bool isRebuilding() const { return m_isRebuilding; }

    // The screen came on screen.
    Q_INVOKABLE void appeared();
    [[nodiscard]] QCoro::Task<void> reload();
    // A click on the button at `index`: selects it, then runs it.
    Q_INVOKABLE void activate(int index);
    void run(const QString &actionID);
    // Rebuilds the index; presses while a rebuild runs are ignored.
    [[nodiscard]] QCoro::Task<void> rebuildIndex();

    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void changed();

private:
    QVariantList rowsValue() const;
    QVariantList actionsValue() const;

    AppEnvironment &m_env;
    Clock m_clock;
    std::optional<AIAvailability> m_availability;
    int m_semanticCount = 0;
    std::optional<QString> m_writeError;
    int m_selection = 0;
    bool m_isRebuilding = false;
};
