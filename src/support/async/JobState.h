#pragma once

#include "support/async/Job.h"
#include "support/async/LatchState.h"

#include <exception>

namespace tarvex::detail {

// Reports an error that ended a job when no one awaited it (debug builds only).
void reportUnobservedJobError(const std::exception_ptr &error);

// A spawned job: its cancellation and its result.
template <class T>
class JobState final : public Job
{
public:
    ~JobState() override
    {
        if (result.isResolved() && !result.wasObserved())
            reportUnobservedJobError(result.error());
    }

    LatchState<T> result;
};

} // namespace tarvex::detail
