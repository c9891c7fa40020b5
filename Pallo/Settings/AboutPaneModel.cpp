/*
 * Feeds a settings pane with version text, an update check, credits for libraries and outgoing
 * links. The automatic check switch and the feed URL live in SettingsStore, and its signals are
 * forwarded as this model's own. A check is a round trip: checkForUpdates() clears the old answer
 * and emits updateCheckRequested, and whoever handles that calls answerUpdateCheck() to end it.
 * Until then further requests are dropped. The texts about the renderer are built from one pair of
 * constants.
 */
#include "Pallo/Settings/AboutPaneModel.h"

#include "Pallo/Navigation/DestinationRedirect.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloPlatform/Links/LinkOpener.h"

#include <QUrl>
#include <QVariantMap>

AboutPaneModel::AboutPaneModel(SettingsStore &settings, DestinationRedirect &destinations, bool canCheckForUpdates,
                               QObject *parent)
    : QObject(parent), m_settings(settings), m_destinations(destinations), m_canCheckForUpdates(canCheckForUpdates)
{
    // The setter emits nothing itself: a change reaches the pane through the store's signal,
    // whether it was made here or elsewhere.
    connect(&settings, &SettingsStore::automaticallyChecksForUpdatesChanged, this,
            &AboutPaneModel::checksAutomaticallyChanged);
    connect(&settings, &SettingsStore::updateFeedURLChanged, this, &AboutPaneModel::updateFooterChanged);
}

QString AboutPaneModel::versionLine(const QString &version, const QString &build)
{
    const QString dash = QStringLiteral("—");
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version text is
    // not taken for a placeholder. An empty version with build "7" gives "Version — (7)".
    return tr("Version %1 (%2)").arg(version.isEmpty() ? dash : version, build.isEmpty() ? dash : build);
}

QString AboutPaneModel::versionLine() const
{
#ifdef PALLO_BUILD
    // PALLO_BUILD and PALLO_VERSION must be defined as quoted strings, since QStringLiteral
    // accepts only a literal.
    const QString build = QStringLiteral(PALLO_BUILD);
#else
    const QString build = QStringLiteral("Linux");
#endif
    return versionLine(QStringLiteral(PALLO_VERSION), build);
}

bool AboutPaneModel::checksAutomatically() const { return m_settings.automaticallyChecksForUpdates(); }

void AboutPaneModel::setChecksAutomatically(bool value)
{
    // Without anyone to answer a check the stored preference is left as it was.
    if (canCheckForUpdates()) {
        m_settings.setAutomaticallyChecksForUpdates(value);
    }
}

QString AboutPaneModel::updateFooter() const
{
    const QString host = QUrl(m_settings.updateFeedURL()).host();
    return tr("Updates are announced from %1. Pallo never downloads or installs them itself.").arg(host);
}

QVariantList AboutPaneModel::acknowledgements()
{
    // The keys are what the view looks up in each row, so renaming one here means renaming it
    // there. The values arrive as char pointers, which QStringLiteral cannot take.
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

namespace {
// Read with fromLatin1 below, so both must stay within Latin-1. Neither is passed through tr();
// only the sentences around them are translated.
const char *const kRendererName = "Morphel";
const char *const kRendererLicence = "MIT License";
} // namespace

QString AboutPaneModel::rendererTitle()
{
    return tr("%1 · %2").arg(QString::fromLatin1(kRendererName), QString::fromLatin1(kRendererLicence));
}

QString AboutPaneModel::rendererLinkTitle()
{
    return tr("%1 by %2").arg(QString::fromLatin1(kRendererName), QStringLiteral("Corvane"));
}

QString AboutPaneModel::rendererSentence()
{
    return tr("Pallo's avatars adapt %1, with additional shapes made for Pallo.").arg(QString::fromLatin1(kRendererName));
}

QString AboutPaneModel::rendererLicence()
{
    // Line breaks stand only between paragraphs, which leaves wrapping to the view. The adjacent
    // literals are joined as they are, so a piece that continues a sentence must keep its trailing
    // space.
    return QStringLiteral(
             "MIT License\n\n"
             "Copyright (c) Corvane\n\n"
             "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
             "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
             "including without limitation the rights to use, copy, modify, merge, publish, distribute, "
             "sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is "
             "furnished to do so, subject to the following conditions:\n\n"
             "The above copyright notice and this permission notice shall be included in all copies or "
             "substantial portions of the Software.\n\n"
             "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING "
             "BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND "
             "NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, "
             "DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, "
             "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.");
}

void AboutPaneModel::checkForUpdates()
{
    if (m_isChecking || !m_canCheckForUpdates) {
        return;
    }
    // The state is complete before either signal goes out. A directly connected handler may call
    // answerUpdateCheck() while updateCheckRequested is still being emitted; raising the flag
    // after that would leave the check running for good.
    m_isChecking = true;
    m_updateAnswer.clear();
    m_updateAnswerIsError = false;
    // This one signal notifies for the running flag, the answer and its error mark, so all three
    // are set first.
    Q_EMIT updateAnswerChanged();
    Q_EMIT updateCheckRequested();
}

void AboutPaneModel::answerUpdateCheck(const QString &message, bool isError)
{
    // Ends the check and stores the answer before the single signal, so a binding never sees the
    // new text with the old error mark.
    m_isChecking = false;
    m_updateAnswer = message;
    m_updateAnswerIsError = isError;
    Q_EMIT updateAnswerChanged();
}

void AboutPaneModel::openWebsite() { openLink(websiteURL()); }

void AboutPaneModel::openLink(const QString &url)
{
    const QUrl address(url);
    if (address.scheme() != QLatin1String("https")) {
        return;
    }
    // The redirect is asked first and gets the text as given; the link is opened outside only when
    // it answers false.
    if (!m_destinations.redirect(url)) {
        LinkOpener().open(address);
    }
}
