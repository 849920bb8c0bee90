#include "support/StrictJson.h"

#include "support/DecimalText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QVariant>

#include <cmath>
#include <cstring>

namespace tarvex {

StrictJsonError::StrictJsonError(const QString &reason) : m_reason(reason), m_what(reason.toUtf8())
{ }

namespace {

// Reads a document that Qt has already parsed against the JSON grammar of RFC 8259 itself, and
// finds what Qt lets pass: a byte-order mark, raw control characters and unknown escapes in
// strings, numbers such as "1." or "1.e5", an object member named twice and a lone surrogate
// written as an escape. Qt's parser runs first so that its nesting limit bounds the recursion
// here.
class DocumentScanner
{
public:
    explicit DocumentScanner(const QByteArray &bytes)
        : m_pos(bytes.constData()), m_end(bytes.constData() + bytes.size())
    { }

    void scan()
    {
        // Qt skips a leading byte-order mark; RFC 8259 forbids sending one, and a reader that does
        // not skip it would see another document.
        if (m_end - m_pos >= 3 && std::memcmp(m_pos, "\xEF\xBB\xBF", 3) == 0)
            fail(QStringLiteral("the document starts with a byte-order mark"));
        skipSpace();
        value();
        if (!atEnd())
            fail(QStringLiteral("the document goes on after its value"));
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

    void value()
    {
        switch (peek()) {
        case '{':
            object();
            break;
        case '[':
            array();
            break;
        case '"':
            string();
            break;
        case 't':
            literal("true");
            break;
        case 'f':
            literal("false");
            break;
        case 'n':
            literal("null");
            break;
        default:
            number();
        }
        skipSpace();
    }

    void literal(const char *word)
    {
        const size_t length = std::strlen(word);
        if (size_t(m_end - m_pos) < length || std::memcmp(m_pos, word, length) != 0)
            fail(QStringLiteral("the document breaks the JSON grammar"));
        m_pos += length;
    }

    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }

    void digits()
    {
        if (!isDigit())
            fail(QStringLiteral("a number has no digit where one is required"));
        while (isDigit())
            ++m_pos;
    }

    // number = [ "-" ] ( "0" / 1-9 *DIGIT ) [ "." 1*DIGIT ] [ ( "e" / "E" ) [ "+" / "-" ] 1*DIGIT ]
    void number()
    {
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0')
            ++m_pos;
        else
            digits();
        if (peek() == '.') {
            ++m_pos;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            digits();
        }
    }

    void object()
    {
        expect('{');
        skipSpace();
        QSet<QByteArray> names;
        if (peek() != '}') {
            while (true) {
                if (peek() != '"')
                    fail(QStringLiteral("the document breaks the JSON grammar"));
                const QByteArray name = string();
                if (names.contains(name))
                    fail(QStringLiteral("an object names one member twice"));
                names.insert(name);
                skipSpace();
                expect(':');
                skipSpace();
                value();
                if (peek() != ',')
                    break;
                ++m_pos;
                skipSpace();
            }
        }
        expect('}');
    }

    void array()
    {
        expect('[');
        skipSpace();
        if (peek() != ']') {
            while (true) {
                value();
                if (peek() != ',')
                    break;
                ++m_pos;
                skipSpace();
            }
        }
        expect(']');
    }

    // The decoded UTF-8 bytes of a string, so that differently escaped equal names compare equal.
    QByteArray string()
    {
        QByteArray text;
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
                const char *start = m_pos;
                skipUtf8Sequence();
                text.append(start, m_pos - start);
                continue;
            }
            ++m_pos;
            if (c != '\\') {
                text += char(c);
                continue;
            }
            const char escape = atEnd() ? '\0' : *m_pos++;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                text += escape;
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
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
    void skipUtf8Sequence()
    {
        const auto byteAt = [this](qsizetype i) {
            return m_end - m_pos > i ? uchar(m_pos[i]) : uchar(0);
        };
        const uchar lead = byteAt(0);
        uchar low = 0x80;
        uchar high = 0xBF;
        qsizetype length = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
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
        for (qsizetype i = 2; i < length; ++i) {
            const uchar next = byteAt(i);
            if (next < 0x80 || next > 0xBF)
                fail(QStringLiteral("a string is not valid UTF-8"));
        }
        m_pos += length;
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

    static void appendScalar(QByteArray &text, char32_t scalar)
    {
        const char32_t scalars[] = {scalar};
        text += QString::fromUcs4(scalars, 1).toUtf8();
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
    DocumentScanner(bytes).scan();
    if (document.isObject())
        return document.object();
    return document.array();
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
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps a number written as an integer that fits 64 bits exactly; everything else is a
    // double, whole only when it has no fraction and was small enough to be exact.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value.toDouble();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > exactLimit)
        return std::nullopt;
    return qint64(number);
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
