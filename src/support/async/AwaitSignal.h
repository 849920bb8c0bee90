#pragma once

#include "support/async/Task.h"
#include "support/async/Wait.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>

namespace tarvex {

namespace detail {

template <class... Args>
struct SignalValue
{
    using type = std::tuple<std::decay_t<Args>...>;
};
template <>
struct SignalValue<>
{
    using type = void;
};
template <class Arg>
struct SignalValue<Arg>
{
    using type = std::decay_t<Arg>;
};

template <class... Args>
struct SignalCapture
{
    std::mutex mutex;
    std::optional<std::tuple<std::decay_t<Args>...>> arguments;
};

// Removes the wait's connections however the wait ends.
struct SignalConnections
{
    QMetaObject::Connection emitted;
    QMetaObject::Connection destroyed;
    ~SignalConnections()
    {
        QObject::disconnect(emitted);
        QObject::disconnect(destroyed);
    }
};

// Arms a Wait on the next emission of `signal`, whose arguments go to `capture`; the sender's
// destruction, or a sender already gone, cancels the wait: there is nothing left to wait for.
template <class Sender, class Owner, class... Args>
void armSignal(const QPointer<Sender> &sender, void (Owner::*signal)(Args...),
               const std::shared_ptr<SignalCapture<Args...>> &capture,
               const std::shared_ptr<Suspension> &wake, SignalConnections &connections)
{
    if (!sender) {
        wake->cancel();
        return;
    }
    // The sender is also the context, so the connections go with it; direct, so the emitting
    // thread only records the arguments and posts the resumption.
    connections.emitted = QObject::connect(
        sender.data(), signal, sender.data(),
        [capture, wake](Args... arguments) {
            {
                std::lock_guard lock(capture->mutex);
                if (!capture->arguments)
                    capture->arguments.emplace(arguments...);
            }
            wake->resume();
        },
        Qt::DirectConnection);
    connections.destroyed = QObject::connect(
        sender.data(), &QObject::destroyed, sender.data(), [wake] { wake->cancel(); },
        Qt::DirectConnection);
}

template <class Sender, class Owner, class... Args>
Task<typename SignalValue<Args...>::type> awaitSignal(QPointer<Sender> sender,
                                                      void (Owner::*signal)(Args...))
{
    auto capture = std::make_shared<SignalCapture<Args...>>();
    SignalConnections connections;
    co_await Wait([&](const std::shared_ptr<Suspension> &wake) {
        armSignal(sender, signal, capture, wake, connections);
    });
    std::lock_guard lock(capture->mutex);
    if constexpr (sizeof...(Args) == 1)
        co_return std::get<0>(std::move(*capture->arguments));
    else if constexpr (sizeof...(Args) > 1)
        co_return std::move(*capture->arguments);
}

} // namespace detail

// `co_await awaitSignal(sender, &Sender::signal)`: waits for the next emission of the signal
// (connected when the wait starts) and returns its arguments: nothing for a signal without
// arguments, the value for one argument, a std::tuple of copies for several. The signal may be
// emitted on any thread; the awaiter resumes on its own executor. Cancelling the job ends the wait
// at once with CancellationError, as does the sender's destruction (there is nothing left to
// wait for).
template <class Sender, class Owner, class... Args>
Task<typename detail::SignalValue<Args...>::type> awaitSignal(Sender *sender,
                                                              void (Owner::*signal)(Args...))
{
    static_assert(std::is_base_of_v<Owner, Sender>, "the signal must belong to the sender's class");
    return detail::awaitSignal(QPointer<Sender>(sender), signal);
}

} // namespace tarvex
