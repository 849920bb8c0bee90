/*
 * Carries the reason a lesson could not start as one enum value inside an exception. The thrower
 * picks a case, the constructor wraps it, and the catcher can read it back with value(), compare
 * it, or ask for message(). The table at the end ties each case to a fixed name, which what()
 * returns.
 */
#pragma once

#include "lesson/StoredEnum.h"

#include <QString>

#include <exception>

namespace tarvex {

// Why a lesson cannot start or resume. Starters and caption sources throw it; the start-lesson
// screen shows its message.
class LessonStartFailure : public std::exception
{
public:
    // The first four cases have messages that speak of simulated input, allowance and service, and
    // the later ones describe real conditions. Near twins are therefore not interchangeable:
    // permissionDenied tells the user that no system permission was requested, while
    // audioPermissionDenied sends them to the system settings.
    enum class Case {
        permissionDenied,
        deviceUnavailable,
        insufficientAllowance,
        serviceUnavailable,
        audioPermissionDenied,
        audioDeviceUnavailable,
        networkUnavailable,
        controlPlaneWaiting,
        realServiceUnavailable,
        unsupportedLanguage,
        authenticationRequired,
        membershipRequired,
        quotaExhausted,
        paymentConfirming,
        entitlementBlocked,
    };
    using enum Case;

    // Implicit, so that a case can be thrown and compared directly.
    LessonStartFailure(Case value) : m_value(value) { }

    Case value() const { return m_value; }
    // The failure's text, a key of the interface language's table.
    QString message() const;
    const char *what() const noexcept override;

    // Through the implicit constructor a caught failure also compares with a bare case, as in
    // failure == LessonStartFailure::quotaExhausted.
    bool operator==(const LessonStartFailure &other) const { return m_value == other.m_value; }

private:
    Case m_value;
};

// Stands after the class because its rows need the nested Case to be declared. A new case needs a
// row here and a sentence in message().
template <>
struct StoredEnum<LessonStartFailure::Case>
{
    // The array's length is deduced from the rows, so adding one needs no count to be changed.
    static constexpr std::array cases{
        std::pair{LessonStartFailure::permissionDenied, "permissionDenied"},
        std::pair{LessonStartFailure::deviceUnavailable, "deviceUnavailable"},
        std::pair{LessonStartFailure::insufficientAllowance, "insufficientAllowance"},
        std::pair{LessonStartFailure::serviceUnavailable, "serviceUnavailable"},
        std::pair{LessonStartFailure::audioPermissionDenied, "audioPermissionDenied"},
        std::pair{LessonStartFailure::audioDeviceUnavailable, "audioDeviceUnavailable"},
        std::pair{LessonStartFailure::networkUnavailable, "networkUnavailable"},
        std::pair{LessonStartFailure::controlPlaneWaiting, "controlPlaneWaiting"},
        std::pair{LessonStartFailure::realServiceUnavailable, "realServiceUnavailable"},
        std::pair{LessonStartFailure::unsupportedLanguage, "unsupportedLanguage"},
        std::pair{LessonStartFailure::authenticationRequired, "authenticationRequired"},
        std::pair{LessonStartFailure::membershipRequired, "membershipRequired"},
        std::pair{LessonStartFailure::quotaExhausted, "quotaExhausted"},
        std::pair{LessonStartFailure::paymentConfirming, "paymentConfirming"},
        std::pair{LessonStartFailure::entitlementBlocked, "entitlementBlocked"},
    };
};

} // namespace tarvex
