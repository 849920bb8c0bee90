#include "support/ScriptedOperation.h"

namespace tarvex {

bool ScriptedOperation::answer()
{
    if (m_waiting.isEmpty())
        return false;
    m_waiting.takeFirst().resolve();
    return true;
}

bool ScriptedOperation::fail(std::exception_ptr error)
{
    if (m_waiting.isEmpty())
        return false;
    m_waiting.takeFirst().fail(std::move(error));
    return true;
}

Task<void> ScriptedOperation::call()
{
    ++m_calls;
    if (!m_held) {
        if (!m_failures.isEmpty())
            std::rethrow_exception(m_failures.takeFirst());
        co_return;
    }
    Latch<void> answer;
    m_waiting.append(answer);
    co_await answer.value();
}

} // namespace tarvex
