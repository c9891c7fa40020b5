#include "Pallo/Panel/PanelController.h"

#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Moments/MomentService.h"

#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>

Q_DECLARE_LOGGING_CATEGORY(lcPanel)

PanelController::PanelController(AppEnvironment &env, QQmlEngine &engine, Options options)
    : m_env(env), m_panel(std::make_unique<PalloPanel>(&engine, options.activationDeadline, options.answeredFrames))
{
    m_panel->setAutoHides(options.autoHides);
    m_panel->setPanelWidth(width(m_env.settings().panelWidth()));
    connect(&m_env.settings(), &SettingsStore::panelWidthChanged, this, [this] {
        m_panel->setPanelWidth(width(m_env.settings().panelWidth()));
        if (m_panel->isVisible()) {
            m_panel->placeOnScreen();
        }
    });
    connect(m_panel.get(), &PalloPanel::panelShown, this, [this] {
        Q_EMIT visibleChanged();
        Q_EMIT shown();
    });
    connect(m_panel.get(), &PalloPanel::panelHidden, this, &PanelController::onHidden);
    connect(m_panel.get(), &PalloPanel::panelSettled, this, [this] {
        if (m_env.settings().momentsEnabled()) {
            // Moments that just ended show at once; the show does not wait for the calendar.
            spawn(m_env.moments().refresh(QDateTime::currentDateTimeUtc()), this);
        }
        Q_EMIT settled();
    });
    m_env.setPanel(this);
    m_env.keys().setTargetWindow(m_panel.get());
}

PanelController::~PanelController()
{
    m_env.keys().setTargetWindow(nullptr);
    // The root view goes before the panel's owner: its bindings read the environment.
    m_panel.reset();
}

bool PanelController::load()
{
    m_panel->setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(&m_env)},
                                   {QStringLiteral("rounded"), m_panel->isTranslucent()}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
    if (m_panel->status() != QQuickView::Ready || !m_panel->rootObject()) {
        for (const QQmlError &error : m_panel->errors()) {
            qCCritical(lcPanel) << error.toString();
        }
        return false;
    }
    return true;
}

bool PanelController::isVisible() const { return m_panel->isVisible(); }

void PanelController::show(const QString &activationToken)
{
    AppRouter &router = m_env.router();
    // Back to the search screen before the panel is drawn, so the last screen never flashes. A form
    // holding what was typed in it stays, and so does the keyboard in its field: the search field
    // under it must not take it.
    if (!router.holdsUnsavedChanges(router.current())) {
        router.reset();
        router.requestSearchFocus();
    }
    // A waiting update is announced at the first show after it was found.
    m_env.updateReminder().showBanner(router, [self = QPointer<PanelController>(this)] {
        if (self) {
            self->m_env.checkForUpdates();
        }
    });
    m_panel->setPanelWidth(width(m_env.settings().panelWidth()));
    m_panel->showPanel(activationToken);
}

void PanelController::hide() { m_panel->hidePanel(); }

void PanelController::setDialogShown(bool shown) { m_panel->setDialogShown(shown); }

void PanelController::toggle(const QString &activationToken)
{
    if (isVisible()) {
        hide();
    } else {
        show(activationToken);
    }
}

void PanelController::onHidden()
{
    m_env.router().dismissOverlay();
    m_env.router().dismissBanner();
    Q_EMIT visibleChanged();
    Q_EMIT hidden();
}

const KeyTable<PanelController::KeyAction> &PanelController::keys()
{
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Escape, KeyAction::close, KeyMatch::anyModifiers},
        {Qt::CTRL | Qt::Key_Q, KeyAction::quit, KeyMatch::exact},
        {Qt::CTRL | Qt::Key_Comma, KeyAction::settings, KeyMatch::exact},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult PanelController::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        return KeyResult::pass;
    }
    switch (*action) {
    case KeyAction::close:
        if (!isVisible()) {
            return KeyResult::pass;
        }
        if (m_env.router().overlay()) {
            m_env.router().dismissOverlay();
        } else {
            hide();
        }
        return KeyResult::handled;
    case KeyAction::quit:
        return m_env.quitKey(event);
    case KeyAction::settings:
        m_env.openSettings();
        return KeyResult::handled;
    }
    return KeyResult::pass;
}
