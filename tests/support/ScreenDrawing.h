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
// both appearances after a test run; one drawn in the second face (DejaVu Sans, see PinnedFonts.h)
// to <Screen>-<state>-<dark|light>-dejavu.png.
namespace ScreenDrawing {

// Pins the fonts and the icon theme, so pictures are the same on every machine.
inline void prepare()
{
    pinTestFonts();
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/screens"));
}

// Which faces a drawing test's rows draw in: Inter only, or Inter and then DejaVu Sans.
enum class Faces { inter, interAndDejaVu };

// The rows of a drawing test's _data table: each state in the dark and in the light appearance,
// named "<state>-dark" and "<state>-light", in the columns "state" and "appearance"; with
// Faces::interAndDejaVu also "<state>-dark-dejavu" and "<state>-light-dejavu", which useRowFace()
// draws in DejaVu Sans.
inline void addStateRows(const QStringList &states, Faces faces = Faces::inter)
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<SettingsStore::Appearance>("appearance");
    const QStringList suffixes = faces == Faces::interAndDejaVu ? QStringList{QString(), QStringLiteral("-dejavu")}
                                                                : QStringList{QString()};
    for (const QString &suffix : suffixes) {
        for (const QString &state : states) {
            QTest::addRow("%s-dark%s", qPrintable(state), qPrintable(suffix)) << state << SettingsStore::Appearance::dark;
            QTest::addRow("%s-light%s", qPrintable(state), qPrintable(suffix)) << state << SettingsStore::Appearance::light;
        }
    }
}

inline void addStateRows(std::initializer_list<const char *> states, Faces faces = Faces::inter)
{
    QStringList names;
    for (const char *state : states) {
        names << QString::fromLatin1(state);
    }
    addStateRows(names, faces);
}

// Pins the face the current row asks for: DejaVu Sans for a row whose tag ends in "-dejavu", Inter
// for every other. For a drawing test's init(), so each row is laid out in its face from the start.
inline void useRowFace()
{
    const char *tag = QTest::currentDataTag();
    const bool dejaVu = tag && QByteArray(tag).endsWith("-dejavu");
    const TestFace face = dejaVu ? TestFace::dejaVu : TestFace::inter;
    if (currentTestFace() != face) {
        pinTestFonts(face);
    }
}

inline QString schemeName() { return Theme::instance()->dark() ? QStringLiteral("dark") : QStringLiteral("light"); }

// "-dejavu" while the Theme draws in DejaVu Sans, else nothing.
inline QString faceSuffix() { return currentTestFace() == TestFace::dejaVu ? QStringLiteral("-dejavu") : QString(); }

// Saves `image` as <screen>-<state>-<scheme>.png (…-<scheme>-dejavu.png in DejaVu Sans); a null
// image when it is null or could not be saved.
inline QImage save(const QImage &image, const QString &screen, const QString &state)
{
    const QString file = QCoreApplication::applicationDirPath() +
                         QStringLiteral("/screens/%1-%2-%3%4.png").arg(screen, state, schemeName(), faceSuffix());
    if (image.isNull() || !image.save(file)) {
        return {};
    }
    std::fprintf(stderr, "drew %s\n", qPrintable(file));
    return image;
}

// Grabs `window` as it is drawn now and saves it as save() names it; a null image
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
