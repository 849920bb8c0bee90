#pragma once

#include <QtGlobal>

#include <exception>
#include <optional>

namespace tarvex {

// The service asks the client to wait before it starts or resumes a lesson again.
class LessonControlWait : public std::exception
{
public:
    explicit LessonControlWait(std::optional<qint64> retryAfterSeconds = std::nullopt)
        : retryAfterSeconds(retryAfterSeconds)
    { }

    const char *what() const noexcept override { return "LessonControlWait"; }

    bool operator==(const LessonControlWait &other) const
    {
        return retryAfterSeconds == other.retryAfterSeconds;
    }

    // Whole seconds after which the client may try again, as the service stated them; absent
    // when the service gave no figure.
    std::optional<qint64> retryAfterSeconds;
};

} // namespace tarvex
