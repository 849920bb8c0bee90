/*
 * An export failure's message is its case's stored name, "noContent" for example.
 */
#include "records/LessonExportFailure.h"

namespace tarvex {

const char *LessonExportFailure::what() const noexcept
{
    return storedName(m_value);
}

} // namespace tarvex
