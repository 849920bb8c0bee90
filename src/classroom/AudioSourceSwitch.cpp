/*
 * Changes the audio source of a lesson in two stages. The first refuses the request unless the
 * service allows a switch and a session, account and configuration are bound, then holds the
 * service's switching flag for as long as the second runs. The second moves a running capture or
 * validates the source for a locally stopped one, and records the request on the service only
 * after that succeeds.
 */
#include "classroom/AudioSourceSwitch.h"

#include "audio/AudioInputController.h"
#include "classroom/ClassroomService.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"

#include <QPointer>

namespace tarvex {

AudioSourceSwitch::AudioSourceSwitch(ClassroomService &service) : m_service(service) { }

Task<void> AudioSourceSwitch::select(AudioCaptureRequest request)
{
    ClassroomService &service = m_service;
    if (!service.m_canSwitchAudio() || service.m_activity.switchingSource)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    const BoundLesson &lesson = service.m_lesson;
    if (!lesson.sessionID || !service.m_classroom.accountGeneration || !lesson.configuration)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    // Asking for the source already in use succeeds at once, without raising the flag or touching
    // the capture.
    if (service.currentAudioRequest() == request)
        co_return;
    const ClassroomStamp stamp = service.stamp(*service.m_classroom.accountGeneration);
    service.setSourceSwitching(true);
    Task<void> moving = move(std::move(request), *lesson.sessionID, stamp);
    // A failure is held here rather than thrown, so the flag is lowered on both outcomes before
    // get() rethrows it.
    const Outcome<void> moved = co_await attempt(std::move(moving));
    if (stamp.ownerAlive())
        service.setSourceSwitching(false);
    moved.get();
}

Task<void> AudioSourceSwitch::move(AudioCaptureRequest request, QUuid sessionID,
                                   ClassroomStamp stamp)
{
    ClassroomService &service = m_service;
    const QPointer<AudioInputController> audio = service.m_audio;
    if (!audio)
        throw CancellationError();
    if (audio->phase() == AudioTestPhase::running) {
        Task<void> switching = audio->switchLessonSource(request);
        co_await std::move(switching);
        // The capture has moved: the next opening of the same lesson must take the new source
        // too, whatever the checks below find, or a resume would quietly go back to the one the
        // user left.
        if (stamp.ownerAlive() && service.m_lesson.sessionID == sessionID && stamp.accountCurrent())
            service.setSelectedAudioRequest(request);
    } else if (service.m_localStopped) {
        Task<void> validating = audio->validateLessonSource(request);
        co_await std::move(validating);
    } else {
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    }
    if (!stamp.ownerAlive())
        throw CancellationError();
    co_await stamp.checkAccount();
    // The waits above let other work run, so the run, session and permission checked before them
    // may have changed.
    if (!stamp.runCurrent() || service.m_lesson.sessionID != sessionID ||
        !service.m_canSwitchAudio())
        throw CancellationError();
    service.setSelectedAudioRequest(request);
}

} // namespace tarvex
