#include "support/StrictJson.h"

#include "support/DecimalText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace tarvex {

StrictJsonError::StrictJsonError(const QString &reason) : m_reason(reason), m_what(reason.toUtf8())
{ }

namespace {

// Reads a document that Qt has already parsed against the JSON grammar of RFC 8259 and builds its
// values from the bytes as written, refusing what Qt lets pass: a byte-order mark, raw control
// characters and unknown escapes in strings, numbers such as "1." or "1.e5", an object member
// named twice and a lone surrogate written as an escape. Qt's parser runs first so that its
// nesting limit bounds the recursion here.
//
// The values are built here rather than taken from Qt because Qt's drop what was written: a
// string's leading U+FEFF disappears when Qt decodes it, and a number is stored as an integer
// whenever its double happens to be whole, so 0.99999999999999999 would read as the integer 1.
class DocumentReader
{
public:
    explicit DocumentReader(const QByteArray &bytes)
        : m_pos(bytes.constData()), m_end(bytes.constData() + bytes.size())
    { }

    QJsonValue read()
    {
        // Qt skips a leading byte-order mark; RFC 8259 forbids sending one, and a reader that does
        // not skip it would see another document.
        if (m_end - m_pos >= 3 && std::memcmp(m_pos, "\xEF\xBB\xBF", 3) == 0)
            fail(QStringLiteral("the document starts with a byte-order mark"));
        skipSpace();
        QJsonValue document = value();
        if (!atEnd())
            fail(QStringLiteral("the document goes on after its value"));
        return document;
    }

private:
    [[noreturn]] static void fail(const QString &reason) { throw StrictJsonError(reason); }

    bool atEnd() const { return m_pos >= m_end; }
    char peek() const { return atEnd() ? '\0' : *m_pos; }

    void expect(char c)
    {
        if (peek() != c)
            fail(QStringLiteral("the document breaks the JSON grammar"));
        ++m_pos;
    }

    void skipSpace()
    {
        while (!atEnd() && (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\n' || *m_pos == '\r'))
            ++m_pos;
    }

    QJsonValue value()
    {
        QJsonValue result;
        switch (peek()) {
        case '{':
            result = object();
            break;
        case '[':
            result = array();
            break;
        case '"':
            result = string();
            break;
        case 't':
            literal("true");
            result = true;
            break;
        case 'f':
            literal("false");
            result = false;
            break;
        case 'n':
            literal("null");
            result = QJsonValue(QJsonValue::Null);
            break;
        default:
            result = number();
        }
        skipSpace();
        return result;
    }

    void literal(const char *word)
    {
        const size_t length = std::strlen(word);
        if (size_t(m_end - m_pos) < length || std::memcmp(m_pos, word, length) != 0)
            fail(QStringLiteral("the document breaks the JSON grammar"));
        m_pos += length;
    }

    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }

    // The run of digits at the reading position; at least one is required.
    QByteArrayView digits()
    {
        const char *start = m_pos;
        if (!isDigit())
            fail(QStringLiteral("a number has no digit where one is required"));
        while (isDigit())
            ++m_pos;
        return QByteArrayView(start, m_pos - start);
    }

    // number = [ "-" ] ( "0" / 1-9 *DIGIT ) [ "." 1*DIGIT ] [ ( "e" / "E" ) [ "+" / "-" ] 1*DIGIT ]
    //
    // A number whose value as written is whole and in the signed 64-bit range is kept as that
    // integer, exactly. Any other is kept as its double, which Qt would turn into an integer when
    // it is whole: such a number (a fraction too fine for a double, or a whole value beyond 64
    // bits rounded into them) would read as a whole number it is not, so it is refused.
    QJsonValue number()
    {
        const char *start = m_pos;
        const bool negative = peek() == '-';
        if (negative)
            ++m_pos;
        const QByteArrayView whole = digits();
        if (whole.size() > 1 && whole.front() == '0')
            fail(QStringLiteral("a number has a leading zero"));
        QByteArrayView fraction;
        if (peek() == '.') {
            ++m_pos;
            fraction = digits();
        }
        qint64 exponent = 0;
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            const bool below = peek() == '-';
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            // Beyond a few hundred the value is out of range or zero either way; the cap keeps
            // the arithmetic below in range.
            for (const char digit : digits())
                exponent = std::min<qint64>(exponent * 10 + (digit - '0'), 1'000'000);
            if (below)
                exponent = -exponent;
        }
        if (const auto integer = exactInteger(negative, whole, fraction, exponent))
            return QJsonValue(*integer);
        bool read = false;
        const double value = QByteArrayView(start, m_pos - start).toDouble(&read);
        if (!read || !std::isfinite(value))
            fail(QStringLiteral("a number is out of the range of a double"));
        const QJsonValue stored(value);
        if (stored.toVariant().typeId() == QMetaType::LongLong)
            fail(QStringLiteral("a number reads as a whole number only once rounded"));
        return stored;
    }

    // The value of digits × 10^exponent (the point removed) when it is a whole number in the
    // signed 64-bit range, worked out on the digits.
    static std::optional<qint64> exactInteger(bool negative, QByteArrayView whole,
                                              QByteArrayView fraction, qint64 exponent)
    {
        QByteArray significant = whole.toByteArray() + fraction.toByteArray();
        qint64 scale = exponent - fraction.size();
        qsizetype first = 0;
        while (first < significant.size() && significant.at(first) == '0')
            ++first;
        significant.remove(0, first);
        if (significant.isEmpty())
            return 0;
        while (significant.endsWith('0')) {
            significant.chop(1);
            ++scale;
        }
        // 19 digits hold every 64-bit integer.
        if (scale < 0 || significant.size() + scale > 19)
            return std::nullopt;
        significant.append(QByteArray(scale, '0'));
        if (negative)
            significant.prepend('-');
        return DecimalText::toInteger(QString::fromLatin1(significant));
    }

    QJsonObject object()
    {
        expect('{');
        skipSpace();
        std::vector<std::pair<QString, QJsonValue>> members;
        if (peek() != '}') {
            while (true) {
                if (peek() != '"')
                    fail(QStringLiteral("the document breaks the JSON grammar"));
                QString name = string();
                skipSpace();
                expect(':');
                skipSpace();
                members.emplace_back(std::move(name), value());
                if (peek() != ',')
                    break;
                ++m_pos;
                skipSpace();
            }
        }
        expect('}');
        // Inserted in order of their names, each member lands at the end of the object rather
        // than in its middle, which would make a large object quadratic to build.
        std::sort(members.begin(), members.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonObject result;
        for (qsizetype i = 0; i < qsizetype(members.size()); ++i) {
            if (i > 0 && members[i].first == members[i - 1].first)
                fail(QStringLiteral("an object names one member twice"));
            result.insert(members[i].first, members[i].second);
        }
        return result;
    }

    QJsonArray array()
    {
        expect('[');
        skipSpace();
        QJsonArray result;
        if (peek() != ']') {
            while (true) {
                result.append(value());
                if (peek() != ',')
                    break;
                ++m_pos;
                skipSpace();
            }
        }
        expect(']');
        return result;
    }

    // The string as written, every character kept: differently escaped equal names compare equal
    // and a leading U+FEFF stays.
    QString string()
    {
        QString text;
        expect('"');
        while (true) {
            if (atEnd())
                fail(QStringLiteral("a string is not closed"));
            const uchar c = uchar(*m_pos);
            if (c == '"')
                break;
            if (c < 0x20)
                fail(QStringLiteral("a string holds a raw control character"));
            if (c >= 0x80) {
                appendScalar(text, utf8Scalar());
                continue;
            }
            ++m_pos;
            if (c != '\\') {
                text += QLatin1Char(char(c));
                continue;
            }
            const char escape = atEnd() ? '\0' : *m_pos++;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                text += QLatin1Char(escape);
                break;
            case 'b':
                text += u'\b';
                break;
            case 'f':
                text += u'\f';
                break;
            case 'n':
                text += u'\n';
                break;
            case 'r':
                text += u'\r';
                break;
            case 't':
                text += u'\t';
                break;
            case 'u':
                appendScalar(text, escapedScalar());
                break;
            default:
                fail(QStringLiteral("a string holds an unknown escape"));
            }
        }
        ++m_pos; // closing quote
        return text;
    }

    // One well-formed UTF-8 sequence of two to four bytes: no overlong form, no surrogate, nothing
    // above U+10FFFF (the table of well-formed sequences in the Unicode standard, 3.9).
    char32_t utf8Scalar()
    {
        const auto byteAt = [this](qsizetype i) {
            return m_end - m_pos > i ? uchar(m_pos[i]) : uchar(0);
        };
        const uchar lead = byteAt(0);
        uchar low = 0x80;
        uchar high = 0xBF;
        qsizetype length = 0;
        char32_t scalar = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            scalar = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            scalar = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            fail(QStringLiteral("a string is not valid UTF-8"));
        }
        const uchar second = byteAt(1);
        if (second < low || second > high)
            fail(QStringLiteral("a string is not valid UTF-8"));
        scalar = (scalar << 6) | (second & 0x3F);
        for (qsizetype i = 2; i < length; ++i) {
            const uchar next = byteAt(i);
            if (next < 0x80 || next > 0xBF)
                fail(QStringLiteral("a string is not valid UTF-8"));
            scalar = (scalar << 6) | (next & 0x3F);
        }
        m_pos += length;
        return scalar;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    char32_t codeUnit()
    {
        if (m_end - m_pos < 4)
            fail(QStringLiteral("a \\u escape is cut short"));
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_pos[i]);
            if (digit < 0)
                fail(QStringLiteral("a \\u escape is not hexadecimal"));
            unit = unit * 16 + char32_t(digit);
        }
        m_pos += 4;
        return unit;
    }

    char32_t escapedScalar()
    {
        const char32_t unit = codeUnit();
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            fail(QStringLiteral("a string holds a lone surrogate"));
        if (unit < 0xD800 || unit > 0xDBFF)
            return unit;
        if (m_end - m_pos < 2 || m_pos[0] != '\\' || m_pos[1] != 'u')
            fail(QStringLiteral("a string holds a lone surrogate"));
        m_pos += 2;
        const char32_t low = codeUnit();
        if (low < 0xDC00 || low > 0xDFFF)
            fail(QStringLiteral("a string holds a lone surrogate"));
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }

    static void appendScalar(QString &text, char32_t scalar)
    {
        if (QChar::requiresSurrogates(scalar)) {
            text += QChar(QChar::highSurrogate(scalar));
            text += QChar(QChar::lowSurrogate(scalar));
        } else {
            text += QChar(char16_t(scalar));
        }
    }

    const char *m_pos;
    const char *m_end;
};

QString describe(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

[[noreturn]] void wrongType(const QJsonValue &value, const QString &where, const char *expected)
{
    throw StrictJsonError(QStringLiteral("%1 must be %2, not %3")
                              .arg(where, QLatin1String(expected), describe(value)));
}

} // namespace

QJsonValue StrictJson::parse(const QByteArray &bytes, qsizetype maxBytes)
{
    if (maxBytes != noLimit && bytes.size() > maxBytes)
        throw StrictJsonError(QStringLiteral("the document is longer than %1 bytes").arg(maxBytes));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        throw StrictJsonError(QStringLiteral("not a JSON document: %1").arg(error.errorString()));
    return DocumentReader(bytes).read();
}

QJsonObject StrictJson::parseObject(const QByteArray &bytes, qsizetype maxBytes)
{
    return toObject(parse(bytes, maxBytes), QStringLiteral("the document"));
}

QJsonArray StrictJson::parseArray(const QByteArray &bytes, qsizetype maxBytes)
{
    return toArray(parse(bytes, maxBytes), QStringLiteral("the document"));
}

QByteArray StrictJson::write(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray StrictJson::write(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString StrictJson::toString(const QJsonValue &value, const QString &where)
{
    if (!value.isString())
        wrongType(value, where, "a string");
    return value.toString();
}

bool StrictJson::toBool(const QJsonValue &value, const QString &where)
{
    if (!value.isBool())
        wrongType(value, where, "a boolean");
    return value.toBool();
}

std::optional<qint64> StrictJson::wholeNumber(const QJsonValue &value)
{
    // The parser keeps a number as an integer exactly when its value as written is whole and in
    // range; Qt makes any whole double in range an integer too, and keeps the rest as doubles.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    return std::nullopt;
}

qint64 StrictJson::toInteger(const QJsonValue &value, const QString &where)
{
    if (!value.isDouble())
        wrongType(value, where, "an integer");
    const auto whole = wholeNumber(value);
    if (!whole)
        throw StrictJsonError(
            QStringLiteral("%1 must be a whole number in the 64-bit range").arg(where));
    return *whole;
}

double StrictJson::toNumber(const QJsonValue &value, const QString &where)
{
    if (!value.isDouble())
        wrongType(value, where, "a number");
    return value.toDouble();
}

QJsonObject StrictJson::toObject(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        wrongType(value, where, "an object");
    return value.toObject();
}

QJsonArray StrictJson::toArray(const QJsonValue &value, const QString &where)
{
    if (!value.isArray())
        wrongType(value, where, "an array");
    return value.toArray();
}

JsonObjectReader::JsonObjectReader(QJsonObject object, QString path)
    : m_object(std::move(object)), m_path(std::move(path))
{ }

bool JsonObjectReader::has(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

QString JsonObjectReader::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

QJsonValue JsonObjectReader::required(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        throw StrictJsonError(
            QStringLiteral("%1 is required but %2").arg(pathOf(key), describe(value)));
    return value;
}

std::optional<QJsonValue> JsonObjectReader::optional(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString JsonObjectReader::string(const QString &key) const
{
    return StrictJson::toString(required(key), pathOf(key));
}

std::optional<QString> JsonObjectReader::optionalString(const QString &key) const
{
    if (const auto value = optional(key))
        return StrictJson::toString(*value, pathOf(key));
    return std::nullopt;
}

bool JsonObjectReader::boolean(const QString &key) const
{
    return StrictJson::toBool(required(key), pathOf(key));
}

std::optional<bool> JsonObjectReader::optionalBoolean(const QString &key) const
{
    if (const auto value = optional(key))
        return StrictJson::toBool(*value, pathOf(key));
    return std::nullopt;
}

qint64 JsonObjectReader::integer(const QString &key) const
{
    return StrictJson::toInteger(required(key), pathOf(key));
}

std::optional<qint64> JsonObjectReader::optionalInteger(const QString &key) const
{
    if (const auto value = optional(key))
        return StrictJson::toInteger(*value, pathOf(key));
    return std::nullopt;
}

double JsonObjectReader::number(const QString &key) const
{
    return StrictJson::toNumber(required(key), pathOf(key));
}

std::optional<double> JsonObjectReader::optionalNumber(const QString &key) const
{
    if (const auto value = optional(key))
        return StrictJson::toNumber(*value, pathOf(key));
    return std::nullopt;
}

QString JsonObjectReader::digits(const QString &key, qsizetype maxDigits) const
{
    const QString text = string(key);
    if (!DecimalText::isDigits(text, maxDigits))
        throw StrictJsonError(
            QStringLiteral("%1 must hold 1 to %2 decimal digits").arg(pathOf(key)).arg(maxDigits));
    return text;
}

std::optional<QString> JsonObjectReader::optionalDigits(const QString &key,
                                                        qsizetype maxDigits) const
{
    if (!has(key))
        return std::nullopt;
    return digits(key, maxDigits);
}

JsonObjectReader JsonObjectReader::object(const QString &key) const
{
    return JsonObjectReader(StrictJson::toObject(required(key), pathOf(key)), pathOf(key));
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return object(key);
}

QJsonArray JsonObjectReader::array(const QString &key) const
{
    return StrictJson::toArray(required(key), pathOf(key));
}

std::optional<QJsonArray> JsonObjectReader::optionalArray(const QString &key) const
{
    if (const auto value = optional(key))
        return StrictJson::toArray(*value, pathOf(key));
    return std::nullopt;
}

QList<JsonObjectReader> JsonObjectReader::objectsOf(const QJsonArray &array,
                                                    const QString &key) const
{
    QList<JsonObjectReader> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("%1[%2]").arg(pathOf(key)).arg(i);
        result.append(JsonObjectReader(StrictJson::toObject(array.at(i), where), where));
    }
    return result;
}

QList<JsonObjectReader> JsonObjectReader::objects(const QString &key) const
{
    return objectsOf(array(key), key);
}

std::optional<QList<JsonObjectReader>> JsonObjectReader::optionalObjects(const QString &key) const
{
    if (const auto items = optionalArray(key))
        return objectsOf(*items, key);
    return std::nullopt;
}

} // namespace tarvex
