#pragma once

#include <QString>

#include <optional>

// Work, school and personal details kept by the app. Every member is optional; a member holding
// the empty text counts as present.
struct Details {
    std::optional<QString> company;
    std::optional<QString> jobTitle;
    std::optional<QString> team;
    std::optional<QString> workLocation;
    std::optional<QString> school;
    std::optional<QString> major;
    std::optional<QString> graduationYear;
    std::optional<QString> howWeMet;
    std::optional<QString> mutuals;
    std::optional<QString> hometown;
    std::optional<QString> currentCity;
    std::optional<QString> email;

    // Whether every member is absent.
    bool isEmpty() const { return *this == Details(); }

    friend bool operator==(const Details &, const Details &) = default;
};
