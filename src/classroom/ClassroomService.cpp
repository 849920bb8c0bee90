#include "classroom/ClassroomService.h"

#include "account/AccountController.h"
#include "account/DesktopClientKind.h"
#include "audio/AudioInputController.h"
#include "captions/SonioxCaptionConnection.h"
#include "captions/SonioxFailure.h"
#include "classroom/ClassroomControlAPI.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/IssuedCredential.h"
#include "lesson/LessonControlWait.h"
#include "lesson/LessonStartFailure.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/StreamBuffering.h"
#include "support/async/YieldResult.h"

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

const QString notificationPending = QStringLiteral("CONTROL_NOTIFICATION_PENDING");
const QString stateConflict = QStringLiteral("CLASSROOM_STATE_CONFLICT");
const QString configurationLocked = QStringLiteral("CLASSROOM_CONFIGURATION_LOCKED");
const QString notOwner = QStringLiteral("CLIENT_NOT_OWNER");
const QString notFound = QStringLiteral("CLASSROOM_NOT_FOUND");
// The service's answers that a classroom is not this account's to close, or no longer exists.
const QStringList classroomGone{notOwner, notFound};
// Service codes that mean "try again later" rather than a refusal.
const QStringList waitCodes{
    QStringLiteral("CONNECTION_END_UNCONFIRMED"), QStringLiteral("ISSUANCE_UNRESOLVED"),
    QStringLiteral("ISSUANCE_RATE_LIMITED"), QStringLiteral("ACCOUNT_CONNECTION_OCCUPIED")};

// Whether the service said that the classroom asked about does not exist.
bool isNotFound(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClassroomFailure &failure) {
        return failure.code() == notFound;
    } catch (...) {
        return false;
    }
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The wait a snapshot asks for, in whole seconds and never below 0; none without a wait.
std::optional<qint64> waitSeconds(const ClassroomState &state)
{
    if (!state.wait)
        return std::nullopt;
    return std::max<qint64>(state.wait->retryAfterSeconds, 0);
}

// Whether a classroom got or created for the lesson is this computer's and matches it; throws
// "CLIENT_NOT_OWNER" otherwise. The audio source is the configuration's, whatever source the
// lesson has moved to since.
void requireOwnClassroom(const std::optional<ClassroomState::Classroom> &classroom,
                         const LessonConfiguration &configuration)
{
    const auto refuse = [] { throw ClassroomFailure(notOwner); };
    if (!classroom || !classroom->isOwner || !classroom->owner ||
        classroom->owner->kind != desktopClientKind)
        refuse();
    if (classroom->status == u"COMPLETED" || classroom->status == u"FAILED" ||
        classroom->status == u"EXPIRED" || classroom->clientIntent == u"FINISH")
        refuse();
    if (classroom->sourceLanguage != u"en" || classroom->targetLanguage != u"zh")
        refuse();
    const QString source = configuration.input == LessonInput::systemAudio
                               ? QStringLiteral("SYSTEM_AUDIO")
                               : QStringLiteral("MICROPHONE");
    if (classroom->audioSource != source)
        refuse();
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

ClassroomService::ClassroomService(AccountController &identity, AudioInputController &audio,
                                   std::shared_ptr<ClassroomControlServing> api,
                                   SocketFactory makeSocket, std::shared_ptr<Clock> clock,
                                   ConnectionContext connections, QObject *parent)
    : QObject(parent), m_identity(identity), m_api(std::move(api)), m_audio(&audio),
      m_makeSocket(std::move(makeSocket)), m_clock(std::move(clock)),
      m_connections(std::move(connections))
{
    // Every change of the account may change whether a lesson can start.
    connect(&m_identity, &AccountController::changed, this, &ClassroomService::isAvailableChanged);
}

// Releasing frees the fields; jobs still running find the service gone and end.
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

void ClassroomService::setStarting(bool starting)
{
    assign(m_starting, starting, &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setOpening(bool opening)
{
    assign(m_opening, opening, &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setLocalStopped(bool stopped)
{
    assign(m_localStopped, stopped, &ClassroomService::localStoppedChanged);
}

void ClassroomService::setSourceSwitching(bool switching)
{
    assign(m_sourceSwitching, switching, &ClassroomService::sourceSwitchingChanged,
           &ClassroomService::isQuiescentForUpdateChanged);
}

void ClassroomService::setSelectedAudioRequest(std::optional<AudioCaptureRequest> request)
{
    assign(m_selectedAudioRequest, std::move(request),
           &ClassroomService::selectedAudioRequestChanged,
           &ClassroomService::currentAudioRequestChanged);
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
    const QString classroomID = *m_serverClassroomID;
    std::exception_ptr error;
    try {
        co_return co_await api->get(classroomID);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        throw CancellationError();
    if (!isNotFound(error) || m_serverClassroomID != classroomID)
        std::rethrow_exception(error);
    // A classroom the service no longer has can take no intent and hold no lesson: kept, it
    // would fail every later start and restoration. It is forgotten, and the account stands as
    // the service describes it, without a classroom.
    forgetClassroom();
    co_return current;
}

void ClassroomService::forgetClassroom()
{
    setServerClassroomID(std::nullopt);
    assign(m_restoredClassroomID, std::nullopt, &ClassroomService::restoredClassroomIDChanged);
    setPendingIntent(std::nullopt);
    if (m_controlNotice == CaptionNotice::controlNotificationPending)
        setControlNotice(std::nullopt);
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
                       classroom->owner->kind == desktopClientKind && !isOver(*classroom) &&
                       !m_localSessionID;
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
                self->setLastNotice(CaptionNotice::interrupted);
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
        self->setLastNotice(CaptionNotice::networkUnavailable);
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
    // Only a lesson that was running, starting, opening or held on the service is cut here; a
    // sign-in with no lesson about must not tell the user one was interrupted.
    const bool lessonCut = m_connection || m_bridge.isValid() || m_output || m_localSessionID ||
                           m_serverClassroomID || m_starting || m_opening;
    advanceRun();
    stopHeartbeat();
    m_queries.cancel();
    m_queries = JobHandle<void>();
    Connection connection = std::exchange(m_connection, nullptr);
    JobHandle<void> bridge = std::exchange(m_bridge, JobHandle<void>());
    finishOutput();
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
    // A sign-out invalidates the identity more than once; the later calls find nothing left to
    // cut but must not take back the interruption the first one told.
    const bool interrupted = lessonCut || m_controlNotice == CaptionNotice::interrupted;
    const std::optional<CaptionNotice> notice =
        interrupted ? std::optional(CaptionNotice::interrupted) : std::nullopt;
    setControlNotice(notice);
    setLastNotice(notice);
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

Task<void> ClassroomService::start(LessonConfiguration configuration, QUuid sessionID)
{
    if (!m_identity.isSignedIn())
        throw LessonStartFailure(LessonStartFailure::authenticationRequired);
    if (m_starting || m_opening || m_cleanupOperations > 0 || m_connection)
        throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    const QPointer<ClassroomService> self(this);
    setStarting(true);
    advanceRun();
    const quint64 run = m_run;
    const quint64 generation = m_identity.accountGeneration();
    std::exception_ptr error;
    try {
        Task<void> admission = admit(std::move(configuration), sessionID, run, generation);
        co_await std::move(admission);
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setStarting(false);
    if (error)
        std::rethrow_exception(error);
}

Task<void> ClassroomService::admit(LessonConfiguration configuration, QUuid sessionID, quint64 run,
                                   quint64 generation)
{
    const QPointer<ClassroomService> self(this);
    const std::shared_ptr<ClassroomControlServing> api = m_api;
    const auto startFailure = [](std::exception_ptr error) {
        return ClassroomFailureMapping::startFailure(error);
    };
    // Still the account and the run this start began with; a start overtaken by a cancel or an
    // invalidation ends with a cancellation error.
    const auto stillCurrent = [&]() -> Task<void> {
        if (!self)
            throw CancellationError();
        co_await checkAccount(generation);
        if (m_run != run)
            throw CancellationError();
    };

    if (m_localSessionID && *m_localSessionID != sessionID) {
        // A previous lesson's binding is still held: what it left must be settled first.
        if (m_pendingIntent) {
            co_await retryPendingControl();
            if (!self)
                throw CancellationError();
            if (m_pendingIntent)
                throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
        }
        std::optional<ClassroomState> queried;
        try {
            queried = co_await queryState();
            co_await stillCurrent();
        } catch (...) {
            throw startFailure(std::current_exception());
        }
        const bool occupied = queried->occupancy.has_value();
        const std::optional<qint64> seconds = waitSeconds(*queried);
        setState(std::move(queried));
        stateChangedCallback();
        if (!self)
            throw CancellationError();
        if (occupied)
            throw LessonControlWait(seconds);
        setServerClassroomID(std::nullopt);
        assign(m_lockedConfiguration, std::nullopt, &ClassroomService::currentAudioRequestChanged);
        m_localSessionID.reset();
        setSelectedAudioRequest(std::nullopt);
    }

    if (m_lockedConfiguration && *m_lockedConfiguration != configuration)
        throw ClassroomFailure(configurationLocked);

    try {
        const ClassroomCapabilities capabilities = co_await api->capabilities();
        capabilities.validate(configuration);
    } catch (...) {
        throw startFailure(std::current_exception());
    }
    try {
        co_await stillCurrent();
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        throw startFailure(std::current_exception());
    }

    m_localSessionID = sessionID;
    assign(m_lockedConfiguration, std::move(configuration),
           &ClassroomService::currentAudioRequestChanged);
    m_ownedAccountGeneration = generation;
    setLastNotice(std::nullopt);
    setLastFailure(std::nullopt);
}

Task<void> ClassroomService::afterWait(const Opening &opening) const
{
    co_await checkAccount(opening.generation);
    if (m_run != opening.run)
        throw CancellationError();
}

Task<AsyncStream<CaptionEvent>> ClassroomService::open(CaptionStreamRequest request)
{
    if (m_starting || m_opening || m_cleanupOperations > 0 || m_connection ||
        m_localSessionID != request.sessionID || m_lockedConfiguration != request.configuration ||
        !m_ownedAccountGeneration)
        throw ClassroomFailure(stateConflict);
    Opening opening{std::move(request), 0, *m_ownedAccountGeneration};
    try {
        co_await checkAccount(opening.generation);
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }

    const QPointer<ClassroomService> self(this);
    setOpening(true);
    advanceRun();
    opening.run = m_run;
    m_queries.cancel();
    m_queries = JobHandle<void>();
    setLastNotice(std::nullopt);
    setControlNotice(std::nullopt);
    setLastFailure(std::nullopt);

    std::exception_ptr error;
    try {
        Task<AsyncStream<CaptionEvent>> opened = openStream(opening);
        AsyncStream<CaptionEvent> stream = co_await std::move(opened);
        co_return stream;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(error);
    Task<std::exception_ptr> cleaning = cleanUpOpening(std::move(opening), error);
    const std::exception_ptr thrown = co_await std::move(cleaning);
    if (self)
        setOpening(false);
    std::rethrow_exception(thrown);
}

Task<AsyncStream<CaptionEvent>> ClassroomService::openStream(Opening &opening)
{
    const QPointer<ClassroomService> self(this);
    const std::shared_ptr<ClassroomControlServing> api = m_api;
    const QPointer<AudioInputController> audio = m_audio;
    const auto check = [&]() -> Task<void> {
        if (!self)
            throw CancellationError();
        co_await afterWait(opening);
    };

    if (m_pendingIntent)
        co_await retryPendingControl();
    co_await check();
    if (m_pendingIntent)
        throw ClassroomFailure(notificationPending);

    ClassroomState current = co_await api->current();
    co_await check();
    const bool occupied = current.occupancy.has_value();
    const std::optional<qint64> seconds = waitSeconds(current);
    setState(std::move(current));
    stateChangedCallback();
    if (!self)
        throw CancellationError();
    if (occupied)
        throw LessonControlWait(seconds);

    const AudioCaptureRequest audioRequest = *currentAudioRequest();
    if (!audio)
        throw CancellationError();
    // Calls whose arguments are copies of named values are made before they are awaited (see
    // the toolchain note at Task).
    Task<void> preparing = audio->prepareLesson(audioRequest);
    co_await std::move(preparing);
    co_await check();

    ClassroomState fetched;
    if (m_serverClassroomID) {
        Task<ClassroomState> getting = api->get(*m_serverClassroomID);
        fetched = co_await std::move(getting);
    } else {
        Task<ClassroomState> creating = api->create(opening.request.configuration);
        fetched = co_await std::move(creating);
        if (fetched.classroom)
            opening.createdClassroomID = fetched.classroom->id;
    }
    co_await check();

    requireOwnClassroom(fetched.classroom, opening.request.configuration);
    const QString classroomID = fetched.classroom->id;
    const QString status = fetched.classroom->status;
    setServerClassroomID(classroomID);
    assign(m_restoredClassroomID, std::nullopt, &ClassroomService::restoredClassroomIDChanged);
    setState(std::move(fetched));
    stateChangedCallback();
    opening.adoptedClassroomID = classroomID;
    if (!self)
        throw CancellationError();
    const std::optional<QString> action = issueAction(status);
    if (!action)
        throw ClassroomFailure(stateConflict);

    // A new key for every opening: a repeated opening is a new connection, not a retry.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    opening.issueAttempted = true;
    Task<SonioxCredential> issuing = api->issue(classroomID, *action, key);
    const SonioxCredential credential = co_await std::move(issuing);
    co_await check();

    assign(m_serverConnectionID, credential.serverConnectionID(),
           &ClassroomService::serverConnectionIDChanged);
    assign(m_maximumDurationSeconds, std::optional<qint64>(credential.maxDuration()),
           &ClassroomService::maximumDurationSecondsChanged);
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
    const Connection connection = std::make_shared<SonioxCaptionConnection>(
        request, std::move(provider), m_makeSocket(), std::move(startAudio), std::move(stopAudio),
        m_connections.executor, m_connections.clock, m_connections.wallClock);
    m_connection = connection;
    const AsyncStream<CaptionEvent> output(StreamBuffering::bufferingOldest(eventBuffer));
    m_output = output;
    // The relay reads before the connection starts, so events that come before the opening
    // returns wait in the stream handed back.
    m_bridge = spawn(mainExecutor(),
                     [self, connection, run = opening.run, generation = opening.generation, request,
                      output]() -> Task<void> {
                         Task<void> relaying =
                             relay(self, connection, run, generation, request, output);
                         co_await std::move(relaying);
                     });
    co_await connection->start();

    std::exception_ptr failure;
    try {
        // A cancelled caller must not be held in the wait: the connection is ended from a task
        // of its own, and the wait then fails.
        Task<void> ready = connection->waitUntilReady();
        std::function<void()> onCancel = [connection] {
            spawn(mainExecutor(), [connection]() -> Task<void> { co_await connection->cancel(); });
        };
        co_await withCancellationHandler(std::move(ready), std::move(onCancel));
        co_await check();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await connection->cancel();
        std::rethrow_exception(failure);
    }

    setLocalStopped(false);
    startHeartbeat(opening.run, opening.generation);
    stateChangedCallback();
    if (self)
        setOpening(false);
    co_return output;
}

Task<std::exception_ptr> ClassroomService::cleanUpOpening(Opening opening, std::exception_ptr error)
{
    const QPointer<ClassroomService> self(this);
    const QPointer<AudioInputController> audio = m_audio;
    if (m_run == opening.run) {
        if (audio)
            co_await audio->stopLesson();
        if (self && m_bridge.isValid()) {
            const JobHandle<void> bridge = m_bridge;
            try {
                co_await bridge.value();
            } catch (...) {
                // The relay reports its own ending; here it only has to be over.
            }
        }
        if (!self)
            co_return error;
    }

    if (m_run != opening.run) {
        // Superseded: whatever replaced the opening owns the connection, the audio and the
        // notices. Only a classroom this opening took or made is still told to finish.
        const std::optional<QString> classroomID =
            opening.adoptedClassroomID ? opening.adoptedClassroomID : opening.createdClassroomID;
        if (m_identity.accountGeneration() == opening.generation && classroomID) {
            co_await finishDetached(*classroomID, opening.generation);
        }
    } else {
        m_connection.reset();
        m_bridge = JobHandle<void>();
        finishOutput();
        setLocalStopped(true);
        if (opening.issueAttempted)
            setPendingIntent(m_pendingIntent == finishIntent ? finishIntent : pauseIntent);
        const bool createdNotAdopted = opening.createdClassroomID && !opening.adoptedClassroomID;
        if (createdNotAdopted) {
            // A classroom made for this lesson and then given up (the caller went away while it
            // was being made, or it is not one this computer can use) would otherwise stay open
            // on the service: it is bound long enough to be finished.
            co_await finishDetached(*opening.createdClassroomID, opening.generation);
        } else {
            if (isCancellation(error) && opening.createdClassroomID)
                setPendingIntent(finishIntent);
            if (m_pendingIntent)
                co_await retryPendingControl();
        }
        if (!self)
            co_return error;

        std::optional<std::optional<qint64>> wait;
        try {
            std::rethrow_exception(error);
        } catch (const LessonControlWait &controlWait) {
            wait = controlWait.retryAfterSeconds;
        } catch (const ClassroomFailure &failure) {
            setLastFailure(failure);
            if (waitCodes.contains(failure.code())) {
                std::optional<qint64> seconds = failure.retryAfterSeconds();
                if (seconds)
                    seconds = std::max<qint64>(*seconds, 0);
                wait = seconds;
            }
        } catch (...) { }
        if (wait) {
            setControlNotice(CaptionNotice::controlPlaneWaiting);
            scheduleQueries(opening.generation);
            co_return std::make_exception_ptr(LessonControlWait(*wait));
        }
        setLastNotice(ClassroomFailureMapping::notice(error));
        stateChangedCallback();
    }
    if (isCancellation(error))
        co_return error;
    co_return std::make_exception_ptr(ClassroomFailureMapping::startFailure(error));
}

Task<void> ClassroomService::finishDetached(QString classroomID, quint64 generation)
{
    // Its own job: a caller that went away must not make the finish count as undelivered.
    const JobHandle<void> finishing =
        spawn(mainExecutor(),
              [self = QPointer<ClassroomService>(this), classroomID, generation]() -> Task<void> {
                  if (self) {
                      Task<void> finished = self->finishClassroom(classroomID, generation);
                      co_await std::move(finished);
                  }
              });
    co_await finishing.value();
}

Task<void> ClassroomService::finishClassroom(QString classroomID, quint64 generation)
{
    const QPointer<ClassroomService> self(this);
    setServerClassroomID(classroomID);
    m_ownedAccountGeneration = generation;
    setPendingIntent(finishIntent);
    co_await retryPendingControl();
    if (!self || m_serverClassroomID != classroomID || m_pendingIntent != finishIntent ||
        !m_lastFailure || !classroomGone.contains(m_lastFailure->code()))
        co_return;
    setPendingIntent(std::nullopt);
    setServerClassroomID(std::nullopt);
    if (m_controlNotice == CaptionNotice::controlNotificationPending)
        setControlNotice(std::nullopt);
    stateChangedCallback();
}

bool ClassroomService::relayCurrent(const QPointer<ClassroomService> &self, quint64 run,
                                    quint64 generation)
{
    return self && self->m_run == run && self->m_identity.accountGeneration() == generation;
}

Task<void> ClassroomService::relay(QPointer<ClassroomService> self, Connection connection,
                                   quint64 run, quint64 generation, CaptionStreamRequest request,
                                   AsyncStream<CaptionEvent> output)
{
    const AsyncStream<CaptionEvent> events = connection->events();
    std::exception_ptr error;
    while (true) {
        std::optional<CaptionEvent> event;
        try {
            event = co_await events.next();
        } catch (...) {
            error = std::current_exception();
            break;
        }
        if (!event) {
            // Drained: the service finished the connection.
            output.finish();
            co_return;
        }
        if (!relayCurrent(self, run, generation)) {
            output.finish();
            co_return;
        }
        // A stream whose reader has gone takes nothing, and that is no fault of the connection.
        if (output.yield(std::move(*event)).kind == YieldResult<CaptionEvent>::Kind::dropped) {
            error = std::make_exception_ptr(SonioxFailure(SonioxFailure::slowConsumer));
            break;
        }
    }

    if (!relayCurrent(self, run, generation)) {
        output.finish();
        co_return;
    }
    co_await connection->cancel();
    if (!self) {
        output.finish();
        co_return;
    }
    self->setLocalStopped(true);
    bool keepNotice = false;
    try {
        std::rethrow_exception(error);
    } catch (const SonioxFailure &failure) {
        keepNotice = failure.value() == SonioxFailure::cancelled && self->m_lastNotice;
    } catch (...) { }
    if (!keepNotice)
        self->setLastNotice(ClassroomFailureMapping::notice(error));
    const std::optional<QUuid> identity = co_await connection->identity();
    static_cast<void>(output.yield(CaptionEvent{
        request.sessionID, request.generation, request.nextCursor, CaptionEvent::Disconnected{},
        identity, std::nullopt, std::nullopt, std::nullopt}));
    if (self) {
        // The classroom is paused on the service unless it is to be finished; whoever next
        // delivers intents tells it.
        self->setPendingIntent(self->m_pendingIntent == finishIntent ? finishIntent : pauseIntent);
        self->setControlNotice(CaptionNotice::controlNotificationPending);
        self->stateChangedCallback();
    }
    output.finish();
}

Task<void> ClassroomService::finish()
{
    if (m_cleanupOperations > 0)
        co_return;
    const QPointer<ClassroomService> self(this);
    const QPointer<AudioInputController> audio = m_audio;
    setCleanupOperations(m_cleanupOperations + 1);
    // The heartbeat is stopped, not the run: the relay must still pass the drained events on.
    stopHeartbeat();
    setLocalStopped(true);
    if (audio)
        co_await audio->stopLesson();
    if (!self)
        co_return;
    const Connection connection = m_connection;
    if (!connection) {
        setCleanupOperations(m_cleanupOperations - 1);
        co_return;
    }
    co_await connection->finish();
    if (self && m_bridge.isValid()) {
        const JobHandle<void> bridge = m_bridge;
        try {
            co_await bridge.value();
        } catch (...) {
            // The relay reports its own ending; here it only has to be over.
        }
    }
    if (!self)
        co_return;
    if (m_connection == connection) {
        m_connection.reset();
        m_bridge = JobHandle<void>();
        finishOutput();
    }
    stateChangedCallback();
    if (self)
        setCleanupOperations(m_cleanupOperations - 1);
}

Task<void> ClassroomService::cancel()
{
    const QPointer<ClassroomService> self(this);
    const QPointer<AudioInputController> audio = m_audio;
    setCleanupOperations(m_cleanupOperations + 1);
    advanceRun();
    stopHeartbeat();
    m_queries.cancel();
    m_queries = JobHandle<void>();
    setLocalStopped(true);
    if (const Connection connection = std::exchange(m_connection, nullptr))
        co_await connection->cancel();
    if (audio)
        co_await audio->stopLesson();
    if (self && m_bridge.isValid()) {
        const JobHandle<void> bridge = m_bridge;
        try {
            co_await bridge.value();
        } catch (...) {
            // The relay ends at its next check; here it only has to be over.
        }
    }
    if (!self)
        co_return;
    m_bridge = JobHandle<void>();
    finishOutput();
    stateChangedCallback();
    if (self)
        setCleanupOperations(m_cleanupOperations - 1);
}

Task<void> ClassroomService::pauseLesson()
{
    const QPointer<ClassroomService> self(this);
    if (m_opening || m_starting) {
        co_await cancel();
        if (!self)
            co_return;
    }
    // A pause never replaces a finish already asked for.
    setPendingIntent(m_pendingIntent == finishIntent ? finishIntent : pauseIntent);
    co_await retryPendingControl();
}

Task<void> ClassroomService::endLesson()
{
    const QPointer<ClassroomService> self(this);
    if (m_opening || m_starting) {
        co_await cancel();
        if (!self)
            co_return;
    }
    setPendingIntent(finishIntent);
    co_await retryPendingControl();
}

Task<void> ClassroomService::selectAudioSource(AudioCaptureRequest request)
{
    if (!m_canSwitchAudio() || m_sourceSwitching)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (!m_localSessionID || !m_ownedAccountGeneration || !m_lockedConfiguration)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    const QUuid sessionID = *m_localSessionID;
    const quint64 generation = *m_ownedAccountGeneration;
    if (currentAudioRequest() == request)
        co_return;
    const QPointer<ClassroomService> self(this);
    const QPointer<AudioInputController> audio = m_audio;
    const quint64 run = m_run;
    setSourceSwitching(true);

    std::exception_ptr error;
    try {
        if (!audio)
            throw CancellationError();
        if (audio->phase() == AudioTestPhase::running) {
            Task<void> switching = audio->switchLessonSource(request);
            co_await std::move(switching);
            // The capture has moved: the next opening of the same lesson must take the new
            // source too, whatever the checks below find, or a resume would quietly go back to
            // the one the user left.
            if (self && m_localSessionID == sessionID &&
                m_identity.accountGeneration() == generation)
                setSelectedAudioRequest(request);
        } else if (m_localStopped) {
            Task<void> validating = audio->validateLessonSource(request);
            co_await std::move(validating);
        } else {
            throw AudioInputFailure(AudioInputFailure::captureBusy);
        }
        if (!self)
            throw CancellationError();
        co_await checkAccount(generation);
        if (m_run != run || m_localSessionID != sessionID || !m_canSwitchAudio())
            throw CancellationError();
        setSelectedAudioRequest(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setSourceSwitching(false);
    if (error)
        std::rethrow_exception(error);
}

// Ends the coordinator's event stream once, whichever road (drain, failure, cancel) gets there
// first.
void ClassroomService::finishOutput()
{
    if (m_output) {
        m_output->finish();
        m_output.reset();
    }
}

} // namespace tarvex
