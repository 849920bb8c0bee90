#pragma once

#include "support/async/CancellationError.h"

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace tarvex {

// The error as an `E` when it is one (or derives from one), else nothing: the one place that
// looks inside an error held as a value, so that callers decide by type without a catch block.
template <class E>
std::optional<E> errorAs(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

// Whether the error is a CancellationError: the normal end of a cancelled job, never a failure
// to report.
inline bool isCancellation(const std::exception_ptr &error)
{
    return errorAs<CancellationError>(error).has_value();
}

// The end of a computation: nothing yet, a value, or an error. `co_await attempt(task)` hands
// one to code that decides on a failure where it happens instead of in a catch block.
template <class T>
class Outcome
{
public:
    bool isSet() const { return m_state.index() != 0; }
    bool hasValue() const { return m_state.index() == 1; }
    bool failed() const { return m_state.index() == 2; }
    void setValue(T value) { m_state.template emplace<1>(std::move(value)); }
    void setError(std::exception_ptr error) { m_state.template emplace<2>(std::move(error)); }
    std::exception_ptr error() const
    {
        return m_state.index() == 2 ? std::get<2>(m_state) : nullptr;
    }
    // Only with hasValue().
    T &value() { return std::get<1>(m_state); }
    const T &value() const { return std::get<1>(m_state); }

    // Moves the value out, or rethrows the error.
    T take()
    {
        if (m_state.index() == 2)
            std::rethrow_exception(std::get<2>(m_state));
        return std::move(std::get<1>(m_state));
    }
    // Copies the value out, or rethrows the error.
    T get() const
    {
        if (m_state.index() == 2)
            std::rethrow_exception(std::get<2>(m_state));
        return std::get<1>(m_state);
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> m_state;
};

template <>
class Outcome<void>
{
public:
    bool isSet() const { return m_set; }
    bool hasValue() const { return m_set && !m_error; }
    bool failed() const { return m_error != nullptr; }
    void setValue() { m_set = true; }
    void setError(std::exception_ptr error)
    {
        m_set = true;
        m_error = std::move(error);
    }
    std::exception_ptr error() const { return m_error; }
    void take() const { get(); }
    void get() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    bool m_set = false;
    std::exception_ptr m_error;
};

} // namespace tarvex
