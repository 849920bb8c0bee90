#pragma once

namespace tarvex {
class Executor;
}

namespace tarvex::detail {

class Job;

// What every coroutine of the runtime knows about itself: the job it belongs to (whose
// cancellation it shares) and the executor it currently runs on. Awaitables read both from the
// awaiting coroutine's promise.
struct PromiseBase
{
    Job *job = nullptr;
    Executor *executor = nullptr;
};

} // namespace tarvex::detail
