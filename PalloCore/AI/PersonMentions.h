#pragma once

#include "PalloCore/Records/Profile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

// Whether a text names one person or holds a phone number or e-mail address from their card.
// The text is read once, as its reader sees it: percent-encoding ("Ren%C3%A9e") and HTML
// character references ("&#64;", "&eacute;") decoded, compatibility forms in their plain form (NFKC),
// invisible and format characters (fillers, joiners, direction marks) left out, small capitals and letters of
// other alphabets that look like Latin ones inside a Latin word read as those ("Аngstrom" with a
// Cyrillic "А"), and words of other scripts transliterated to Latin ("Рене Ангстрём"); such a
// word matches a name by its consonants ("rene angstrem" is "renee angstrom").
// Names are compared as whole words of Text::nameFolded() texts (case, accents, "oe"-style
// spellings do not matter). A word split by a hyphen at a line break, its rest in small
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
//   may take a genitive "s" ("Ångströms", "Angstrom's", "Angstromʼs") or, of four letters or
//   more, an ending of up to four letters (the case endings of "Angströmin", "Angströmovou",
//   "Angströmmel"); it may be broken at a line end without a hyphen ("Angs\ntrom"), and after
//   the given name or nickname in full, one letter of it of six or more may be wrong, missing,
//   extra or swapped with the next ("Angstrm");
// - such a first name in a list of given names that ends with "and" or "&", a given name and the
//   family name ("Renee and Anders Angstrom", "Renee, Bo & Anders Angstrom");
// - the family name first, then the given name, all given names (apart or as one word), the
//   nickname, three letters or more of the given name ended by a period ("Angstrom, Ren.") or
//   initials ("Angstrom, R.M.", "Angstrom, R"): an initial there is one letter ended by a period,
//   by the end of the text or the line or by punctuation, or followed by another such initial;
//   the "R" of "Angstrom, R&D" is none. No semicolon stands between them, and a name written
//   with a capital right after the first name makes it someone else's ("Angstrom, Renee Moreau");
// - "the" and the family name in the plural ("at the Angstroms'");
// - the given name or nickname and the family name each the whole value of a field ("First
//   name: Renee", "\"familyName\": \"Angstrom\"", "last=Angstrom"), ten words apart at most;
// - with their organization's name anywhere in the text: the given name or nickname and the
//   family name's initial ("Renee A."), the two initials ("R.A.", "R. A."), or their job title;
// - one word run together of the given name, all given names or the nickname and the family
//   name, either way round ("reneeangstrom", "AngstromRenee"), perhaps with digits after it; of
//   the initial and the family name ("rangstrom") only as a handle: after "@", "#" or "/", or
//   before "@".
// Of someone with both names, the given name alone or the family name alone names nobody.
// A phone number is found as a whole number, across the spaces, dashes, dots, middle dots,
// slashes and brackets it is written with, and also across a line break: all the digits of hers,
// perhaps with a country code (after "+", "00" or "011", or hers without them) and a trunk
// prefix ("0", "(0)"); numbers of fewer than seven digits are not looked for. An e-mail address
// is found as a whole address, also with a "+tag" before the "@", and with its "@" and dots
// written as words, alone or in brackets ("renee.lab at uu dot se", "renee.lab [at] uu (dot)
// se"); its local part of four characters or more also as a handle ("@renee.lab").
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
            // Of a word transliterated from another script: its consonants (looseKey()), which
            // are what it is compared by besides its folded form; empty otherwise.
            QString loose;
        };
        struct Reading {
            QList<Word> words;
            QStringView tail; // after the last word
            // The text after word `at`, up to the next word or the end.
            QStringView gapAfter(qsizetype at) const
            {
                return at + 1 < words.size() ? words[at + 1].gap : tail;
            }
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

        // The stretches of m_plain transliterated from other scripts.
        QList<std::pair<qsizetype, qsizetype>> m_transliterated;
        QString m_plain;
        QString m_folded;
        // The consonants of the words of the transliterated stretches, a space after each.
        QString m_looseText;
        QList<Number> m_numbers;
        Bounds m_bounds; // of the words in m_plain
        // The runs of letters spelled out with spaces: the indices of their first and last words.
        QList<std::pair<qsizetype, qsizetype>> m_runs;
        QStringList m_runWords;  // each run as one word, folded
        QString m_spelledFolded; // those words, a space after each
        mutable std::optional<Reading> m_written;
        mutable std::optional<Reading> m_spelledOut;
    };

    bool foundIn(const Said &said) const;

    // `text` and, after it, each run a right-to-left override turns round (up to its end, the
    // line's or the text's), a line of its own each, in the order it shows: what a reader sees of
    // it is looked at too. `text` itself when it holds no override.
    static QString withShownOrder(const QString &text);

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
    // What may follow the last word of a name: nothing, a genitive "s", or also an ending of a
    // few letters (a case ending, a plural).
    enum class Ending { none, genitive, inflected };
    qsizetype wordsAt(const Words &said, qsizetype at, const QStringList &sought, const QStringList &loose,
                      Ending ending) const;
    static bool sameWord(const Said::Word &word, const QString &sought, const QString &loose);
    static bool endsAs(const Said::Word &word, const QString &sought, const QString &loose, Ending ending);
    qsizetype familyAt(const Words &said, qsizetype at, Ending ending) const;
    QList<qsizetype> firstNameEnds(const Words &said, qsizetype at) const;
    qsizetype fullFirstNameEnd(const Words &said, qsizetype at) const;
    bool familyNameAfter(const Words &said, qsizetype at) const;
    bool familyFirstAt(const Reading &said, qsizetype at) const;
    bool initialAt(const Reading &said, qsizetype at) const;
    bool listedWithOthersAt(const Words &said, qsizetype at) const;
    bool runTogetherAt(const Reading &said, qsizetype at) const;
    bool misspeltFamilyAt(const Words &said, qsizetype at) const;
    bool shortFormAt(const Reading &said, qsizetype at) const;
    bool mayNameIn(const Said &said) const;
    bool namedIn(const Reading &said) const;
    bool holdsPhoneNumber(const Said &said) const;
    bool holdsAddress(const QString &folded) const;

    QStringList m_display;
    QStringList m_given;
    QStringList m_family;
    QStringList m_nickname;
    // The consonants of each word of those names (looseKey()).
    QStringList m_displayLoose;
    QStringList m_givenLoose;
    QStringList m_familyLoose;
    QStringList m_nicknameLoose;
    QString m_initial;
    QString m_familyInitial;
    QStringList m_organization;
    QStringList m_jobTitle;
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
