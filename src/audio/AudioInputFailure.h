#pragma once

#include "lesson/StoredEnum.h"

#include <QHashFunctions>
#include <QString>

#include <exception>
#include <functional>

namespace tarvex {

// Why audio input failed. Capture back ends throw it, or end a frame stream with it; the views
// show its message, a key of the interface language's table.
class AudioInputFailure : public std::exception
{
public:
    enum class Case {
        microphonePermission,
        systemPermission,
        restartRequired,
        captureBusy,
        deviceUnavailable,
        deviceChanged,
        formatChanged,
        startFailed,
        conversionFailed,
        sleep,
    };
    using enum Case;

    // Implicit, so that a case can be thrown and compared directly.
    AudioInputFailure(Case value) noexcept : m_value(value) { }

    // The audio failure an error stands for, startFailed for any other error.
    static AudioInputFailure of(const std::exception_ptr &error);

    Case value() const noexcept { return m_value; }
    QString message() const;
    // The case name.
    const char *what() const noexcept override;

    friend bool operator==(const AudioInputFailure &a, const AudioInputFailure &b) noexcept
    {
        return a.m_value == b.m_value;
    }

private:
    Case m_value;
};

template <>
struct StoredEnum<AudioInputFailure::Case>
{
    static constexpr std::array cases{
        std::pair{AudioInputFailure::microphonePermission, "microphonePermission"},
        std::pair{AudioInputFailure::systemPermission, "systemPermission"},
        std::pair{AudioInputFailure::restartRequired, "restartRequired"},
        std::pair{AudioInputFailure::captureBusy, "captureBusy"},
        std::pair{AudioInputFailure::deviceUnavailable, "deviceUnavailable"},
        std::pair{AudioInputFailure::deviceChanged, "deviceChanged"},
        std::pair{AudioInputFailure::formatChanged, "formatChanged"},
        std::pair{AudioInputFailure::startFailed, "startFailed"},
        std::pair{AudioInputFailure::conversionFailed, "conversionFailed"},
        std::pair{AudioInputFailure::sleep, "sleep"},
    };
};

inline size_t qHash(const AudioInputFailure &failure, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(failure.value()), seed);
}

} // namespace tarvex

template <>
struct std::hash<tarvex::AudioInputFailure>
{
    size_t operator()(const tarvex::AudioInputFailure &failure) const noexcept
    {
        return std::hash<int>()(static_cast<int>(failure.value()));
    }
};
