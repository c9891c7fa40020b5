#include "PalloCore/Common/DecodeError.h"

#include <utility>

namespace {
QString located(const QString &path, const QString &description)
{
    if (path.isEmpty())
        return description;
    return path + QStringLiteral(": ") + description;
}
} // namespace

DecodeError::DecodeError(QString path, QString description)
    : UserFacingError(located(path, description)), m_path(std::move(path)),
      m_description(std::move(description))
{
}

DecodeError DecodeError::nested(const QString &component) const
{
    QString path = component;
    if (!m_path.isEmpty()) {
        if (!m_path.startsWith(u'['))
            path += u'.';
        path += m_path;
    }
    return DecodeError(path, m_description);
}
