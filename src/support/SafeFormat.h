#pragma once

#include "support/FormatArgument.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

namespace tarvex {

// printf-style formatting of string-table texts, written for untrusted format strings: a
// translated text can never read past its arguments or crash, whatever it holds.
//
// A conversion is "%" [n$] [flags -+ 0'] [width] [.precision] [length hh h l ll q L z j t]
// and one of:
//   @ s      text (a number argument is written plainly, e.g. 5 or 22.5)
//   d i u    whole number (a double argument is cut toward zero; "%02d" pads to two digits)
//   x X o    whole number in hexadecimal or octal
//   f F e E g G   floating point, precision 6 by default ("%.1f"), with the locale's decimal point
//   %%       a single "%"
// "%2$@" takes the second argument; plain conversions take the next argument in turn.
// Anything else, a conversion whose argument is missing, or a "*" width is written out as it
// stands. Surplus arguments are ignored. A text argument given to a number conversion is
// written as text. Digits are never grouped unless the "'" flag asks for it.
class SafeFormat
{
public:
    static QString format(QStringView format, const QLocale &locale,
                          const QList<FormatArgument> &arguments);
};

} // namespace tarvex
