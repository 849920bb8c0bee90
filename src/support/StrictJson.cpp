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

// Walks a document that Qt has already parsed and finds what Qt lets pass: an object member
// named twice and a lone surrogate written as an escape. Qt has checked the syntax, so the walk
// only has to follow it.
class DocumentScanner
{
public:
    explicit DocumentScanner(const QByteArray &bytes)
        : m_pos(bytes.constData()), m_end(bytes.constData() + bytes.size())
    { }

    void scan()
    {
        skipSpace();
        value();
    }

private:
    [[noreturn]] static void fail(const QString &reason) { throw StrictJsonError(reason); }

    bool atEnd() const { return m_pos >= m_end; }
    char peek() const { return atEnd() ? '\0' : *m_pos; }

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
        default:
            // Numbers and literals: everything up to the next delimiter.
            while (!atEnd() && !strchr(",]} \t\n\r", *m_pos))
                ++m_pos;
        }
        skipSpace();
    }

    void object()
    {
        ++m_pos;
        skipSpace();
        QSet<QByteArray> names;
        while (!atEnd() && peek() != '}') {
            const QByteArray name = string();
            if (names.contains(name))
                fail(QStringLiteral("an object names one member twice"));
            names.insert(name);
            skipSpace();
            ++m_pos; // ':'
            skipSpace();
            value();
            if (peek() == ',') {
                ++m_pos;
                skipSpace();
            }
        }
        ++m_pos;
    }

    void array()
    {
        ++m_pos;
        skipSpace();
        while (!atEnd() && peek() != ']') {
            value();
            if (peek() == ',') {
                ++m_pos;
                skipSpace();
            }
        }
        ++m_pos;
    }

    // The decoded UTF-8 bytes of a string, so that differently escaped equal names compare equal.
    QByteArray string()
    {
        QByteArray text;
        ++m_pos; // opening quote
        while (!atEnd() && *m_pos != '"') {
            if (*m_pos != '\\') {
                text += *m_pos++;
                continue;
            }
            ++m_pos;
            const char escape = atEnd() ? '\0' : *m_pos++;
            switch (escape) {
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
                text += escape;
                break;
            }
        }
        ++m_pos; // closing quote
        return text;
    }

    char32_t codeUnit()
    {
        if (m_end - m_pos < 4)
            fail(QStringLiteral("a \\u escape is cut short"));
        bool ok = false;
        const uint unit = QByteArray(m_pos, 4).toUInt(&ok, 16);
        if (!ok)
            fail(QStringLiteral("a \\u escape is not hexadecimal"));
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
