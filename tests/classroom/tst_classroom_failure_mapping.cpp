/*
 * Checks how an arbitrary failure becomes two separate answers: why a lesson could not start, and
 * which notice the captions show. Each row wraps an error in an exception_ptr and states both
 * expected results, since the two do not move together. Loops over the stored enum cases give a
 * newly added case its own row without an edit here. Failures of unrelated types end in service
 * unavailable for both answers.
 */
#include "account/DesktopAuthFailure.h"
#include "audio/AudioInputFailure.h"
#include "captions/SonioxFailure.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomFailureMapping.h"
#include "support/HttpsFailure.h"
#include "support/async/CancellationError.h"

#include <QTest>

#include <stdexcept>

using namespace tarvex;

// Needed to use these types as QTest columns; the macros belong at global scope.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(tarvex::LessonStartFailure::Case)
Q_DECLARE_METATYPE(tarvex::CaptionNotice)

namespace {

// The exception stored has the static type Error, so pass the concrete type: a value passed as its
// base class would be sliced and mapped as the base.
template <class Error>
std::exception_ptr error(Error value)
{
    return std::make_exception_ptr(value);
}

// The delay is left empty by default; one row sets it to show that it does not affect the mapping.
std::exception_ptr service(const char *code, std::optional<qint64> delay = {})
{
    return error(ClassroomFailure(QString::fromLatin1(code), delay));
}

std::exception_ptr server(const char *code, int status)
{
    return error(DesktopAuthFailure(QString::fromLatin1(code), status));
}

} // namespace

class ClassroomFailureMappingTest : public QObject
{
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
};

void ClassroomFailureMappingTest::mapping_data()
{
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<LessonStartFailure::Case>("start");
    QTest::addColumn<CaptionNotice>("notice");

    using S = LessonStartFailure::Case;
    using N = CaptionNotice;
    const N unavailable = N::realServiceUnavailable;

    // A failure that is already a start failure keeps its value. Its notice stays service
    // unavailable for each case, whatever the value says.
    for (const auto &[value, name] : StoredEnum<LessonStartFailure::Case>::cases)
        QTest::addRow("start failure %s", name)
            << error(LessonStartFailure(value)) << value << unavailable;

    // Status 401 is enough on its own, even with a code that means nothing to the mapping.
    QTest::newRow("auth 401") << server("ANYTHING", 401) << S::authenticationRequired
                              << unavailable;
    // Sent with status 400 so that the code alone decides.
    for (const char *code :
         {"DEVICE_LIMIT_REPLACED", "DEVICE_REVOKED", "CREDENTIAL_REPLACED", "REFRESH_REUSED",
          "TOKEN_EXPIRED", "AUTH_REQUIRED", "LOGIN_CLIENT_UPGRADE_REQUIRED"}) {
        QTest::addRow("auth %s 400", code)
            << server(code, 400) << S::authenticationRequired << unavailable;
    }
    QTest::newRow("auth rate limited 429")
        << server("AUTH_RATE_LIMITED", 429) << S::realServiceUnavailable << unavailable;
    // Codes match by exact case, so the lower-case form of a listed code falls back to service
    // unavailable.
    QTest::newRow("auth token_expired lower case")
        << server("token_expired", 400) << S::realServiceUnavailable << unavailable;
    // A transport error while talking to the account server counts as the service being
    // unavailable. The same case name in SonioxFailure below counts as the network being
    // unavailable.
    QTest::newRow("auth transport") << error(DesktopAuthFailure(DesktopAuthFailure::transport))
                                    << S::realServiceUnavailable << unavailable;
    QTest::newRow("auth keychainRead")
        << error(DesktopAuthFailure(DesktopAuthFailure::keychainRead)) << S::realServiceUnavailable
        << unavailable;

    // A required restart is grouped with the two permission cases; all remaining audio cases count
    // as a device problem. Both answers follow the same split here.
    for (const auto &[value, name] : StoredEnum<AudioInputFailure::Case>::cases) {
        const bool denied = value == AudioInputFailure::microphonePermission ||
                            value == AudioInputFailure::systemPermission ||
                            value == AudioInputFailure::restartRequired;
        QTest::addRow("audio %s", name)
            << error(AudioInputFailure(value))
            << (denied ? S::audioPermissionDenied : S::audioDeviceUnavailable)
            << (denied ? N::audioPermissionDenied : N::audioDeviceUnavailable);
    }

    // Classroom codes change the start failure alone, and the loop below expects the same notice
    // for all of them. The lower-case and empty entries check the fallback for codes that match
    // nothing.
    const std::pair<const char *, S> codes[] = {
        {"AUTH_REQUIRED", S::authenticationRequired},
        {"IDENTITY_CHANGED", S::authenticationRequired},
        {"DEVICE_REVOKED", S::authenticationRequired},
        {"ENTITLEMENT_REQUIRED", S::membershipRequired},
        {"QUOTA_EXHAUSTED", S::quotaExhausted},
        {"PERIOD_END_TOO_CLOSE", S::quotaExhausted},
        {"BILLING_PAYMENT_CONFIRMING", S::paymentConfirming},
        {"ENTITLEMENT_BLOCKED", S::entitlementBlocked},
        {"UNSUPPORTED_LANGUAGE", S::unsupportedLanguage},
        {"CONNECTION_END_UNCONFIRMED", S::controlPlaneWaiting},
        {"ISSUANCE_UNRESOLVED", S::controlPlaneWaiting},
        {"ISSUANCE_RATE_LIMITED", S::controlPlaneWaiting},
        {"ACCOUNT_CONNECTION_OCCUPIED", S::controlPlaneWaiting},
        {"INVALID_RESPONSE", S::realServiceUnavailable},
        {"INVALID_REQUEST", S::realServiceUnavailable},
        {"CONTROL_UNAVAILABLE", S::realServiceUnavailable},
        {"ISSUANCE_DISABLED", S::realServiceUnavailable},
        {"CLASSROOM_CONFIGURATION_LOCKED", S::realServiceUnavailable},
        {"CONTROL_NOTIFICATION_PENDING", S::realServiceUnavailable},
        {"CLASSROOM_STATE_CONFLICT", S::realServiceUnavailable},
        {"CLIENT_NOT_OWNER", S::realServiceUnavailable},
        {"quota_exhausted", S::realServiceUnavailable},
        {"", S::realServiceUnavailable},
    };
    for (const auto &[code, start] : codes)
        QTest::addRow("service %s", code) << service(code) << start << unavailable;
    // A retry delay attached to the failure must not turn it into a waiting state.
    QTest::newRow("service AUTH_REQUIRED with a delay")
        << service("AUTH_REQUIRED", 60) << S::authenticationRequired << unavailable;

    // Both answers start at the fallback and the switch lists the exceptions. They can differ: a
    // timeout is a network problem at the start but a finish that timed out in the notice, while
    // sessionLimit and invalidPCM change just the notice. A case added to the enum is expected to
    // give the fallback until it is listed here.
    for (const auto &[value, name] : StoredEnum<SonioxFailure::Case>::cases) {
        S start = S::realServiceUnavailable;
        N notice = unavailable;
        switch (value) {
        case SonioxFailure::transport:
        case SonioxFailure::earlyClose:
            start = S::networkUnavailable;
            notice = N::networkUnavailable;
            break;
        case SonioxFailure::timeout:
            start = S::networkUnavailable;
            notice = N::finishTimedOut;
            break;
        case SonioxFailure::unsupportedLanguage:
            start = S::unsupportedLanguage;
            notice = N::unsupportedLanguage;
            break;
        case SonioxFailure::sessionLimit:
            notice = N::streamLimitReached;
            break;
        case SonioxFailure::invalidPCM:
            notice = N::interrupted;
            break;
        default:
            break;
        }
        QTest::addRow("speech %s", name) << error(SonioxFailure(value)) << start << notice;
    }

    // Cancellation gets no treatment of its own and maps like an unknown error.
    QTest::newRow("cancellation") << error(CancellationError()) << S::realServiceUnavailable
                                  << unavailable;
    QTest::newRow("https transport")
        << error(HttpsFailure(HttpsFailure::transport)) << S::realServiceUnavailable << unavailable;
    QTest::newRow("other exception")
        << error(std::runtime_error("x")) << S::realServiceUnavailable << unavailable;
    // An int does not derive from std::exception, so a handler for that base would miss it; the
    // mapping has to cope with any thrown type.
    QTest::newRow("not an exception") << error(42) << S::realServiceUnavailable << unavailable;
}

void ClassroomFailureMappingTest::mapping()
{
    QFETCH(std::exception_ptr, failure);
    QFETCH(LessonStartFailure::Case, start);
    QFETCH(CaptionNotice, notice);

    // Both functions get the same exception_ptr, so the first call must leave it usable for the
    // second.
    QCOMPARE(ClassroomFailureMapping::startFailure(failure).value(), start);
    QCOMPARE(ClassroomFailureMapping::notice(failure), notice);
}

QTEST_GUILESS_MAIN(ClassroomFailureMappingTest)
#include "tst_classroom_failure_mapping.moc"
