#include "classroom/ClassroomService.h"

#include "account/DesktopAccountController.h"
#include "audio/AudioInputController.h"
#include "captions/SonioxCaptionConnection.h"
#include "classroom/ClassroomControlAPI.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvex {

namespace {

// A classroom the service has closed, or that its owner asked to finish, takes no more audio.
bool isOver(const ClassroomState::Classroom &classroom)
{
    return classroom.status == u"COMPLETED" || classroom.status == u"FAILED" ||
           classroom.status == u"EXPIRED" || classroom.clientIntent == u"FINISH";
}

} // namespace

ClassroomService::ClassroomService(DesktopAccountController &identity, AudioInputController &audio,
                                   std::shared_ptr<ClassroomControlServing> api,
                                   SocketFactory makeSocket, std::shared_ptr<Clock> clock,
                                   QObject *parent)
    : QObject(parent), m_identity(identity), m_api(std::move(api)), m_audio(&audio),
      m_makeSocket(std::move(makeSocket)), m_clock(std::move(clock))
{
    // Every change of the account may change whether a lesson can start.
    connect(&m_identity, &DesktopAccountController::changed, this,
            &ClassroomService::isAvailableChanged);
}

// Releasing frees the fields; jobs still running find the service gone and end.
ClassroomService::~ClassroomService() = default;

std::shared_ptr<ClassroomControlServing>
ClassroomService::controlAPI(DesktopAccountController &account,
                             const DesktopAuthConfiguration &configuration,
                             std::shared_ptr<Clock> clock)
{
    auto send = [weak = QPointer<DesktopAccountController>(&account)](
                    HttpsRequest request) -> Task<HttpsReply> {
        // The account controller lives as long as the application; a request made after it went
        // has no account to travel for.
        if (!weak)
            throw CancellationError();
        co_return co_await weak->authenticatedRequest(std::move(request));
    };
    return std::make_shared<ClassroomControlAPI>(configuration, std::move(send), std::move(clock));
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
    return !m_starting && !m_opening && m_cleanupOperations < 1 && !m_queryBusy &&
           !m_pendingIntent && !m_sourceSwitching;
}

std::optional<AudioCaptureRequest> ClassroomService::currentAudioRequest() const
{
    if (m_selectedAudioRequest)
        return m_selectedAudioRequest;
    if (!m_lockedConfiguration)
        return std::nullopt;
    return AudioCaptureRequest{m_lockedConfiguration->input,
                               m_lockedConfiguration->microphoneSnapshot};
}

std::optional<QString> ClassroomService::verifiedBillableMs() const
{
    if (!m_state || !m_state->classroom || !m_serverClassroomID)
        return std::nullopt;
    const ClassroomState::Classroom &classroom = *m_state->classroom;
    if (classroom.id != *m_serverClassroomID || !classroom.isOwner)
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

void ClassroomService::setState(std::optional<ClassroomState> state)
{
    m_state = std::move(state);
    emit stateChanged();
    emit verifiedBillableMsChanged();
}

void ClassroomService::setPendingIntent(std::optional<QString> intent)
{
    assign(m_pendingIntent, std::move(intent), &ClassroomService::pendingIntentChanged,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setControlNotice(std::optional<CaptionNotice> notice)
{
    assign(m_controlNotice, notice, &ClassroomService::controlNoticeChanged);
}

void ClassroomService::setLastFailure(std::optional<ClassroomFailure> failure)
{
    assign(m_lastFailure, std::move(failure), &ClassroomService::lastFailureChanged);
}

void ClassroomService::setServerClassroomID(std::optional<QString> id)
{
    assign(m_serverClassroomID, std::move(id), &ClassroomService::verifiedBillableMsChanged);
}

void ClassroomService::setCleanupOperations(qint64 count)
{
    assign(m_cleanupOperations, count, &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setQueryBusy(bool busy)
{
    assign(m_queryBusy, busy, &ClassroomService::queryBusyChanged,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::stateChangedCallback() const
{
    if (onStateChanged)
        onStateChanged();
}

Task<void> ClassroomService::checkAccount(quint64 generation) const
{
    co_await checkCancellation();
    if (m_identity.accountGeneration() == generation && m_identity.isSignedIn())
        co_return;
    throw ClassroomFailure(identityChanged);
}

ClassroomFailure ClassroomService::controlFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClassroomFailure &failure) {
        return failure;
    } catch (...) {
        // A transport failure, an account failure or a cancellation: the service said nothing
        // that a retry could go by.
        return ClassroomFailure(ClassroomFailure::controlUnavailable);
    }
}

Task<ClassroomState> ClassroomService::queryState()
{
    const QPointer<ClassroomService> self(this);
    // The service may go while a request is under way; the endpoints stay with the request.
    const std::shared_ptr<ClassroomControlServing> api = m_api;
    ClassroomState current = co_await api->current();
    if (!self)
        throw CancellationError();
    if (current.classroom || !m_serverClassroomID)
        co_return current;
    // The service no longer names the classroom this computer works on as the account's
    // current one, so that classroom is read by its identifier.
    co_return co_await api->get(*m_serverClassroomID);
}

Task<void> ClassroomService::restoreState()
{
    if (!m_identity.isSignedIn() || m_starting || m_opening || m_connection || m_queryBusy)
        co_return;
    const QPointer<ClassroomService> self(this);
    const quint64 generation = m_identity.accountGeneration();
    const quint64 run = m_run;
    setQueryBusy(true);

    std::optional<ClassroomState> reply;
    std::exception_ptr error;
    try {
        reply = co_await queryState();
        if (!self)
            co_return;
        co_await checkAccount(generation);
        if (m_run != run)
            throw CancellationError();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (error) {
        if (m_identity.accountGeneration() != generation || m_run != run) {
            setQueryBusy(false);
            co_return;
        }
        setLastFailure(controlFailure(error));
        setControlNotice(m_pendingIntent ? CaptionNotice::controlNotificationPending
                                         : CaptionNotice::realServiceUnavailable);
        stateChangedCallback();
        setQueryBusy(false);
        co_return;
    }

    setState(reply);
    stateChangedCallback();
    if (!self)
        co_return;
    const std::optional<ClassroomState::Classroom> &classroom = reply->classroom;
    const bool adopt = classroom && classroom->owner && classroom->isOwner &&
                       classroom->owner->kind == u"MAC" && !isOver(*classroom) && !m_localSessionID;
    if (adopt) {
        setServerClassroomID(classroom->id);
        assign(m_restoredClassroomID, classroom->id, &ClassroomService::restoredClassroomIDChanged);
        m_ownedAccountGeneration = generation;
    }
    if (m_pendingIntent)
        setControlNotice(CaptionNotice::controlNotificationPending);
    else if (reply->wait)
        setControlNotice(CaptionNotice::controlPlaneWaiting);
    else
        setControlNotice(std::nullopt);
    setLastFailure(std::nullopt);
    stateChangedCallback();
    if (self)
        setQueryBusy(false);
}

Task<void> ClassroomService::retryPendingControl()
{
    if (!m_serverClassroomID) {
        // An intent without a classroom has nothing to address.
        setPendingIntent(std::nullopt);
        co_return;
    }
    if (!m_pendingIntent || !m_ownedAccountGeneration)
        co_return;
    const quint64 generation = *m_ownedAccountGeneration;
    if (m_identity.accountGeneration() != generation || !m_identity.isSignedIn()) {
        setControlNotice(CaptionNotice::controlNotificationPending);
        co_return;
    }
    const QPointer<ClassroomService> self(this);
    const quint64 run = m_run;
    const QString classroomID = *m_serverClassroomID;
    const QString intent = *m_pendingIntent;
    const std::shared_ptr<ClassroomControlServing> api = m_api;

    std::optional<ClassroomState> reply;
    std::exception_ptr error;
    try {
        reply = co_await api->notify(classroomID, intent);
        if (!self)
            co_return;
        co_await checkAccount(generation);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // Someone else took over while the intent travelled: a cancel or an invalidation moved the
    // run, or a newer intent (a finish over a pause) replaced this one and is delivered by
    // whoever wrote it.
    const bool overtaken =
        m_run != run || m_serverClassroomID != classroomID || m_pendingIntent != intent;

    if (error) {
        if (m_identity.accountGeneration() != generation || overtaken)
            co_return;
        setLastFailure(controlFailure(error));
        setControlNotice(CaptionNotice::controlNotificationPending);
        scheduleQueries(generation);
        stateChangedCallback();
        co_return;
    }

    if (overtaken)
        co_return;
    const bool waits = reply->wait.has_value();
    setState(std::move(reply));
    stateChangedCallback();
    if (!self)
        co_return;
    setPendingIntent(std::nullopt);
    setLastFailure(std::nullopt);
    setControlNotice(waits ? std::optional(CaptionNotice::controlPlaneWaiting) : std::nullopt);
    if (waits)
        scheduleQueries(generation);
    stateChangedCallback();
}

double ClassroomService::pollingDelay() const
{
    if (m_state && m_state->wait)
        return double(m_state->wait->retryAfterSeconds);
    if (m_lastFailure && m_lastFailure->retryAfterSeconds())
        return double(*m_lastFailure->retryAfterSeconds());
    return pollingMinimumStep;
}

void ClassroomService::scheduleQueries(quint64 accountGeneration)
{
    if (m_queries.isValid())
        return;
    const QUuid id = QUuid::createUuid();
    m_queryID = id;
    const QPointer<ClassroomService> self(this);
    m_queries =
        spawn(mainExecutor(), [self, accountGeneration, id, clock = m_clock]() -> Task<void> {
            co_await pollingLoop(self, accountGeneration, clock);
            // Only this task's own token is cleared: an older task that ends late must not
            // forget a newer one.
            if (self && self->m_queryID == id) {
                self->m_queries = JobHandle<void>();
                self->m_queryID.reset();
            }
        });
}

Task<void> ClassroomService::pollingLoop(QPointer<ClassroomService> self, quint64 generation,
                                         std::shared_ptr<Clock> clock)
{
    const double deadline = clock->now() + pollingLifetime;
    const auto mayGoOn = [&] {
        return self && self->m_identity.accountGeneration() == generation && !self->m_connection;
    };
    if (!mayGoOn())
        co_return;
    double step = std::clamp(self->pollingDelay(), pollingMinimumStep, pollingMaximumStep);
    for (int reads = 0;;) {
        try {
            co_await clock->sleep(step);
        } catch (const CancellationError &) {
            // Stopped by a cancel or an identity invalidation, which own what follows.
            co_return;
        }
        if (clock->now() >= deadline || (co_await isCancelled()) || !self)
            co_return;
        co_await self->restoreState();
        ++reads;
        if ((co_await isCancelled()) || !self || self->m_identity.accountGeneration() != generation)
            co_return;
        if (self->m_pendingIntent) {
            co_await self->retryPendingControl();
            if (!self)
                co_return;
        }
        const bool waiting = (self->m_state && self->m_state->wait) || self->m_pendingIntent;
        if (!waiting || reads == pollingReads || !mayGoOn())
            co_return;
        // The floor doubles after every read (10, 20, 40 s), so a wait that stays in place is
        // asked about ever less often.
        const double floor = 10 * std::pow(2.0, reads - 1);
        step = std::min(std::max(self->pollingDelay(), floor), pollingMaximumStep);
    }
}

void ClassroomService::startHeartbeat(quint64 run, quint64 accountGeneration)
{
    stopHeartbeat();
    const quint64 serial = m_heartbeatSerial;
    const QPointer<ClassroomService> self(this);
    m_heartbeat = spawn(mainExecutor(),
                        [self, run, accountGeneration, serial, clock = m_clock]() -> Task<void> {
                            co_await heartbeatLoop(self, run, accountGeneration, serial, clock);
                        });
}

void ClassroomService::stopHeartbeat()
{
    m_heartbeat.cancel();
    m_heartbeat = JobHandle<void>();
    ++m_heartbeatSerial;
}

bool ClassroomService::heartbeatCurrent(const QPointer<ClassroomService> &self, bool cancelled,
                                        quint64 run, quint64 serial)
{
    return !cancelled && self && self->m_heartbeatSerial == serial && self->m_run == run;
}

Task<void> ClassroomService::heartbeatLoop(QPointer<ClassroomService> self, quint64 run,
                                           quint64 generation, quint64 serial,
                                           std::shared_ptr<Clock> clock)
{
    int failures = 0;
    for (int beats = 0; beats < heartbeatLimit; ++beats) {
        try {
            co_await clock->sleep(heartbeatPeriod);
        } catch (const CancellationError &) {
            co_return;
        }
        if (!self || self->m_run != run || self->m_identity.accountGeneration() != generation ||
            !self->m_serverClassroomID || !self->m_connection)
            co_return;
        const std::shared_ptr<ClassroomControlServing> api = self->m_api;
        // Every kind of failure counts the same: what matters is whether the service answered.
        std::optional<ClassroomState> reply;
        try {
            reply = co_await api->notify(*self->m_serverClassroomID, heartbeatIntent);
        } catch (...) {
            reply.reset();
        }
        // A heartbeat stopped or replaced while its request was under way has nothing to report:
        // finish() stops it while it drains the connection, and a late failure counted here
        // could otherwise cut that drain short and turn a pending finish into a pause.
        const bool cancelled = co_await isCancelled();
        if (!heartbeatCurrent(self, cancelled, run, serial))
            co_return;
        if (reply) {
            try {
                co_await self->checkAccount(generation);
            } catch (...) {
                reply.reset();
            }
        }

        if (reply) {
            const std::optional<ClassroomState::Classroom> classroom = reply->classroom;
            self->setState(std::move(reply));
            self->stateChangedCallback();
            if (!self)
                co_return;
            if (classroom && isOver(*classroom)) {
                self->assign(self->m_lastNotice, CaptionNotice::interrupted);
                if (classroom->clientIntent == u"FINISH")
                    self->setPendingIntent(finishIntent);
                // The relay sees the connection's events end and reports the lost connection.
                if (const Connection connection = self->m_connection)
                    co_await connection->cancel();
                co_return;
            }
            failures = 0;
            continue;
        }

        if (self->m_run != run || self->m_identity.accountGeneration() != generation)
            co_return;
        if (++failures < heartbeatFailureLimit)
            continue;
        self->assign(self->m_lastNotice, CaptionNotice::networkUnavailable);
        if (const Connection connection = self->m_connection) {
            co_await connection->cancel();
            const bool cancelledMeanwhile = co_await isCancelled();
            if (!heartbeatCurrent(self, cancelledMeanwhile, run, serial))
                co_return;
        }
        // A pause never replaces a finish the user already asked for.
        if (self->m_pendingIntent != finishIntent)
            self->setPendingIntent(pauseIntent);
        self->setControlNotice(CaptionNotice::controlNotificationPending);
        co_await self->retryPendingControl();
        co_return;
    }
}

void ClassroomService::invalidateIdentity()
{
    advanceRun();
    stopHeartbeat();
    m_queries.cancel();
    m_queries = JobHandle<void>();
    Connection connection = std::exchange(m_connection, nullptr);
    JobHandle<void> bridge = std::exchange(m_bridge, JobHandle<void>());
    if (m_output) {
        m_output->finish();
        m_output.reset();
    }
    setCleanupOperations(m_cleanupOperations + 1);
    spawn(mainExecutor(),
          [self = QPointer<ClassroomService>(this), connection, audio = m_audio,
           bridge]() -> Task<void> {
              co_await cleanUpAfterInvalidation(self, connection, audio, bridge);
          });
    setState(std::nullopt);
    setServerClassroomID(std::nullopt);
    assign(m_restoredClassroomID, std::nullopt, &ClassroomService::restoredClassroomIDChanged);
    assign(m_serverConnectionID, std::nullopt, &ClassroomService::serverConnectionIDChanged);
    m_localSessionID.reset();
    assign(m_lockedConfiguration, std::nullopt, &ClassroomService::currentAudioRequestChanged);
    m_ownedAccountGeneration.reset();
    assign(m_selectedAudioRequest, std::nullopt, &ClassroomService::selectedAudioRequestChanged,
           &ClassroomService::currentAudioRequestChanged);
    setPendingIntent(std::nullopt);
    assign(m_localStopped, true, &ClassroomService::localStoppedChanged);
    setControlNotice(CaptionNotice::interrupted);
    m_lastNotice = CaptionNotice::interrupted;
    stateChangedCallback();
}

Task<void> ClassroomService::cleanUpAfterInvalidation(QPointer<ClassroomService> self,
                                                      Connection connection,
                                                      QPointer<AudioInputController> audio,
                                                      JobHandle<void> bridge)
{
    if (connection)
        co_await connection->cancel();
    if (audio)
        co_await audio->stopLesson();
    if (bridge.isValid()) {
        try {
            co_await bridge.value();
        } catch (...) {
            // The relay reports its own ending; here it only has to be over.
        }
    }
    if (self)
        self->setCleanupOperations(self->m_cleanupOperations - 1);
}

} // namespace tarvex
