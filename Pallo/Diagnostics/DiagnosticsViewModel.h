#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "Pallo/Diagnostics/DiagnosticsModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class AIService;
class AppRouter;
class DestinationRedirect;
class EmbeddingIndexHost;
class PalloStore;
class ProfileSyncEngine;
class SettingsStore;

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
    // The footer's hints: [{label, key}] (Move, Run, Close).
    Q_PROPERTY(QVariantList footerHints READ footerHints CONSTANT)

public:
    struct Action {
        QString id;
        QString title;
        friend bool operator==(const Action &, const Action &) = default;
    };
    using Clock = std::function<QDateTime()>;

    // What the rows read and the actions use; each outlives the model. `router` is the panel's.
    struct Services {
        ProfileSyncEngine &sync;
        SettingsStore &settings;
        AIService &ai;
        EmbeddingIndexHost &semanticIndex;
        PalloStore &store;
        AppRouter &router;
        DestinationRedirect &destinations;
    };

    // `openAddressBook` starts the desktop's address book program (DesktopPlaces by default);
    // `copyText` puts the report on the clipboard (the application's clipboard by default).
    explicit DiagnosticsViewModel(Services services, Clock clock = &QDateTime::currentDateTimeUtc,
                                  QObject *parent = nullptr);
    ~DiagnosticsViewModel() override;

    // The global shortcut as the key caps show it (the Hotkey row); nothing: none is set.
    void setHotkeyGlyphs(const std::optional<QString> &glyphs);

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

    // What the screen's keys do; keys() binds them.
    enum class KeyAction { run, close, up, down };
    Q_ENUM(KeyAction)
    // The screen's keys (registered at the screen priority): Return runs the selected action,
    // Escape leaves, Up and Down move; every Ctrl chord passes.
    static const KeyTable<KeyAction> &keys();
    // The cap of the key of the action named `action` ("close": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return keys().capNamed(action); }
    QVariantList footerHints() const;
    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void changed();

private:
    QVariantList rowsValue() const;
    QVariantList actionsValue() const;

    const Services m_services;
    Clock m_clock;
    std::optional<QString> m_hotkeyGlyphs;
    std::optional<AIAvailability> m_availability;
    int m_semanticCount = 0;
    std::optional<QString> m_writeError;
    int m_selection = 0;
    bool m_isRebuilding = false;
};
