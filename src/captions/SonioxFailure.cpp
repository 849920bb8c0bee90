/*
 * Converts a failure to its case name and back through the stored-enum helpers; text that matches
 * no case gives nullopt.
 */
#include "captions/SonioxFailure.h"

namespace tarvex {

QString SonioxFailure::rawValue() const
{
    return storedString(m_value);
}

std::optional<SonioxFailure> SonioxFailure::fromRawValue(QStringView text)
{
    if (const auto value = fromStoredString<Case>(text))
        return SonioxFailure(*value);
    return std::nullopt;
}

const char *SonioxFailure::what() const noexcept
{
    return storedName(m_value);
}

} // namespace tarvex
