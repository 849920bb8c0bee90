#include "classroom/LessonOpening.h"

#include "account/AccountController.h"
#include "audio/AudioInputController.h"
#include "captions/SonioxCaptionConnection.h"
#include "classroom/CaptionRelay.h"
#include "classroom/ClassroomBinding.h"
#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/ClassroomHeartbeat.h"
#include "classroom/ClassroomLedger.h"
#include "classroom/IntentDelivery.h"
#include "classroom/IssuedCredential.h"
#include "lesson/LessonControlWait.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/RunPastCancellation.h"
#include "support/async/Spawn.h"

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

LessonOpening::LessonOpening(ClassroomLedger &ledger, std::shared_ptr<ClassroomControlServing> api,
                             AudioInputController &audio, Parts parts, SocketFactory makeSocket,
                             ConnectionContext connections)
    : m_ledger(ledger), m_api(std::move(api)), m_audio(&audio), m_parts(parts),
      m_makeSocket(std::move(makeSocket)), m_connections(std::move(connections))
{ }

Task<AsyncStream<CaptionEvent>> LessonOpening::open(CaptionStreamRequest request)
{
    // An opening whose caller went away still cleans up after itself: it stops the audio, lets
    // the relay go and tells the service about a classroom it made or took.
    co_await runPastCancellation();
    ClassroomLedger &ledger = m_ledger;
    if (!ledger.activity().admitsLesson() || m_parts.relay.connection() ||
        ledger.lesson().sessionID != request.sessionID ||
        ledger.lesson().configuration != request.configuration ||
        !ledger.classroom().accountGeneration)
        throw ClassroomFailure(stateConflict);
    const quint64 generation = *ledger.classroom().accountGeneration;
    try {
        const ClassroomStamp admitted = ledger.stamp(generation);
        co_await admitted.checkAccount();
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }

    AsyncScope::Guard underWay =
        ledger.busyWith(&ClassroomBindings::beginOpening, &ClassroomBindings::endOpening);
    ledger.advanceRun();
    Opening opening{std::move(request), ledger.stamp(generation), std::move(underWay)};
    m_parts.intents.stopPolling();
    ledger.setLastNotice(std::nullopt);
    ledger.setControlNotice(std::nullopt);
    ledger.setLastFailure(std::nullopt);

    Task<AsyncStream<CaptionEvent>> streaming = openStream(opening);
    Outcome<AsyncStream<CaptionEvent>> opened = co_await attempt(std::move(streaming));
    if (opened.hasValue())
        co_return opened.take();
    if (!opening.stamp.ownerAlive())
        std::rethrow_exception(opened.error());
    // The clean-up takes the opening, and with it the end of the opening.
    Task<std::exception_ptr> cleaning = cleanUp(std::move(opening), opened.error());
    const std::exception_ptr thrown = co_await std::move(cleaning);
    std::rethrow_exception(thrown);
}

Task<AsyncStream<CaptionEvent>> LessonOpening::openStream(Opening &opening)
{
    ClassroomLedger &ledger = m_ledger;
    const ClassroomStamp &stamp = opening.stamp;
    const std::shared_ptr<ClassroomControlServing> api = m_api;
    const QPointer<AudioInputController> audio = m_audio;

    if (ledger.classroom().pendingIntent)
        co_await m_parts.intents.deliver();
    co_await stamp.check();
    if (ledger.classroom().pendingIntent)
        throw ClassroomFailure(QStringLiteral("CONTROL_NOTIFICATION_PENDING"));

    ClassroomState current = co_await api->current();
    co_await stamp.check();
    m_parts.binding.storeForLesson(std::move(current), stamp);

    const AudioCaptureRequest audioRequest = *ledger.currentAudioRequest();
    if (!audio)
        throw CancellationError();
    // Calls whose arguments are copies of named values are made before they are awaited (see
    // the toolchain note at Task).
    Task<void> preparing = audio->prepareLesson(audioRequest);
    co_await std::move(preparing);
    co_await stamp.check();

    ClassroomState fetched;
    if (ledger.classroom().id) {
        Task<ClassroomState> getting = api->get(*ledger.classroom().id);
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
    ledger.apply(ledger.bindings().bindClassroom(classroomID));
    ledger.setState(std::move(fetched));
    ledger.tellControlChanged();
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

    ledger.setConnectionLimits(credential.serverConnectionID(), credential.maxDuration());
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
    const CaptionRelay::Connection connection = std::make_shared<SonioxCaptionConnection>(
        request, std::move(provider), m_makeSocket(), std::move(startAudio), std::move(stopAudio),
        m_connections.executor, m_connections.clock, m_connections.wallClock);
    const AsyncStream<CaptionEvent> output = m_parts.relay.begin(connection, stamp, request);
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

    ledger.setLocalStopped(false);
    m_parts.heartbeat.start(stamp);
    ledger.tellControlChanged();
    opening.underWay.lower();
    co_return output;
}

Task<std::exception_ptr> LessonOpening::cleanUp(Opening opening, std::exception_ptr error)
{
    ClassroomLedger &ledger = m_ledger;
    const ClassroomStamp &stamp = opening.stamp;
    const QPointer<AudioInputController> audio = m_audio;
    if (stamp.runCurrent()) {
        if (audio)
            co_await audio->stopLesson();
        if (stamp.ownerAlive())
            co_await m_parts.relay.waitUntilOver();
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
            co_await m_parts.intents.finishDetached(*classroomID, generation);
    } else {
        static_cast<void>(m_parts.relay.takeConnection());
        static_cast<void>(m_parts.relay.release());
        m_parts.relay.finishOutput();
        ledger.setLocalStopped(true);
        if (opening.issueAttempted)
            ledger.apply(ledger.bindings().requestPause());
        const bool createdNotAdopted = opening.createdClassroomID && !opening.adoptedClassroomID;
        if (createdNotAdopted) {
            // A classroom made for this lesson and then given up (the caller went away while it
            // was being made, or it is not one this computer can use) would otherwise stay open
            // on the service: it is bound long enough to be finished.
            co_await m_parts.intents.finishDetached(*opening.createdClassroomID, generation);
        } else {
            if (isCancellation(error) && opening.createdClassroomID)
                ledger.apply(ledger.bindings().recordFinish());
            if (ledger.classroom().pendingIntent)
                co_await m_parts.intents.deliver();
        }
        if (!stamp.ownerAlive())
            co_return error;

        if (const std::optional<ClassroomFailure> failure = errorAs<ClassroomFailure>(error))
            ledger.setLastFailure(*failure);
        if (const std::optional<std::optional<qint64>> wait = requestedWait(error)) {
            ledger.setControlNotice(CaptionNotice::controlPlaneWaiting);
            m_parts.intents.poll(generation);
            co_return std::make_exception_ptr(LessonControlWait(*wait));
        }
        ledger.setLastNotice(ClassroomFailureMapping::notice(error));
        ledger.tellControlChanged();
    }
    if (isCancellation(error))
        co_return error;
    co_return std::make_exception_ptr(ClassroomFailureMapping::startFailure(error));
}

} // namespace tarvex
