#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace tarvex {

// A JSON document that breaks a reading rule. The reason names the member path and the rule,
// never a value, so it may be shown or logged even when the document carries secrets.
class StrictJsonError : public std::exception
{
public:
    explicit StrictJsonError(const QString &reason);
    QString reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};

// Strict parsing and exact value reading over Qt JSON. Every failure throws StrictJsonError.
//
// Parsing accepts one JSON document of the RFC 8259 grammar whose top level is an object or an
// array, in valid UTF-8, and refuses what Qt alone would let through, so that no other reader of
// the same bytes can see another document: a document longer than the cap, a leading byte-order
// mark, an object that names a member twice (readers could disagree about which one counts), a
// "\u" escape that leaves a lone surrogate, a raw control character (U+0000 to U+001F) or an
// unknown escape in a string, a number without digits after its point ("1.", "1.e5"), and a
// number that only rounding makes whole ("0.99999999999999999", "-9223372036854775809").
// Strings keep every character as written, a leading U+FEFF included.
//
// Value readers take exact JSON types: a string is not a number, 1 is not true. An integer is a
// JSON number whose value as written is whole and in the signed 64-bit range, read exactly from
// its digits ("5", "5.0" and "5e0" are 5; "9007199254740993.0" is 9007199254740993).
class StrictJson
{
public:
    static constexpr qsizetype noLimit = -1;

    static QJsonValue parse(const QByteArray &bytes, qsizetype maxBytes = noLimit);
    static QJsonObject parseObject(const QByteArray &bytes, qsizetype maxBytes = noLimit);
    static QJsonArray parseArray(const QByteArray &bytes, qsizetype maxBytes = noLimit);

    // Compact text (no insignificant whitespace) of an object or array.
    static QByteArray write(const QJsonObject &object);
    static QByteArray write(const QJsonArray &array);

    // `where` names the value in error reasons, for example "tokens[2].text".
    static QString toString(const QJsonValue &value, const QString &where);
    static bool toBool(const QJsonValue &value, const QString &where);
    static qint64 toInteger(const QJsonValue &value, const QString &where);
    static double toNumber(const QJsonValue &value, const QString &where);
    static QJsonObject toObject(const QJsonValue &value, const QString &where);
    static QJsonArray toArray(const QJsonValue &value, const QString &where);

    // Non-throwing probe: the whole-number value when `value` is such a number, else nothing.
    static std::optional<qint64> wholeNumber(const QJsonValue &value);
};

// Reads the members of one object by name. Members the reader is not asked about are ignored.
//   required (plain name): present, not null, of the exact type;
//   optional...: missing or null reads as absent; present with another type is an error.
class JsonObjectReader
{
public:
    explicit JsonObjectReader(QJsonObject object, QString path = QString());

    const QJsonObject &object() const { return m_object; }
    // Present and not null.
    bool has(const QString &key) const;
    // The member path used in error reasons ("classroom.owner").
    QString pathOf(const QString &key) const;

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;

    // A JSON string of 1 to `maxDigits` ASCII digits, kept as text ("billableMs": "12000").
    QString digits(const QString &key, qsizetype maxDigits) const;
    std::optional<QString> optionalDigits(const QString &key, qsizetype maxDigits) const;

    JsonObjectReader object(const QString &key) const;
    std::optional<JsonObjectReader> optionalObject(const QString &key) const;
    QJsonArray array(const QString &key) const;
    std::optional<QJsonArray> optionalArray(const QString &key) const;
    // An array whose every element is an object.
    QList<JsonObjectReader> objects(const QString &key) const;
    std::optional<QList<JsonObjectReader>> optionalObjects(const QString &key) const;

private:
    QJsonValue required(const QString &key) const;
    std::optional<QJsonValue> optional(const QString &key) const;
    QList<JsonObjectReader> objectsOf(const QJsonArray &array, const QString &key) const;

    QJsonObject m_object;
    QString m_path;
};

} // namespace tarvex
