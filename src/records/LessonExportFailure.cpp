#include "records/LessonExportFailure.h"

#include "support/async/Outcome.h"

namespace tarvex {

const char *LessonExportFailure::what() const noexcept
{
    return storedName(m_value);
}

bool LessonExportFailure::isCancellation(const std::exception_ptr &error)
{
    // Any other error is a failure of its own, reported as such.
    return tarvex::isCancellation(error);
}

} // namespace tarvex
