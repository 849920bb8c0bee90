#pragma once

#include "support/Date.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace tarvex {

// Internet date-times (RFC 3339 profile of ISO 8601) as the service exchanges them:
// "YYYY-MM-DDThh:mm:ss[.f+](Z|±hh:mm)". Exactly this shape: upper-case "T" and "Z", a zone is
// mandatory, no date-only or minute-only forms, no leap second, no spaces. Each reader accepts
// one form only, so callers that allow both say so with parse().
class Iso8601
{
public:
    // Requires a fractional part of one or more digits: "2024-05-01T08:30:00.250+08:00".
    static std::optional<Date> parseWithFractionalSeconds(QStringView text);
    // Refuses any fractional part: "2024-05-01T08:30:00Z".
    static std::optional<Date> parseWithoutFractionalSeconds(QStringView text);
    // The fractional form first, then the plain one.
    static std::optional<Date> parse(QStringView text);

    // UTC with exactly three fractional digits and "Z": "2024-05-01T08:30:00.000Z" (rounded to the
    // nearest millisecond). No text for a date that is not finite or outside years 0000 to 9999.
    static std::optional<QString> writeWithMilliseconds(Date date);
    // UTC, whole seconds (rounded down) and "Z": "2024-05-01T08:30:00Z".
    static std::optional<QString> write(Date date);
};

} // namespace tarvex
