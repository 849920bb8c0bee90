/*
 * Expands printf-style formats from typed arguments, so the type an argument holds, not the
 * conversion letter, decides how it is read. format() copies literal text and hands each percent
 * sign to parseSpec(), which fills a Spec; formatText() or formatNumber() then renders the chosen
 * argument, and pad() brings it to the width. formatNumber() converts between integer and floating
 * values where the conversion asks for the other kind. Text that is not a known conversion, or
 * that asks for an argument beyond the list, stays in the result as written.
 */
#include "support/SafeFormat.h"

#include <cmath>
#include <limits>
#include <optional>

namespace tarvex {

namespace {

// One parsed conversion. parseSpec() may have filled part of it before giving up, so it is used
// only after a successful parse.
struct Spec
{
    qsizetype position = 0; // 1-based "n$", 0 when absent
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool grouping = false;
    qsizetype width = 0;
    std::optional<int> precision;
    char16_t conversion = 0;
};

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Reads digits at `pos`; large values saturate so that a hostile width cannot allocate much.
qsizetype readNumber(QStringView text, qsizetype &pos)
{
    qsizetype value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        // Once at the cap the value stays there: 4096 * 10 + 9 is cut back to 4096, so a long run
        // of digits cannot overflow.
        value = std::min<qsizetype>(value * 10 + (text[pos].unicode() - u'0'), 4096);
        ++pos;
    }
    return value;
}

// Parses the conversion starting at text[start] == '%'. Returns the index after it, or nothing
// when the text there is not a conversion this formatter knows.
std::optional<qsizetype> parseSpec(QStringView text, qsizetype start, Spec &spec)
{
    qsizetype pos = start + 1;
    // Positional argument: digits followed by '$'.
    qsizetype probe = pos;
    // The digits may be a position or a width, so a probe reads them first: "%2$d" moves pos past
    // the "$", while "%05d" leaves pos at the "0", to be read again as a flag and a width of 5.
    const qsizetype number = readNumber(text, probe);
    if (probe > pos && probe < text.size() && text[probe] == u'$') {
        if (number == 0)
            return std::nullopt;
        spec.position = number;
        pos = probe + 1;
    }
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        if (c == u'-')
            spec.left = true;
        else if (c == u'+')
            spec.plus = true;
        else if (c == u' ')
            spec.space = true;
        else if (c == u'0')
            spec.zero = true;
        else if (c == u'\'')
            spec.grouping = true;
        else if (c == u'#')
            continue;
        else
            break;
    }
    spec.width = readNumber(text, pos);
    // A point without digits gives precision 0, which is not the same as no precision.
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        spec.precision = int(readNumber(text, pos));
    }
    // Length modifiers are skipped, since integers arrive as qint64 whatever "h" or "ll" says.
    while (pos < text.size() && QStringView(u"hlqLzjt").contains(text[pos]))
        ++pos;
    if (pos >= text.size())
        return std::nullopt;
    spec.conversion = text[pos].unicode();
    if (!QStringView(u"@sdiuxXofFeEgG%").contains(QChar(spec.conversion)))
        return std::nullopt;
    return pos + 1;
}

// Fills up to the width, with zeros between sign and digits: "-" and "42" at width 6 give
// "-00042". Otherwise three spaces go in front, or behind when left-aligned, which overrides the
// zero flag.
QString pad(const QString &sign, const QString &body, const Spec &spec, bool zeroAllowed)
{
    const qsizetype length = sign.size() + body.size();
    if (length >= spec.width)
        return sign + body;
    const QString fill(spec.width - length, spec.zero && zeroAllowed && !spec.left ? u'0' : u' ');
    if (spec.left)
        return sign + body + fill;
    if (spec.zero && zeroAllowed)
        return sign + fill + body;
    return fill + sign + body;
}

QString plainNumber(double value)
{
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

QString formatText(const FormatArgument &argument, const Spec &spec)
{
    QString text;
    if (const QString *value = argument.text())
        text = *value;
    else if (const qint64 *value = argument.integer())
        text = QString::number(*value);
    else
        text = plainNumber(*argument.floating());
    return pad(QString(), text, spec, false);
}

QString formatInteger(qint64 value, const Spec &spec, const QLocale &locale)
{
    const char16_t c = spec.conversion;
    QString sign;
    QString digits;
    if (c == u'd' || c == u'i') {
        // The magnitude as unsigned so that the smallest value keeps its digits.
        const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
        sign = value < 0    ? QStringLiteral("-")
               : spec.plus  ? QStringLiteral("+")
               : spec.space ? QStringLiteral(" ")
                            : QString();
        digits = spec.grouping ? locale.toString(magnitude) : QString::number(magnitude);
    } else {
        const int base = c == u'o' ? 8 : (c == u'x' || c == u'X') ? 16 : 10;
        // The two's complement bits are written, so -1 under "%x" becomes sixteen "f" digits.
        digits = QString::number(quint64(value), base);
        if (c == u'X')
            digits = digits.toUpper();
        else if (base == 10 && spec.grouping)
            digits = locale.toString(quint64(value));
    }
    // Precision is a minimum digit count: "%.3d" of 7 gives "007", and "%.0d" of 0 gives no
    // digits.
    if (spec.precision) {
        if (*spec.precision == 0 && value == 0)
            digits.clear();
        else if (digits.size() < *spec.precision)
            digits = QString(*spec.precision - digits.size(), u'0') + digits;
    }
    // An explicit precision turns zero padding off, so "%05.3d" of 7 gives two spaces and "007".
    return pad(sign, digits, spec, !spec.precision);
}

QString formatFloating(double value, const Spec &spec, const QLocale &locale)
{
    const char16_t c = spec.conversion;
    const bool upper = c == u'F' || c == u'E' || c == u'G';
    // signbit() also sees the sign of -0.0, which a test for "value < 0" would miss. The body is
    // made from the magnitude so that the sign is not written twice.
    QString sign = std::signbit(value) ? QStringLiteral("-")
                   : spec.plus         ? QStringLiteral("+")
                   : spec.space        ? QStringLiteral(" ")
                                       : QString();
    const double magnitude = std::fabs(value);
    QString body;
    if (std::isnan(value)) {
        body = QStringLiteral("nan");
    } else if (std::isinf(value)) {
        body = QStringLiteral("inf");
    } else {
        const char format = char(QChar(c).toLower().unicode());
        // Six when no precision is given, as in C, and at most 64, which bounds the digits
        // produced.
        const int precision = std::min(spec.precision.value_or(6), 64);
        body = QString::number(magnitude, format, precision);
        if (spec.grouping && format == 'f') {
            const qsizetype point = body.indexOf(u'.');
            const QString whole = body.left(point < 0 ? body.size() : point);
            body = locale.toString(whole.toULongLong()) + (point < 0 ? QString() : body.mid(point));
        }
        body.replace(u'.', locale.decimalPoint());
    }
    if (upper)
        body = body.toUpper();
    // Zeros would turn "inf" into "00inf", so values that are not finite are padded with spaces.
    return pad(sign, body, spec, std::isfinite(value));
}

QString formatNumber(const FormatArgument &argument, const Spec &spec, const QLocale &locale)
{
    const bool integerConversion = QStringView(u"diuxXo").contains(QChar(spec.conversion));
    // Text under a numeric conversion is still written as text. Testing for text, then integer,
    // means floating() is dereferenced only when neither is held.
    if (const QString *text = argument.text())
        return pad(QString(), *text, spec, false);
    if (const qint64 *value = argument.integer())
        return integerConversion ? formatInteger(*value, spec, locale)
                                 : formatFloating(double(*value), spec, locale);
    const double value = *argument.floating();
    if (!integerConversion)
        return formatFloating(value, spec, locale);
    // Cut toward zero as C does; values no integer can hold are written as floating point.
    const double whole = std::trunc(value);
    // The upper bound is 2^63, one more than the largest qint64, so it is excluded, while -2^63
    // fits. Casting a double outside this range would be undefined behaviour.
    if (std::isfinite(whole) && whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)
        return formatInteger(qint64(whole), spec, locale);
    // Flags, width and precision carry over in the copy; 1e20 under "%d" gives "1e+20".
    Spec floating = spec;
    floating.conversion = u'g';
    return formatFloating(value, floating, locale);
}

} // namespace

QString SafeFormat::format(QStringView format, const QLocale &locale,
                           const QList<FormatArgument> &arguments)
{
    QString result;
    result.reserve(format.size());
    qsizetype nextArgument = 0;
    qsizetype pos = 0;
    while (pos < format.size()) {
        const qsizetype percent = format.indexOf(u'%', pos);
        if (percent < 0) {
            result += format.sliced(pos);
            break;
        }
        result += format.sliced(pos, percent - pos);
        Spec spec;
        const auto end = parseSpec(format, percent, spec);
        if (!end) {
            // Not a conversion: the percent sign stands as written and scanning goes on after it.
            result += u'%';
            pos = percent + 1;
            continue;
        }
        pos = *end;
        if (spec.conversion == u'%') {
            result += u'%';
            continue;
        }
        // Only conversions without a position advance the counter: "%2$@ %@" writes the second
        // argument, then the first.
        const qsizetype index = spec.position > 0 ? spec.position - 1 : nextArgument++;
        if (index >= arguments.size()) {
            result += format.sliced(percent, pos - percent);
            continue;
        }
        const FormatArgument &argument = arguments.at(index);
        if (spec.conversion == u'@' || spec.conversion == u's')
            result += formatText(argument, spec);
        else
            result += formatNumber(argument, spec, locale);
    }
    return result;
}

} // namespace tarvex
