#pragma once

#include <utility>

namespace tarvex {

// Stores `value` in an observable object's `field` and emits the object's `changed` signal, only
// when the value really changes, so that views are not woken by writes of the same value.
// Returns whether it changed.
template <class Owner, class T, class Value, class Signal>
bool assignAndNotify(Owner *owner, T &field, Value &&value, Signal changed)
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    emit(owner->*changed)();
    return true;
}

} // namespace tarvex
