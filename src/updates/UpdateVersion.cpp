/*
 * Parses dotted decimal text into a list of numbers and orders two such lists component by
 * component, from the left.
 */
#include "updates/UpdateVersion.h"

namespace tarvex {

std::optional<UpdateVersion> UpdateVersion::parse(QStringView text)
{
    UpdateVersion result;
    for (const QStringView part : text.split(QLatin1Char('.'))) {
        // Eighteen digits stay below 10^18, which quint64 holds, so the sum below cannot overflow.
        // split keeps empty parts, so empty text and "1." end here too.
        if (part.isEmpty() || part.size() > 18)
            return std::nullopt;
        quint64 value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + quint64(c.unicode() - '0');
        }
        result.m_components.append(value);
    }
    return result;
}

std::strong_ordering operator<=>(const UpdateVersion &a, const UpdateVersion &b)
{
    const qsizetype count = std::max(a.m_components.size(), b.m_components.size());
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 left = a.m_components.value(i, 0);
        const quint64 right = b.m_components.value(i, 0);
        if (left != right)
            return left <=> right;
    }
    return std::strong_ordering::equal;
}

} // namespace tarvex
