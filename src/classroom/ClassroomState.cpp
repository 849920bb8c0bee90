/*
 * Turns a JSON reply into a snapshot in two separate steps. decode() copies the members out with
 * their JSON types and turns a StrictJsonError into a ClassroomFailure; validate() then judges the
 * values and throws the same failure. Decoding alone proves nothing about ids, times or ranges, so
 * validate() has to run before they are relied on. The snapshot's own serverTime is the reference
 * for the occupancy and the wait, which is why it is parsed first.
 */
#include "classroom/ClassroomState.h"

#include "account/DesktopClientKind.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomValidation.h"
#include "support/DecimalText.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvex {

namespace {

// Broken rules all end in the same code, so the failure does not tell which rule it was.
[[noreturn]] void refuse()
{
    throw ClassroomFailure(ClassroomFailure::invalidResponse);
}

void require(bool rule)
{
    if (!rule)
        refuse();
}

// Also called for its check alone: validateClassroom() drops the date and relies on the throw for
// text that does not parse.
Date timestamp(const QString &text)
{
    const std::optional<Date> date = Iso8601::parse(text);
    require(date.has_value());
    return *date;
}

bool isOneOf(const QString &value, const QStringList &allowed)
{
    return allowed.contains(value);
}

// Whole microseconds from `earlier` to `later`. Dates are doubles counted from 2001, so a span of
// exactly 15 s or 10 ms can come out a hair off; the bounds of the rules are meant exactly.
qint64 microsecondsBetween(Date earlier, Date later)
{
    // Rounding to the nearest microsecond absorbs the error: 14.9999999 s becomes 15000000 and
    // meets a minimum of 15 s, where cutting off would give 14999999.
    return std::llround(later.secondsSince(earlier) * 1e6);
}

ClassroomState::Owner decodeOwner(const JsonObjectReader &owner)
{
    return {
        owner.string(QStringLiteral("kind")),
        owner.optionalString(QStringLiteral("deviceSessionId")),
        owner.optionalString(QStringLiteral("deviceId")),
        owner.optionalString(QStringLiteral("browserClientId")),
    };
}

ClassroomState::Classroom decodeClassroom(const JsonObjectReader &classroom)
{
    std::optional<ClassroomState::Owner> owner;
    // An absent owner stays empty here; whether that is allowed depends on isOwner, which
    // validateOwner() compares.
    if (const auto object = classroom.optionalObject(QStringLiteral("owner")))
        owner = decodeOwner(*object);
    // The values are matched to the fields by position. Swapping two of the same type, such as
    // startedAt and endedAt, would still compile and mix them up.
    return {
        classroom.string(QStringLiteral("id")),
        classroom.string(QStringLiteral("sourceLanguage")),
        classroom.string(QStringLiteral("targetLanguage")),
        classroom.string(QStringLiteral("audioSource")),
        classroom.string(QStringLiteral("status")),
        classroom.string(QStringLiteral("clientIntent")),
        classroom.string(QStringLiteral("createdAt")),
        classroom.optionalString(QStringLiteral("startedAt")),
        classroom.optionalString(QStringLiteral("endedAt")),
        classroom.optionalString(QStringLiteral("providerAudioMs")),
        classroom.optionalString(QStringLiteral("billableMs")),
        owner,
        classroom.boolean(QStringLiteral("isOwner")),
    };
}

ClassroomState::Occupancy decodeOccupancy(const JsonObjectReader &occupancy)
{
    return {
        occupancy.string(QStringLiteral("id")),
        occupancy.string(QStringLiteral("classroomId")),
        occupancy.string(QStringLiteral("state")),
        occupancy.boolean(QStringLiteral("occupiesAccount")),
        occupancy.optionalString(QStringLiteral("connectBy")),
        occupancy.optionalString(QStringLiteral("safeReleaseAt")),
        occupancy.string(QStringLiteral("maxDurationMs")),
    };
}

ClassroomState::Wait decodeWait(const JsonObjectReader &wait)
{
    return {
        wait.string(QStringLiteral("reason")),
        wait.string(QStringLiteral("serverTime")),
        wait.integer(QStringLiteral("retryAfterSeconds")),
    };
}

void validateOwner(const ClassroomState::Classroom &classroom)
{
    if (!classroom.owner) {
        // With no owner named, the reply cannot also claim that this client is the owner.
        require(!classroom.isOwner);
        return;
    }
    const ClassroomState::Owner &owner = *classroom.owner;
    // A desktop owner carries both device ids and no browser id. isOwner stays open here, since
    // the desktop named may or may not be this computer.
    if (owner.kind == desktopClientKind) {
        require(owner.deviceSessionId && ClassroomValidation::id(*owner.deviceSessionId));
        require(owner.deviceId && ClassroomValidation::id(*owner.deviceId));
        require(!owner.browserClientId);
    } else if (owner.kind == QLatin1String("WEB")) {
        require(owner.browserClientId && ClassroomValidation::id(*owner.browserClientId));
        require(!owner.deviceSessionId && !owner.deviceId);
        // A browser's classroom cannot belong to this desktop client.
        require(!classroom.isOwner);
    } else {
        refuse();
    }
}

void validateClassroom(const ClassroomState::Classroom &classroom)
{
    const QStringList languages{QStringLiteral("en"), QStringLiteral("zh")};
    require(ClassroomValidation::id(classroom.id));
    require(isOneOf(classroom.sourceLanguage, languages));
    require(isOneOf(classroom.targetLanguage, languages));
    // Of the two languages allowed, this leaves en to zh and zh to en.
    require(classroom.targetLanguage != classroom.sourceLanguage);
    require(isOneOf(classroom.audioSource,
                    {QStringLiteral("MICROPHONE"), QStringLiteral("SYSTEM_AUDIO"),
                     QStringLiteral("SHARED_TAB")}));
    require(isOneOf(classroom.status,
                    {QStringLiteral("CREATED"), QStringLiteral("CONNECTING"),
                     QStringLiteral("ACTIVE"), QStringLiteral("PAUSED"), QStringLiteral("ENDING"),
                     QStringLiteral("RECONCILING"), QStringLiteral("COMPLETED"),
                     QStringLiteral("FAILED"), QStringLiteral("EXPIRED")}));
    require(isOneOf(classroom.clientIntent,
                    {QStringLiteral("NONE"), QStringLiteral("PAUSE"), QStringLiteral("FINISH")}));
    timestamp(classroom.createdAt);
    if (classroom.startedAt)
        timestamp(*classroom.startedAt);
    if (classroom.endedAt)
        timestamp(*classroom.endedAt);
    require(ClassroomValidation::milliseconds(classroom.providerAudioMs));
    require(ClassroomValidation::milliseconds(classroom.billableMs));
    validateOwner(classroom);
}

void validateOccupancy(const ClassroomState::Occupancy &occupancy, Date serverTime)
{
    constexpr qint64 microsecondsPerSecond = 1000000;
    require(ClassroomValidation::id(occupancy.id));
    require(ClassroomValidation::id(occupancy.classroomId));
    // An occupancy that does not hold the account is refused, so after validation its mere
    // presence means the account is occupied.
    require(occupancy.occupiesAccount);
    require(isOneOf(occupancy.state,
                    {QStringLiteral("ISSUING"), QStringLiteral("ISSUED"), QStringLiteral("ACTIVE"),
                     QStringLiteral("UNKNOWN"), QStringLiteral("ENDING")}));
    const std::optional<qint64> maxDurationMs = DecimalText::toInteger(occupancy.maxDurationMs);
    // From 1 s to 2 h, both included. The upper bound also keeps the multiplication by 1000 below
    // far from overflowing.
    require(maxDurationMs && *maxDurationMs >= 1000 && *maxDurationMs <= 7200000);
    // The two times come as a pair, because the margin below needs both.
    require(occupancy.connectBy.has_value() == occupancy.safeReleaseAt.has_value());
    if (!occupancy.connectBy)
        return;
    const Date connectBy = timestamp(*occupancy.connectBy);
    const Date safeReleaseAt = timestamp(*occupancy.safeReleaseAt);
    // What the release leaves beyond the longest allowed connection.
    const qint64 margin = microsecondsBetween(connectBy, safeReleaseAt) - *maxDurationMs * 1000;
    // With maxDurationMs 60000 and a release 75 s after connectBy, the margin is 75000000 -
    // 60000000 = 15000000 and just passes; a release after 74 s is refused.
    require(margin >= 15 * microsecondsPerSecond && margin <= 3600 * microsecondsPerSecond);
    // Only an upper bound: a release time already behind serverTime gives a negative span and
    // passes.
    require(microsecondsBetween(serverTime, safeReleaseAt) <=
            ClassroomFailure::maxRetryAfterSeconds * microsecondsPerSecond);
}

void validateWait(const ClassroomState::Wait &wait, Date serverTime)
{
    require(wait.retryAfterSeconds >= 1 &&
            wait.retryAfterSeconds <= ClassroomFailure::maxRetryAfterSeconds);
    require(isOneOf(wait.reason, {QStringLiteral("CONNECTION_END_UNCONFIRMED"),
                                  QStringLiteral("ISSUANCE_UNRESOLVED")}));
    // The wait carries a time of its own, which must lie within 10 ms of the snapshot's in either
    // direction: 9999 microseconds pass, 10000 do not.
    require(std::llabs(microsecondsBetween(serverTime, timestamp(wait.serverTime))) < 10000);
}

} // namespace

ClassroomState ClassroomState::decode(const QByteArray &data)
{
    try {
        const JsonObjectReader state(StrictJson::parseObject(data));
        ClassroomState result;
        if (const auto classroom = state.optionalObject(QStringLiteral("classroom")))
            result.classroom = decodeClassroom(*classroom);
        if (const auto occupancy = state.optionalObject(QStringLiteral("occupancy")))
            result.occupancy = decodeOccupancy(*occupancy);
        if (const auto wait = state.optionalObject(QStringLiteral("wait")))
            result.wait = decodeWait(*wait);
        // The only required member at this level: a reply with none of the three parts still
        // decodes.
        result.serverTime = state.string(QStringLiteral("serverTime"));
        return result;
    } catch (const StrictJsonError &) {
        // refuse() does not return, so this path needs no value.
        refuse();
    }
}

void ClassroomState::validate() const
{
    const Date server = timestamp(serverTime);
    if (classroom)
        validateClassroom(*classroom);
    if (occupancy)
        validateOccupancy(*occupancy, server);
    if (wait) {
        // A wait is accepted only beside an occupancy; an occupancy without a wait is fine.
        require(occupancy.has_value());
        validateWait(*wait, server);
    }
}

std::optional<qint64> ClassroomState::waitSeconds() const
{
    if (!wait)
        return std::nullopt;
    // decode() accepts a negative integer, so a snapshot not yet validated could hold -5, which is
    // given as 0.
    return std::max<qint64>(wait->retryAfterSeconds, 0);
}

bool ClassroomState::Classroom::isOver() const
{
    // A finish counts before the service has closed the classroom: ACTIVE with the intent FINISH
    // is already over, ACTIVE with PAUSE is not.
    return status == u"COMPLETED" || status == u"FAILED" || status == u"EXPIRED" ||
           clientIntent == u"FINISH";
}

bool ClassroomState::Classroom::isOwnedHere() const
{
    // All three are asked so that the answer also holds before validate(), when isOwner may be
    // true with no owner present.
    return isOwner && owner && owner->kind == desktopClientKind;
}

} // namespace tarvex
