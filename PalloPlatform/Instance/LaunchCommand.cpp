/*
 * Works out how this program can be started again and writes that as a command line. The program
 * name comes from comparing the running executable with the one on PATH; two separate quoting
 * routines then join it with its arguments, one for desktop entries and one for shell-like
 * parsing.
 */
#include "PalloPlatform/Instance/LaunchCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace LaunchCommand {

QString program(const QString &executable, const QString &pathLookup)
{
    if (!pathLookup.isEmpty()) {
        const QString found = QFileInfo(pathLookup).canonicalFilePath();
        // Canonical paths resolve symbolic links, so a link on PATH still matches. They are empty
        // for a missing file, and the check keeps two missing files from comparing equal.
        if (!found.isEmpty() && found == QFileInfo(executable).canonicalFilePath()) {
            return QStringLiteral("pallo");
        }
    }
    return executable;
}

QString currentProgram()
{
    return program(QCoreApplication::applicationFilePath(),
                   QStandardPaths::findExecutable(QStringLiteral("pallo")));
}

QString desktopExec(const QString &program, const QStringList &arguments)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QStringList words;
    for (const QString &argument : QStringList{program} + arguments) {
        for (const QChar c : argument) {
            if (c.category() == QChar::Other_Control) {
                return {};
            }
        }
        QString word = argument;
        word.replace(QLatin1Char('%'), QStringLiteral("%%"));
        // An empty argument must be quoted, or it would vanish from the joined line.
        bool quote = word.isEmpty();
        for (const QChar c : word) {
            quote = quote || reserved.contains(c);
        }
        // Two layers of escaping follow: a$b becomes "a\$b" here, and then "a\\$b" when the
        // backslashes are doubled below.
        if (quote) {
            QString quoted;
            for (const QChar c : word) {
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                    c == QLatin1Char('\\')) {
                    quoted += QLatin1Char('\\');
                }
                quoted += c;
            }
            word = QLatin1Char('"') + quoted + QLatin1Char('"');
        }
        // The value is a desktop-entry string, whose own escape is the backslash.
        word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        words << word;
    }
    return words.join(QLatin1Char(' '));
}

QString shellCommand(const QString &program, const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : QStringList{program} + arguments) {
        bool plain = !argument.isEmpty();
        for (const QChar c : argument) {
            plain = plain && (c.isLetterOrNumber() || QStringLiteral("-_./=+:,@").contains(c));
        }
        if (plain) {
            words << argument;
        } else {
            QString quoted = argument;
            // A single quote cannot be escaped inside single quotes, so the text is closed, an
            // escaped quote added and the text reopened: it's becomes 'it'\''s'.
            quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
            words << QLatin1Char('\'') + quoted + QLatin1Char('\'');
        }
    }
    return words.join(QLatin1Char(' '));
}

} // namespace LaunchCommand
