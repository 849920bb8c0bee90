#include "records/LessonExportFailure.h"

namespace tarvex {

const char *LessonExportFailure::what() const noexcept
{
    return storedName(value_);
}

} // namespace tarvex
