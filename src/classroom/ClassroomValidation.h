#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarvex {

// The text checks of the classroom control plane, applied to what is sent and to what the service
// answers.
class ClassroomValidation
{
public:
    ClassroomValidation() = delete;

    // An opaque identifier: 1 to 128 bytes in UTF-8, each an ASCII letter, digit, "_" or "-".
    // Nothing else, so an identifier can be put into a request path as it stands.
    static bool id(QStringView text);

    // A millisecond count as the service writes it: absent, or 1 to 30 ASCII digits.
    static bool milliseconds(const std::optional<QString> &text);
};

} // namespace tarvex
