#pragma once

#include "classroom/ClassroomStamp.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QString>

#include <memory>

namespace tarvex {

class CaptionRelay;
class ClassroomControlServing;
class ClassroomLedger;
class Clock;
class IntentDelivery;

// Tells the service every half minute that the lesson's connection is still in use, at most
// two hours long. A snapshot that says the classroom is over ends the connection; three failed
// heartbeats in a row end it too and leave the classroom to be paused.
class ClassroomHeartbeat
{
public:
    // The intent a heartbeat sends.
    static inline const QString intent = QStringLiteral("heartbeat");
    // Seconds between heartbeats, and the most heartbeats one connection sends (two hours).
    static constexpr double period = 30;
    static constexpr int limit = 240;
    // Consecutive failed heartbeats that end the connection.
    static constexpr int failureLimit = 3;

    // `relay` holds the connection the heartbeat is for; `intents` tells the service of the
    // pause after the last failure; `clock` is the boot-time clock it sleeps on.
    ClassroomHeartbeat(ClassroomLedger &ledger, std::shared_ptr<ClassroomControlServing> api,
                       const CaptionRelay &relay, IntentDelivery &intents,
                       std::shared_ptr<Clock> clock);

    // Replaces a running heartbeat with a new one for the run and account of `stamp`.
    void start(ClassroomStamp stamp);
    // Cancels the heartbeat, so that nothing it still has under way can act.
    void stop();

private:
    Task<void> beat(ClassroomStamp stamp);

    ClassroomLedger &m_ledger;
    const std::shared_ptr<ClassroomControlServing> m_api;
    const CaptionRelay &m_relay;
    IntentDelivery &m_intents;
    const std::shared_ptr<Clock> m_clock;
    AsyncScope m_scope;
};

} // namespace tarvex
