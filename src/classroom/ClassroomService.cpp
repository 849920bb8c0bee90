#include "classroom/ClassroomService.h"

#include "account/AccountController.h"
#include "audio/AudioInputController.h"
#include "captions/SonioxCaptionConnection.h"
#include "captions/SonioxFailure.h"
#include "classroom/ClassroomControlAPI.h"
#include "classroom/ClassroomFailureMapping.h"
#include "support/async/CancellationError.h"
#include "support/async/Outcome.h"

#include <utility>

namespace tarvex {

ClassroomService::ClassroomService(AccountController &identity, AudioInputController &audio,
                                   std::shared_ptr<ClassroomControlServing> api,
                                   SocketFactory makeSocket, std::shared_ptr<Clock> clock,
                                   ConnectionContext connections, QObject *parent)
    : QObject(parent), m_audio(&audio), m_binding(m_ledger, api, m_relay),
      m_intents(m_ledger, api, m_binding, m_relay, clock),
      m_heartbeat(m_ledger, api, m_relay, m_intents, clock),
      m_admission(m_ledger, api, m_intents, m_binding, m_relay),
      m_lessonOpening(m_ledger, api, audio, {m_intents, m_binding, m_relay, m_heartbeat},
                      std::move(makeSocket), std::move(connections)),
      m_ledger(identity)
{
    // Every change of the account may change whether a lesson can start.
    connect(&identity, &AccountController::changed, this, &ClassroomService::isAvailableChanged);
    // What the ledger tells, the service tells.
    const std::pair<void (ClassroomLedger::*)(), void (ClassroomService::*)()> told[] = {
        {&ClassroomLedger::stateChanged, &ClassroomService::stateChanged},
        {&ClassroomLedger::lastFailureChanged, &ClassroomService::lastFailureChanged},
        {&ClassroomLedger::lastNoticeChanged, &ClassroomService::lastNoticeChanged},
        {&ClassroomLedger::pendingIntentChanged, &ClassroomService::pendingIntentChanged},
        {&ClassroomLedger::localStoppedChanged, &ClassroomService::localStoppedChanged},
        {&ClassroomLedger::restoredClassroomIDChanged,
         &ClassroomService::restoredClassroomIDChanged},
        {&ClassroomLedger::serverConnectionIDChanged, &ClassroomService::serverConnectionIDChanged},
        {&ClassroomLedger::maximumDurationSecondsChanged,
         &ClassroomService::maximumDurationSecondsChanged},
        {&ClassroomLedger::queryBusyChanged, &ClassroomService::queryBusyChanged},
        {&ClassroomLedger::controlNoticeChanged, &ClassroomService::controlNoticeChanged},
        {&ClassroomLedger::selectedAudioRequestChanged,
         &ClassroomService::selectedAudioRequestChanged},
        {&ClassroomLedger::sourceSwitchingChanged, &ClassroomService::sourceSwitchingChanged},
        {&ClassroomLedger::isQuiescentForUpdateChanged,
         &ClassroomService::isQuiescentForUpdateChanged},
        {&ClassroomLedger::currentAudioRequestChanged,
         &ClassroomService::currentAudioRequestChanged},
        {&ClassroomLedger::verifiedBillableMsChanged, &ClassroomService::verifiedBillableMsChanged},
        {&ClassroomLedger::controlChanged, &ClassroomService::controlChanged},
    };
    for (const auto &[from, to] : told)
        connect(&m_ledger, from, this, to);
    connect(&m_relay, &CaptionRelay::connectionLost, this, &ClassroomService::connectionLost);
    connect(&m_relay, &CaptionRelay::disconnectionTold, this, &ClassroomService::disconnectionTold);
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
    return m_ledger.identity().isSignedIn();
}

bool ClassroomService::isQuiescentForUpdate() const
{
    return m_ledger.activity().isIdle() && !m_ledger.classroom().pendingIntent;
}

std::optional<CaptionNotice> ClassroomService::notice(const LessonConfiguration &) const
{
    return m_ledger.lastNotice() ? m_ledger.lastNotice() : m_ledger.controlNotice();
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

Task<void> ClassroomService::finish()
{
    ClassroomLedger &ledger = m_ledger;
    if (ledger.activity().cleanups > 0)
        co_return;
    const AsyncScope::Stamp alive = ledger.alive();
    const QPointer<AudioInputController> audio = m_audio;
    // A drain that its caller gives up (an interruption, an end, the drain's deadline) ends at
    // its wait; the clean-up is over then too, and a connection still held is the next cancel's.
    const AsyncScope::Guard cleaning =
        ledger.busyWith(&ClassroomBindings::beginCleanup, &ClassroomBindings::endCleanup);
    // The heartbeat is stopped, not the run: the relay must still pass the drained events on.
    m_heartbeat.stop();
    ledger.setLocalStopped(true);
    if (audio)
        co_await audio->stopLesson();
    if (!alive.isCurrent())
        co_return;
    const CaptionRelay::Connection connection = m_relay.connection();
    if (!connection)
        co_return;
    co_await connection->finish();
    if (alive.isCurrent())
        co_await m_relay.waitUntilOver();
    if (!alive.isCurrent())
        co_return;
    if (m_relay.connection() == connection) {
        static_cast<void>(m_relay.takeConnection());
        static_cast<void>(m_relay.release());
        m_relay.finishOutput();
    }
    ledger.tellControlChanged();
}

Task<void> ClassroomService::cancel()
{
    ClassroomLedger &ledger = m_ledger;
    const AsyncScope::Stamp alive = ledger.alive();
    const QPointer<AudioInputController> audio = m_audio;
    const AsyncScope::Guard cleaning =
        ledger.busyWith(&ClassroomBindings::beginCleanup, &ClassroomBindings::endCleanup);
    ledger.advanceRun();
    m_heartbeat.stop();
    m_intents.stopPolling();
    ledger.setLocalStopped(true);
    if (const CaptionRelay::Connection connection = m_relay.takeConnection())
        co_await connection->cancel();
    if (audio)
        co_await audio->stopLesson();
    // The relay ends at its next check; here it only has to be over.
    if (alive.isCurrent())
        co_await m_relay.waitUntilOver();
    if (!alive.isCurrent())
        co_return;
    static_cast<void>(m_relay.release());
    m_relay.finishOutput();
    ledger.tellControlChanged();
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
    const AsyncScope::Stamp alive = m_ledger.alive();
    if (m_ledger.activity().opening || m_ledger.activity().starting) {
        co_await cancel();
        if (!alive.isCurrent())
            co_return;
    }
    const ClassroomBindings &bindings = m_ledger.bindings();
    m_ledger.apply(intent == finishIntent ? bindings.recordFinish() : bindings.requestPause());
    co_await m_intents.deliver();
}

Task<void> ClassroomService::selectAudioSource(AudioCaptureRequest request)
{
    ClassroomLedger &ledger = m_ledger;
    if (!m_canSwitchAudio() || ledger.activity().switchingSource)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    const BoundLesson &lesson = ledger.lesson();
    if (!lesson.sessionID || !ledger.classroom().accountGeneration || !lesson.configuration)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (ledger.currentAudioRequest() == request)
        co_return;
    const ClassroomStamp stamp = ledger.stamp(*ledger.classroom().accountGeneration);
    const QUuid sessionID = *lesson.sessionID;
    // The classroom screen gives up its switch on every pause, end or interruption.
    const AsyncScope::Guard switching =
        ledger.busyWith(&ClassroomBindings::beginSwitch, &ClassroomBindings::endSwitch);
    Task<void> moving = moveAudio(std::move(request), sessionID, stamp);
    co_await std::move(moving);
}

Task<void> ClassroomService::moveAudio(AudioCaptureRequest request, QUuid sessionID,
                                       ClassroomStamp stamp)
{
    ClassroomLedger &ledger = m_ledger;
    const QPointer<AudioInputController> audio = m_audio;
    if (!audio)
        throw CancellationError();
    if (audio->phase() == AudioTestPhase::running) {
        Task<void> switching = audio->switchLessonSource(request);
        co_await std::move(switching);
        // The capture has moved: the next opening of the same lesson must take the new source
        // too, whatever the checks below find, or a resume would quietly go back to the one the
        // user left.
        if (stamp.ownerAlive() && ledger.lesson().sessionID == sessionID && stamp.accountCurrent())
            ledger.apply(ledger.bindings().selectAudio(request));
    } else if (ledger.localStopped()) {
        Task<void> validating = audio->validateLessonSource(request);
        co_await std::move(validating);
    } else {
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    }
    if (!stamp.ownerAlive())
        throw CancellationError();
    co_await stamp.checkAccount();
    if (!stamp.runCurrent() || ledger.lesson().sessionID != sessionID || !m_canSwitchAudio())
        throw CancellationError();
    ledger.apply(ledger.bindings().selectAudio(request));
}

void ClassroomService::connectionLost(const std::exception_ptr &error)
{
    m_ledger.setLocalStopped(true);
    // A connection cancelled by someone who already told the user why (a heartbeat that found
    // the classroom over or the network gone) keeps that notice.
    const std::optional<SonioxFailure> failure = errorAs<SonioxFailure>(error);
    const bool cancelledWithNotice =
        failure && failure->value() == SonioxFailure::cancelled && m_ledger.lastNotice();
    if (!cancelledWithNotice)
        m_ledger.setLastNotice(ClassroomFailureMapping::notice(error));
}

void ClassroomService::disconnectionTold()
{
    m_ledger.apply(m_ledger.bindings().requestPause());
    m_ledger.setControlNotice(CaptionNotice::controlNotificationPending);
    m_ledger.tellControlChanged();
}

void ClassroomService::invalidateIdentity()
{
    ClassroomLedger &ledger = m_ledger;
    // Only a lesson that was running, starting, opening or held on the service is cut here; a
    // sign-in with no lesson about must not tell the user one was interrupted.
    const bool lessonCut = m_relay.connection() || m_relay.isRunning() || m_relay.hasOutput() ||
                           ledger.lesson().sessionID || ledger.classroom().id ||
                           ledger.activity().starting || ledger.activity().opening;
    ledger.advanceRun();
    m_heartbeat.stop();
    m_intents.stopPolling();
    CaptionRelay::Connection connection = m_relay.takeConnection();
    JobHandle<void> bridge = m_relay.release();
    m_relay.finishOutput();
    // Ending the connection and stopping the audio take time; until they are over a new lesson
    // cannot start. The clean-up is a job of the service's own, which no caller can cancel, and
    // it holds the guard: the clean-up is over however the job ends.
    ledger.jobs().spawn(
        [connection, audio = m_audio, bridge,
         cleaning = ledger.busyWith(&ClassroomBindings::beginCleanup,
                                    &ClassroomBindings::endCleanup)]() -> Task<void> {
            if (connection)
                co_await connection->cancel();
            if (audio)
                co_await audio->stopLesson();
            Task<void> relayEnding = CaptionRelay::waitUntilOver(bridge);
            co_await std::move(relayEnding);
        });
    ledger.setState(std::nullopt);
    ledger.setConnectionLimits(std::nullopt, ledger.maximumDurationSeconds());
    ledger.apply(ledger.bindings().invalidateIdentity());
    ledger.setLocalStopped(true);
    // A sign-out invalidates the identity more than once; the later calls find nothing left to
    // cut but must not take back the interruption the first one told.
    const bool interrupted = lessonCut || ledger.controlNotice() == CaptionNotice::interrupted;
    const std::optional<CaptionNotice> notice =
        interrupted ? std::optional(CaptionNotice::interrupted) : std::nullopt;
    ledger.setControlNotice(notice);
    ledger.setLastNotice(notice);
    ledger.tellControlChanged();
}

} // namespace tarvex
