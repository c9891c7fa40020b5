#pragma once

#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/Common/Async.h"

#include <utility>

// The one path from a failed task of a screen to the panel's banner: its message, in the banner of
// the environment's router.

// Shows each message it is given in `router`'s banner in `style`; nothing once the router is gone.
ErrorSink bannerSink(AppRouter &router, BannerStyle style = BannerStyle::error);
// Shows `text` in `router`'s banner in `style` for any failure, for a screen that names what
// failed in its own words ("That photo could not be saved."); the failure's own message goes to
// the log. Nothing once the router is gone.
ErrorSink bannerSink(AppRouter &router, const QString &text, BannerStyle style = BannerStyle::warning);

// spawn() for a GUI object of an environment whose router is `router`: a failure of `task` shows
// its message in that banner. When `context` is gone before the failure, only the log has it.
template <typename T>
void spawn(QCoro::Task<T> task, QObject *context, AppRouter &router, BannerStyle style = BannerStyle::error)
{
    spawn(std::move(task), context, bannerSink(router, style));
}

// The "guard `this`, try, report" step of a screen's coroutine: awaits `work`; a failure shows its
// message in `router`'s banner (while the router lives, also when the screen went meanwhile) and
// gives nothing (false). The caller checks its own guard before it restores its state.
template <typename T>
[[nodiscard]] auto reported(QCoro::Task<T> work, AppRouter &router, BannerStyle style = BannerStyle::error)
{
    return reported(std::move(work), bannerSink(router, style));
}
