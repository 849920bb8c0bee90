/*
 * Turns the account controller's current state into display text and keeps no state of its own.
 * The membership title and the allowance both start from one gate, which yields the membership
 * record only for a settled sign-in, so neither describes details while a refresh is running. The
 * summary reuses the allowance text once signed in and otherwise picks its own line. The Chinese
 * literals serve as lookup keys, which are localized before they reach the caller of a public
 * method.
 */
#include "views/account/AccountTexts.h"

#include "account/DesktopMembership.h"
#include "support/DecimalText.h"
#include "support/Iso8601.h"

#include <QLocale>

namespace tarvex {

// Returns an untranslated key, so the caller has to localize it. A word that is not listed gets
// the neutral "to be confirmed" text and is never shown raw.
QString AccountTexts::subscriptionStatus(const QString &word)
{
    if (word == u"active")
        return QStringLiteral("有效");
    if (word == u"trialing")
        return QStringLiteral("试用中");
    if (word == u"past_due" || word == u"unpaid")
        return QStringLiteral("待处理付款");
    if (word == u"canceled" || word == u"incomplete_expired")
        return QStringLiteral("已结束");
    if (word == u"paused")
        return QStringLiteral("已暂停");
    if (word == u"incomplete")
        return QStringLiteral("付款待确认");
    return QStringLiteral("状态待确认");
}

// The pointer refers to data inside the identity, so use it at once and do not keep it across a
// change of the account.
const DesktopMembership *AccountTexts::shownMembership(const AccountController &account)
{
    const std::optional<DesktopMeResult> &identity = account.identity();
    if (account.phase() != AccountController::Phase::signedIn || account.summaryBusy() ||
        !identity || identity->membership.status != u"ready" || !identity->membership.data)
        return nullptr;
    return &*identity->membership.data;
}

QString AccountTexts::membershipTitle(const AccountController &account, InterfaceLanguage language)
{
    const DesktopMembership *membership = shownMembership(account);
    if (!membership)
        return localized(language, QStringLiteral("暂时无法获取会员信息"));
    // The first match wins, so the order matters: a development or experience membership hides a
    // subscription that is also present, and the online test grant is looked at only when there is
    // no subscription.
    if (membership->developmentMembership)
        return localized(language, QStringLiteral("开发权益"));
    if (membership->experience || (membership->plan && membership->plan->kind == u"experience"))
        return localized(language, QStringLiteral("体验权益"));
    if (membership->subscription) {
        const std::optional<QString> planId =
            membership->plan ? membership->plan->planId : std::nullopt;
        QString plan;
        // A missing plan or plan id is an empty optional, which equals none of these names and so
        // ends at the generic word. Plan "pro" with status "active" gives "Pro · " and the
        // localized 有效.
        if (planId == u"basic")
            plan = QStringLiteral("Basic");
        else if (planId == u"pro")
            plan = QStringLiteral("Pro");
        else if (planId == u"max")
            plan = QStringLiteral("Max");
        else
            plan = localized(language, QStringLiteral("会员"));
        return plan + QStringLiteral(" · ") +
               localized(language, subscriptionStatus(membership->subscription->status));
    }
    if (membership->onlineTestMembership && membership->onlineTestMembership->planId == u"pro") {
        // An end time that does not parse, or that equals the present moment, counts as over, and
        // the title falls through to the no-membership text.
        const std::optional<Date> endsAt = Iso8601::parse(membership->onlineTestMembership->endsAt);
        if (endsAt && *endsAt > account.now())
            return localized(language, QStringLiteral("Pro 测试权益"));
    }
    return localized(language, QStringLiteral("未开通会员"));
}

QString AccountTexts::allowance(const AccountController &account, InterfaceLanguage language)
{
    const QString unavailable = localized(language, QStringLiteral("暂时无法获取额度"));
    const DesktopMembership *membership = shownMembership(account);
    if (!membership)
        return unavailable;
    if (!membership->quota)
        return localized(language, QStringLiteral("暂无可用权益"));
    // Exact decimal arithmetic: the service's millisecond counts are decimal text and a
    // binary double would round a half hour the wrong way now and then.
    const std::optional<QString> hours =
        DecimalText::nonNegativeQuotient(membership->quota->availableMs, 3600000, 1);
    // The divisor is the milliseconds in one hour, so 5400000 becomes 1.5. A count that yields no
    // quotient is reported as unavailable, not as zero hours left.
    if (!hours)
        return unavailable;
    const QLocale locale(language == InterfaceLanguage::simplifiedChinese
                             ? QStringLiteral("zh_CN")
                             : QStringLiteral("en_US"));
    return text(language, QStringLiteral("剩余 %@ 小时"), {DecimalText::grouped(*hours, locale)});
}

AccountSummary AccountTexts::summary(const AccountController &account, InterfaceLanguage language)
{
    // A simulated summary replaces everything below, whatever the phase or identity, and is marked
    // as simulated.
    if (const std::optional<AccountSummary> &simulated = account.simulatedSummary())
        return AccountSummary{localized(language, simulated->name),
                              localized(language, simulated->label),
                              localized(language, simulated->allowance), true};
    const std::optional<DesktopMeResult> &identity = account.identity();
    const QString product = localized(language, QStringLiteral("Tarvex 账户"));
    AccountSummary summary;
    // An empty name counts as missing, so the email is tried next and the product text last.
    if (identity && identity->user.name && !identity->user.name->isEmpty())
        summary.name = *identity->user.name;
    else if (identity && identity->user.email)
        summary.name = *identity->user.email;
    else
        summary.name = product;
    summary.label = identity ? product : localized(language, account.statusKey());
    // The invitation to sign in is only for someone with neither a stored session nor an identity.
    // Anyone else who is not settled, such as a signed-in user during a refresh, reads that the
    // allowance is unavailable.
    if (account.phase() != AccountController::Phase::signedIn || account.summaryBusy()) {
        summary.allowance = localized(language, account.hasStoredSession() || identity
                                                    ? QStringLiteral("暂时无法获取额度")
                                                    : QStringLiteral("登录后查看额度"));
    } else {
        summary.allowance = allowance(account, language);
    }
    summary.isSimulated = false;
    return summary;
}

} // namespace tarvex
