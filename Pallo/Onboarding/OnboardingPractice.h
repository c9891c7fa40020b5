#pragma once

#include "Pallo/Panel/PanelController.h"
#include "PalloCore/Records/Person.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppEnvironment;
class QQmlEngine;

// The pages of the onboarding window, in order.
enum class OnboardingStep { welcome = 0, practice = 1, contacts = 2 };

// The three things the practice asks for, in the order of the tutorial.
enum class PracticeTask { openPallo = 0, findAlex = 1, message = 2 };

// How a practice is built; the defaults are the application's.
struct OnboardingPracticeOptions {
    // How long after Alex was messaged the window comes back to the front.
    std::chrono::milliseconds revealDelay{1000};
    // The demo panel's.
    PanelController::Options panel{};
    // Builds the demo environment over the folder the practice made for it.
    std::function<std::unique_ptr<AppEnvironment>(const QString &directory)> makeDemo;
    // Where the practice makes its folder; the system's temporary folder when empty.
    QString temporaryRoot;
};

// The hands-on practice of the onboarding window. It builds a throw-away demo environment
// ("PalloPractice") holding one made-up contact, Alex Morgan, in a folder it creates for it, and
// opens that environment's own panel. While it is active and the window is not on its contacts
// page (`isIntercepting`), the shell hands it the global shortcut, the show-panel command and quick
// capture, and every address the demo panel opens comes to interceptOpen(): Alex's message link
// counts as messaging Alex, anything else is refused with a banner.
//
// Tasks: `openPallo` once the demo panel opened, `findAlex` while a typed search there has Alex
// selected (or once Alex was messaged), `message` once Alex's message link was opened.
//
// finish() tears the demo down and removes the folder the practice created, and only that folder
// (never the demo environment's idea of its folder, nor anything a link inside it points to).
// Main thread. A finished practice is not started again: the window makes a new one.
class OnboardingPractice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the onboarding window")
    Q_PROPERTY(int step READ stepValue NOTIFY stepChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    // The strip of the demo panel: the current task's row (see PracticeChecklist), or an empty
    // map once every task is done.
    Q_PROPERTY(QVariantMap stripRow READ stripRow NOTIFY tasksChanged)
    // The checklist of the window's practice page: one row per task.
    Q_PROPERTY(QVariantList checklist READ checklist NOTIFY tasksChanged)
    // The live environment's shortcut as the key caps show it, or "Not set".
    Q_PROPERTY(QString hotkeyText READ hotkeyText NOTIFY tasksChanged)

public:
    enum class Request { panel, capture };

    using Options = OnboardingPracticeOptions;

    // `engine` loads the demo panel's QML; it must outlive the practice.
    OnboardingPractice(QQmlEngine &engine, OnboardingStep step = OnboardingStep::welcome, Options options = {},
                       QObject *parent = nullptr);
    ~OnboardingPractice() override;

    // Alex Morgan, the practice contact: id "pallo-practice-alex", a made-up mobile number.
    static Person practicePerson();
    static QString practiceContactID() { return QStringLiteral("pallo-practice-alex"); }
    static QString practicePhone() { return QStringLiteral("(202) 555-0123"); }

    OnboardingStep step() const { return m_step; }
    void setStep(OnboardingStep step);
    bool isReady() const { return m_isReady; }
    bool isActive() const { return m_isActive; }
    bool hasStarted() const { return m_hasStarted; }
    bool openedPanel() const { return m_openedPanel; }
    bool messaged() const { return m_messaged; }
    std::optional<Request> pending() const { return m_pending; }
    // The demo environment; none before begin() and after finish().
    AppEnvironment *demo() const { return m_demo.get(); }
    AppEnvironment *live() const;
    // The folder made for the demo environment; empty before begin() and after finish().
    QString folder() const { return m_folder; }

    // Active and not on the contacts page: the shell's commands come here.
    bool isIntercepting() const { return m_isActive && m_step != OnboardingStep::contacts; }

    // Becomes active and the live environment's practice (nothing when already active).
    void activate(AppEnvironment &live);
    // Once: activates, builds and loads the demo environment, then replays a remembered request.
    [[nodiscard]] QCoro::Task<void> begin(AppEnvironment &live);
    // The shell's global shortcut: true when the practice took it (it then opens or hides the
    // demo panel, or remembers the request while loading; twice while loading forgets it). The
    // panel shows with the right to focus that `activationToken` carries, as the real one would.
    bool handleHotkey(const QString &activationToken = {});
    // Opens the demo panel on a fresh search (remembered while loading, with its token).
    void openPanel(const QString &activationToken = {});
    // Quick capture waits until the practice is done: the demo panel opens with a banner saying so.
    void handleQuickCapture();
    // The welcome page's "Try it".
    void startPractice();
    // Every address the demo environment opens.
    void interceptOpen(const QString &url);

    QList<PracticeTask> completedTasks() const;
    std::optional<PracticeTask> currentTask() const;
    // A typed search in the demo panel has Alex selected.
    bool isPracticeContactFound() const;

    // Ends the practice: demo panel hidden and released, key routing and sync stopped, the demo
    // store written and its folder removed (asynchronously), the live environment detached.
    void finish();
    // finish() for a process about to end: done once the demo store is written and the folder
    // removed.
    [[nodiscard]] QCoro::Task<void> finishForQuit();

    // Run once the reveal delay after Alex was messaged passed, while the practice is active: the
    // window brings itself to the front.
    std::function<void()> revealDestination;
    // Answers Alex's message link. There is no conversation to open for a made-up number: by
    // default the demo panel says so in a banner (the link itself is never handed to the desktop).
    std::function<void(const QString &url)> openExternally;

    // The demo panel's controller; none until the panel was first opened.
    PanelController *demoPanel() const { return m_demoPanel.get(); }
    // The demo panel is up. Until it goes (hidden by the user, or by the practice before it
    // reveals the window), the window keeps off the keyboard: the panel is what the user types into.
    bool isPanelShown() const { return m_demoPanel && m_demoPanel->isVisible(); }

    int stepValue() const { return int(m_step); }
    QString hotkeyText() const;
    QVariantMap stripRow() const;
    QVariantList checklist() const;

    // The banner that answers Alex's message link, and the one that refuses any other address.
    static QString messagedText();
    static QString refusedText();
    static QString captureWaitingText();

Q_SIGNALS:
    void stepChanged();
    void isReadyChanged();
    void isActiveChanged();
    void demoChanged();
    void pendingChanged();
    // completedTasks or currentTask may have changed.
    void tasksChanged();
    // isPanelShown() may have changed.
    void panelShownChanged();

private:
    // finish()'s work; the clean-up after its first wait no longer needs the practice.
    [[nodiscard]] QCoro::Task<void> end();
    void setReady(bool ready);
    void setActive(bool active);
    void setPending(std::optional<Request> request);
    void setOpenedPanel(bool opened);
    void setMessaged(bool messaged);
    void showBanner(const QString &message);
    void revealNow();

    QQmlEngine &m_engine;
    Options m_options;
    OnboardingStep m_step;
    bool m_isReady = false;
    bool m_isActive = false;
    bool m_openedPanel = false;
    bool m_messaged = false;
    std::optional<Request> m_pending;
    QString m_pendingToken; // the remembered panel request's activation token
    bool m_hasStarted = false;
    QPointer<AppEnvironment> m_live;
    // Shared with the loading and the clean-up that may still run after finish().
    std::shared_ptr<AppEnvironment> m_demo;
    std::unique_ptr<PanelController> m_demoPanel; // destroyed before the demo environment
    QString m_folder;
    QTimer m_reveal;
    QList<QMetaObject::Connection> m_demoConnections;
    QMetaObject::Connection m_liveConnection;
};
