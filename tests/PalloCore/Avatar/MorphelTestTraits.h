/*
 * Builds the trait overrides that make a Morphel take a wanted silhouette, by setting the keys
 * pallo.shape and shape together and passing the other entries of the caller's traits through.
 */
#pragma once

#include "PalloCore/Avatar/Morphel.h"

// Overrides that force `silhouette` on the pallo roster: a value in the middle of its band.
inline Morphel::Traits forcing(Morphel::Silhouette silhouette, Morphel::Traits traits = {})
{
    using S = Morphel::Silhouette;
    // Both start at 0.5 and a case moves just one of them. Egg, for example, returns pallo.shape
    // 0.04 with shape 0.5, and round returns 0.5 with 0.11.
    double pallo = 0.5;
    double shape = 0.5;
    switch (silhouette) {
    case S::egg:
        pallo = 0.04;
        break;
    case S::bean:
        pallo = 0.12;
        break;
    case S::pill:
        pallo = 0.195;
        break;
    case S::flower:
        pallo = 0.265;
        break;
    case S::diamond:
        pallo = 0.33;
        break;
    case S::star:
        pallo = 0.38;
        break;
    case S::round:
        shape = 0.11;
        break;
    case S::organic:
        shape = 0.35;
        break;
    case S::boxy:
        shape = 0.54;
        break;
    case S::capsule:
        shape = 0.65;
        break;
    case S::nub:
        shape = 0.745;
        break;
    case S::cloud:
        shape = 0.825;
        break;
    case S::droplet:
        shape = 0.8875;
        break;
    case S::hexagon:
        shape = 0.9325;
        break;
    case S::sun:
        shape = 0.965;
        break;
    case S::triangle:
        shape = 0.99;
        break;
    }
    // Both keys are set whatever the case, so the seed decides neither.
    traits.insert(QStringLiteral("pallo.shape"), pallo);
    traits.insert(QStringLiteral("shape"), shape);
    return traits;
}
