#pragma once

#include <functional>
#include <memory>

class QObject;

namespace tarvex::detail {

class Suspension;

// Creates a timer object on the main thread (make is called there, with no parent needed) and
// ties its life to wake: a cancelled wake deletes it on the main thread. The timer itself calls
// wake->resume() and deletes itself (deleteLater) when it fires. Pending timers are parented to
// the application object, so none outlives it.
void armMainThreadTimer(const std::shared_ptr<Suspension> &wake, std::function<QObject *()> make);

} // namespace tarvex::detail
