#pragma once

#include "Pallo/Theme/Theme.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// The faces the views' tests draw in. Inter is pinned for every picture; DejaVu Sans, the default
// sans-serif face of many Linux desktops and a good deal wider than Inter, is the second face, so
// that a layout holding only in Inter shows in the tests.
enum class TestFace { inter, dejaVu };

namespace PinnedFontsDetail {

inline void addFont(const QString &file, const char *package)
{
    if (QFontDatabase::addApplicationFont(file) < 0) {
        std::fprintf(stderr, "The test font %s is missing: scripts/install-deps installs %s.\n", qPrintable(file),
                     package);
        std::exit(2);
    }
}

} // namespace PinnedFontsDetail

// The family name of `face`, as the Theme's font setup carries it.
inline QString testFaceFamily(TestFace face)
{
    return face == TestFace::dejaVu ? QStringLiteral("DejaVu Sans") : QStringLiteral("Inter");
}

// The face the Theme draws in now: DejaVu Sans when its family is that, else Inter.
inline TestFace currentTestFace()
{
    return Theme::instance()->fontSetup().family == testFaceFamily(TestFace::dejaVu) ? TestFace::dejaVu
                                                                                     : TestFace::inter;
}

// For tests of the views (they link PalloUi). Pins the views' fonts to files that do not change between
// machines, so sizes and renders are stable: `face` for text (Inter from Debian's fonts-inter, or
// DejaVu Sans from fonts-dejavu-core) and DejaVu Sans Mono for the monospaced tokens, at scale 1. Qt
// is pointed at the system files; nothing is copied. May be called again to switch faces; the
// Theme's bindings follow.
inline FontSetup pinTestFonts(TestFace face = TestFace::inter)
{
    static const bool registered = [] {
        const QString inter = QStringLiteral("/usr/share/fonts/opentype/inter/");
        for (const char *file : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"}) {
            PinnedFontsDetail::addFont(inter + QLatin1String(file), "fonts-inter");
        }
        const QString dejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
        for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
            PinnedFontsDetail::addFont(dejaVu + QLatin1String(file), "fonts-dejavu-core");
        }
        return true;
    }();
    Q_UNUSED(registered);
    const FontSetup setup{testFaceFamily(face), QStringLiteral("DejaVu Sans Mono"), 1.0};
    Theme::instance()->setFontSetup(setup);
    return setup;
}
