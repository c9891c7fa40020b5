#include "Pallo/Navigation/BannerReport.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBannerReport, "com.corvane.Pallo.banner")

ErrorSink bannerSink(AppRouter &router, BannerStyle style)
{
    return [router = QPointer<AppRouter>(&router), style](const QString &message) {
        if (router) {
            router->showBanner(BannerState::styled(message, style));
        }
    };
}

ErrorSink bannerSink(AppRouter &router, const QString &text, BannerStyle style)
{
    return [router = QPointer<AppRouter>(&router), text, style](const QString &message) {
        qCWarning(lcBannerReport, "%s %s", qUtf8Printable(text), qUtf8Printable(message));
        if (router) {
            router->showBanner(BannerState::styled(text, style));
        }
    };
}
