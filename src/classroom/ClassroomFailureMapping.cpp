#include "classroom/ClassroomFailureMapping.h"

#include "account/DesktopAuthFailure.h"
#include "audio/AudioInputFailure.h"
#include "captions/SonioxFailure.h"
#include "classroom/ClassroomFailure.h"

namespace tarvex {

namespace {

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
    if (among({"CONNECTION_END_UNCONFIRMED", "ISSUANCE_UNRESOLVED", "ISSUANCE_RATE_LIMITED",
               "ACCOUNT_CONNECTION_OCCUPIED"}))
        return LessonStartFailure::controlPlaneWaiting;
    return LessonStartFailure::realServiceUnavailable;
}

} // namespace

LessonStartFailure ClassroomFailureMapping::startFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LessonStartFailure &failure) {
        return failure;
    } catch (const DesktopAuthFailure &failure) {
        return failure.requiresLogin() ? LessonStartFailure::authenticationRequired
                                       : LessonStartFailure::realServiceUnavailable;
    } catch (const AudioInputFailure &failure) {
        return deniesAudio(failure) ? LessonStartFailure::audioPermissionDenied
                                    : LessonStartFailure::audioDeviceUnavailable;
    } catch (const ClassroomFailure &failure) {
        return startFailureForCode(failure.code());
    } catch (const SonioxFailure &failure) {
        switch (failure.value()) {
        case SonioxFailure::transport:
        case SonioxFailure::earlyClose:
        case SonioxFailure::timeout:
            return LessonStartFailure::networkUnavailable;
        case SonioxFailure::unsupportedLanguage:
            return LessonStartFailure::unsupportedLanguage;
        default:
            return LessonStartFailure::realServiceUnavailable;
        }
    } catch (...) {
        // Cancellation and every platform error: the service could not be reached as it should.
        return LessonStartFailure::realServiceUnavailable;
    }
}

CaptionNotice ClassroomFailureMapping::notice(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioInputFailure &failure) {
        return deniesAudio(failure) ? CaptionNotice::audioPermissionDenied
                                    : CaptionNotice::audioDeviceUnavailable;
    } catch (const SonioxFailure &failure) {
        switch (failure.value()) {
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
    } catch (...) {
        // Service and account failures included: the captions only say the service failed.
        return CaptionNotice::realServiceUnavailable;
    }
}

} // namespace tarvex
