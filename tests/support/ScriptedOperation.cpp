/*
 * Decides how a fake's call ends. A call made while not held consumes a scripted failure or
 * returns; a held one parks a latch in a queue, which answer() and fail() empty from the front.
 */
#include "support/ScriptedOperation.h"

#include "support/async/Cancellation.h"

#include <algorithm>
#include <functional>

namespace tarvex {

qsizetype ScriptedOperation::waiting() const
{
    // Calls that ended on their job's cancellation no longer wait.
    return std::count_if(m_waiting.begin(), m_waiting.end(),
                         [](const Latch<void> &answer) { return !answer.isResolved(); });
}

bool ScriptedOperation::answer()
{
    while (!m_waiting.isEmpty()) {
        // resolve() returns false for a latch that cancellation has already ended. With one
        // cancelled call ahead of a live one, the first is dropped and the second gets the answer.
        if (m_waiting.takeFirst().resolve())
            return true;
    }
    return false;
}

bool ScriptedOperation::fail(std::exception_ptr error)
{
    while (!m_waiting.isEmpty()) {
        if (m_waiting.takeFirst().fail(error))
            return true;
    }
    return false;
}

namespace {

Task<void> awaitAnswer(Latch<void> answer)
{
    co_await answer.value();
}

} // namespace

Task<void> ScriptedOperation::call()
{
    ++m_calls;
    // Decided once, on entry: releasing the hold later does not wake calls that already wait.
    if (!m_held) {
        if (!m_failures.isEmpty())
            std::rethrow_exception(m_failures.takeFirst());
        co_return;
    }
    Latch<void> answer;
    m_waiting.append(answer);
    if (!m_cancellationError) {
        co_await answer.value();
        co_return;
    }
    // Built apart from the co_await expression: GCC 12 mishandles temporaries in it.
    Task<void> body = awaitAnswer(answer);
    // The handler's copy of the latch shares its state with the queued one, so whichever of
    // cancellation and the test comes first ends the call.
    std::function<void()> onCancel = [answer, error = m_cancellationError] { answer.fail(error); };
    co_await withCancellationHandler(std::move(body), std::move(onCancel));
}

} // namespace tarvex
