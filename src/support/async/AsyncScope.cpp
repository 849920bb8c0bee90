#include "support/async/AsyncScope.h"

#include <utility>
#include <vector>

namespace tarvex {

namespace {

// Takes the cancellations of the jobs that `ends` selects out of the list, to be run outside
// the lock: a cancellation handler may post work that reaches the scope again.
template <class Ends>
std::vector<std::function<void()>> takeJobs(detail::ScopeState &state, Ends ends)
{
    std::vector<std::function<void()>> cancels;
    std::lock_guard lock(state.mutex);
    for (auto entry = state.jobs.begin(); entry != state.jobs.end();) {
        if (!ends(entry->second)) {
            ++entry;
            continue;
        }
        if (entry->second.cancel)
            cancels.push_back(std::move(entry->second.cancel));
        entry = state.jobs.erase(entry);
    }
    return cancels;
}

} // namespace

void detail::ScopeState::forget(std::uint64_t job)
{
    std::lock_guard lock(mutex);
    jobs.erase(job);
}

AsyncScope::AsyncScope(Executor &executor)
    : m_executor(&executor), m_state(std::make_shared<detail::ScopeState>())
{ }

AsyncScope::~AsyncScope()
{
    m_state->open.store(false);
    for (const auto &cancel : takeJobs(*m_state, [](const auto &) { return true; }))
        cancel();
}

AsyncScope::Guard::Guard(Guard &&other) noexcept
    : m_state(std::move(other.m_state)), m_lower(std::exchange(other.m_lower, nullptr))
{ }

AsyncScope::Guard &AsyncScope::Guard::operator=(Guard &&other) noexcept
{
    if (this != &other) {
        lower();
        m_state = std::move(other.m_state);
        m_lower = std::exchange(other.m_lower, nullptr);
    }
    return *this;
}

void AsyncScope::Guard::lower()
{
    const std::function<void()> lowering = std::exchange(m_lower, nullptr);
    // A scope that has ended went with its owner: there is nothing left to lower.
    if (lowering && m_state && m_state->open.load())
        lowering();
}

void AsyncScope::advance()
{
    const std::uint64_t ended = m_state->epoch.fetch_add(1);
    for (const auto &cancel :
         takeJobs(*m_state, [ended](const auto &entry) { return entry.epoch <= ended; }))
        cancel();
}

} // namespace tarvex
