#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Opens links with the desktop's handlers. Only http, https, mailto, tel and sms are ever opened,
// and only after the desktop was found to have a handler for the scheme, so that a missing
// handler is reported instead of failing silently. Main thread.
class LinkOpener {
public:
    enum class Result {
        opened,
        noHandler,  // nothing on this desktop opens the scheme
        notAllowed, // not one of the five schemes, or not a link at all
        failed      // a handler exists but could not be started
    };

    // Whether the desktop has a handler for `scheme`.
    using HandlerCheck = std::function<bool(const QString &scheme)>;
    // Hands the link to the desktop; false when that failed.
    using Launcher = std::function<bool(const QUrl &url)>;

    // The desktop's own: the default application of x-scheme-handler/<scheme>, and
    // QDesktopServices::openUrl.
    LinkOpener();
    LinkOpener(HandlerCheck hasHandler, Launcher launch);

    static bool isAllowedScheme(const QString &scheme);
    static bool desktopHasHandler(const QString &scheme);

    Result open(const QUrl &url) const;
    // `link` is the link's text as built.
    Result open(const QString &link) const;

private:
    HandlerCheck m_hasHandler;
    Launcher m_launch;
};
