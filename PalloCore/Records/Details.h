#pragma once

#include "PalloCore/Common/CompactOptional.h"

#include <QString>

// Work, school and personal details kept by the app. Every member is optional; a member holding
// the empty text counts as present. Most records fill few of them or none: each is held behind a
// pointer (CompactOptional), eight bytes while absent.
struct Details {
    CompactOptional<QString> company;
    CompactOptional<QString> jobTitle;
    CompactOptional<QString> team;
    CompactOptional<QString> workLocation;
    CompactOptional<QString> school;
    CompactOptional<QString> major;
    CompactOptional<QString> graduationYear;
    CompactOptional<QString> howWeMet;
    CompactOptional<QString> mutuals;
    CompactOptional<QString> hometown;
    CompactOptional<QString> currentCity;
    CompactOptional<QString> email;

    // Whether every member is absent.
    bool isEmpty() const { return *this == Details(); }

    friend bool operator==(const Details &, const Details &) = default;
};
