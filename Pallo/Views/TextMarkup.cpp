/*
 * Escapes text and wraps it in bold, font or strike tags. highlighted() first flags every code
 * unit covered by a range, then writes a tag only where the flag changes, so overlapping ranges
 * cannot nest tags.
 */
#include "Pallo/Views/TextMarkup.h"

#include <QList>

#include <algorithm>

QString TextMarkup::highlighted(const QString &text, const QVariantList &ranges)
{
    QList<bool> marked(text.size(), false);
    for (const QVariant &range : ranges) {
        const QVariantList pair = range.toList();
        if (pair.size() != 2) {
            continue;
        }
        const qsizetype start = std::clamp<qsizetype>(pair[0].toLongLong(), 0, text.size());
        // For five units of text, [3, 10] marks 3 up to 5; a negative length marks nothing.
        const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(pair[1].toLongLong(), 0), 0, text.size());
        std::fill(marked.begin() + start, marked.begin() + end, true);
    }
    QString out;
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (marked[i] != open) {
            out += open ? QStringLiteral("</b>") : QStringLiteral("<b>");
            open = marked[i];
        }
        // Escaping unit by unit keeps a tag from landing inside an entity.
        out += QString(text[i]).toHtmlEscaped();
    }
    if (open) {
        out += QStringLiteral("</b>");
    }
    return out;
}

QString TextMarkup::colored(const QString &text, const QColor &color)
{
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(color.name(QColor::HexArgb), text.toHtmlEscaped());
}

QString TextMarkup::struck(const QString &text, const QColor &color)
{
    return QStringLiteral("<s>%1</s>").arg(colored(text, color));
}
