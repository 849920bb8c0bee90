#include "captions/SonioxCaptionConnection.h"

#include "captions/CaptionSegmentationConfiguration.h"
#include "captions/SonioxControlWait.h"
#include "captions/SonioxCredentialProviding.h"
#include "captions/SonioxFailure.h"
#include "captions/SonioxPairedTokenAdapter.h"
#include "captions/SonioxWebSocket.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/Every.h"
#include "support/async/Executor.h"
#include "support/async/JobHandle.h"
#include "support/async/Latch.h"
#include "support/async/MainExecutor.h"
#include "support/async/ResumeOn.h"
#include "support/async/Spawn.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace tarvex {

namespace {

// What the opening leaves behind: the credential itself is dropped once the start message is out.
struct Opening
{
    QUuid connectionID;
    qint64 maxDuration = 0;
};

constexpr int normalClosure = 1000;
constexpr int maxFrameSamples = 320;

SonioxFailure failureOf(const std::exception_ptr &error)
{
    if (errorAs<SonioxControlWait>(error))
        return SonioxFailure::controlWaiting;
    if (const std::optional<SonioxFailure> failure = errorAs<SonioxFailure>(error))
        return *failure;
    if (isCancellation(error))
        return SonioxFailure::cancelled;
    // The lesson audio's own failures land here too: to the service side they are a broken
    // upstream.
    return SonioxFailure::transport;
}

} // namespace

// Everything the connection knows, confined to its executor. Its tasks hold it while they run;
// the settlement cancels them, so it lives no longer than the connection's work.
struct SonioxCaptionConnection::State : std::enable_shared_from_this<State>
{
    State(CaptionStreamRequest request, std::shared_ptr<SonioxCredentialProviding> provider,
          std::shared_ptr<SonioxWebSocket> socket, StartAudio startAudio, StopAudio stopAudio,
          Executor &executor, std::shared_ptr<Clock> clock, WallClock wallClock)
        : provider(std::move(provider)), socket(std::move(socket)), request(std::move(request)),
          startAudio(std::move(startAudio)), stopAudio(std::move(stopAudio)), executor(executor),
          clock(std::move(clock)), wallClock(std::move(wallClock))
    { }

    void begin();
    void conclude(SonioxCompletion completion);
    Task<void> concludeLater(SonioxCompletion completion);
    Task<void> cleanUp();
    std::exception_ptr readinessError() const;
    Task<SonioxCompletion> awaitCompletion();

    Task<void> runSender();
    Task<void> sendLesson();
    Task<Opening> configure();
    Task<void> transmitAudio();
    void acceptFrame(const AudioPCMFrame &frame);
    bool serviceFinished() const;
    Task<void> send(SonioxSocketMessage message, bool isAudio);
    Task<void> runReceiver();
    Task<void> receiveReplies();
    void publish(const QByteArray &bytes);
    void yieldEvents(const QList<CaptionEvent> &produced);
    void completeIfClosed();
    Task<void> runWatchdog();
    bool checkDeadline();

    Task<AsyncStream<AudioPCMFrame>> startLessonAudio();
    Task<void> stopLessonAudio();

    AsyncStream<CaptionEvent> events{StreamBuffering::bufferingOldest(eventBuffer)};
    const std::shared_ptr<SonioxCredentialProviding> provider;
    const std::shared_ptr<SonioxWebSocket> socket;
    const CaptionStreamRequest request;
    const StartAudio startAudio;
    const StopAudio stopAudio;
    Executor &executor;
    const std::shared_ptr<Clock> clock;
    const WallClock wallClock;

    JobHandle<void> sender;
    JobHandle<void> receiver;
    JobHandle<void> watchdog;
    // The settlement's clean-up; valid once settled.
    JobHandle<void> cleanup;
    bool started = false;
    bool stopping = false;
    bool endSent = false;
    bool remoteClosed = false;
    std::optional<double> openingDeadline;
    std::optional<double> sendingSince;
    std::optional<double> streamDeadline;
    std::optional<double> finishingDeadline;
    bool audioSend = false;
    std::optional<SonioxPairedTokenAdapter> adapter;
    bool cleanedUp = false;
    std::optional<SonioxCompletion> result;
    // Resolved with the completion once the clean-up has finished.
    Latch<SonioxCompletion> settled;
    std::optional<QUuid> configuredConnectionID;
    bool ready = false;
    std::optional<SonioxControlWait> openingControlWait;
    // Resolved when the audio runs, failed by the settlement otherwise.
    Latch<void> readiness;
    SonioxConnectionMetrics metrics;
    std::optional<quint64> previousSequence;
};

void SonioxCaptionConnection::State::begin()
{
    if (started || result)
        return;
    started = true;
    openingDeadline = clock->now() + openingAllowance;
    // A consumer that walks away ends the connection; the connection's own end of the stream
    // is not news to it. The stream may end on any thread, so this only starts a task.
    events.onTermination([weak = weak_from_this()](StreamTermination reason) {
        if (reason != StreamTermination::cancelled)
            return;
        if (const std::shared_ptr<State> self = weak.lock()) {
            spawn(self->executor, [self] {
                return self->concludeLater(SonioxCompletion::unknown(SonioxFailure::cancelled));
            });
        }
    });
    sender = spawn(executor, [self = shared_from_this()] { return self->runSender(); });
    watchdog = spawn(executor, [self = shared_from_this()] { return self->runWatchdog(); });
}

void SonioxCaptionConnection::State::conclude(SonioxCompletion completion)
{
    if (result)
        return;
    result = completion;
    stopping = true;
    for (JobHandle<void> *task : {&sender, &receiver, &watchdog}) {
        task->cancel();
        *task = {};
    }
    adapter.reset();
    // The clean-up runs as a job of its own: the task that settles may be one of those just
    // cancelled, and the socket and the audio must be released all the same.
    cleanup = spawn(executor, [self = shared_from_this()] { return self->cleanUp(); });
}

Task<void> SonioxCaptionConnection::State::concludeLater(SonioxCompletion completion)
{
    conclude(completion);
    co_return;
}

Task<void> SonioxCaptionConnection::State::cleanUp()
{
    // Neither release may keep the waiters from learning the outcome: a failing one has
    // nothing left to release.
    static_cast<void>(co_await attempt(socket->cancel()));
    static_cast<void>(co_await attempt(stopLessonAudio()));
    if (const std::optional<SonioxFailure> failure = result->failure())
        events.finish(std::make_exception_ptr(*failure));
    else
        events.finish();
    cleanedUp = true;
    readiness.fail(readinessError());
    settled.resolve(*result);
}

std::exception_ptr SonioxCaptionConnection::State::readinessError() const
{
    if (openingControlWait)
        return std::make_exception_ptr(*openingControlWait);
    // A connection that finished was never ready for its waiter.
    return std::make_exception_ptr(result->failure().value_or(SonioxFailure::earlyClose));
}

Task<SonioxCompletion> SonioxCaptionConnection::State::awaitCompletion()
{
    if (cleanedUp && result)
        co_return *result;
    const SonioxCompletion completion = co_await settled.value();
    co_return completion;
}

Task<void> SonioxCaptionConnection::State::runSender()
{
    const Outcome<void> sent = co_await attempt(sendLesson());
    if (!sent.failed())
        co_return;
    // A wait order met while opening reaches the ready waiters as it is; any other failure
    // reaches them through the completion.
    if (const std::optional<SonioxControlWait> wait = errorAs<SonioxControlWait>(sent.error());
        wait && !ready)
        openingControlWait = wait;
    conclude(SonioxCompletion::unknown(failureOf(sent.error())));
}

// Opens, then sends the lesson's audio and its end; throws what ends the connection.
Task<void> SonioxCaptionConnection::State::sendLesson()
{
    const LessonConfiguration &configuration = request.configuration;
    if (configuration.sourceLanguage != LessonLanguage::english ||
        configuration.targetLanguage != LessonLanguage::simplifiedChinese)
        throw SonioxFailure(SonioxFailure::unsupportedLanguage);
    const Opening opening = co_await configure();
    bool cancelled = co_await isCancelled();
    if (result || stopping || cancelled)
        throw SonioxFailure(SonioxFailure::cancelled);
    configuredConnectionID = opening.connectionID;
    adapter.emplace(
        request, opening.connectionID,
        [wall = wallClock] { return Date::fromDateTime(wall.now()).value_or(Date{}); },
        CaptionSegmentationConfiguration{});
    streamDeadline = clock->now() + double(opening.maxDuration);
    receiver = spawn(executor, [self = shared_from_this()] { return self->runReceiver(); });

    co_await transmitAudio();
    cancelled = co_await isCancelled();
    if (result || cancelled)
        co_return;
    stopping = true;
    if (!finishingDeadline)
        finishingDeadline = clock->now() + finishingAllowance;
    co_await stopLessonAudio();
    cancelled = co_await isCancelled();
    if (result || cancelled)
        co_return;
    // The end of the audio is an empty text frame.
    co_await send(SonioxSocketMessage::textFrame(QString()), false);
    endSent = true;
    completeIfClosed();
}

Task<Opening> SonioxCaptionConnection::State::configure()
{
    const SonioxCredential credential =
        co_await provider->credential(request.sessionID, request.generation);
    co_await checkCancellation();
    if (result || stopping)
        throw SonioxFailure(SonioxFailure::cancelled);
    // The service takes the key from the upgrade request; the start message still carries it,
    // as the service's protocol asks.
    co_await socket->open(credential.endpoint(), credential.upgradeAuthorization());
    co_await checkCancellation();
    if (result || stopping)
        throw SonioxFailure(SonioxFailure::cancelled);
    const QString startMessage = credential.configuration(request.configuration, clock->now());
    co_await send(SonioxSocketMessage::textFrame(startMessage), false);
    co_return Opening{credential.connectionID(), credential.maxDuration()};
}

Task<void> SonioxCaptionConnection::State::transmitAudio()
{
    AsyncStream<AudioPCMFrame> audio = co_await startLessonAudio();
    openingDeadline.reset();
    if (stopping || result) {
        co_await stopLessonAudio();
        throw SonioxFailure(SonioxFailure::cancelled);
    }
    ready = true;
    readiness.resolve();
    // One frame at a time: the next is taken only once the previous one has been sent. Once
    // stopping, the frames go on until the audio ends: the stopped capture's last frames hold
    // the end of the last words. The finishing deadline bounds that drain.
    while (true) {
        const std::optional<AudioPCMFrame> frame = co_await audio.next();
        if (!frame)
            co_return;
        bool cancelled = co_await isCancelled();
        if (result || cancelled || serviceFinished())
            co_return;
        acceptFrame(*frame);
        co_await send(SonioxSocketMessage::binaryFrame(frame->bytes), true);
        cancelled = co_await isCancelled();
        if (result || cancelled || serviceFinished())
            co_return;
        if (!adapter)
            throw SonioxFailure(SonioxFailure::malformedResponse);
        adapter->validator().observeAudio(*frame);
        metrics.frames += 1;
        metrics.samples += frame->sampleCount;
    }
}

// A lost or damaged buffer ends the connection: captions built across a hole in the audio would
// be wrong, so the first gap in the numbering or the first dropped buffer refuses the frame.
// The service's final reply came while stopping: it takes no more audio.
bool SonioxCaptionConnection::State::serviceFinished() const
{
    return stopping && adapter && adapter->validator().finished();
}

void SonioxCaptionConnection::State::acceptFrame(const AudioPCMFrame &frame)
{
    if (frame.sampleCount < 1 || frame.sampleCount > maxFrameSamples ||
        frame.bytes.size() != 2 * qsizetype(frame.sampleCount) || frame.droppedBuffers < 0)
        throw SonioxFailure(SonioxFailure::invalidPCM);
    quint64 gap = frame.sequence;
    if (previousSequence) {
        if (frame.sequence <= *previousSequence)
            throw SonioxFailure(SonioxFailure::invalidPCM);
        gap = frame.sequence - *previousSequence - 1;
    }
    metrics.sequenceGaps += gap;
    if (metrics.sequenceGaps != 0 || frame.droppedBuffers != 0)
        throw SonioxFailure(SonioxFailure::invalidPCM);
    previousSequence = frame.sequence;
    metrics.upstreamDroppedBuffers =
        std::max<qint64>(metrics.upstreamDroppedBuffers, frame.droppedBuffers);
}

Task<void> SonioxCaptionConnection::State::send(SonioxSocketMessage message, bool isAudio)
{
    sendingSince = clock->now();
    audioSend = isAudio;
    const Outcome<void> sent = co_await attempt(socket->send(std::move(message)));
    sendingSince.reset();
    audioSend = false;
    sent.get();
}

Task<void> SonioxCaptionConnection::State::runReceiver()
{
    const Outcome<void> received = co_await attempt(receiveReplies());
    if (received.failed())
        conclude(SonioxCompletion::unknown(failureOf(received.error())));
}

// Reads the service's replies until the orderly close; throws what ends the connection.
Task<void> SonioxCaptionConnection::State::receiveReplies()
{
    while (true) {
        bool cancelled = co_await isCancelled();
        if (result || cancelled)
            co_return;
        const SonioxSocketMessage message = co_await socket->receive();
        cancelled = co_await isCancelled();
        if (result || cancelled)
            co_return;
        switch (message.kind()) {
        case SonioxSocketMessage::Kind::textFrame:
            publish(message.text().toUtf8());
            break;
        case SonioxSocketMessage::Kind::binaryFrame:
            publish(message.bytes());
            break;
        case SonioxSocketMessage::Kind::closed:
            // Orderly only after the service's final reply to a client that asked to stop.
            if (message.closeCode() == normalClosure && adapter &&
                adapter->validator().finished() && stopping) {
                remoteClosed = true;
                completeIfClosed();
                co_return;
            }
            throw SonioxFailure(SonioxFailure::earlyClose);
        }
    }
}

void SonioxCaptionConnection::State::publish(const QByteArray &bytes)
{
    if (!adapter)
        throw SonioxFailure(SonioxFailure::malformedResponse);
    const QList<CaptionEvent> produced = adapter->consume(bytes);
    // The service ending on its own is not a finish: its last captions are not delivered.
    if (adapter->validator().finished() && !stopping)
        throw SonioxFailure(SonioxFailure::earlyClose);
    yieldEvents(produced);
}

// Never waits: a consumer that lets the buffer fill ends the connection rather than slowing it.
// A reply's events go in together, judged by what waits unread before them: the consumer cannot
// run between two events of one reply, and the final reply alone confirms every pair kept, so
// the bound is on how far the consumer has fallen behind, not on how much one reply says.
void SonioxCaptionConnection::State::yieldEvents(const QList<CaptionEvent> &produced)
{
    using Kind = YieldResult<std::vector<CaptionEvent>>::Kind;
    switch (events.yieldAll(std::vector<CaptionEvent>(produced.begin(), produced.end())).kind) {
    case Kind::enqueued:
        break;
    case Kind::terminated:
        throw SonioxFailure(SonioxFailure::cancelled);
    case Kind::dropped:
        throw SonioxFailure(SonioxFailure::slowConsumer);
    }
}

void SonioxCaptionConnection::State::completeIfClosed()
{
    // Runs after the end of the audio and after the orderly close; the second of them settles.
    if (endSent && remoteClosed && adapter && adapter->validator().finished())
        conclude(SonioxCompletion::serverFinished());
}

Task<void> SonioxCaptionConnection::State::runWatchdog()
{
    auto tick = [this] { return !checkDeadline(); };
    co_await every(*clock, watchdogPeriod, tick);
}

bool SonioxCaptionConnection::State::checkDeadline()
{
    if (result)
        return true;
    const double now = clock->now();
    const bool stalled =
        sendingSince &&
        *sendingSince + (audioSend ? audioSendAllowance : otherSendAllowance) <= now;
    // The stream limit is looked at first: when it passes together with another deadline, the
    // limit is the reason.
    if (streamDeadline && *streamDeadline <= now && !stopping) {
        conclude(SonioxCompletion::unknown(SonioxFailure::sessionLimit));
        return true;
    }
    // Audio that the network stops taking while the lesson streams is a lost network, as much
    // as a dropped one: the lesson reconnects. Time running out is left to the opening and to a
    // finish, where the service is waited for.
    if (stalled && audioSend && !stopping) {
        conclude(SonioxCompletion::unknown(SonioxFailure::transport));
        return true;
    }
    if ((openingDeadline && *openingDeadline <= now) ||
        (finishingDeadline && *finishingDeadline <= now) || stalled) {
        conclude(SonioxCompletion::unknown(SonioxFailure::timeout));
        return true;
    }
    return false;
}

// The audio controller lives on the main thread; the connection's executor resumes on return.
Task<AsyncStream<AudioPCMFrame>> SonioxCaptionConnection::State::startLessonAudio()
{
    const StartAudio action = startAudio;
    co_await resumeOn(mainExecutor());
    AsyncStream<AudioPCMFrame> audio = co_await action();
    co_return audio;
}

Task<void> SonioxCaptionConnection::State::stopLessonAudio()
{
    const StopAudio action = stopAudio;
    co_await resumeOn(mainExecutor());
    co_await action();
}

SonioxCaptionConnection::SonioxCaptionConnection(
    CaptionStreamRequest request, std::shared_ptr<SonioxCredentialProviding> provider,
    std::shared_ptr<SonioxWebSocket> socket, StartAudio startAudio, StopAudio stopAudio,
    Executor &executor, std::shared_ptr<Clock> clock, WallClock wallClock)
    : m_state(std::make_shared<State>(std::move(request), std::move(provider), std::move(socket),
                                      std::move(startAudio), std::move(stopAudio), executor,
                                      std::move(clock), std::move(wallClock)))
{ }

SonioxCaptionConnection::~SonioxCaptionConnection()
{
    // Abandoning a connection ends it; a settled one stays as it was.
    spawn(m_state->executor, [state = m_state] {
        return state->concludeLater(SonioxCompletion::unknown(SonioxFailure::cancelled));
    });
}

AsyncStream<CaptionEvent> SonioxCaptionConnection::events() const
{
    return m_state->events;
}

Task<void> SonioxCaptionConnection::start()
{
    return [](std::shared_ptr<State> state) -> Task<void> {
        co_await resumeOn(state->executor);
        state->begin();
    }(m_state);
}

Task<void> SonioxCaptionConnection::waitUntilReady()
{
    return [](std::shared_ptr<State> state) -> Task<void> {
        co_await resumeOn(state->executor);
        if (!state->result) {
            if (state->ready)
                co_return;
            const Latch<void> readiness = state->readiness;
            co_await readiness.value();
            co_return;
        }
        std::rethrow_exception(state->readinessError());
    }(m_state);
}

Task<SonioxCompletion> SonioxCaptionConnection::finish()
{
    return [](std::shared_ptr<State> state) -> Task<SonioxCompletion> {
        co_await resumeOn(state->executor);
        if (!state->started) {
            state->conclude(SonioxCompletion::unknown(SonioxFailure::cancelled));
        } else if (!state->result && !state->stopping) {
            state->stopping = true;
            state->finishingDeadline = state->clock->now() + finishingAllowance;
            // The audio's end makes the sender send the end of the audio.
            co_await state->stopLessonAudio();
        }
        const SonioxCompletion completion = co_await state->awaitCompletion();
        co_return completion;
    }(m_state);
}

Task<void> SonioxCaptionConnection::cancel()
{
    return [](std::shared_ptr<State> state) -> Task<void> {
        co_await resumeOn(state->executor);
        if (state->result)
            co_return;
        state->conclude(SonioxCompletion::unknown(SonioxFailure::cancelled));
        const JobHandle<void> cleanup = state->cleanup;
        co_await cleanup.value();
    }(m_state);
}

Task<SonioxCompletion> SonioxCaptionConnection::completion()
{
    return [](std::shared_ptr<State> state) -> Task<SonioxCompletion> {
        co_await resumeOn(state->executor);
        const SonioxCompletion completion = co_await state->awaitCompletion();
        co_return completion;
    }(m_state);
}

Task<std::optional<QUuid>> SonioxCaptionConnection::identity()
{
    return [](std::shared_ptr<State> state) -> Task<std::optional<QUuid>> {
        co_await resumeOn(state->executor);
        co_return state->configuredConnectionID;
    }(m_state);
}

Task<SonioxConnectionMetrics> SonioxCaptionConnection::statistics()
{
    return [](std::shared_ptr<State> state) -> Task<SonioxConnectionMetrics> {
        co_await resumeOn(state->executor);
        co_return state->metrics;
    }(m_state);
}

} // namespace tarvex
