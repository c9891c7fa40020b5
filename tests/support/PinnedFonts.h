#pragma once

#include "Pallo/Theme/Theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// For tests of the views (they link PalloUi). Pins the views' fonts to files that do not change between
// machines, so sizes and renders are stable: Inter (Debian's fonts-inter) for text, DejaVu Sans Mono for the
// monospaced tokens when it is installed (else Inter), at scale 1. Qt is pointed at the system files; nothing
// is copied.
inline FontSetup pinTestFonts()
{
    const QString inter = QStringLiteral("/usr/share/fonts/opentype/inter/");
    for (const char *file : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"}) {
        if (QFontDatabase::addApplicationFont(inter + QLatin1String(file)) < 0) {
            std::fprintf(stderr,
                         "The test font %s%s is missing: scripts/install-deps installs fonts-inter.\n",
                         qPrintable(inter), file);
            std::exit(2);
        }
    }
    const QString dejaVuMono = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    const bool haveMono = QFile::exists(dejaVuMono) && QFontDatabase::addApplicationFont(dejaVuMono) >= 0;
    const FontSetup setup{QStringLiteral("Inter"),
                          haveMono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("Inter"), 1.0};
    Theme::instance()->setFontSetup(setup);
    return setup;
}
