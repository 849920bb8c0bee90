/*
 * Checks, parses, divides and formats numbers held as decimal text. All the readers accept ASCII
 * digits only and report bad input through their return value. Division works on the digit string
 * itself, so its precision doesn't depend on a floating-point type. Its plain result is what
 * grouped() expects when a number is to be shown in a locale.
 */
#include "support/DecimalText.h"

#include <QRegularExpression>

#include <limits>
#include <utility>

namespace tarvex {

namespace {
// QChar::isDigit() would also accept digits of other scripts, for which subtracting u'0' gives no
// value from 0 to 9.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
} // namespace

bool DecimalText::isDigits(QStringView text, qsizetype maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

std::optional<qint64> DecimalText::toInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    // Covers both an empty text and a sign standing alone.
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive side.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, since signed overflow is undefined. At -922337203685477580 a
        // next digit 8 still fits and gives exactly min; for 9 the bound is -922337203685477579,
        // so the text is refused.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart: "-9223372036854775808" reads, the same
        // digits without the sign do not.
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QString> DecimalText::nonNegativeQuotient(QStringView text, quint32 divisor,
                                                        int fractionDigits)
{
    if (divisor == 0 || fractionDigits < 0)
        return std::nullopt;
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    const qsizetype point = text.indexOf(u'.');
    const QStringView whole = point < 0 ? text : text.first(point);
    const QStringView fraction = point < 0 ? QStringView() : text.sliced(point + 1);
    // Digits are needed on both sides of a point, so ".5" and "5." are refused.
    if (whole.isEmpty() || (point >= 0 && fraction.isEmpty()))
        return std::nullopt;
    // This also catches a second sign or point: in "1.2.3" the fraction part is "2.3".
    for (QStringView part : {whole, fraction}) {
        for (QChar c : part) {
            if (!isAsciiDigit(c))
                return std::nullopt;
        }
    }
    QString digits = whole.toString() + fraction.toString();
    // A minus sign is allowed on zero alone: "-0.00" goes on as 0, "-0.01" is refused.
    if (negative && digits.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        return std::nullopt;

    // value * 10^fractionDigits = digits * 10^fractionDigits / divisor / 10^scale: divide the
    // digits (with the wanted fraction places appended) by the divisor, then drop the `scale`
    // last quotient digits, which with the remainder decide the rounding.
    const qsizetype scale = fraction.size();
    digits += QString(fractionDigits, u'0');
    QString quotient;
    quint64 remainder = 0;
    // Long division, one quotient digit per input digit. The remainder stays below the divisor, so
    // each step yields at most 9 and fits easily in 64 bits. "12345" by 1000 with one fraction
    // digit runs over "123450" and gives "000123", remainder 450, which ends as "12.3".
    for (QChar c : std::as_const(digits)) {
        remainder = remainder * 10 + quint64(c.unicode() - u'0');
        quotient += QChar(u'0' + int(remainder / divisor));
        remainder %= divisor;
    }
    const QString dropped = quotient.right(scale);
    quotient.chop(scale);
    if (quotient.isEmpty())
        quotient = QStringLiteral("0");
    const QString half = scale == 0 ? QString() : QStringLiteral("5") + QString(scale - 1, u'0');
    int versusHalf = 0; // the dropped part against one half of a last place
    if (scale == 0) {
        versusHalf = 2 * remainder > divisor ? 1 : (2 * remainder < divisor ? -1 : 0);
    } else {
        versusHalf = dropped.compare(half); // equal lengths of digits compare as numbers
        // The dropped digits look like an exact half, but the remainder puts the value above it.
        // "1.6" by 3 to no fraction digits gives quotient "05", remainder 1: the dropped "5"
        // stands for 0.533, so the result is 1.
        if (versusHalf == 0 && remainder > 0)
            versusHalf = 1;
    }
    const bool lastIsOdd = (quotient.back().unicode() - u'0') % 2 == 1;
    // An exact half goes to the even neighbour: by 1 to no fraction digits, "12.5" gives 12 and
    // "13.5" gives 14.
    if (versusHalf > 0 || (versusHalf == 0 && lastIsOdd)) {
        qsizetype at = quotient.size() - 1;
        // Carries through trailing nines. "9.96" by 1 to one digit leaves "99", which becomes "00"
        // and then "100", read as 10.0 and returned as "10".
        while (at >= 0 && quotient[at] == u'9')
            quotient[at--] = u'0';
        if (at < 0)
            quotient.prepend(u'1');
        else
            quotient[at] = QChar(quotient[at].unicode() + 1);
    }
    while (quotient.size() <= fractionDigits)
        quotient.prepend(u'0');
    QString wholePart = quotient.first(quotient.size() - fractionDigits);
    QString fractionPart = quotient.last(fractionDigits);
    // Long division leaves leading zeros; the last digit stays so that zero reads "0".
    while (wholePart.size() > 1 && wholePart.front() == u'0')
        wholePart.remove(0, 1);
    while (fractionPart.endsWith(u'0'))
        fractionPart.chop(1);
    return fractionPart.isEmpty() ? wholePart : wholePart + u'.' + fractionPart;
}

QString DecimalText::grouped(QStringView plain, const QLocale &locale)
{
    const qsizetype point = plain.indexOf(u'.');
    const QStringView whole = point < 0 ? plain : plain.first(point);
    QString text;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // Counts from the right end of the whole part: in "12345" three digits remain at index 2,
        // so the separator goes before the 3. The test on i keeps one from leading "123".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            text += locale.groupSeparator();
        text += whole[i];
    }
    if (point >= 0)
        text += locale.decimalPoint() + plain.sliced(point + 1).toString();
    return text;
}

} // namespace tarvex
