#pragma once

#include <QFont>
#include <QString>

// The fonts the tokens are drawn in: the desktop's UI font and monospace font, and how much the
// desktop enlarges text relative to the common 10-point default (1 at 10 pt, 1.1 at 11 pt).
struct FontSetup {
    QString family;
    QString monospaceFamily;
    double scale = 1.0;

    // The desktop's general and fixed fonts as Qt's platform theme reports them now.
    static FontSetup fromDesktop();
    friend bool operator==(const FontSetup &, const FontSetup &) = default;
};

// A font token: a size in logical pixels (one design point each), a weight, whether it is the
// monospaced face, and whether its digits are all one width (the font's tabular figures, where the
// font has them and Qt can ask for them: Qt 6.7 and later). Constant, usable from any thread.
struct FontToken {
    int size = 13;
    QFont::Weight weight = QFont::Normal;
    bool monospaced = false;
    bool tabularDigits = false;

    // The token in `setup`'s family at size × scale pixels (rounded, at least 1).
    QFont font(const FontSetup &setup) const;
    friend constexpr bool operator==(const FontToken &, const FontToken &) = default;
};

// The panel's font tokens.
namespace Typography {

inline constexpr FontToken title{22, QFont::DemiBold};
inline constexpr FontToken searchField{17, QFont::Normal};
inline constexpr FontToken headline{15, QFont::DemiBold};
inline constexpr FontToken keySequence{15, QFont::Medium, true};
inline constexpr FontToken rowTitleMatch{14, QFont::DemiBold};
inline constexpr FontToken rowTitle{14, QFont::Medium};
inline constexpr FontToken body{13, QFont::Normal};
inline constexpr FontToken bodyMedium{13, QFont::Medium};
inline constexpr FontToken caption{12, QFont::Normal};
inline constexpr FontToken captionDigits{12, QFont::Normal, false, true};
inline constexpr FontToken captionMedium{12, QFont::Medium};
inline constexpr FontToken label{12, QFont::Medium};
inline constexpr FontToken footnote{11, QFont::Normal};
inline constexpr FontToken footnoteDigits{11, QFont::Normal, false, true};
inline constexpr FontToken footnoteMedium{11, QFont::Medium};
inline constexpr FontToken chip{11, QFont::DemiBold};
inline constexpr FontToken keyBadge{11, QFont::Medium, true};
inline constexpr FontToken micro{10, QFont::Medium};

} // namespace Typography
