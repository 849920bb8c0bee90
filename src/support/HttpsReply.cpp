/*
 * Finds a reply header by a linear scan; a header present with an empty value still counts as
 * found.
 */
#include "support/HttpsReply.h"

namespace tarvex {

std::optional<QByteArray> HttpsReply::header(QByteArrayView name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace tarvex
