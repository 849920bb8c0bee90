#pragma once

#include "audio/AudioCaptureRequest.h"
#include "lesson/CaptionEvent.h"
#include "lesson/CaptionNotice.h"
#include "lesson/LessonStartFailure.h"
#include "lesson/LessonStarting.h"
#include "lesson/ManagedCaptionStreaming.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/WallClock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class AudioInputController;
class Clock;
class Executor;
class SonioxCaptionConnection;
class SonioxCompletion;
class SonioxCredentialProviding;
class SonioxWebSocket;

// A lesson starter and caption source that talks to the speech service directly, with
// credentials from any provider and no classroom held by the service: it admits an English to
// Simplified Chinese lesson by itself, runs one caption connection per opening and relays its
// events. It writes two kinds of diagnostic line: how long each side took to show its first text,
// and a summary of every connection that was finished.
//
// Main thread only. Every opening begins a new run: work begun for an earlier one (a late finish,
// cancel or failed opening) asks its run's stamp and never clears what a newer opening set up.
class SonioxClassroomService : public QObject, public LessonStarting, public ManagedCaptionStreaming
{
    Q_OBJECT
public:
    using SocketFactory = std::function<std::shared_ptr<SonioxWebSocket>()>;
    // Takes one diagnostic line, without its line feed.
    using DiagnosticSink = std::function<void(const QString &line)>;

    // Events a consumer may leave unread before the opening is ended: the events the connection
    // gives at once are handed on together, and refused together once this many wait unread.
    static constexpr std::size_t eventBuffer = 16;

    // Without a provider no lesson can start, and the service reports itself unavailable.
    // Connections run on `connectionExecutor` with their deadlines on `clock`, which also times
    // the first texts; `wallClock` dates the captions. Diagnostic lines go to the standard output
    // unless `diagnostics` takes them.
    SonioxClassroomService(AudioInputController &audio,
                           std::shared_ptr<SonioxCredentialProviding> provider,
                           SocketFactory makeSocket, Executor &connectionExecutor,
                           std::shared_ptr<Clock> clock, WallClock wallClock = WallClock(),
                           DiagnosticSink diagnostics = {}, QObject *parent = nullptr);
    ~SonioxClassroomService() override;

    bool isAvailable() const override { return m_isAvailable; }
    Task<void> start(LessonConfiguration configuration, QUuid sessionID) override;

    std::optional<CaptionNotice> notice(const LessonConfiguration &configuration) const override;
    // Ends at once: this service is used only through open().
    AsyncStream<CaptionEvent> events(const CaptionStreamRequest &request) override;

    Task<AsyncStream<CaptionEvent>> open(CaptionStreamRequest request) override;
    Task<void> finish() override;
    Task<void> cancel() override;

    // Why a lesson cannot start or resume, for an error met while admitting or opening it.
    static LessonStartFailure startFailure(std::exception_ptr error);
    // The stream's notice for an error that ended a running connection.
    static CaptionNotice captionNotice(std::exception_ptr error);

private:
    using Connection = std::shared_ptr<SonioxCaptionConnection>;

    void admit(const LessonConfiguration &configuration) const;
    Task<void> prepare(const LessonConfiguration &configuration);
    Task<void> startConnection(Connection connection, AsyncScope::Stamp run);
    Task<std::exception_ptr> abandonOpening(Connection connection, AsyncScope::Stamp run,
                                            std::exception_ptr error);
    Task<void> relay(Connection connection, AsyncStream<CaptionEvent> output,
                     CaptionStreamRequest request, AsyncScope::Stamp run, double openedAt);
    // Forgets the connection of `run` unless a newer opening has taken its place.
    void release(const AsyncScope::Stamp &run);
    static Task<void> report(DiagnosticSink diagnostics, Connection connection,
                             SonioxCompletion completion);

    const bool m_isAvailable;
    AudioInputController &m_audio;
    const std::shared_ptr<SonioxCredentialProviding> m_provider;
    const SocketFactory m_makeSocket;
    Executor &m_connectionExecutor;
    const std::shared_ptr<Clock> m_clock;
    const WallClock m_wallClock;
    const DiagnosticSink m_diagnostics;

    Connection m_connection;
    JobHandle<void> m_bridge;
    std::optional<AsyncStream<CaptionEvent>> m_output;
    std::optional<CaptionNotice> m_lastNotice;
    // Advanced by every opening; holds no jobs.
    AsyncScope m_runs;
    // The relays; never advanced, so they end only with the service.
    AsyncScope m_jobs;
};

} // namespace tarvex
