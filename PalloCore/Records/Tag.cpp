#include "PalloCore/Records/Tag.h"

#include "PalloCore/Common/Text.h"

QString Tag::normalizedNameKey(const QString &name)
{
    return Text::collapsedWhitespace(Text::lowercased(name));
}
