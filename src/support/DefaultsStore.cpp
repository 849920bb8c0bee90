/*
 * Implements the typed getters once for all stores, on top of the virtual value(). Each getter
 * passes its key and one DefaultsValue reader to the shared helper, which looks the key up and
 * applies the reader. No getter converts or reports anything itself, so the type rules are those
 * of DefaultsValue.
 */
#include "support/DefaultsStore.h"

namespace tarvex {

namespace {
// The return type is whatever the reader returns, which has to be a std::optional so that nullopt
// can stand for a missing key. A wrong type gives the same empty result from the reader, so
// callers can't tell the two apart.
template <typename Read>
auto read(const DefaultsStore &store, const QString &key, Read read)
    -> decltype(read(std::declval<DefaultsValue>()))
{
    if (const auto stored = store.value(key))
        return read(*stored);
    return std::nullopt;
}
} // namespace

std::optional<bool> DefaultsStore::boolValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toBool(); });
}

std::optional<qint64> DefaultsStore::integerValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toInteger(); });
}

std::optional<double> DefaultsStore::doubleValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toDouble(); });
}

// Differs from doubleValue() for a stored integer: 3 gives 3.0 here and no value there.
std::optional<double> DefaultsStore::numberValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toNumber(); });
}

std::optional<QString> DefaultsStore::stringValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toString(); });
}

std::optional<QByteArray> DefaultsStore::dataValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toData(); });
}

std::optional<Date> DefaultsStore::dateValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toDate(); });
}

std::optional<DefaultsValue::Array> DefaultsStore::arrayValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toArray(); });
}

std::optional<DefaultsValue::Dictionary> DefaultsStore::dictionaryValue(const QString &key) const
{
    return read(*this, key, [](const DefaultsValue &v) { return v.toDictionary(); });
}

} // namespace tarvex
