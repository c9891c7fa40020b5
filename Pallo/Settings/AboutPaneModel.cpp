#include "Pallo/Settings/AboutPaneModel.h"

#include "Pallo/Shell/AppEnvironment.h"
#include "PalloPlatform/Links/LinkOpener.h"

#include <QUrl>
#include <QVariantMap>

AboutPaneModel::AboutPaneModel(AppEnvironment &env, QObject *parent) : QObject(parent), m_env(env)
{
    connect(&env.settings(), &SettingsStore::automaticallyChecksForUpdatesChanged, this,
            &AboutPaneModel::checksAutomaticallyChanged);
    connect(&env.settings(), &SettingsStore::updateFeedURLChanged, this, &AboutPaneModel::updateFooterChanged);
}

QString AboutPaneModel::versionLine(const QString &version, const QString &build)
{
    const QString dash = QStringLiteral("—");
    return tr("Version %1 (%2)").arg(version.isEmpty() ? dash : version, build.isEmpty() ? dash : build);
}

QString AboutPaneModel::versionLine() const
{
#ifdef PALLO_BUILD
    const QString build = QStringLiteral(PALLO_BUILD);
#else
    const QString build = QStringLiteral("Linux");
#endif
    return versionLine(QStringLiteral(PALLO_VERSION), build);
}

bool AboutPaneModel::canCheckForUpdates() const { return bool(m_env.userUpdateCheck); }

bool AboutPaneModel::checksAutomatically() const { return m_env.settings().automaticallyChecksForUpdates(); }

void AboutPaneModel::setChecksAutomatically(bool value)
{
    if (canCheckForUpdates()) {
        m_env.settings().setAutomaticallyChecksForUpdates(value);
    }
}

QString AboutPaneModel::updateFooter() const
{
    const QString host = QUrl(m_env.settings().updateFeedURL()).host();
    return tr("Updates are announced from %1. Pallo never downloads or installs them itself.").arg(host);
}

QVariantList AboutPaneModel::acknowledgements()
{
    const auto entry = [](const char *name, const char *licence, const char *url) {
        return QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("licence"), QString::fromUtf8(licence)},
                           {QStringLiteral("url"), QString::fromUtf8(url)}};
    };
    return {
        entry("Qt", "GNU LGPL 3.0", "https://www.qt.io"),
        entry("QCoro", "MIT License", "https://github.com/qcoro/qcoro"),
        entry("ICU", "Unicode License", "https://icu.unicode.org"),
        entry("Evolution Data Server", "GNU LGPL 2.0 or later", "https://gitlab.gnome.org/GNOME/evolution-data-server"),
        entry("libsecret", "GNU LGPL 2.1 or later", "https://gitlab.gnome.org/GNOME/libsecret"),
        entry("JSON for Modern C++ (nlohmann/json)", "MIT License", "https://github.com/nlohmann/json"),
        entry("simdjson", "Apache License 2.0", "https://github.com/simdjson/simdjson"),
        entry("xkbcommon", "MIT License", "https://xkbcommon.org"),
    };
}

void AboutPaneModel::checkForUpdates() { m_env.checkForUpdates(); }

void AboutPaneModel::openWebsite() { openLink(websiteURL()); }

void AboutPaneModel::openLink(const QString &url)
{
    const QUrl address(url);
    if (address.scheme() != QLatin1String("https")) {
        return;
    }
    if (m_env.destinationOpener) {
        m_env.destinationOpener(url);
        return;
    }
    LinkOpener().open(address);
}
