#pragma once

#include "PalloCore/Avatar/Morphel.h"

#include <QList>

#include <cstdint>

// The body of a figure: a superellipse, blob or polygon around (cx, cy). Unrounded.
struct MorphelBody {
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
    // Superellipse exponent: 2 is an ellipse, larger is squarer.
    double n = 2;
    // Degrees.
    double rot = 0;
    // Radius factors of the blob silhouettes, one per point.
    QList<double> radii;
    // Polygon corners; 0 when not a polygon.
    int sides = 0;
    // Corner rounding of polygons and the star.
    double round = 0;
    // Inner radius factor of the star.
    double inner = 0;

    // The body before any silhouette's adjustments.
    static MorphelBody base(std::uint32_t seed, const Morphel::Traits &traits,
                            Morphel::Silhouette silhouette);
    // Applies the silhouette's changes in place.
    void adjust(std::uint32_t seed, const Morphel::Traits &traits, Morphel::Silhouette silhouette);

    friend bool operator==(const MorphelBody &, const MorphelBody &) = default;
};

// The region of the body the eyes are fitted into.
struct MorphelEllipse {
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
    friend bool operator==(const MorphelEllipse &, const MorphelEllipse &) = default;
};

// One eye: a superellipse with centre, radii, exponent and rotation in degrees. Unrounded.
struct MorphelEye {
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
    double n = 2;
    double rot = 0;
    friend bool operator==(const MorphelEye &, const MorphelEye &) = default;
};

// The geometry of one figure before it is written as discs and paths.
struct MorphelLayout {
    Morphel::Silhouette silhouette = Morphel::Silhouette::round;
    // After the silhouette's adjustments.
    MorphelBody body;
    MorphelEllipse face;
    // Discs in the head colour, unrounded.
    QList<Morphel::Disc> petals;
    // Extra shapes in the head colour, already rounded.
    QList<Morphel::Path> extra;
    // Left eye, then right eye.
    QList<MorphelEye> eyes;

    // Silhouette, base body, adjustments, face, ornaments, eyes, in that order.
    MorphelLayout(std::uint32_t seed, const Morphel::Traits &traits, Morphel::Roster roster);

    // The silhouette of `roster` for `seed`.
    static Morphel::Silhouette chooseSilhouette(std::uint32_t seed, const Morphel::Traits &traits,
                                                Morphel::Roster roster);
    static MorphelEllipse faceEllipse(const MorphelBody &body, Morphel::Silhouette silhouette);
    // Appends the silhouette's discs to `petals` and extra shapes to `extra`.
    static void ornaments(std::uint32_t seed, const Morphel::Traits &traits, const MorphelBody &body,
                          QList<Morphel::Disc> &petals, QList<Morphel::Path> &extra,
                          Morphel::Silhouette silhouette);
    // The two eyes fitted into `face`; of `body` only rx is read.
    static QList<MorphelEye> placeEyes(const MorphelEllipse &face, std::uint32_t seed,
                                       const Morphel::Traits &traits, const MorphelBody &body);

    friend bool operator==(const MorphelLayout &, const MorphelLayout &) = default;
};
