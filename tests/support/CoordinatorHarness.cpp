/*
 * Builds a session coordinator on fakes and steers it into the phase a test needs. The constructor
 * picks one of two caption sources, reach() holds or fails scripted operations around the
 * coordinator's public calls, and run() lets the queued work take effect. Phase changes collect in
 * a list that takePhases() empties. On destruction the held operations are released first, then
 * the lesson is ended and its remaining work is run down.
 */
#include "support/CoordinatorHarness.h"

#include "support/async/MainExecutor.h"

namespace tarvex {

CoordinatorHarness::CoordinatorHarness(Source source, bool withStore)
{
    std::shared_ptr<CaptionStreaming> captions;
    if (source == Source::managed) {
        classroom = std::make_shared<ScriptedClassroomSource>();
        captions = classroom;
    } else {
        plain = std::make_shared<PlainCaptionSource>();
        captions = plain;
    }
    if (withStore)
        store = std::make_shared<InMemoryLessonRecordStore>();
    // The two lambdas read wallTime and owner at each call, so a test can change either in the
    // middle of a lesson.
    coordinator = SessionCoordinator::create(
        starter, captions, clock, store, [this] { return wallTime; }, [this] { return owner; });
    QObject::connect(coordinator.get(), &SessionCoordinator::phaseChanged, coordinator.get(),
                     [this] { m_phases.append(coordinator->phase()); });
}

CoordinatorHarness::~CoordinatorHarness()
{
    // An operation that is still held would keep the lesson waiting, so the holds go before end().
    releaseEverything();
    if (coordinator)
        coordinator->end();
    // Work that was just released can start another wait or sleep, so releasing and advancing
    // repeat, over 30 seconds of manual time in all.
    for (int round = 0; round < 3; ++round) {
        releaseEverything();
        advance(10);
    }
}

void CoordinatorHarness::releaseEverything()
{
    QList<ScriptedOperation *> operations{&starter->operation};
    if (classroom) {
        operations << &classroom->openOperation << &classroom->finishOperation
                   << &classroom->cancelOperation << &classroom->pauseOperation
                   << &classroom->endOperation << &classroom->retryOperation
                   << &classroom->restoreOperation;
    }
    if (store)
        operations << &store->saveOperation;
    for (ScriptedOperation *operation : operations) {
        // The hold is lifted before the waiting calls are answered, so that a call made afterwards
        // does not wait again.
        operation->hold(false);
        while (operation->answer()) { }
    }
    // Exactly one of classroom and plain is set. The feeds of earlier openings are finished too.
    for (const auto &feed : classroom ? classroom->feeds : plain->feeds)
        feed->finish();
    run();
}

LessonConfiguration CoordinatorHarness::lessonConfiguration(bool saveText)
{
    LessonConfiguration configuration;
    configuration.input = LessonInput::microphone;
    configuration.microphone = MicrophoneSelection::systemDefault();
    configuration.sourceLanguage = LessonLanguage::english;
    configuration.targetLanguage = LessonLanguage::simplifiedChinese;
    configuration.saveText = saveText;
    configuration.courseId = QStringLiteral("course-7");
    configuration.courseNameSnapshot = QStringLiteral("Physics");
    return configuration;
}

void CoordinatorHarness::run()
{
    MainExecutor::instance().drain();
}

void CoordinatorHarness::advance(double seconds)
{
    clock->advance(seconds);
}

bool CoordinatorHarness::startLive(bool saveText)
{
    if (!coordinator->start(lessonConfiguration(saveText)))
        return false;
    run();
    return coordinator->phase() == SessionPhase::live;
}

bool CoordinatorHarness::reach(const QString &situation)
{
    SessionCoordinator &coordinator = *this->coordinator;
    const bool saveText = !situation.endsWith(QLatin1String("-unsaved"));
    // The suffix is cut off before the names are compared: "paused-unsaved" becomes "paused" with
    // saveText false.
    const QString name = saveText ? situation : situation.chopped(int(qstrlen("-unsaved")));
    if (name == QLatin1String("ready"))
        return true;
    if (name == QLatin1String("starting")) {
        // The hold must come before start(), or the starter would answer at once and the lesson
        // would move on.
        starter->operation.hold();
        return coordinator.start(lessonConfiguration(saveText));
    }
    if (!startLive(saveText))
        return false;
    if (name == QLatin1String("live"))
        return true;
    if (name == QLatin1String("ended")) {
        coordinator.end();
        run();
        return true;
    }
    if (name == QLatin1String("pausing")) {
        if (classroom)
            classroom->finishOperation.hold();
        return coordinator.pause();
    }
    if (name == QLatin1String("ending")) {
        classroom->finishOperation.hold();
        return coordinator.end();
    }
    if (name == QLatin1String("saveFailed")) {
        // Queued work runs first, so that a save already under way does not use up the failure
        // meant for the one after end().
        run();
        store->saveOperation.failNext(
            LessonRecordStoreError(LessonRecordStoreError::invalidRecord));
        coordinator.end();
        run();
        return true;
    }
    // Only the beginning is compared, so "paused-resuming" pauses here and then goes on to the
    // resume step below.
    if (name.startsWith(QLatin1String("paused"))) {
        coordinator.pause();
    } else if (name.startsWith(QLatin1String("reconnecting"))) {
        coordinator.interrupt(CaptionNotice::networkUnavailable);
    } else if (name.startsWith(QLatin1String("error"))) {
        coordinator.interrupt(CaptionNotice::audioDeviceUnavailable);
    } else {
        return false;
    }
    run();
    if (name.endsWith(QLatin1String("-resuming"))) {
        // Holding the new opening keeps the lesson in the middle of its resume.
        classroom->openOperation.hold();
        if (!coordinator.resume())
            return false;
        run();
    }
    return true;
}

std::shared_ptr<CaptionEventFeed> CoordinatorHarness::feed() const
{
    return classroom ? classroom->feed() : plain->feed();
}

QList<SessionPhase> CoordinatorHarness::takePhases()
{
    // Taking the list also empties it, so a call after reach() drops the phases of the setup.
    return std::exchange(m_phases, {});
}

} // namespace tarvex
