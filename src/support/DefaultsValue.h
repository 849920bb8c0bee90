#pragma once

#include "support/Date.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace tarvex {

// One value of the defaults store. Its type is kept with it, and every typed reader answers
// only for its own type, so "a stored value of the wrong type reads as no value" holds exactly:
// a string "22" is no number, an integer is no boolean. toNumber() is the one reader that takes
// both integers and doubles.
class DefaultsValue
{
public:
    using Array = QList<DefaultsValue>;
    using Dictionary = QMap<QString, DefaultsValue>;

    DefaultsValue(bool value) : m_value(value) { }
    DefaultsValue(int value) : m_value(qint64(value)) { }
    DefaultsValue(qint64 value) : m_value(value) { }
    DefaultsValue(double value) : m_value(value) { }
    DefaultsValue(const QString &value) : m_value(value) { }
    DefaultsValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) { }
    DefaultsValue(const QByteArray &data) : m_value(data) { }
    DefaultsValue(Date value) : m_value(value) { }
    DefaultsValue(const Array &value) : m_value(value) { }
    DefaultsValue(const Dictionary &value) : m_value(value) { }

    std::optional<bool> toBool() const { return get<bool>(); }
    std::optional<qint64> toInteger() const { return get<qint64>(); }
    std::optional<double> toDouble() const { return get<double>(); }
    // An integer or a double, as a double.
    std::optional<double> toNumber() const;
    std::optional<QString> toString() const { return get<QString>(); }
    std::optional<QByteArray> toData() const { return get<QByteArray>(); }
    std::optional<Date> toDate() const { return get<Date>(); }
    std::optional<Array> toArray() const { return get<Array>(); }
    std::optional<Dictionary> toDictionary() const { return get<Dictionary>(); }

    // Same type and equal content (doubles and dates compare numerically).
    friend bool operator==(const DefaultsValue &, const DefaultsValue &) = default;

    // The tagged JSON form the file store writes: an object with one member naming the type,
    // {"integer": "42"}, {"double": 0.8}, {"data": "<base64>"}, {"array": [...]} and so on.
    // Integers are decimal text so that 64-bit values survive; non-finite doubles are "nan",
    // "inf" or "-inf".
    QJsonValue toJson() const;
    // Reads the tagged form strictly; anything else gives no value.
    static std::optional<DefaultsValue> fromJson(const QJsonValue &json);
    // A dictionary's members in that form, one tagged value per key (the file store's document).
    static QJsonObject membersToJson(const Dictionary &members);
    static std::optional<Dictionary> membersFromJson(const QJsonObject &json);

private:
    template <typename T>
    std::optional<T> get() const
    {
        if (const T *value = std::get_if<T>(&m_value))
            return *value;
        return std::nullopt;
    }

    std::variant<bool, qint64, double, QString, QByteArray, Date, Array, Dictionary> m_value;
};

} // namespace tarvex
