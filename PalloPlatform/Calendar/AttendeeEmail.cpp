/*
 * Extracts the normalized email from a mailto: calendar address, dropping what follows the first
 * address and decoding percent escapes; another scheme, or none, gives an empty string.
 */
#include "PalloPlatform/Calendar/EdsCalendarRepository.h"

#include "PalloCore/Moments/MomentDiscovery.h"

#include <QByteArray>

#include <algorithm>

QString attendeeEmail(const QString &calAddress)
{
    const qsizetype colon = calAddress.indexOf(QLatin1Char(':'));
    if (colon < 0 || calAddress.left(colon).toLower() != QLatin1String("mailto"))
        return {};
    QString rest = calAddress.mid(colon + 1);
    // indexOf gives -1 for an absent mark, so the smaller index is taken only when both are there.
    // "a,b?c" is cut at 1.
    const qsizetype cut = [&] {
        const qsizetype query = rest.indexOf(QLatin1Char('?'));
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        if (query < 0)
            return comma;
        return comma < 0 ? query : std::min(query, comma);
    }();
    if (cut >= 0)
        rest.truncate(cut);
    const QByteArray encoded = rest.toUtf8();
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
    // Undecodable percent-encoding (not UTF-8) stays as it was.
    const QString text = QString::fromUtf8(decoded);
    return normalizedEmail(text.contains(QChar::ReplacementCharacter) ? rest : text);
}
