/*
 * Turns stored values into tagged JSON and back without losing their type. toJson() picks the tag
 * from the variant's current alternative and calls itself for nested items; fromJson() checks tag
 * and payload together. Dictionaries go through membersToJson() and membersFromJson(), which
 * handle a map without a tag of its own. One unreadable item fails the whole value around it.
 */
#include "support/DefaultsValue.h"

#include "support/DecimalText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace tarvex {

namespace {

// JSON has no number for NaN or the infinities, so these travel as the three texts that
// doubleFromJson() knows.
QJsonValue doubleToJson(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

std::optional<double> doubleFromJson(const QJsonValue &json)
{
    if (json.isDouble())
        return json.toDouble();
    // A value that is not a string gives an empty text here, which matches none of the names and
    // so ends as no value.
    const QString text = json.toString();
    if (text == u"nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == u"inf")
        return std::numeric_limits<double>::infinity();
    if (text == u"-inf")
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

QJsonObject tagged(const char *tag, const QJsonValue &value)
{
    return QJsonObject{{QLatin1String(tag), value}};
}

} // namespace

std::optional<double> DefaultsValue::toNumber() const
{
    // A double holds integers exactly only up to 2^53; beyond that the result is rounded, so
    // 9007199254740993 reads as 9007199254740992.
    if (const auto integer = toInteger())
        return double(*integer);
    return toDouble();
}

QJsonValue DefaultsValue::toJson() const
{
    // One overload for each alternative of m_value; a type added to the variant needs one here and
    // a branch in fromJson(), or it can't be written and read back.
    struct Visitor
    {
        QJsonValue operator()(bool value) const { return tagged("bool", value); }
        QJsonValue operator()(qint64 value) const
        {
            return tagged("integer", QString::number(value));
        }
        // The tag keeps 2.0 a double even if its JSON number is written as 2.
        QJsonValue operator()(double value) const { return tagged("double", doubleToJson(value)); }
        QJsonValue operator()(const QString &value) const { return tagged("string", value); }
        QJsonValue operator()(const QByteArray &value) const
        {
            return tagged("data", QString::fromLatin1(value.toBase64()));
        }
        QJsonValue operator()(Date value) const
        {
            return tagged("date", doubleToJson(value.secondsSince2001));
        }
        QJsonValue operator()(const Array &value) const
        {
            QJsonArray items;
            for (const DefaultsValue &item : value)
                items.append(item.toJson());
            return tagged("array", items);
        }
        QJsonValue operator()(const Dictionary &value) const
        {
            return tagged("dictionary", membersToJson(value));
        }
    };
    return std::visit(Visitor{}, m_value);
}

std::optional<DefaultsValue> DefaultsValue::fromJson(const QJsonValue &json)
{
    // Anything but an object converts to an empty one, so this size check refuses it as well as
    // objects with no member or several.
    const QJsonObject object = json.toObject();
    if (object.size() != 1)
        return std::nullopt;
    const QString tag = object.begin().key();
    const QJsonValue value = object.begin().value();
    if (tag == u"bool" && value.isBool())
        return DefaultsValue(value.toBool());
    if (tag == u"integer" && value.isString()) {
        // Accepts what toInteger() does, so "007" reads as 7 and is written back as "7".
        if (const auto integer = DecimalText::toInteger(value.toString()))
            return DefaultsValue(*integer);
        return std::nullopt;
    }
    if (tag == u"double") {
        if (const auto number = doubleFromJson(value))
            return DefaultsValue(*number);
        return std::nullopt;
    }
    if (tag == u"string" && value.isString())
        return DefaultsValue(value.toString());
    if (tag == u"data" && value.isString()) {
        // Aborting on errors matters: by default Qt skips invalid characters and would return
        // altered bytes.
        const auto decoded = QByteArray::fromBase64Encoding(
            value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return DefaultsValue(*decoded);
    }
    if (tag == u"date") {
        if (const auto seconds = doubleFromJson(value))
            return DefaultsValue(Date{*seconds});
        return std::nullopt;
    }
    if (tag == u"array" && value.isArray()) {
        Array items;
        for (const QJsonValue &item : value.toArray()) {
            // Items carry their own tags, so an array may mix types and nest; a bad item is not
            // skipped, because that would shift those after it.
            const auto decoded = fromJson(item);
            if (!decoded)
                return std::nullopt;
            items.append(*decoded);
        }
        return DefaultsValue(items);
    }
    if (tag == u"dictionary" && value.isObject()) {
        if (const auto members = membersFromJson(value.toObject()))
            return DefaultsValue(*members);
    }
    return std::nullopt;
}

// Keys sit one level above the tags, so a key may itself be named "integer": {"integer": {"bool":
// true}} is one member holding true.
QJsonObject DefaultsValue::membersToJson(const Dictionary &members)
{
    QJsonObject json;
    for (auto it = members.begin(); it != members.end(); ++it)
        json.insert(it.key(), it.value().toJson());
    return json;
}

// An empty object gives an empty dictionary, while fromJson() refuses one. The result is therefore
// empty in the optional sense only when a member can't be read.
std::optional<DefaultsValue::Dictionary> DefaultsValue::membersFromJson(const QJsonObject &json)
{
    Dictionary members;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const auto decoded = fromJson(it.value());
        if (!decoded)
            return std::nullopt;
        members.insert(it.key(), *decoded);
    }
    return members;
}

} // namespace tarvex
