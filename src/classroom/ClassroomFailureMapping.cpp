/*
 * Sorts a caught exception by its type, then by its case, code or login status, into a value the
 * lesson screens can show. startFailure() and notice() each hold their own table, so one error can
 * mean different things at the start of a lesson and beside its captions. Service codes go from
 * startFailure() to startFailureForCode(), which asks isWaitCode() about the codes that mean
 * waiting. Both tables end in realServiceUnavailable for whatever they do not recognise.
 */
#include "classroom/ClassroomFailureMapping.h"

#include "account/DesktopAuthFailure.h"
#include "audio/AudioInputFailure.h"
#include "captions/SonioxFailure.h"
#include "classroom/ClassroomFailure.h"
#include "support/async/Outcome.h"

#include <QStringList>

namespace tarvex {

namespace {

// Shared by startFailure() and notice(), so both draw the same line between a permission problem
// and a device problem. A required restart counts as permission.
bool deniesAudio(const AudioInputFailure &failure)
{
    return failure.value() == AudioInputFailure::microphonePermission ||
           failure.value() == AudioInputFailure::systemPermission ||
           failure.value() == AudioInputFailure::restartRequired;
}

// Exact, case-sensitive codes; the retry delay plays no part.
LessonStartFailure startFailureForCode(const QString &code)
{
    const auto among = [&code](std::initializer_list<const char *> codes) {
        for (const char *candidate : codes) {
            if (code == QLatin1String(candidate))
                return true;
        }
        return false;
    };
    // The first match wins. No code stands in two lists, so the order of the tests does not matter
    // as long as that holds.
    if (among({"AUTH_REQUIRED", "IDENTITY_CHANGED", "DEVICE_REVOKED"}))
        return LessonStartFailure::authenticationRequired;
    if (among({"ENTITLEMENT_REQUIRED"}))
        return LessonStartFailure::membershipRequired;
    if (among({"QUOTA_EXHAUSTED", "PERIOD_END_TOO_CLOSE"}))
        return LessonStartFailure::quotaExhausted;
    if (among({"BILLING_PAYMENT_CONFIRMING"}))
        return LessonStartFailure::paymentConfirming;
    if (among({"ENTITLEMENT_BLOCKED"}))
        return LessonStartFailure::entitlementBlocked;
    if (among({"UNSUPPORTED_LANGUAGE"}))
        return LessonStartFailure::unsupportedLanguage;
    // Asks isWaitCode() instead of listing the codes again, so "ISSUANCE_RATE_LIMITED" and its
    // like are kept in one place.
    if (ClassroomFailureMapping::isWaitCode(code))
        return LessonStartFailure::controlPlaneWaiting;
    // Takes every code not listed above, among them the local INVALID_RESPONSE,
    // CONTROL_UNAVAILABLE and ISSUANCE_DISABLED.
    return LessonStartFailure::realServiceUnavailable;
}

} // namespace

// A ClassroomFailure comes back whole, so its retry delay survives; the substitute has none.
ClassroomFailure ClassroomFailureMapping::controlFailure(const std::exception_ptr &error)
{
    // A transport failure, an account failure or a cancellation: the service said nothing that
    // a retry could go by.
    return errorAs<ClassroomFailure>(error).value_or(
        ClassroomFailure(ClassroomFailure::controlUnavailable));
}

bool ClassroomFailureMapping::isWaitCode(const QString &code)
{
    // Built on the first call and reused afterwards; the match is exact and case-sensitive.
    static const QStringList waitCodes{
        QStringLiteral("CONNECTION_END_UNCONFIRMED"), QStringLiteral("ISSUANCE_UNRESOLVED"),
        QStringLiteral("ISSUANCE_RATE_LIMITED"), QStringLiteral("ACCOUNT_CONNECTION_OCCUPIED")};
    return waitCodes.contains(code);
}

LessonStartFailure ClassroomFailureMapping::startFailure(const std::exception_ptr &error)
{
    // An error that already is a start failure is handed on as it stands.
    if (const auto failure = errorAs<LessonStartFailure>(error))
        return *failure;
    if (const auto failure = errorAs<DesktopAuthFailure>(error))
        return failure->requiresLogin() ? LessonStartFailure::authenticationRequired
                                        : LessonStartFailure::realServiceUnavailable;
    if (const auto failure = errorAs<AudioInputFailure>(error))
        return deniesAudio(*failure) ? LessonStartFailure::audioPermissionDenied
                                     : LessonStartFailure::audioDeviceUnavailable;
    if (const auto failure = errorAs<ClassroomFailure>(error))
        return startFailureForCode(failure->code());
    if (const auto failure = errorAs<SonioxFailure>(error)) {
        switch (failure->value()) {
        case SonioxFailure::transport:
        case SonioxFailure::earlyClose:
        // Counted as a network problem here, whereas notice() reports the same case as
        // finishTimedOut.
        case SonioxFailure::timeout:
            return LessonStartFailure::networkUnavailable;
        case SonioxFailure::unsupportedLanguage:
            return LessonStartFailure::unsupportedLanguage;
        // Includes sessionLimit and invalidPCM, which only notice() tells apart.
        default:
            return LessonStartFailure::realServiceUnavailable;
        }
    }
    // Cancellation and every platform error: the service could not be reached as it should.
    return LessonStartFailure::realServiceUnavailable;
}

// Has no branch for ClassroomFailure: one with the code "UNSUPPORTED_LANGUAGE" gives
// realServiceUnavailable here but unsupportedLanguage from startFailure(). Only the speech
// connection's own unsupportedLanguage keeps its meaning in both.
CaptionNotice ClassroomFailureMapping::notice(const std::exception_ptr &error)
{
    if (const auto failure = errorAs<AudioInputFailure>(error))
        return deniesAudio(*failure) ? CaptionNotice::audioPermissionDenied
                                     : CaptionNotice::audioDeviceUnavailable;
    if (const auto failure = errorAs<SonioxFailure>(error)) {
        switch (failure->value()) {
        case SonioxFailure::unsupportedLanguage:
            return CaptionNotice::unsupportedLanguage;
        case SonioxFailure::transport:
        case SonioxFailure::earlyClose:
            return CaptionNotice::networkUnavailable;
        case SonioxFailure::timeout:
            return CaptionNotice::finishTimedOut;
        case SonioxFailure::sessionLimit:
            return CaptionNotice::streamLimitReached;
        case SonioxFailure::invalidPCM:
            return CaptionNotice::interrupted;
        default:
            return CaptionNotice::realServiceUnavailable;
        }
    }
    // Service and account failures included: the captions only say the service failed.
    return CaptionNotice::realServiceUnavailable;
}

} // namespace tarvex
