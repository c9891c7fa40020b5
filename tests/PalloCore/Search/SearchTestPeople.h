/*
 * Builds profiles, ids and interactions from a few literals, so a test spells out just the values
 * it depends on.
 */
#pragma once

// Small profiles for the search engine's tests.

#include "PalloCore/Records/Profile.h"

#include <QDateTime>
#include <QUuid>

#include <functional>

inline Profile makeProfile(const QString &id, const QString &given, const QString &family = {},
                           const std::function<void(Profile &)> &adjust = {})
{
    Profile profile;
    profile.person.edit().id = id;
    profile.person.edit().givenName = given;
    profile.person.edit().familyName = family;
    // Runs last, so it can override the name.
    if (adjust)
        adjust(profile);
    return profile;
}

inline QUuid uuidNumber(int n)
{
    // Pads n to twelve decimal digits: 7 ends in 000000000007.
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Gives a fresh random id at each call unless one is passed.
inline Interaction entryAt(const QDateTime &date, const QString &text,
                           Interaction::Source source = Interaction::Source::user(),
                           Interaction::Kind kind = Interaction::Kind::note,
                           const QUuid &id = QUuid::createUuid())
{
    return Interaction(id, date, kind, text, source);
}
