#include "PalloCore/Common/DecodeError.h"

#include <utility>

DecodeError::DecodeError(QString path, QString description)
    : m_path(std::move(path)), m_description(std::move(description)), m_what(message().toUtf8())
{
}

QString DecodeError::message() const
{
    if (m_path.isEmpty())
        return m_description;
    return m_path + QStringLiteral(": ") + m_description;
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
