#pragma once

#include "support/DefaultsStore.h"

namespace tarvex {

// A defaults store that keeps its values in memory only: for tests, and as the in-memory state
// of the file-backed store.
class MemoryDefaultsStore : public DefaultsStore
{
public:
    MemoryDefaultsStore() = default;
    explicit MemoryDefaultsStore(DefaultsValue::Dictionary values) : m_values(std::move(values)) { }

    std::optional<DefaultsValue> value(const QString &key) const override;
    void setValue(const QString &key, const DefaultsValue &value) override;
    void remove(const QString &key) override;

    const DefaultsValue::Dictionary &values() const { return m_values; }

protected:
    void replaceValues(DefaultsValue::Dictionary values) { m_values = std::move(values); }

private:
    DefaultsValue::Dictionary m_values;
};

} // namespace tarvex
