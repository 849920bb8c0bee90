#pragma once

#include "support/async/Latch.h"
#include "support/async/Task.h"

#include <QList>

#include <exception>

namespace tarvex {

// One asynchronous operation of a fake collaborator, answered when the test says so.
// Unless held, a call returns at once (or fails with the next scripted failure); while held,
// every call waits until the test answers or fails it, oldest first.
class ScriptedOperation
{
public:
    void hold(bool held = true) { m_held = held; }
    // Makes a held call end at once with `error` when its job is cancelled, as an operation
    // that reacts to its caller's cancellation does. Without it, a held call waits regardless.
    void endOnCancellation(std::exception_ptr error) { m_cancellationError = std::move(error); }
    bool isHeld() const { return m_held; }

    // Calls made so far, and calls still waiting for their answer.
    int calls() const { return m_calls; }
    qsizetype waiting() const;

    // Makes the next call that is not held fail with error.
    void failNext(std::exception_ptr error) { m_failures.append(std::move(error)); }
    template <typename Error>
    void failNext(Error error)
    {
        failNext(std::make_exception_ptr(std::move(error)));
    }

    // Answers the oldest waiting call; returns false when none waits.
    bool answer();
    bool fail(std::exception_ptr error);
    template <typename Error>
    bool fail(Error error)
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    // What the fake awaits inside the operation.
    Task<void> call();

private:
    bool m_held = false;
    int m_calls = 0;
    QList<Latch<void>> m_waiting;
    QList<std::exception_ptr> m_failures;
    std::exception_ptr m_cancellationError;
};

} // namespace tarvex
