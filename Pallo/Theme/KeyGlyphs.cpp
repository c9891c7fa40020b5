#include "Pallo/Theme/KeyGlyphs.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QString kCtrl = QStringLiteral("Ctrl+");
const QString kAlt = QStringLiteral("Alt+");
const QString kShift = QStringLiteral("Shift+");

const QHash<QChar, QString> &keySymbols()
{
    static const QHash<QChar, QString> symbols{
        {QChar(0x2318), kCtrl},                       // ⌘ Command
        {QChar(0x2303), kCtrl},                       // ⌃ Control
        {QChar(0x2325), kAlt},                        // ⌥ Option
        {QChar(0x21E7), kShift},                      // ⇧ Shift
        {QChar(0x21A9), QStringLiteral("Enter")},     // ↩ Return
        {QChar(0x21B5), QStringLiteral("Enter")},     // ↵ Return
        {QChar(0x232B), QStringLiteral("Backspace")}, // ⌫ Delete
        {QChar(0x2326), QStringLiteral("Delete")},    // ⌦ Forward delete
        {QChar(0x238B), QStringLiteral("Esc")},       // ⎋ Escape
        {QChar(0x21E5), QStringLiteral("Tab")},       // ⇥ Tab
        {QChar(0x2423), QStringLiteral("Space")},     // ␣ Space
    };
    return symbols;
}

bool isModifierLabel(const QString &label) { return label.endsWith(QLatin1Char('+')); }

// Replaces the characters `labels` knows; consecutive modifiers name each key once, and a
// modifier that no key follows (a space or the end comes next) loses its "+".
QString relabel(QStringView text, const QHash<QChar, QString> &labels)
{
    QString out;
    out.reserve(text.size() * 2);
    QSet<QString> chord; // modifier labels written since the last other character
    const auto endChord = [&] {
        if (!chord.isEmpty() && out.endsWith(QLatin1Char('+'))) {
            out.chop(1);
        }
        chord.clear();
    };
    for (const QChar c : text) {
        const auto found = labels.constFind(c);
        if (found == labels.cend() || !isModifierLabel(found.value())) {
            if (c.isSpace()) {
                endChord();
            }
            chord.clear();
            out += found == labels.cend() ? QString(c) : found.value();
            continue;
        }
        if (!chord.contains(found.value())) {
            chord.insert(found.value());
            out += found.value();
        }
    }
    endChord();
    return out;
}

} // namespace

namespace KeyGlyphs {

const QHash<QChar, QString> &table()
{
    static const QHash<QChar, QString> marks{
        {QLatin1Char('^'), kCtrl},
        {QLatin1Char('~'), kAlt},
        {QLatin1Char('$'), kShift},
        {QLatin1Char('@'), kCtrl},
    };
    return marks;
}

QString render(QStringView shortcut) { return relabel(shortcut, table()); }

QString keyLabel(QStringView text)
{
    // The Escape key's cap, written "ESC" as a word of its own, reads "Esc" like every other one.
    static const QRegularExpression escWord(QStringLiteral("\\bESC\\b"));
    return relabel(text, keySymbols()).replace(escWord, QStringLiteral("Esc"));
}

} // namespace KeyGlyphs
