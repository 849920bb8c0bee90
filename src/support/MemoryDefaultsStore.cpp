/*
 * Looks up, inserts and removes values in one in-memory dictionary; a missing key reads as no
 * value, kept apart from any stored value.
 */
#include "support/MemoryDefaultsStore.h"

namespace tarvex {

std::optional<DefaultsValue> MemoryDefaultsStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryDefaultsStore::setValue(const QString &key, const DefaultsValue &value)
{
    m_values.insert(key, value);
}

void MemoryDefaultsStore::remove(const QString &key)
{
    m_values.remove(key);
}

} // namespace tarvex
