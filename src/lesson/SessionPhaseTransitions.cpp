#include "lesson/SessionPhaseTransitions.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarvex {

namespace {

using P = SessionPhase;

// from → to, grouped by the phase they leave.
constexpr std::pair<P, P> allowedTransitions[] = {
    // start
    {P::ready, P::starting},
    {P::ended, P::starting},
    // admitted, refused or asked to wait, ended or interrupted
    {P::starting, P::live},
    {P::starting, P::ready},
    {P::starting, P::ending},
    {P::starting, P::reconnecting},
    {P::starting, P::error},
    // paused, ended or interrupted
    {P::live, P::pausing},
    {P::live, P::ending},
    {P::live, P::reconnecting},
    {P::live, P::error},
    // settled or drained, ended or interrupted
    {P::pausing, P::paused},
    {P::pausing, P::ending},
    {P::pausing, P::reconnecting},
    {P::pausing, P::error},
    // the waiting phases: resumed, ended or interrupted
    {P::paused, P::resuming},
    {P::paused, P::ending},
    {P::paused, P::reconnecting},
    {P::paused, P::error},
    {P::reconnecting, P::resuming},
    {P::reconnecting, P::ending},
    {P::reconnecting, P::error},
    {P::error, P::resuming},
    {P::error, P::ending},
    {P::error, P::reconnecting},
    // reopened, asked to wait (back where the resume began, a failed lesson then reconnecting),
    // failed, ended or interrupted
    {P::resuming, P::live},
    {P::resuming, P::paused},
    {P::resuming, P::reconnecting},
    {P::resuming, P::error},
    {P::resuming, P::ending},
    // the record stored, or not
    {P::ending, P::ended},
    {P::ending, P::saveFailed},
    // retried by the user, or stored by a save still running when the failure came
    {P::saveFailed, P::ending},
    {P::saveFailed, P::ended},
};

} // namespace

bool isAllowedPhaseTransition(SessionPhase from, SessionPhase to)
{
    return std::find(std::begin(allowedTransitions), std::end(allowedTransitions),
                     std::pair{from, to}) != std::end(allowedTransitions);
}

} // namespace tarvex
