#include "classroom/LessonOpening.h"

#include "account/AccountController.h"
#include "audio/AudioInputController.h"
#include "captions/SonioxCaptionConnection.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/ClassroomService.h"
#include "classroom/IssuedCredential.h"
#include "lesson/LessonControlWait.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/RunPastCancellation.h"
#include "support/async/Spawn.h"
#include "support/async/StreamBuffering.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace tarvex {

namespace {

const QString stateConflict = QStringLiteral("CLASSROOM_STATE_CONFLICT");

// The wait an opening's failure asks the caller to hold back for (its seconds, or none named),
// or nothing when it is not a wait.
std::optional<std::optional<qint64>> requestedWait(const std::exception_ptr &error)
{
    if (const std::optional<LessonControlWait> controlWait = errorAs<LessonControlWait>(error))
        return controlWait->retryAfterSeconds;
    const std::optional<ClassroomFailure> failure = errorAs<ClassroomFailure>(error);
    if (!failure || !ClassroomFailureMapping::isWaitCode(failure->code()))
        return std::nullopt;
    std::optional<qint64> seconds = failure->retryAfterSeconds();
    if (seconds)
        seconds = std::max<qint64>(*seconds, 0);
    return seconds;
}

// Whether a classroom got or created for the lesson is this computer's and matches it; throws
// "CLIENT_NOT_OWNER" otherwise. The audio source is the configuration's, whatever source the
// lesson has moved to since.
void requireOwnClassroom(const std::optional<ClassroomState::Classroom> &classroom,
                         const LessonConfiguration &configuration)
{
    const QString source = configuration.input == LessonInput::systemAudio
                               ? QStringLiteral("SYSTEM_AUDIO")
                               : QStringLiteral("MICROPHONE");
    if (!classroom || !classroom->isOwnedHere() || classroom->isOver() ||
        classroom->sourceLanguage != u"en" || classroom->targetLanguage != u"zh" ||
        classroom->audioSource != source)
        throw ClassroomFailure(QStringLiteral("CLIENT_NOT_OWNER"));
}

// The credential request for a classroom's status, or none when the status allows none now.
std::optional<QString> issueAction(const QString &status)
{
    if (status == u"CREATED")
        return QStringLiteral("connect");
    if (status == u"PAUSED")
        return QStringLiteral("resume");
    if (status == u"ACTIVE")
        return QStringLiteral("reconnect");
    return std::nullopt;
}

} // namespace

LessonOpening::LessonOpening(ClassroomService &service) : m_service(service) { }

Task<AsyncStream<CaptionEvent>> LessonOpening::open(CaptionStreamRequest request)
{
    // An opening whose caller went away still cleans up after itself: it stops the audio, lets
    // the relay go and tells the service about a classroom it made or took.
    co_await runPastCancellation();
    ClassroomService &service = m_service;
    if (!service.m_activity.admitsLesson() || service.m_connection ||
        service.m_lesson.sessionID != request.sessionID ||
        service.m_lesson.configuration != request.configuration ||
        !service.m_classroom.accountGeneration)
        throw ClassroomFailure(stateConflict);
    const quint64 generation = *service.m_classroom.accountGeneration;
    try {
        const ClassroomStamp admitted = service.stamp(generation);
        co_await admitted.checkAccount();
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }

    service.setOpening(true);
    service.advanceRun();
    Opening opening{std::move(request), service.stamp(generation)};
    service.m_polling.stop();
    service.setLastNotice(std::nullopt);
    service.setControlNotice(std::nullopt);
    service.setLastFailure(std::nullopt);

    Task<AsyncStream<CaptionEvent>> streaming = openStream(opening);
    Outcome<AsyncStream<CaptionEvent>> opened = co_await attempt(std::move(streaming));
    if (opened.hasValue())
        co_return opened.take();
    if (!opening.stamp.ownerAlive())
        std::rethrow_exception(opened.error());
    const ClassroomStamp stamp = opening.stamp;
    Task<std::exception_ptr> cleaning = cleanUp(std::move(opening), opened.error());
    const std::exception_ptr thrown = co_await std::move(cleaning);
    if (stamp.ownerAlive())
        service.setOpening(false);
    std::rethrow_exception(thrown);
}

Task<AsyncStream<CaptionEvent>> LessonOpening::openStream(Opening &opening)
{
    ClassroomService &service = m_service;
    const ClassroomStamp &stamp = opening.stamp;
    const std::shared_ptr<ClassroomControlServing> api = service.m_api;
    const QPointer<AudioInputController> audio = service.m_audio;

    if (service.m_classroom.pendingIntent)
        co_await service.m_intents.deliver();
    co_await stamp.check();
    if (service.m_classroom.pendingIntent)
        throw ClassroomFailure(QStringLiteral("CONTROL_NOTIFICATION_PENDING"));

    ClassroomState current = co_await api->current();
    co_await stamp.check();
    service.m_binding.storeForLesson(std::move(current), stamp);

    const AudioCaptureRequest audioRequest = *service.currentAudioRequest();
    if (!audio)
        throw CancellationError();
    // Calls whose arguments are copies of named values are made before they are awaited (see
    // the toolchain note at Task).
    Task<void> preparing = audio->prepareLesson(audioRequest);
    co_await std::move(preparing);
    co_await stamp.check();

    ClassroomState fetched;
    if (service.m_classroom.id) {
        Task<ClassroomState> getting = api->get(*service.m_classroom.id);
        fetched = co_await std::move(getting);
    } else {
        Task<ClassroomState> creating = api->create(opening.request.configuration);
        fetched = co_await std::move(creating);
        if (fetched.classroom)
            opening.createdClassroomID = fetched.classroom->id;
    }
    co_await stamp.check();

    requireOwnClassroom(fetched.classroom, opening.request.configuration);
    const QString classroomID = fetched.classroom->id;
    const QString status = fetched.classroom->status;
    service.bindClassroom(classroomID);
    service.setState(std::move(fetched));
    service.stateChangedCallback();
    opening.adoptedClassroomID = classroomID;
    if (!stamp.ownerAlive())
        throw CancellationError();
    const std::optional<QString> action = issueAction(status);
    if (!action)
        throw ClassroomFailure(stateConflict);

    // A new key for every opening: a repeated opening is a new connection, not a retry.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    opening.issueAttempted = true;
    Task<SonioxCredential> issuing = api->issue(classroomID, *action, key);
    const SonioxCredential credential = co_await std::move(issuing);
    co_await stamp.check();

    service.setConnectionLimits(credential.serverConnectionID(), credential.maxDuration());
    const CaptionStreamRequest &request = opening.request;
    auto provider =
        std::make_shared<IssuedCredential>(credential, request.sessionID, request.generation);
    SonioxCaptionConnection::StartAudio startAudio =
        [audio, audioRequest]() -> Task<AsyncStream<AudioPCMFrame>> {
        if (!audio)
            throw AudioInputFailure(AudioInputFailure::startFailed);
        Task<AsyncStream<AudioPCMFrame>> starting = audio->startLesson(audioRequest);
        co_return co_await std::move(starting);
    };
    SonioxCaptionConnection::StopAudio stopAudio = [audio]() -> Task<void> {
        if (audio)
            co_await audio->stopLesson();
    };
    const ClassroomService::Connection connection = std::make_shared<SonioxCaptionConnection>(
        request, std::move(provider), service.m_makeSocket(), std::move(startAudio),
        std::move(stopAudio), service.m_connections.executor, service.m_connections.clock,
        service.m_connections.wallClock);
    service.m_connection = connection;
    const AsyncStream<CaptionEvent> output(
        StreamBuffering::bufferingOldest(ClassroomService::eventBuffer));
    service.m_output = output;
    service.m_relay.begin(connection, stamp, request, output);
    co_await connection->start();

    // A cancelled caller must not be held in the wait: the connection is ended from a task of
    // its own, and the wait then fails.
    const auto waitUntilReady = [&]() -> Task<void> {
        Task<void> ready = connection->waitUntilReady();
        std::function<void()> onCancel = [connection] {
            spawn(mainExecutor(), [connection]() -> Task<void> { co_await connection->cancel(); });
        };
        co_await withCancellationHandler(std::move(ready), std::move(onCancel));
        co_await stamp.check();
    };
    const Outcome<void> ready = co_await attempt(waitUntilReady());
    if (ready.failed()) {
        co_await connection->cancel();
        std::rethrow_exception(ready.error());
    }

    service.setLocalStopped(false);
    service.m_heartbeat.start(stamp);
    service.stateChangedCallback();
    if (stamp.ownerAlive())
        service.setOpening(false);
    co_return output;
}

Task<std::exception_ptr> LessonOpening::cleanUp(Opening opening, std::exception_ptr error)
{
    ClassroomService &service = m_service;
    const ClassroomStamp &stamp = opening.stamp;
    const QPointer<AudioInputController> audio = service.m_audio;
    if (stamp.runCurrent()) {
        if (audio)
            co_await audio->stopLesson();
        if (stamp.ownerAlive())
            co_await service.m_relay.waitUntilOver();
        if (!stamp.ownerAlive())
            co_return error;
    }

    const quint64 generation = stamp.accountGeneration();
    if (!stamp.runCurrent()) {
        // Superseded: whatever replaced the opening owns the connection, the audio and the
        // notices. Only a classroom this opening took or made is still told to finish.
        const std::optional<QString> classroomID =
            opening.adoptedClassroomID ? opening.adoptedClassroomID : opening.createdClassroomID;
        if (stamp.accountCurrent() && classroomID)
            co_await service.m_intents.finishDetached(*classroomID, generation);
    } else {
        service.m_connection.reset();
        static_cast<void>(service.m_relay.release());
        service.finishOutput();
        service.setLocalStopped(true);
        if (opening.issueAttempted)
            service.m_intents.requestPause();
        const bool createdNotAdopted = opening.createdClassroomID && !opening.adoptedClassroomID;
        if (createdNotAdopted) {
            // A classroom made for this lesson and then given up (the caller went away while it
            // was being made, or it is not one this computer can use) would otherwise stay open
            // on the service: it is bound long enough to be finished.
            co_await service.m_intents.finishDetached(*opening.createdClassroomID, generation);
        } else {
            if (isCancellation(error) && opening.createdClassroomID)
                service.setPendingIntent(ClassroomService::finishIntent);
            if (service.m_classroom.pendingIntent)
                co_await service.m_intents.deliver();
        }
        if (!stamp.ownerAlive())
            co_return error;

        if (const std::optional<ClassroomFailure> failure = errorAs<ClassroomFailure>(error))
            service.setLastFailure(*failure);
        if (const std::optional<std::optional<qint64>> wait = requestedWait(error)) {
            service.setControlNotice(CaptionNotice::controlPlaneWaiting);
            service.m_polling.schedule(generation);
            co_return std::make_exception_ptr(LessonControlWait(*wait));
        }
        service.setLastNotice(ClassroomFailureMapping::notice(error));
        service.stateChangedCallback();
    }
    if (isCancellation(error))
        co_return error;
    co_return std::make_exception_ptr(ClassroomFailureMapping::startFailure(error));
}

} // namespace tarvex
