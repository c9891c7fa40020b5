/*
 * Filters a link by scheme, asks whether a handler exists, and only then launches it. Both desktop
 * steps are injected functions, so open itself holds just the order and the mapping to Result.
 */
#include "PalloPlatform/Links/LinkOpener.h"

#include <QDesktopServices>
#include <QLoggingCategory>

#include <gio/gio.h>

Q_LOGGING_CATEGORY(lcLinks, "com.corvane.Pallo.links")

LinkOpener::LinkOpener()
    : LinkOpener(&LinkOpener::desktopHasHandler,
                 [](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
}

LinkOpener::LinkOpener(HandlerCheck hasHandler, Launcher launch)
    : m_hasHandler(std::move(hasHandler)), m_launch(std::move(launch))
{
}

bool LinkOpener::isAllowedScheme(const QString &scheme)
{
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("sms")};
    // Compares in lower case, so "HTTPS" passes; a relative link has an empty scheme and does not.
    return allowed.contains(scheme.toLower());
}

bool LinkOpener::desktopHasHandler(const QString &scheme)
{
    const QByteArray raw = scheme.toLower().toUtf8();
    GAppInfo *handler = g_app_info_get_default_for_uri_scheme(raw.constData());
    if (!handler) {
        return false;
    }
    // GIO hands over a reference to the handler, which must be dropped even though only its
    // existence matters.
    g_object_unref(handler);
    return true;
}

LinkOpener::Result LinkOpener::open(const QString &link) const { return open(QUrl(link)); }

LinkOpener::Result LinkOpener::open(const QUrl &url) const
{
    // A file link stops here, before the desktop is asked anything.
    if (!url.isValid() || !isAllowedScheme(url.scheme())) {
        qCInfo(lcLinks) << "refused to open a link of scheme" << url.scheme();
        return Result::notAllowed;
    }
    if (!m_hasHandler(url.scheme())) {
        qCInfo(lcLinks) << "no handler for" << url.scheme();
        return Result::noHandler;
    }
    return m_launch(url) ? Result::opened : Result::failed;
}
