#pragma once

// Private to the avatar renderer's sources, which build with -ffp-contract=off.

#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif
#include <math.h>

namespace MorphelMath {

inline constexpr double pi = 3.141592653589793;

struct SinCos {
    double sin;
    double cos;
};

// Sine and cosine of one angle from glibc's joint call.
inline SinCos sinCos(double angle)
{
    SinCos result;
    ::sincos(angle, &result.sin, &result.cos);
    return result;
}

// degrees * pi / 180, evaluated left to right.
inline double radians(double degrees) { return degrees * pi / 180; }

} // namespace MorphelMath
