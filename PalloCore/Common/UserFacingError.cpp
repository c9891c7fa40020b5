/*
 * Keeps an error's message and its UTF-8 copy, converted from the stored member since the
 * parameter has been moved from.
 */
#include "PalloCore/Common/UserFacingError.h"

#include <utility>

UserFacingError::UserFacingError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8())
{
}
