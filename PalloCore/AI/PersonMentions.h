#pragma once

#include "PalloCore/Records/Profile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

// Whether a text names one person or holds a phone number or e-mail address from their card.
// Names are compared as whole words of Text::nameFolded() texts (case, accents, "oe"-style
// spellings, invisible format characters and compatibility forms such as mathematical bold or
// full-width letters do not matter). A word split by a hyphen at a line break, its rest in small
// letters ("Ang-\nstrom"), is read whole; letters written with one space between each ("R e n e e")
// are also read as one word, and a wider space between two such runs parts two words. A hyphen
// in a name parts two words of it ("Anna-Lena" is the given names "Anna" and "Lena"). A text
// names them by:
// - their display name (a one-word name, or the organization of a card without names);
// - a first name before the family name: the given name, its first three letters or more
//   ("Ren"), its initial ("R."), initials run together in capitals ("RJ"), all given names (also
//   run together as one word: "Annalena" for "Anna-Lena") or the nickname; then any number of
//   initials and at most two middle names written with a capital, after a space or joined by a
//   hyphen ("R. J. Angstrom", "Renee Marie Angstrom", "Renee-Marie Angstrom"); the family name
//   may take a genitive "s" ("Ångströms", "Angstrom's", "Angstromʼs");
// - such a first name in a list of given names that ends with "and" or "&", a given name and the
//   family name ("Renee and Anders Angstrom", "Renee, Bo & Anders Angstrom");
// - the family name first, then the given name, all given names (apart or as one word), the
//   nickname, three letters or more of the given name ended by a period ("Angstrom, Ren.") or
//   initials ("Angstrom, R.M.", "Angstrom, R"): an initial there is one letter ended by a period,
//   by the end of the text or the line or by punctuation, or followed by another such initial;
//   the "R" of "Angstrom, R&D" is none;
// - one word run together of the given name, all given names or the nickname and the family
//   name, either way round ("reneeangstrom", "AngstromRenee"), perhaps with digits after it; of
//   the initial and the family name ("rangstrom") only as a handle: after "@", "#" or "/", or
//   before "@".
// Of someone with both names, the given name alone or the family name alone names nobody.
// A phone number is found as a whole number, across the spaces, dashes, dots, slashes and
// brackets it is written with: all the digits of hers, perhaps with a country code (after "+",
// "00" or "011", or hers without them) and a trunk prefix ("0", "(0)"); numbers of fewer than
// seven digits are not looked for. An e-mail address is found as a whole address, also with a
// "+tag" before the "@", and with its "@" and dots written as words, alone or in brackets
// ("renee.lab at uu dot se", "renee.lab [at] uu (dot) se").
// Not for use from several threads at once: what it needs of a name is made on first use.
class PersonMentions {
public:
    explicit PersonMentions(const Profile &profile);

    // The words and numbers of a text, made once for any number of people. The words are only
    // made when someone's name may be in the text: a text that holds nobody's family name costs
    // one pass for its folding and numbers. Not for use from several threads at once.
    class Said {
    public:
        explicit Said(const QString &text);

    private:
        friend class PersonMentions;
        struct Word {
            QString folded;
            QStringView gap;       // the text between the word before (or the start) and this one
            qsizetype letters = 0; // user-perceived characters as written
            bool capitals = false; // two letters or more, all capitals
            bool capital = false;  // begins with a capital letter
        };
        struct Reading {
            QList<Word> words;
            QStringView tail; // after the last word
            // The text after word `at`, up to the next word or the end.
            QStringView gapAfter(qsizetype at) const { return at + 1 < words.size() ? words[at + 1].gap : tail; }
        };
        struct Number {
            QString digits;
            bool international = false; // written after a "+"
        };
        using Bounds = QList<std::pair<qsizetype, qsizetype>>;

        // The words as written.
        const Reading &written() const;
        // The words with each run of letters spelled out with spaces as one word; null when the
        // text has no such run.
        const Reading *spelledOut() const;

        QString m_plain;
        QString m_folded;
        QList<Number> m_numbers;
        Bounds m_bounds;             // of the words in m_plain
        // The runs of letters spelled out with spaces: the indices of their first and last words.
        QList<std::pair<qsizetype, qsizetype>> m_runs;
        QStringList m_runWords;  // each run as one word, folded
        QString m_spelledFolded; // those words, a space after each
        mutable std::optional<Reading> m_written;
        mutable std::optional<Reading> m_spelledOut;
    };

    bool foundIn(const Said &said) const;

private:
    // A phone number of the card: the digits after its country code and trunk prefix.
    struct Phone {
        QString countryCode; // empty when the card writes the number without one
        QString national;    // without leading zeros
        bool operator==(const Phone &) const = default;
    };
    // An e-mail address of the card, folded, in the parts its "@" and dots part it into, each but
    // the last with the character after it.
    struct Address {
        QStringList parts;
        QString separators;
        qsizetype localParts = 0; // parts before the "@"
        bool operator==(const Address &) const = default;
    };

    using Reading = Said::Reading;
    using Words = QList<Said::Word>;
    qsizetype wordsAt(const Words &said, qsizetype at, const QStringList &sought, bool genitive) const;
    QList<qsizetype> firstNameEnds(const Words &said, qsizetype at) const;
    bool familyNameAfter(const Words &said, qsizetype at) const;
    bool familyFirstAt(const Reading &said, qsizetype at) const;
    bool initialAt(const Reading &said, qsizetype at) const;
    bool listedWithOthersAt(const Words &said, qsizetype at) const;
    bool runTogetherAt(const Reading &said, qsizetype at) const;
    bool mayNameIn(const QString &folded) const;
    bool namedIn(const Reading &said) const;
    bool holdsPhoneNumber(const Said &said) const;
    bool holdsAddress(const QString &folded) const;

    QStringList m_display;
    QStringList m_given;
    QStringList m_family;
    QStringList m_nickname;
    QString m_initial;
    // The name's forms as one word.
    struct Joined {
        QString given;            // all given names, when there are several
        QStringList name;         // the one-word forms of the name
        QString initialAndFamily; // the initial and the family name
    };
    const Joined &joined() const;
    mutable std::optional<Joined> m_joined;
    QList<Phone> m_phones;
    QList<Address> m_addresses;
};
