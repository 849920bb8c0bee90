#pragma once

#include "support/async/Cancellation.h"
#include "support/async/Task.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace tarvex {

// The owner a lesson job works for, when the job may still act on it after a suspension: the
// owner exists, the job has not been cancelled and, for a job made for one stream generation,
// that generation (as generationOf reads it) is still the current one. Null otherwise. Every
// lesson job asks this after each of its suspensions; that is how a late answer of a replaced
// start, resume or drain is dropped.
template <class Owner>
Task<Owner *> stillCurrent(std::weak_ptr<Owner> weak, std::optional<QUuid> generation,
                           QUuid (Owner::*generationOf)() const)
{
    if (co_await isCancelled())
        co_return nullptr;
    const auto owner = weak.lock();
    if (!owner || (generation && ((*owner).*generationOf)() != *generation))
        co_return nullptr;
    co_return owner.get();
}

} // namespace tarvex
