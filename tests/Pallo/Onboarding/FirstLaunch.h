#pragma once

// A first launch of Pallo on an X11 desktop, for the tests that run one (xtst_*): the options of a
// first launch over an in-memory environment, and "Try it" pressed on its welcome window.

#include "Pallo/Onboarding/OnboardingWindow.h"
#include "Pallo/Onboarding/OnboardingWindowModel.h"
#include "Pallo/Shell/AppDelegate.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "DesktopSession.h"

#include <QTest>

namespace FirstLaunch {

// A first launch of Pallo whose user data folder is `folder`, in memory.
inline AppDelegate::Options firstLaunch(const QString &folder)
{
    AppDelegate::Options options;
    options.exitApplication = [] {};
    options.makeEnvironment = [folder] {
        EnvironmentParts parts;
        parts.name = QStringLiteral("first-launch");
        parts.directory = folder;
        return AppEnvironment::makeInMemory(std::move(parts));
    };
    return options;
}

// On the welcome window of `delegate`'s first launch, once it has the keyboard and the shortcut
// is Pallo's: Return on "Try it".
inline void tryIt(AppDelegate &delegate)
{
    QQuickWindow *window = delegate.onboardingWindow()->window();
    QVERIFY(window);
    OnboardingPractice *practice = delegate.onboardingWindow()->model().practice();
    QTRY_VERIFY(practice->isReady());
    QTRY_VERIFY(window->isActive());
    QTRY_COMPARE(DesktopSession::focusedWindow(), window->winId());
    QTRY_COMPARE(delegate.hotkeys()->backend(), GlobalHotkeyService::Backend::x11Grab);
    DesktopSession::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_COMPARE(practice->step(), OnboardingStep::practice);
}

} // namespace FirstLaunch
