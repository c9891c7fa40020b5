/*
 * Builds the tray's menu and draws its icon, both from the arguments alone. entries() picks and
 * greys out items according to State and binds them to the callbacks in Actions, while icon()
 * paints the figure at the screen's scale, with an optional dot.
 */
#include "Pallo/Shell/TrayMenu.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("TrayMenu", text); }

TrayMenuEntry entry(const QString &title, const std::function<void()> &run, bool enabled = true)
{
    TrayMenuEntry made = TrayMenuEntry::action(title, run);
    // An action left unset gives a greyed item, so an empty std::function is never offered for a
    // click.
    made.enabled = enabled && bool(run);
    return made;
}
} // namespace

QList<TrayMenuEntry> TrayMenu::entries(const State &state, const Actions &actions)
{
    QList<TrayMenuEntry> menu;
    // The update item and its separator come as a pair, so the menu never opens with a stray line.
    if (state.hasEnvironment && state.pendingVersion) {
        menu << entry(tr("Pallo %1 is available…").arg(*state.pendingVersion), actions.checkForUpdates)
             << TrayMenuEntry::separator();
    }
    // An absent and an empty key text are treated alike, which avoids “Show Pallo ()”.
    const bool glyphs = state.hasEnvironment && state.hotkeyGlyphs && !state.hotkeyGlyphs->isEmpty();
    menu << entry(glyphs ? tr("Show Pallo (%1)").arg(*state.hotkeyGlyphs) : tr("Show Pallo"), actions.showPanel);
    if (state.hasEnvironment && state.aiEnabled) {
        menu << entry(tr("Quick Capture"), actions.quickCapture);
    }
    // Without an environment but with windows allowed, Replay practice and Check for Updates are
    // grey while About stays usable. Settings and Quit depend only on their callbacks.
    menu << TrayMenuEntry::separator() << entry(tr("Settings…"), actions.openSettings)
         << entry(tr("Replay practice…"), actions.replayPractice, state.hasEnvironment && state.canOpenWindows)
         << entry(tr("Check for Updates…"), actions.checkForUpdates, state.hasEnvironment)
         << entry(tr("About Pallo"), actions.about, state.canOpenWindows) << TrayMenuEntry::separator()
         << entry(tr("Quit Pallo"), actions.quit);
    return menu;
}

QImage TrayMenu::icon(ColorScheme scheme, bool dot, qreal devicePixelRatio)
{
    constexpr qreal side = 22;
    // At a ratio of 1.5 the image is 33 pixels wide. Setting the ratio on the image lets all
    // drawing below keep to 22 units.
    const int pixels = qRound(side * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, so it has to be cleared first.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor ink = Palette::textPrimary.resolve(scheme);
    // The tray figure is drawn fully opaque, whatever alpha the palette colour has.
    ink.setAlphaF(1.0);
    painter.setBrush(ink);

    // The application icon's figure: a head over shoulders.
    painter.drawEllipse(QPointF(11, 10), 5.5, 5.5);
    // The outline peaks at (11, 16.5), one unit below the head, which ends at 10 + 5.5 = 15.5.
    QPainterPath shoulders;
    shoulders.moveTo(2, 22);
    shoulders.cubicTo(3, 17, 6.75, 14.5, 11, 14.5 + 2);
    shoulders.cubicTo(15.25, 14.5 + 2, 19, 17, 20, 22);
    shoulders.closeSubpath();
    painter.drawPath(shoulders);

    if (dot) {
        const QPointF centre(14.5, 3.5);
        // What is filled next erases: the ring around the dot.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // This mode uses only the brush's alpha, so any opaque colour would do. Erasing a radius
        // of 4.5 around a dot of 2.5 leaves a clear ring 2 units wide.
        painter.setBrush(Qt::black);
        painter.drawEllipse(centre, 4.5, 4.5);
        // Without going back to normal painting, the dot would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(ink);
        painter.drawEllipse(centre, 2.5, 2.5);
    }
    return image;
}
