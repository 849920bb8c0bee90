/*
 * Holds the membership details as plain values, each part with its own reader and equality. A part
 * the reply leaves out is an empty optional, so code that shows the membership must test a part
 * before using it. The order in which fields are declared is also the order in which the read()
 * methods fill them.
 */
#pragma once

#include <QString>

#include <optional>

namespace tarvex {

// Named only, since read() takes it by reference; users of these values need not include the JSON
// reader.
class JsonObjectReader;

// The membership details of the "me" reply, shown as the service reports them. Amounts of
// milliseconds stay decimal text, as sent; timestamps stay ISO 8601 text.
struct DesktopMembership
{
    struct OnlineTest
    {
        QString planId;
        QString endsAt;

        static OnlineTest read(const JsonObjectReader &reader);
        friend bool operator==(const OnlineTest &, const OnlineTest &) = default;
    };

    struct Plan
    {
        std::optional<QString> kind;
        std::optional<QString> planId;
        std::optional<QString> billingCycle;
        QString version;
        QString currency;
        // A number, unlike quotaMs, which must be parsed before any arithmetic.
        qint64 amount = 0;
        QString quotaMs;
        // Has three states: testing the optional itself asks whether the service sent a value, so
        // a sent false passes that test. Dereference it to get the answer.
        std::optional<bool> identityPending;

        static Plan read(const JsonObjectReader &reader);
        friend bool operator==(const Plan &, const Plan &) = default;
    };

    struct Subscription
    {
        QString status;
        bool cancelAtPeriodEnd = false;
        std::optional<QString> periodStart;
        std::optional<QString> periodEnd;
        bool blocked = false;

        static Subscription read(const JsonObjectReader &reader);
        friend bool operator==(const Subscription &, const Subscription &) = default;
    };

    // Equality compares the amounts as text: "1000" and "01000" are different quotas here although
    // they are the same number.
    struct Quota
    {
        QString startsAt;
        QString endsAt;
        QString grantedMs;
        QString verifiedDebitMs;
        QString heldMs;
        QString unresolvedMs;
        QString availableMs;
        // Separate from the subscription's blocked; neither is derived from the other here.
        bool blocked = false;

        static Quota read(const JsonObjectReader &reader);
        friend bool operator==(const Quota &, const Quota &) = default;
    };

    struct Development
    {
        QString endsAt;

        static Development read(const JsonObjectReader &reader);
        friend bool operator==(const Development &, const Development &) = default;
    };

    struct Experience
    {
        QString state;
        QString paidAt;
        QString expiresAt;

        static Experience read(const JsonObjectReader &reader);
        friend bool operator==(const Experience &, const Experience &) = default;
    };

    std::optional<OnlineTest> onlineTestMembership;
    QString mode;
    QString availability;
    std::optional<Plan> plan;
    std::optional<Subscription> subscription;
    std::optional<Quota> quota;
    std::optional<Development> developmentMembership;
    std::optional<Experience> experience;

    static DesktopMembership read(const JsonObjectReader &reader);

    // Compares member by member, nested parts included. An empty optional equals another empty one
    // but differs from one that holds an empty text.
    friend bool operator==(const DesktopMembership &, const DesktopMembership &) = default;
};

} // namespace tarvex
