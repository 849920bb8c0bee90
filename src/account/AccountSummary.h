#pragma once

#include <QString>

namespace tarvex {

// The text of the main window's account button, already localised.
struct AccountSummary
{
    QString name;
    QString label;
    QString allowance;
    bool isSimulated = false;

    friend bool operator==(const AccountSummary &, const AccountSummary &) = default;
};

} // namespace tarvex
