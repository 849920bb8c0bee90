/*
 * Reports a store error by the stored name of its case.
 */
#include "lesson/LessonRecordStoreError.h"

namespace tarvex {

const char *LessonRecordStoreError::what() const noexcept
{
    return storedName(m_value);
}

} // namespace tarvex
