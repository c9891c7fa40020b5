#pragma once

// For tests that drive a desktop session (xtst_*): key presses and window queries through xdotool,
// and the files a test writes into the session's folders (applications, handlers, what they record).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWindow>

namespace DesktopSession {

// Runs xdotool with `arguments`; the test fails when it does not succeed.
inline void xdotool(const QStringList &arguments)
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

// Writes `contents` to `path`, making its folders, with `permissions` when given.
inline void writeFile(const QString &path, const QByteArray &contents, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    if (permissions) {
        file.setPermissions(permissions);
    }
}

// The file's text without surrounding white space; empty when it cannot be read.
inline QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace DesktopSession
