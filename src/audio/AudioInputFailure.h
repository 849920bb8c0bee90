#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <optional>

namespace tarvex {

// Why audio input failed. Thrown by capture back ends and carried to the user through `message()`,
// a key of the interface-language table.
class AudioInputFailure : public std::exception {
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

    static constexpr std::array<Case, 10> allCases = {
        microphonePermission, systemPermission, restartRequired, captureBusy, deviceUnavailable,
        deviceChanged,        formatChanged,    startFailed,     conversionFailed, sleep};

    AudioInputFailure(Case failureCase) noexcept : m_case(failureCase) {}

    Case failureCase() const noexcept { return m_case; }

    // The user text's key (the Simplified Chinese text) in table "Localizable".
    QString message() const;

    // The case name, also the stored form.
    const char* what() const noexcept override;
    QString storedString() const;
    static std::optional<AudioInputFailure> fromStoredString(const QString& text);

    friend bool operator==(const AudioInputFailure& a, const AudioInputFailure& b) noexcept
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

inline size_t qHash(const AudioInputFailure& failure, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(failure.failureCase()), seed);
}

} // namespace tarvex

template <>
struct std::hash<tarvex::AudioInputFailure> {
    size_t operator()(const tarvex::AudioInputFailure& failure) const noexcept
    {
        return std::hash<int>()(static_cast<int>(failure.failureCase()));
    }
};
