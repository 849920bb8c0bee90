#include "classroom/ClassroomService.h"

#include "account/AccountController.h"
#include "audio/AudioInputController.h"
#include "captions/SonioxCaptionConnection.h"
#include "classroom/ClassroomControlAPI.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Outcome.h"

#include <utility>

namespace tarvex {

ClassroomService::ClassroomService(AccountController &identity, AudioInputController &audio,
                                   std::shared_ptr<ClassroomControlServing> api,
                                   SocketFactory makeSocket, std::shared_ptr<Clock> clock,
                                   ConnectionContext connections, QObject *parent)
    : QObject(parent), m_identity(identity), m_api(std::move(api)), m_audio(&audio),
      m_makeSocket(std::move(makeSocket)), m_clock(std::move(clock)),
      m_connections(std::move(connections)), m_runs(mainExecutor()), m_binding(*this),
      m_intents(*this), m_polling(*this), m_heartbeat(*this), m_admission(*this),
      m_lessonOpening(*this), m_relay(*this), m_audioSwitch(*this), m_jobs(mainExecutor())
{
    // Every change of the account may change whether a lesson can start.
    connect(&m_identity, &AccountController::changed, this, &ClassroomService::isAvailableChanged);
}

// The scopes end every job still running; a job that resumes later finds its stamps no longer
// current and ends without effect.
ClassroomService::~ClassroomService() = default;

std::shared_ptr<ClassroomControlServing>
ClassroomService::controlAPI(AccountController &account,
                             const DesktopAuthConfiguration &configuration,
                             std::shared_ptr<Clock> clock, QStringList speechEndpoints)
{
    auto send =
        [weak = QPointer<AccountController>(&account)](HttpsRequest request) -> Task<HttpsReply> {
        // The account controller lives as long as the application; a request made after it went
        // has no account to travel for.
        if (!weak)
            throw CancellationError();
        co_return co_await weak->authenticatedRequest(std::move(request));
    };
    if (speechEndpoints.isEmpty())
        speechEndpoints = SonioxPolicy::allowedEndpoints();
    return std::make_shared<ClassroomControlAPI>(configuration, std::move(send), std::move(clock),
                                                 std::move(speechEndpoints));
}

void ClassroomService::setCanSwitchAudio(std::function<bool()> gate)
{
    m_canSwitchAudio = gate ? std::move(gate) : [] { return false; };
    emit canSwitchAudioChanged();
}

bool ClassroomService::isAvailable() const
{
    return m_identity.isSignedIn();
}

bool ClassroomService::isQuiescentForUpdate() const
{
    return m_activity.isIdle() && !m_classroom.pendingIntent;
}

std::optional<AudioCaptureRequest> ClassroomService::currentAudioRequest() const
{
    if (m_lesson.selectedAudio)
        return m_lesson.selectedAudio;
    if (!m_lesson.configuration)
        return std::nullopt;
    return AudioCaptureRequest{m_lesson.configuration->input,
                               m_lesson.configuration->microphoneSnapshot};
}

std::optional<QString> ClassroomService::verifiedBillableMs() const
{
    if (!m_state || !m_state->classroom || !m_classroom.id)
        return std::nullopt;
    const ClassroomState::Classroom &classroom = *m_state->classroom;
    if (classroom.id != *m_classroom.id || !classroom.isOwner)
        return std::nullopt;
    return classroom.billableMs;
}

std::optional<CaptionNotice> ClassroomService::notice(const LessonConfiguration &) const
{
    return m_lastNotice ? m_lastNotice : m_controlNotice;
}

AsyncStream<CaptionEvent> ClassroomService::events(const CaptionStreamRequest &)
{
    AsyncStream<CaptionEvent> stream;
    stream.finish();
    return stream;
}

Task<void> ClassroomService::start(LessonConfiguration configuration, QUuid sessionID)
{
    return m_admission.start(std::move(configuration), sessionID);
}

Task<AsyncStream<CaptionEvent>> ClassroomService::open(CaptionStreamRequest request)
{
    return m_lessonOpening.open(std::move(request));
}

Task<void> ClassroomService::retryPendingControl()
{
    return m_intents.deliver();
}

Task<void> ClassroomService::restoreState()
{
    return m_binding.restore();
}

Task<void> ClassroomService::selectAudioSource(AudioCaptureRequest request)
{
    return m_audioSwitch.select(std::move(request));
}

Task<void> ClassroomService::finish()
{
    if (m_activity.cleanups > 0)
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const QPointer<AudioInputController> audio = m_audio;
    beginCleanup();
    // The heartbeat is stopped, not the run: the relay must still pass the drained events on.
    m_heartbeat.stop();
    setLocalStopped(true);
    if (audio)
        co_await audio->stopLesson();
    if (!alive.isCurrent())
        co_return;
    const Connection connection = m_connection;
    if (!connection) {
        endCleanup();
        co_return;
    }
    co_await connection->finish();
    if (alive.isCurrent())
        co_await m_relay.waitUntilOver();
    if (!alive.isCurrent())
        co_return;
    if (m_connection == connection) {
        m_connection.reset();
        static_cast<void>(m_relay.release());
        finishOutput();
    }
    stateChangedCallback();
    if (alive.isCurrent())
        endCleanup();
}

Task<void> ClassroomService::cancel()
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const QPointer<AudioInputController> audio = m_audio;
    beginCleanup();
    advanceRun();
    m_heartbeat.stop();
    m_polling.stop();
    setLocalStopped(true);
    if (const Connection connection = std::exchange(m_connection, nullptr))
        co_await connection->cancel();
    if (audio)
        co_await audio->stopLesson();
    // The relay ends at its next check; here it only has to be over.
    if (alive.isCurrent())
        co_await m_relay.waitUntilOver();
    if (!alive.isCurrent())
        co_return;
    static_cast<void>(m_relay.release());
    finishOutput();
    stateChangedCallback();
    if (alive.isCurrent())
        endCleanup();
}

Task<void> ClassroomService::pauseLesson()
{
    return requestIntent(pauseIntent);
}

Task<void> ClassroomService::endLesson()
{
    return requestIntent(finishIntent);
}

Task<void> ClassroomService::requestIntent(QString intent)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    if (m_activity.opening || m_activity.starting) {
        co_await cancel();
        if (!alive.isCurrent())
            co_return;
    }
    if (intent == finishIntent)
        setPendingIntent(finishIntent);
    else
        m_intents.requestPause();
    co_await m_intents.deliver();
}

void ClassroomService::invalidateIdentity()
{
    // Only a lesson that was running, starting, opening or held on the service is cut here; a
    // sign-in with no lesson about must not tell the user one was interrupted.
    const bool lessonCut = m_connection || m_relay.isRunning() || m_output || m_lesson.sessionID ||
                           m_classroom.id || m_activity.starting || m_activity.opening;
    advanceRun();
    m_heartbeat.stop();
    m_polling.stop();
    Connection connection = std::exchange(m_connection, nullptr);
    JobHandle<void> bridge = m_relay.release();
    finishOutput();
    beginCleanup();
    // Ending the connection and stopping the audio take time; until they are over a new lesson
    // cannot start.
    const AsyncScope::Stamp alive = m_jobs.stamp();
    m_jobs.spawn([this, alive, connection, audio = m_audio, bridge]() -> Task<void> {
        if (connection)
            co_await connection->cancel();
        if (audio)
            co_await audio->stopLesson();
        Task<void> relayEnding = CaptionRelay::waitUntilOver(bridge);
        co_await std::move(relayEnding);
        if (alive.isCurrent())
            endCleanup();
    });
    setState(std::nullopt);
    setServerClassroomID(std::nullopt);
    setRestoredClassroomID(std::nullopt);
    assign(m_serverConnectionID, std::nullopt, &ClassroomService::serverConnectionIDChanged);
    m_lesson.sessionID.reset();
    setLockedConfiguration(std::nullopt);
    m_classroom.accountGeneration.reset();
    setSelectedAudioRequest(std::nullopt);
    setPendingIntent(std::nullopt);
    setLocalStopped(true);
    // A sign-out invalidates the identity more than once; the later calls find nothing left to
    // cut but must not take back the interruption the first one told.
    const bool interrupted = lessonCut || m_controlNotice == CaptionNotice::interrupted;
    const std::optional<CaptionNotice> notice =
        interrupted ? std::optional(CaptionNotice::interrupted) : std::nullopt;
    setControlNotice(notice);
    setLastNotice(notice);
    stateChangedCallback();
}

ClassroomStamp ClassroomService::stamp(quint64 accountGeneration) const
{
    return ClassroomStamp(m_jobs.stamp(), m_runs.stamp(), m_identity, accountGeneration);
}

ClassroomFailure ClassroomService::controlFailure(const std::exception_ptr &error)
{
    // A transport failure, an account failure or a cancellation: the service said nothing that
    // a retry could go by.
    return errorAs<ClassroomFailure>(error).value_or(
        ClassroomFailure(ClassroomFailure::controlUnavailable));
}

void ClassroomService::setState(std::optional<ClassroomState> state)
{
    m_state = std::move(state);
    emit stateChanged();
    emit verifiedBillableMsChanged();
}

void ClassroomService::setPendingIntent(std::optional<QString> intent)
{
    assign(m_classroom.pendingIntent, std::move(intent), &ClassroomService::pendingIntentChanged,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setControlNotice(std::optional<CaptionNotice> notice)
{
    assign(m_controlNotice, notice, &ClassroomService::controlNoticeChanged);
}

void ClassroomService::setLastNotice(std::optional<CaptionNotice> notice)
{
    assign(m_lastNotice, notice, &ClassroomService::lastNoticeChanged);
}

void ClassroomService::setLastFailure(std::optional<ClassroomFailure> failure)
{
    assign(m_lastFailure, std::move(failure), &ClassroomService::lastFailureChanged);
}

void ClassroomService::setServerClassroomID(std::optional<QString> id)
{
    assign(m_classroom.id, std::move(id), &ClassroomService::verifiedBillableMsChanged);
}

void ClassroomService::setRestoredClassroomID(std::optional<QString> id)
{
    assign(m_classroom.restoredID, std::move(id), &ClassroomService::restoredClassroomIDChanged);
}

void ClassroomService::setLockedConfiguration(std::optional<LessonConfiguration> configuration)
{
    assign(m_lesson.configuration, std::move(configuration),
           &ClassroomService::currentAudioRequestChanged);
}

void ClassroomService::setSelectedAudioRequest(std::optional<AudioCaptureRequest> request)
{
    assign(m_lesson.selectedAudio, std::move(request),
           &ClassroomService::selectedAudioRequestChanged,
           &ClassroomService::currentAudioRequestChanged);
}

void ClassroomService::setConnectionLimits(std::optional<QString> serverConnectionID,
                                           std::optional<qint64> maximumDurationSeconds)
{
    assign(m_serverConnectionID, std::move(serverConnectionID),
           &ClassroomService::serverConnectionIDChanged);
    assign(m_maximumDurationSeconds, maximumDurationSeconds,
           &ClassroomService::maximumDurationSecondsChanged);
}

void ClassroomService::setLocalStopped(bool stopped)
{
    assign(m_localStopped, stopped, &ClassroomService::localStoppedChanged);
}

void ClassroomService::stateChangedCallback() const
{
    if (onStateChanged)
        onStateChanged();
}

void ClassroomService::setStarting(bool starting)
{
    assign(m_activity.starting, starting, &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setOpening(bool opening)
{
    assign(m_activity.opening, opening, &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setQueryBusy(bool busy)
{
    assign(m_activity.querying, busy, &ClassroomService::queryBusyChanged,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setSourceSwitching(bool switching)
{
    assign(m_activity.switchingSource, switching, &ClassroomService::sourceSwitchingChanged,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::beginCleanup()
{
    assign(m_activity.cleanups, m_activity.cleanups + 1,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::endCleanup()
{
    assign(m_activity.cleanups, m_activity.cleanups - 1,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::adoptClassroom(const QString &id, quint64 accountGeneration)
{
    setServerClassroomID(id);
    setRestoredClassroomID(id);
    m_classroom.accountGeneration = accountGeneration;
}

void ClassroomService::bindClassroom(const QString &id)
{
    setServerClassroomID(id);
    setRestoredClassroomID(std::nullopt);
}

void ClassroomService::forgetClassroom()
{
    setServerClassroomID(std::nullopt);
    setRestoredClassroomID(std::nullopt);
    setPendingIntent(std::nullopt);
    if (m_controlNotice == CaptionNotice::controlNotificationPending)
        setControlNotice(std::nullopt);
}

void ClassroomService::admitLesson(QUuid sessionID, LessonConfiguration configuration,
                                   quint64 accountGeneration)
{
    m_lesson.sessionID = sessionID;
    setLockedConfiguration(std::move(configuration));
    m_classroom.accountGeneration = accountGeneration;
    setLastNotice(std::nullopt);
    setLastFailure(std::nullopt);
}

void ClassroomService::releaseLesson()
{
    setServerClassroomID(std::nullopt);
    setLockedConfiguration(std::nullopt);
    m_lesson.sessionID.reset();
    setSelectedAudioRequest(std::nullopt);
}

void ClassroomService::finishOutput()
{
    if (m_output) {
        m_output->finish();
        m_output.reset();
    }
}

} // namespace tarvex
