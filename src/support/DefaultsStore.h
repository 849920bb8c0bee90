#pragma once

#include "support/DefaultsValue.h"

#include <QString>

#include <optional>

namespace tarvex {

// The user defaults store: typed values under text keys ("tarvex.preferences.…"). Every typed
// getter answers only for a value of its own type; a missing key and a value of another type
// both read as no value. Used on the main thread.
class DefaultsStore
{
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<DefaultsValue> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const DefaultsValue &value) = 0;
    virtual void remove(const QString &key) = 0;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    // An integer or a double ("any numeric value, read as a double"); never a boolean or text.
    std::optional<double> numberValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    std::optional<Date> dateValue(const QString &key) const;
    std::optional<DefaultsValue::Array> arrayValue(const QString &key) const;
    std::optional<DefaultsValue::Dictionary> dictionaryValue(const QString &key) const;
};

} // namespace tarvex
