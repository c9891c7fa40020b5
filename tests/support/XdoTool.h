#pragma once

// For X11 tests (xtst_*): drive the test display with xdotool as a user's keyboard would.

#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWindow>

namespace XdoTool {

// Runs `xdotool <arguments>` and fails the test when it does not succeed.
inline void run(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

// The window that has the X keyboard focus, as the server sees it (Qt learns of it late).
inline WId focusedWindow()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    xdotool.waitForFinished();
    return WId(xdotool.readAllStandardOutput().trimmed().toULongLong());
}

} // namespace XdoTool
