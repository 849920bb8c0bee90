#pragma once

#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QUuid>
#include <QtGlobal>

#include <optional>

namespace tarvex {

class ClassroomService;

// While the service asks the client to wait, or an intent is still undelivered, reads the
// account's classroom again now and then (and delivers the intent after each read), for at most
// three minutes and four reads, with steps that grow so that a wait that stays in place is asked
// about ever less often.
class ControlWaitPolling
{
public:
    explicit ControlWaitPolling(ClassroomService &service);

    bool isRunning() const { return m_job.isValid(); }
    // Tells pollings apart; kept after a stop, for whoever watched the last one.
    const std::optional<QUuid> &token() const { return m_token; }
    // Starts the polling for `accountGeneration` unless it already runs.
    void schedule(quint64 accountGeneration);
    // Cancels a running polling; whatever it still has under way drops its result.
    void stop();

private:
    Task<void> poll(quint64 generation);
    // The step before the next read: the wait the service asked for, else the retry delay of
    // the last failure, else the shortest step.
    double delay() const;

    ClassroomService &m_service;
    std::optional<QUuid> m_token;
    JobHandle<void> m_job;
    AsyncScope m_scope;
};

} // namespace tarvex
