#include "Pallo/Theme/Typography.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace {
// The point size that draws the tokens at their nominal pixel sizes.
constexpr double kReferencePointSize = 10.0;
} // namespace

FontSetup FontSetup::fromDesktop()
{
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    FontSetup setup;
    setup.family = QFontInfo(general).family();
    setup.monospaceFamily = QFontInfo(fixed).family();
    if (general.pointSizeF() > 0) {
        setup.scale = std::clamp(general.pointSizeF() / kReferencePointSize, 0.5, 3.0);
    }
    return setup;
}

QFont FontToken::font(const FontSetup &setup) const
{
    QFont font(monospaced ? setup.monospaceFamily : setup.family);
    if (monospaced) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    font.setPixelSize(std::max(1, int(std::lround(size * setup.scale))));
    font.setWeight(weight);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    if (tabularDigits) {
        font.setFeature(QFont::Tag("tnum"), 1);
    }
#endif
    return font;
}
