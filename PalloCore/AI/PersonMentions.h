#pragma once

#include "PalloCore/Records/Profile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Whether a text names one person or holds a phone number or e-mail address from their card.
// Names are compared as whole words of Text::nameFolded() texts (case, accents, "oe"-style
// spellings and invisible format characters do not matter). A text names them by:
// - their display name (a one-word name, or the organization of a card without names);
// - a first name before the family name: the given name, its first three letters or more
//   ("Ren"), its initial ("R."), initials run together in capitals ("RJ"), all given names or
//   the nickname; then any number of initials ("R. J. Angstrom", "Renee J. Angstrom"); the family
//   name may take a genitive "s" ("Ångströms", "Angstrom's");
// - the family name first, then one of those first names ("Angstrom, Renee", "Angstrom, R.").
// Of someone with both names, the given name alone or the family name alone names nobody.
// A phone number is found across the spaces, dashes, dots, slashes and brackets it is written
// with, by its last seven digits (numbers with fewer digits are not looked for); an e-mail
// address as a whole address.
class PersonMentions {
public:
    explicit PersonMentions(const Profile &profile);

    // The words of a text, made once for any number of people.
    class Said {
    public:
        explicit Said(const QString &text);

    private:
        friend class PersonMentions;
        struct Word {
            QString folded;
            qsizetype letters = 0; // user-perceived characters as written
            bool capitals = false; // two letters or more, all capitals
        };
        QString m_folded;
        QList<Word> m_words;
        QSet<QString> m_foldedWords;
        QSet<QString> m_numberEnds; // the last seven digits of each number, at the end of each group
    };

    bool foundIn(const Said &said) const;

private:
    using Words = QList<Said::Word>;
    qsizetype wordsAt(const Words &said, qsizetype at, const QStringList &sought, bool genitive) const;
    QList<qsizetype> firstNameEnds(const Words &said, qsizetype at) const;
    bool mayNameIn(const Said &said) const;
    bool namedIn(const Words &said) const;
    bool holdsPhoneNumber(const Said &said) const;
    bool holdsAddress(const QString &folded) const;

    QStringList m_display;
    QStringList m_given;
    QStringList m_family;
    QStringList m_nickname;
    QString m_initial;
    QStringList m_phoneEnds; // the last seven digits of each number
    QStringList m_addresses;
};
