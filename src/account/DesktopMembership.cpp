/*
 * Builds the membership details from JSON. The outer read() takes the two plain words itself and
 * sends each nested object through optionalPart(), which calls that part's own read() only when
 * the object is there. The values fill the structs by position, so a field added or moved in the
 * header must be added or moved here too.
 */
#include "account/DesktopMembership.h"

#include "support/StrictJson.h"

namespace tarvex {

namespace {

// Part is any type with a static read(const JsonObjectReader &). Nothing is caught here, so a
// failure thrown while a present part is read reaches the caller instead of passing for an absent
// part.
template <typename Part>
std::optional<Part> optionalPart(const JsonObjectReader &reader, const QString &key)
{
    if (const std::optional<JsonObjectReader> part = reader.optionalObject(key))
        return Part::read(*part);
    return std::nullopt;
}

} // namespace

DesktopMembership::OnlineTest DesktopMembership::OnlineTest::read(const JsonObjectReader &reader)
{
    return OnlineTest{
        reader.string(QStringLiteral("planId")),
        reader.string(QStringLiteral("endsAt")),
    };
}

DesktopMembership::Plan DesktopMembership::Plan::read(const JsonObjectReader &reader)
{
    // amount is read as an integer but quotaMs as text, so the two cannot be swapped unnoticed.
    // kind, planId and billingCycle can: they share one type and stand side by side.
    return Plan{
        reader.optionalString(QStringLiteral("kind")),
        reader.optionalString(QStringLiteral("planId")),
        reader.optionalString(QStringLiteral("billingCycle")),
        reader.string(QStringLiteral("version")),
        reader.string(QStringLiteral("currency")),
        reader.integer(QStringLiteral("amount")),
        reader.string(QStringLiteral("quotaMs")),
        reader.optionalBoolean(QStringLiteral("identityPending")),
    };
}

DesktopMembership::Subscription
DesktopMembership::Subscription::read(const JsonObjectReader &reader)
{
    return Subscription{
        reader.string(QStringLiteral("status")),
        reader.boolean(QStringLiteral("cancelAtPeriodEnd")),
        reader.optionalString(QStringLiteral("periodStart")),
        reader.optionalString(QStringLiteral("periodEnd")),
        reader.boolean(QStringLiteral("blocked")),
    };
}

DesktopMembership::Quota DesktopMembership::Quota::read(const JsonObjectReader &reader)
{
    // The figures are copied as sent; availableMs is not worked out from the granted, debited,
    // held and unresolved amounts, nor checked against them.
    return Quota{
        reader.string(QStringLiteral("startsAt")),
        reader.string(QStringLiteral("endsAt")),
        reader.string(QStringLiteral("grantedMs")),
        reader.string(QStringLiteral("verifiedDebitMs")),
        reader.string(QStringLiteral("heldMs")),
        reader.string(QStringLiteral("unresolvedMs")),
        reader.string(QStringLiteral("availableMs")),
        reader.boolean(QStringLiteral("blocked")),
    };
}

DesktopMembership::Development DesktopMembership::Development::read(const JsonObjectReader &reader)
{
    return Development{reader.string(QStringLiteral("endsAt"))};
}

DesktopMembership::Experience DesktopMembership::Experience::read(const JsonObjectReader &reader)
{
    return Experience{
        reader.string(QStringLiteral("state")),
        reader.string(QStringLiteral("paidAt")),
        reader.string(QStringLiteral("expiresAt")),
    };
}

DesktopMembership DesktopMembership::read(const JsonObjectReader &reader)
{
    // Each part is independent of mode and availability: a reply with a mode and no plan gives an
    // empty plan, not a failure of this method.
    return DesktopMembership{
        optionalPart<OnlineTest>(reader, QStringLiteral("onlineTestMembership")),
        reader.string(QStringLiteral("mode")),
        reader.string(QStringLiteral("availability")),
        optionalPart<Plan>(reader, QStringLiteral("plan")),
        optionalPart<Subscription>(reader, QStringLiteral("subscription")),
        optionalPart<Quota>(reader, QStringLiteral("quota")),
        optionalPart<Development>(reader, QStringLiteral("developmentMembership")),
        optionalPart<Experience>(reader, QStringLiteral("experience")),
    };
}

} // namespace tarvex
