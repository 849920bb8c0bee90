#pragma once

#include "classroom/ClassroomStamp.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

namespace tarvex {

class ClassroomService;

// Tells the service every half minute that the lesson's connection is still in use, at most
// two hours long. A snapshot that says the classroom is over ends the connection; three failed
// heartbeats in a row end it too and leave the classroom to be paused.
class ClassroomHeartbeat
{
public:
    explicit ClassroomHeartbeat(ClassroomService &service);

    // Replaces a running heartbeat with a new one for the run and account of `stamp`.
    void start(ClassroomStamp stamp);
    // Cancels the heartbeat, so that nothing it still has under way can act.
    void stop();

private:
    Task<void> beat(ClassroomStamp stamp);

    ClassroomService &m_service;
    AsyncScope m_scope;
};

} // namespace tarvex
