#include "Pallo/Settings/SettingsWindow.h"

#include "Pallo/Settings/AIPaneModel.h"
#include "Pallo/Settings/AboutPaneModel.h"
#include "Pallo/Settings/ActionsPaneModel.h"
#include "Pallo/Settings/CalendarPaneModel.h"
#include "Pallo/Settings/DataPaneModel.h"
#include "Pallo/Settings/GeneralPaneModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloPlatform/Autostart/LoginItem.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcSettingsWindow, "com.corvane.Pallo.settings")

SettingsWindow::SettingsWindow(AppEnvironment &env, QQmlEngine &engine, GlobalHotkeyService *hotkeys,
                               std::shared_ptr<LoginItem> loginItem, std::chrono::milliseconds editPause,
                               QObject *parent)
    : QObject(parent), m_env(env), m_engine(engine), m_hotkeys(hotkeys), m_loginItem(std::move(loginItem)),
      m_editPause(editPause)
{
    connect(&env, &AppEnvironment::aboutToQuit, this, [this] { saveEdits(false); });
}

SettingsWindow::~SettingsWindow()
{
    // The window's QML reads the models: it goes first, without its handlers running on the way.
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
}

bool SettingsWindow::create()
{
    if (m_window) {
        return true;
    }
    AppEnvironment &env = m_env;
    m_general = std::make_unique<GeneralPaneModel>(env.settings(), m_hotkeys, m_loginItem);
    m_general->setHotkeyGlyphs(env.hotkeyGlyphs());
    connect(&env, &AppEnvironment::hotkeyGlyphsChanged, m_general.get(),
            [this] { m_general->setHotkeyGlyphs(m_env.hotkeyGlyphs()); });
    m_calendar = std::make_unique<CalendarPaneModel>(env.moments(), env.settings(), env.sharedCalendar(), env.router());
    m_actions = std::make_unique<ActionsPaneModel>(env.settings());
    m_ai = std::make_unique<AIPaneModel>(AIPaneModel::Services{env.settings(), env.sharedSecrets(), env.ai(),
                                                               env.sharedHttp(), env.semanticIndex(), env.sync()},
                                         m_editPause);
    m_data = std::make_unique<DataPaneModel>(DataPaneModel::Services{env.store(), env.photos(), env.sync(), env.tags(),
                                                                     env.starred(), env.recents(), env.moments(),
                                                                     env.semanticIndex()});
    m_about = std::make_unique<AboutPaneModel>(env.settings(), env.destinations(),
                                               env.offers(AppEnvironment::ShellOffer::updateCheck));
    // Its update check answers in the pane; the panel stays where it is.
    connect(m_about.get(), &AboutPaneModel::updateCheckRequested, &env, &AppEnvironment::checkForUpdatesFromSettings);
    connect(&env, &AppEnvironment::settingsUpdateCheckAnswered, m_about.get(),
            [this](const QString &message, BannerStyle style) {
                m_about->answerUpdateCheck(message, style == BannerStyle::error);
            });

    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Pallo/SettingsWindow.qml")));
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("generalModel"), QVariant::fromValue(m_general.get())},
         {QStringLiteral("calendarModel"), QVariant::fromValue(m_calendar.get())},
         {QStringLiteral("actionsModel"), QVariant::fromValue(m_actions.get())},
         {QStringLiteral("aiModel"), QVariant::fromValue(m_ai.get())},
         {QStringLiteral("dataModel"), QVariant::fromValue(m_data.get())},
         {QStringLiteral("aboutModel"), QVariant::fromValue(m_about.get())}});
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qCWarning(lcSettingsWindow) << "the settings window could not be made:" << component.errorString();
        delete object;
        return false;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    m_window = window;
    window->installEventFilter(this);
    // Closed (Ctrl+W, the window manager's close) or hidden otherwise: what was typed is saved, and
    // the fields show what is stored when the window opens again.
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            saveEdits(true);
        }
    });
    // Coming back to the window reads the login item again, as coming back to the app would.
    connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive()) {
            m_general->refreshLoginStatus();
            focusPaneIfActive();
        }
    });
    return true;
}

// Whether `item` is a control of the Tab chain (a button, a switch, a field), not the window's
// content or a pane around them.
static bool onAControl(const QQuickItem *item) { return item && item->activeFocusOnTab(); }

bool SettingsWindow::open(std::optional<int> pane)
{
    if (!create()) {
        return false;
    }
    // The pane changes before the window is shown and activated, so the activation lands on the
    // pane the user asked for.
    if (pane) {
        showPane(*pane);
    }
    // The panel would hide once it loses focus anyway; it goes first, so it does not fight the window.
    m_env.hidePanel();
    const bool wasVisible = m_window->isVisible();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    // The keys (Tab, Ctrl+Tab) reach the window's content from the start; a control that has the
    // focus keeps it. Otherwise the first control of the pane shown takes the keyboard once the
    // window is active, so a screen reader says the window, the pane and the control, in that order
    // (a focus given before the activation is said alone).
    if (!m_window->activeFocusItem()) {
        m_window->contentItem()->forceActiveFocus(Qt::ActiveWindowFocusReason);
    }
    m_focusPaneOnActivation = !onAControl(m_window->activeFocusItem());
    focusPaneIfActive();
    if (!wasVisible) {
        m_ai->startRefresh();
        m_calendar->appeared();
        m_data->loadOrphanCount();
    }
    return true;
}

void SettingsWindow::focusPaneIfActive()
{
    if (!m_focusPaneOnActivation || !m_window || !m_window->isActive()) {
        return;
    }
    m_focusPaneOnActivation = false;
    // After the activation has given the window's focus back to its content.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_window && !onAControl(m_window->activeFocusItem())) {
                QMetaObject::invokeMethod(m_window.data(), "focusCurrentPane");
            }
        },
        Qt::QueuedConnection);
}

void SettingsWindow::showPane(int index)
{
    if (m_window) {
        m_window->setProperty("currentPane", index);
    }
}

void SettingsWindow::saveEdits(bool dropRefused)
{
    if (!m_window) {
        return;
    }
    const QObject *models[] = {m_general.get(), m_calendar.get(), m_actions.get(),
                               m_ai.get(),      m_data.get(),     m_about.get()};
    for (const QObject *model : models) {
        for (SettingsTextEdit *edit : model->findChildren<SettingsTextEdit *>()) {
            if (dropRefused) {
                edit->finish();
            } else {
                edit->commit();
            }
        }
    }
}

int SettingsWindow::currentPane() const { return m_window ? m_window->property("currentPane").toInt() : 0; }

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the window's own destructor still sends it events (hide), when it is no
    // longer a QQuickWindow that the pointer could name.
    if (event->type() == QEvent::KeyPress && watched == m_window) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool control = key->modifiers().testFlag(Qt::ControlModifier);
        if (control && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            const bool back = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            showPane((currentPane() + (back ? paneCount - 1 : 1)) % paneCount);
            QMetaObject::invokeMethod(m_window.data(), "focusCurrentPane");
            return true;
        }
        // Ctrl+W closes the window, as it closes a desktop's other windows; a shortcut being
        // recorded takes every key.
        if (key->matches(QKeySequence::Close) && !m_general->isRecording()) {
            m_window->close();
            return true;
        }
        // Ctrl+Q quits, as from the panel, with the same exception.
        if (control && !m_general->isRecording() &&
            m_env.quitKey(KeyEvent::fromQKeyEvent(*key)) == KeyResult::handled) {
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
