#include "records/LessonExportFailure.h"

#include "support/async/CancellationError.h"

namespace tarvex {

const char *LessonExportFailure::what() const noexcept
{
    return storedName(m_value);
}

bool LessonExportFailure::isCancellation(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        // Any other error is a failure of its own, reported as such.
        return false;
    }
}

} // namespace tarvex
