#pragma once

#include "Pallo/Theme/BannerStyle.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <optional>

// One transient banner. Identified by `id` (new for each banner): two states are equal when their
// ids are, whatever else they hold. The action, when present, takes the banner away before its
// work (most call AppRouter::dismissBanner() first). Main thread.
struct BannerState {
    Q_GADGET
    QML_VALUE_TYPE(bannerState)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(int style READ styleValue)
    Q_PROPERTY(QVariant actionTitle READ actionTitleValue)
    Q_PROPERTY(QVariant actionShortcut READ actionShortcutValue)
    Q_PROPERTY(QVariant spokenShortcut READ spokenShortcutValue)
    Q_PROPERTY(bool hasAction READ hasAction)

public:
    // Every banner of the panel stays 4 s unless it says otherwise.
    static constexpr std::chrono::milliseconds defaultTimeout{4000};

    QUuid id = QUuid::createUuid();
    QString message;
    BannerStyle style = BannerStyle::info;
    std::optional<QString> actionTitle;
    std::optional<QString> actionShortcut;
    // The key that runs the action where the banner draws none: said to a screen reader only.
    std::optional<QString> spokenShortcut;
    std::function<void()> action;
    std::chrono::milliseconds timeout = defaultTimeout;

    // A banner of `message` in that style, without an action, for the default time.
    static BannerState info(const QString &message) { return styled(message, BannerStyle::info); }
    static BannerState success(const QString &message) { return styled(message, BannerStyle::success); }
    static BannerState warning(const QString &message) { return styled(message, BannerStyle::warning); }
    static BannerState error(const QString &message) { return styled(message, BannerStyle::error); }
    static BannerState styled(const QString &message, BannerStyle style)
    {
        BannerState banner;
        banner.message = message;
        banner.style = style;
        return banner;
    }

    // For QML: the id as upper-case text; the style as a BannerStyle value; absent texts are
    // undefined.
    QString idText() const;
    int styleValue() const { return int(style); }
    QVariant actionTitleValue() const { return actionTitle ? QVariant(*actionTitle) : QVariant(); }
    QVariant actionShortcutValue() const { return actionShortcut ? QVariant(*actionShortcut) : QVariant(); }
    QVariant spokenShortcutValue() const { return spokenShortcut ? QVariant(*spokenShortcut) : QVariant(); }
    bool hasAction() const { return bool(action); }

    friend bool operator==(const BannerState &a, const BannerState &b) { return a.id == b.id; }
};
