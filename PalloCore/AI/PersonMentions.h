#pragma once

#include "PalloCore/Records/Profile.h"

#include <QList>
#include <QString>
#include <QStringList>

// Whether a text names one person or holds a phone number or e-mail address from their card.
// Names are compared as whole words of Text::nameFolded() texts (case, accents, "oe"-style
// spellings, invisible format characters and compatibility forms such as mathematical bold or
// full-width letters do not matter). A text names them by:
// - their display name (a one-word name, or the organization of a card without names);
// - a first name before the family name: the given name, its first three letters or more
//   ("Ren"), its initial ("R."), initials run together in capitals ("RJ"), all given names or
//   the nickname; then any number of initials and at most two middle names written with a capital
//   ("R. J. Angstrom", "Renee Marie Angstrom"); the family name may take a genitive "s"
//   ("Ångströms", "Angstrom's", "Angstromʼs");
// - such a first name in a list of given names that ends with "and" or "&", a given name and the
//   family name ("Renee and Anders Angstrom", "Renee, Bo & Anders Angstrom");
// - the family name first, then the given name, all given names, the nickname, three letters or
//   more of the given name ended by a period ("Angstrom, Ren.") or initials ("Angstrom, R.M.");
// - one word run together of the given name, all given names or the nickname and the family
//   name, either way round ("reneeangstrom", "AngstromRenee"), perhaps with digits after it; of
//   the initial and the family name ("rangstrom") only as a handle: after "@", "#" or "/", or
//   before "@".
// Of someone with both names, the given name alone or the family name alone names nobody.
// A phone number is found as a whole number, across the spaces, dashes, dots, slashes and
// brackets it is written with: all the digits of hers, perhaps with a country code (after "+",
// "00" or "011", or hers without them) and a trunk prefix ("0", "(0)"); numbers of fewer than
// seven digits are not looked for. An e-mail address is found as a whole address, also with a
// "+tag" before the "@".
class PersonMentions {
public:
    explicit PersonMentions(const Profile &profile);

    // The words and numbers of a text, made once for any number of people.
    class Said {
    public:
        explicit Said(const QString &text);

    private:
        friend class PersonMentions;
        struct Word {
            QString folded;
            QString gap;           // the text between the word before (or the start) and this one
            qsizetype letters = 0; // user-perceived characters as written
            bool capitals = false; // two letters or more, all capitals
            bool capital = false;  // begins with a capital letter
        };
        struct Number {
            QString digits;
            bool international = false; // written after a "+"
        };
        // The text after word `at`, up to the next word or the end.
        const QString &gapAfter(qsizetype at) const;

        QString m_folded;
        QList<Word> m_words;
        QString m_tail; // after the last word
        QList<Number> m_numbers;
    };

    bool foundIn(const Said &said) const;

private:
    // A phone number of the card: the digits after its country code and trunk prefix.
    struct Phone {
        QString countryCode; // empty when the card writes the number without one
        QString national;    // without leading zeros
        bool operator==(const Phone &) const = default;
    };

    using Words = QList<Said::Word>;
    qsizetype wordsAt(const Words &said, qsizetype at, const QStringList &sought, bool genitive) const;
    QList<qsizetype> firstNameEnds(const Words &said, qsizetype at) const;
    bool familyNameAfter(const Words &said, qsizetype at) const;
    bool familyFirstAt(const Said &said, qsizetype at) const;
    bool listedWithOthersAt(const Words &said, qsizetype at) const;
    bool runTogetherAt(const Said &said, qsizetype at) const;
    bool mayNameIn(const Said &said) const;
    bool namedIn(const Said &said) const;
    bool holdsPhoneNumber(const Said &said) const;
    bool holdsAddress(const QString &folded) const;

    QStringList m_display;
    QStringList m_given;
    QStringList m_family;
    QStringList m_nickname;
    QString m_initial;
    QStringList m_runTogether;  // the one-word forms of the name
    QString m_initialAndFamily; // the initial and the family name run together
    QList<Phone> m_phones;
    QStringList m_addresses;
};
