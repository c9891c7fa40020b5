#pragma once

#include "PalloPlatform/Instance/InstanceClient.h"

#include <QAbstractEventDispatcher>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

// What the `pallo` launcher and its GUI module share: the command line and the start-up checks.
// QtCore only.

// Pallo's command line; the launcher parses it before, the GUI module inside the GUI application.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption toggle{QStringLiteral("toggle"), QStringLiteral("Show or hide the panel.")};
    QCommandLineOption quit{QStringLiteral("quit"),
                            QStringLiteral("Quit the running Pallo, saving what is pending.")};
    QCommandLineOption service{QStringLiteral("gapplication-service"),
                               QStringLiteral("Started by the session bus: wait for requests.")};
    // Tests that quit a running Pallo hold its changes in memory this long (milliseconds).
    QCommandLineOption storeWriteDelay{QStringLiteral("store-write-delay"),
                                       QStringLiteral("How long changes wait before they are written."),
                                       QStringLiteral("milliseconds")};

    // Tests of the request limits cap every HTTP request's time and answer size.
    QCommandLineOption requestTimeLimit{QStringLiteral("request-time-limit"),
                                        QStringLiteral("The longest any HTTP request may take."),
                                        QStringLiteral("milliseconds")};
    QCommandLineOption responseSizeLimit{QStringLiteral("response-size-limit"),
                                         QStringLiteral("The largest answer any HTTP request may read."),
                                         QStringLiteral("bytes")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("Keyboard-driven personal relationship manager"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(toggle);
        parser.addOption(quit);
        service.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(service);
        storeWriteDelay.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(storeWriteDelay);
        for (QCommandLineOption *option : {&requestTimeLimit, &responseSizeLimit}) {
            option->setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(*option);
        }
    }

    InstanceClient::Request request() const
    {
        if (parser.isSet(quit)) {
            return InstanceClient::Request::quit;
        }
        return parser.isSet(toggle) ? InstanceClient::Request::toggle : InstanceClient::Request::activate;
    }
};

// The address book and keyring are reached through GLib's main context, which only Qt's GLib
// event dispatcher runs. Reports on stderr when the running application has another one.
inline bool glibEventLoop()
{
    auto *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        std::fputs("pallo: Qt runs without GLib's event loop (QT_NO_GLIB is set); Pallo needs it.\n", stderr);
        return false;
    }
    return true;
}
