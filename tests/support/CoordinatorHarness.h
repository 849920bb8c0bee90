#pragma once

#include "lesson/SessionCoordinator.h"
#include "support/InMemoryLessonRecordStore.h"
#include "support/PlainCaptionSource.h"
#include "support/ScriptedClassroomSource.h"
#include "support/ScriptedLessonStarter.h"
#include "support/async/ManualClock.h"

#include <QList>

#include <memory>
#include <optional>

namespace tarvex {

// A session coordinator wired to fakes: a scripted starter, a managed classroom source or a
// plain caption source, an in-memory record store, a manual clock, a fixed wall clock and a
// signed-in owner. Everything runs on the main executor; run() lets queued work finish.
class CoordinatorHarness
{
public:
    enum class Source { managed, plain };

    explicit CoordinatorHarness(Source source = Source::managed, bool withStore = true);
    // Answers everything still waiting and ends the lesson, so that no job outlives the test.
    ~CoordinatorHarness();

    // A microphone lesson, English to Simplified Chinese.
    static LessonConfiguration lessonConfiguration(bool saveText = true);

    // Runs the main executor's queued work, and the work that it queues, until none is left.
    void run();
    // Moves the manual clock forward, waking sleepers in deadline order.
    void advance(double seconds);

    // Starts a lesson and lets it go live with every collaborator answering at once.
    bool startLive(bool saveText = true);

    // Brings the lesson to a named situation through the public operations and the fakes'
    // answers: "ready", "starting", "live", "pausing", "paused", "reconnecting", "error",
    // "paused-resuming" (and likewise after "reconnecting" or "error"), "ending", "saveFailed",
    // "ended"; a suffix "-unsaved" runs the lesson with saveText false. Operations that keep the
    // lesson in a passing phase are left held. False when the lesson cannot get there.
    bool reach(const QString &situation);

    // The newest opening of whichever source is in use.
    std::shared_ptr<CaptionEventFeed> feed() const;

    // Every phase the coordinator has entered since the last call, oldest first.
    QList<SessionPhase> takePhases();

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedLessonStarter> starter = std::make_shared<ScriptedLessonStarter>();
    std::shared_ptr<ScriptedClassroomSource> classroom;
    std::shared_ptr<PlainCaptionSource> plain;
    std::shared_ptr<InMemoryLessonRecordStore> store;
    Date wallTime = Date{800'000'000};
    std::optional<QString> owner = QStringLiteral("user-1");
    std::shared_ptr<SessionCoordinator> coordinator;

private:
    void releaseEverything();

    QList<SessionPhase> m_phases;
};

} // namespace tarvex
