/*
 * Composes the failure's text once, at construction, so that what() only returns a pointer into
 * stored bytes.
 */
#include "classroom/ClassroomFailure.h"

#include <utility>

namespace tarvex {

ClassroomFailure::ClassroomFailure(QString code, std::optional<qint64> retryAfterSeconds)
    : m_code(std::move(code)), m_retryAfterSeconds(retryAfterSeconds)
{
    // Reads m_code because `code` has been moved from.
    QString text = QStringLiteral("ClassroomFailure(") + m_code;
    if (m_retryAfterSeconds)
        text += QStringLiteral(", retry after %1 s").arg(*m_retryAfterSeconds);
    m_what = (text + QLatin1Char(')')).toUtf8();
}

} // namespace tarvex
