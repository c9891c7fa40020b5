#include "Pallo/Onboarding/OnboardingWindow.h"

#include "Pallo/Onboarding/OnboardingWindowModel.h"
#include "Pallo/Panel/PalloPanel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Settings/GeneralPaneModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

Q_DECLARE_LOGGING_CATEGORY(lcPractice)

namespace {

// What the window's model uses of the live environment `env`.
OnboardingWindowModel::Services modelServices(AppEnvironment &env)
{
    return {env.sync(),
            env.settings(),
            env.destinations(),
            [&env] { return env.hotkeyGlyphs(); },
            [&env](OnboardingPractice &practice) {
                practice.activate(env);
                return practice.begin(env);
            },
            [env = QPointer<AppEnvironment>(&env)] {
                if (!env) {
                    return;
                }
                env->router().reset();
                env->search().setQuery(QString());
                if (PanelController *panel = env->panel()) {
                    panel->show();
                }
            }};
}

} // namespace

OnboardingWindow::OnboardingWindow(AppEnvironment &env, QQmlEngine &engine, GlobalHotkeyService *hotkeys,
                                   OnboardingPractice::Options practiceOptions, QObject *parent)
    : QObject(parent), m_engine(engine), m_hotkeys(hotkeys),
      m_model(std::make_unique<OnboardingWindowModel>(modelServices(env), engine, false,
                                                      std::move(practiceOptions)))
{
    connect(&env, &AppEnvironment::hotkeyGlyphsChanged, m_model.get(), &OnboardingWindowModel::refresh);
    m_model->dismissWindow = [this] {
        if (m_window) {
            m_dismissing = true;
            m_window->hide();
            m_dismissing = false;
        }
    };
    m_model->raiseWindow = [this] { raise(); };
    // Ctrl+Q quits from here as from the panel.
    m_keys.registerHandler(KeyPriority::panel, [env = QPointer<AppEnvironment>(&env)](const KeyEvent &event) {
        return env ? env->quitKey(event) : KeyResult::pass;
    });
    connect(m_model.get(), &OnboardingWindowModel::practiceChanged, this, &OnboardingWindow::followPractice);
    followPractice();
    if (hotkeys) {
        m_model->hotkeyNoteSource = [this]() -> QString {
            if (!m_hotkeys || m_hotkeys->backend() != GlobalHotkeyService::Backend::none) {
                return {};
            }
            return GeneralPaneModel::noBackendNote(*m_hotkeys);
        };
        connect(hotkeys, &GlobalHotkeyService::backendChanged, m_model.get(), &OnboardingWindowModel::refresh);
    }
}

OnboardingWindow::~OnboardingWindow()
{
    // The window's QML reads the model: it goes first, without its hiding counting as leaving.
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
}

bool OnboardingWindow::create()
{
    if (m_window) {
        return true;
    }
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Pallo/OnboardingWindow.qml")));
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(m_model.get())},
         {QStringLiteral("keys"), QVariant::fromValue(&m_keys)}});
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qCWarning(lcPractice) << "the onboarding window could not be made:" << component.errorString();
        delete object;
        return false;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    m_window = window;
    m_keys.setTargetWindow(window);
    m_keys.install();
    connect(window, &QWindow::visibleChanged, this, [this] {
        if (m_window && !m_window->isVisible() && !m_dismissing) {
            m_model->disappeared();
        }
    });
    updateFocusPolicy();
    connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive()) {
            m_model->windowActivated();
        }
    });
    return true;
}

bool OnboardingWindow::open()
{
    if (!create()) {
        return false;
    }
    const bool wasVisible = m_window->isVisible();
    if (!wasVisible) {
        centreOnScreen();
    }
    raise();
    if (!wasVisible) {
        m_model->appeared();
    }
    return true;
}

void OnboardingWindow::centreOnScreen()
{
    // The screen under the pointer, as the panel's; where the desktop places windows itself
    // (Wayland) the position is only a wish.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    QRect frame(QPoint(), m_window->size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->setScreen(screen);
    m_window->setPosition(frame.topLeft());
}

void OnboardingWindow::raise()
{
    if (!m_window) {
        return;
    }
    m_window->show();
    if (keepsOffKeyboard()) {
        return; // the panel keeps the keyboard; the practice reveals the window once it is gone
    }
    m_window->raise();
    m_window->requestActivate();
}

bool OnboardingWindow::keepsOffKeyboard() const
{
    const OnboardingPractice *practice = m_model->practice();
    return practice && practice->isPanelShown();
}

void OnboardingWindow::followPractice()
{
    disconnect(m_practicePanel);
    if (OnboardingPractice *practice = m_model->practice()) {
        m_practicePanel =
            connect(practice, &OnboardingPractice::panelShownChanged, this, &OnboardingWindow::updateFocusPolicy);
    }
    updateFocusPolicy();
}

void OnboardingWindow::updateFocusPolicy()
{
    if (!m_window) {
        return;
    }
    const bool keptOff = m_window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
    const bool keepsOff = keepsOffKeyboard();
    m_window->setFlag(Qt::WindowDoesNotAcceptFocus, keepsOff);
    // The practice's panel went while it had the keyboard (Escape, the shortcut again): the keyboard
    // comes back here, as it goes back to the window one was in when a panel closes. The window
    // manager looks for a window to give it to as the panel goes, while this one still says it takes
    // no focus, and leaves it on no window. A panel that lost the keyboard to another window leaves
    // it there.
    if (keptOff && !keepsOff && m_window->isVisible() && practicePanelIsActive()) {
        m_window->requestActivate();
    }
}

bool OnboardingWindow::practicePanelIsActive() const
{
    const OnboardingPractice *practice = m_model->practice();
    // Qt still counts a panel that has just hidden as active until the desktop says otherwise.
    return practice && practice->demoPanel() && practice->demoPanel()->window().isActive();
}
