/*
 * Checks classroom text by handing it to the shared identifier and decimal helpers; an absent
 * millisecond count is accepted.
 */
#include "classroom/ClassroomValidation.h"

#include "account/DesktopAuthValue.h"
#include "support/DecimalText.h"

namespace tarvex {

bool ClassroomValidation::id(QStringView text)
{
    return DesktopAuthValue::isOpaqueID(text);
}

bool ClassroomValidation::milliseconds(const std::optional<QString> &text)
{
    return !text || DecimalText::isDigits(*text, 30);
}

} // namespace tarvex
