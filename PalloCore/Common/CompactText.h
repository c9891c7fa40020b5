#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

// A text held a byte per character when every character is at most U+00FF (most notes, in most
// languages written with Latin letters), else as UTF-16: half the memory for the common case and
// never more than a QString for the rest. For texts kept by the hundred thousand (timeline
// entries). Reads back exactly as it was given; compared and hashed by its characters.
class CompactText {
public:
    CompactText() = default;
    CompactText(QStringView text); // NOLINT(google-explicit-constructor)
    CompactText(const QString &text) : CompactText(QStringView(text)) {} // NOLINT(google-explicit-constructor)
    CompactText(const char16_t *text) : CompactText(QStringView(text)) {} // NOLINT(google-explicit-constructor)

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT(google-explicit-constructor)

    bool isEmpty() const { return m_bytes.isEmpty(); }
    // In UTF-16 units, as QString::size counts.
    qsizetype size() const;

    // One text has one form (a byte per character exactly when every character fits one), so
    // equal texts hold equal bytes.
    friend bool operator==(const CompactText &a, const CompactText &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator==(const CompactText &a, const QString &b) { return a.equals(b); }
    friend size_t qHash(const CompactText &text, size_t seed = 0) { return qHash(text.m_bytes, seed); }

private:
    bool equals(QStringView text) const;
    bool isWide() const { return m_bytes.back() == wideMark; }

    static constexpr char narrowMark = 'n';
    static constexpr char wideMark = 'w';
    // Empty for an empty text; else the characters (Latin-1 bytes, or UTF-16 units in this
    // machine's order) and then one byte that says which. The mark goes last so that the units
    // start where the array's data does, aligned.
    QByteArray m_bytes;
};
