#include "Pallo/Theme/Symbols.h"

#include <QHash>

namespace Symbols {

QString path(const QString &name)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("chevron.left"), QStringLiteral("M15 5 L8 12 L15 19")},
        {QStringLiteral("gift"), QStringLiteral("M3 8 H21 V12 H3 Z M5 12 V21 H19 V12 M12 8 V21 "
                                                "M12 8 C10 4 6 3.5 6.5 6.5 C7 8 10 8 12 8 "
                                                "M12 8 C14 4 18 3.5 17.5 6.5 C17 8 14 8 12 8")},
    };
    return table.value(name);
}

} // namespace Symbols
