#pragma once

// For tests that run the real `pallo` (PALLO_EXECUTABLE) in their private session: a returning
// user's preferences, a launch with the panel's log on, and what it printed.

#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace PalloLaunch {

// Onboarding done and no install offer: a launch shows the panel.
inline void prepareReturningUser()
{
    SettingsStore settings(std::make_shared<JsonFileKeyValueStore>(JsonFileKeyValueStore::defaultPath()));
    settings.setHasCompletedOnboarding(true);
    settings.setOnboardingVersion(3);
    settings.setSkipsMoveToApplications(true);
}

// A `pallo` started with `arguments` in `environment`, without a launcher's token unless
// `environment` brings one. Each message is printed with its type first ("debug com.corvane.Pallo.panel:
// panel show", "warning …"), the panel's debug lines included. On X11 the window manager gets 10 s,
// not 300 ms, to focus a shown panel: on a loaded machine it can take longer, and these tests are
// about what the panel does once focused (refusal is tested in xtst_PanelFocus). On Wayland the
// panel runs with the deadline users get: it waits for the compositor's answers itself.
inline std::unique_ptr<QProcess>
start(const QStringList &arguments,
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    auto process = std::make_unique<QProcess>();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("com.corvane.Pallo.panel.debug=true"));
    if (environment.value(QStringLiteral("QT_QPA_PLATFORM")) != QLatin1String("wayland")) {
        environment.insert(QStringLiteral("PALLO_PANEL_FOCUS_DEADLINE_MS"), QStringLiteral("10000"));
    } else {
        environment.remove(QStringLiteral("PALLO_PANEL_FOCUS_DEADLINE_MS"));
    }
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                       QStringLiteral("%{type} %{if-category}%{category}: %{endif}%{message}"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(PALLO_EXECUTABLE), arguments);
    return process;
}

// What a running `pallo` wrote to stderr so far, kept across reads.
class Output {
public:
    explicit Output(QProcess &process) : m_process(process) {}

    QStringList lines()
    {
        m_seen += m_process.readAllStandardError();
        QStringList lines;
        for (const QByteArray &line : m_seen.split('\n')) {
            if (!line.isEmpty()) {
                lines << QString::fromUtf8(line);
            }
        }
        return lines;
    }

    // The panel's own log, in order: "show", "focused", "hide".
    QStringList panel()
    {
        QStringList events;
        for (const QString &line : lines()) {
            for (const char *event : {"show", "focused", "hide"}) {
                if (line.endsWith(QLatin1String("panel ") + QLatin1String(event))) {
                    events << QLatin1String(event);
                }
            }
        }
        return events;
    }

    // Lines that are neither debug nor info messages: warnings, criticals and anything printed
    // around Qt's logging.
    QStringList complaints()
    {
        QStringList found;
        for (const QString &line : lines()) {
            if (!line.startsWith(QLatin1String("debug ")) && !line.startsWith(QLatin1String("info "))) {
                found << line;
            }
        }
        return found;
    }

private:
    QProcess &m_process;
    QByteArray m_seen;
};

// Asks the running `pallo` to show or hide its panel, as a desktop shortcut would; true when it
// took the request.
inline bool toggle(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess toggle;
    toggle.setProcessEnvironment(environment);
    toggle.start(QStringLiteral(PALLO_EXECUTABLE), {QStringLiteral("--toggle")});
    return toggle.waitForFinished(30000) && toggle.exitStatus() == QProcess::NormalExit &&
           toggle.exitCode() == 0;
}

inline void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace PalloLaunch
