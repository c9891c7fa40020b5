#include "Pallo/Navigation/BannerReport.h"

ErrorSink bannerSink(AppRouter &router, BannerStyle style)
{
    return [router = QPointer<AppRouter>(&router), style](const QString &message) {
        if (router) {
            router->showBanner(BannerState::styled(message, style));
        }
    };
}
