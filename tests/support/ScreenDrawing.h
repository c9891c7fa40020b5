#pragma once

#include "Pallo/Theme/Theme.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PinnedFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <initializer_list>

// For tests that draw the panel's screens (they link PalloUi). Every picture goes to
// <build>/tests/screens/<Screen>-<state>-<dark|light>.png, so a person can look at each screen in
// both appearances after a test run.
namespace ScreenDrawing {

// Pins the fonts and the icon theme, so pictures are the same on every machine.
inline void prepare()
{
    pinTestFonts();
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/screens"));
}

// The rows of a drawing test's _data table: each state in the dark and in the light appearance,
// named "<state>-dark" and "<state>-light", in the columns "state" and "appearance".
inline void addStateRows(std::initializer_list<const char *> states)
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<SettingsStore::Appearance>("appearance");
    for (const char *state : states) {
        QTest::addRow("%s-dark", state) << QString::fromLatin1(state) << SettingsStore::Appearance::dark;
        QTest::addRow("%s-light", state) << QString::fromLatin1(state) << SettingsStore::Appearance::light;
    }
}

inline QString schemeName() { return Theme::instance()->dark() ? QStringLiteral("dark") : QStringLiteral("light"); }

// Saves `image` as <screen>-<state>-<scheme>.png; a null image when it is null or could not be
// saved.
inline QImage save(const QImage &image, const QString &screen, const QString &state)
{
    const QString file = QCoreApplication::applicationDirPath() +
                         QStringLiteral("/screens/%1-%2-%3.png").arg(screen, state, schemeName());
    if (image.isNull() || !image.save(file)) {
        return {};
    }
    std::fprintf(stderr, "drew %s\n", qPrintable(file));
    return image;
}

// Grabs `window` as it is drawn now and saves it as <screen>-<state>-<scheme>.png; a null image
// when it could not be drawn or saved.
inline QImage draw(QQuickWindow &window, const QString &screen, const QString &state)
{
    return save(window.grabWindow(), screen, state);
}

// The QML warnings (and worse) printed while it lives; a self-test fails on any.
class QmlWarnings {
public:
    QmlWarnings() { s_current = this, s_previous = qInstallMessageHandler(&QmlWarnings::handle); }
    ~QmlWarnings()
    {
        qInstallMessageHandler(s_previous);
        s_current = nullptr;
    }
    QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const bool fromQml = context.category && (qstrncmp(context.category, "qt.qml", 6) == 0 ||
                                                  qstrcmp(context.category, "qml") == 0 ||
                                                  qstrcmp(context.category, "js") == 0);
        if (s_current && type != QtDebugMsg && type != QtInfoMsg &&
            (fromQml || message.contains(QLatin1String(".qml:")))) {
            s_current->messages.append(message);
        }
        if (s_previous) {
            s_previous(type, context, message);
        }
    }
    static inline QmlWarnings *s_current = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace ScreenDrawing
