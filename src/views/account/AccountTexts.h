#pragma once

#include "account/AccountController.h"
#include "account/AccountSummary.h"
#include "lesson/InterfaceLanguage.h"

#include <QString>

namespace tarvex {

struct DesktopMembership;

// The texts composed from the account's data, in the interface language: the membership
// section's title and allowance, and the account button's summary. They describe the
// controller's state as it is when asked.
class AccountTexts
{
public:
    static QString membershipTitle(const AccountController &account, InterfaceLanguage language);
    static QString allowance(const AccountController &account, InterfaceLanguage language);
    static AccountSummary summary(const AccountController &account, InterfaceLanguage language);

private:
    static QString subscriptionStatus(const QString &word);
    // The membership details when the texts may describe them: signed in, not busy, and a
    // "ready" report with data.
    static const DesktopMembership *shownMembership(const AccountController &account);
};

} // namespace tarvex
