#pragma once

#include "audio/AudioPCMFrame.h"
#include "captions/SonioxCompletion.h"
#include "captions/SonioxConnectionMetrics.h"
#include "lesson/CaptionEvent.h"
#include "lesson/CaptionStreamRequest.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class Clock;
class Executor;
class SonioxCredentialProviding;
class SonioxWebSocket;

// One real-time connection to the speech service for one caption stream: it gets its credential,
// opens the WebSocket, sends the start message, starts the lesson audio and streams it upstream,
// turns the service's replies into caption events, and watches its deadlines. Whatever happens it
// ends exactly once, with `serverFinished` after an orderly finish or `unknown` with the failure
// that ended it.
//
// Its state lives on its own executor, where its sender, receiver and watchdog run; every
// operation hops there, so callers may be anywhere. The lesson audio is started and stopped on
// the main thread, where the audio controller lives. A connection dropped while still running is
// cancelled.
class SonioxCaptionConnection
{
public:
    // Starts the lesson audio and gives its frames; the stream ends when the audio is stopped,
    // or with the capture's failure.
    using StartAudio = std::function<Task<AsyncStream<AudioPCMFrame>>()>;
    // Stops the lesson audio; never fails, harmless when repeated.
    using StopAudio = std::function<Task<void>()>;

    // A reply that finds this many events undelivered ends the connection: a consumer must keep
    // up. A reply's own events are taken together, however many.
    static constexpr std::size_t eventBuffer = 16;
    static constexpr double openingAllowance = 10;
    static constexpr double finishingAllowance = 5;
    static constexpr double audioSendAllowance = 0.25;
    static constexpr double otherSendAllowance = 10;
    static constexpr double watchdogPeriod = 0.025;

    // Nothing starts until start(). `executor` confines the connection's state (a SerialExecutor
    // of its own in the application, so the watchdog never waits behind interface work); every
    // deadline runs on `clock`; `wallClock` dates the captions.
    SonioxCaptionConnection(CaptionStreamRequest request,
                            std::shared_ptr<SonioxCredentialProviding> provider,
                            std::shared_ptr<SonioxWebSocket> socket, StartAudio startAudio,
                            StopAudio stopAudio, Executor &executor, std::shared_ptr<Clock> clock,
                            WallClock wallClock = WallClock());
    ~SonioxCaptionConnection();

    SonioxCaptionConnection(const SonioxCaptionConnection &) = delete;
    SonioxCaptionConnection &operator=(const SonioxCaptionConnection &) = delete;

    // The caption events. The stream ends normally only after `serverFinished`, otherwise with
    // the completion's SonioxFailure. Once started, a consumer that stops reading cancels the
    // connection.
    AsyncStream<CaptionEvent> events() const;

    // Begins the opening; no effect once started or settled.
    Task<void> start();
    // Returns once the service is reached and the lesson audio runs. Throws if the connection
    // settles first: the provider's SonioxControlWait when it ordered one, otherwise the
    // completion's SonioxFailure (earlyClose for a connection that finished).
    Task<void> waitUntilReady();
    // Asks for an orderly end: the audio stops, the frames it still gives are sent, then the end
    // of the audio, and the service confirms and closes. Returns the completion.
    Task<SonioxCompletion> finish();
    // Settles at once with `unknown(cancelled)`; no effect once settled.
    Task<void> cancel();
    // The completion, once the settlement's clean-up has finished.
    Task<SonioxCompletion> completion();
    // The credential's connection identity, once the start message was sent.
    Task<std::optional<QUuid>> identity();
    Task<SonioxConnectionMetrics> statistics();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tarvex
