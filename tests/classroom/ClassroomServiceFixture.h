/*
 * Builds a classroom service that a test can drive step by step, with no real network, audio
 * device or secret store behind it. ServiceFixture owns the fakes and the service. Its begin()
 * spawns a service operation on the main executor and drains that executor, so a job either ends
 * or waits for something the test still has to supply: an answer, a socket event or clock time.
 * ClassroomServiceProbe writes the service's ledger and relay directly, so a test can begin in the
 * middle of a lesson. The classroom(), snapshot() and failure() helpers make the answers that the
 * scripted endpoints give. Account, audio, endpoints and service must be constructed in their
 * declared order, because each uses members declared before it.
 */
#pragma once

#include "ScriptedClassroomAPI.h"

#include "support/AccountControllerProbe.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/FakeSecretBackend.h"
#include "support/JobResult.h"
#include "support/ScriptedCredentialProvider.h"
#include "support/ScriptedSonioxSocket.h"

#include "account/AccountController.h"
#include "account/DesktopAuthConfiguration.h"
#include "account/SecretServiceTokenStore.h"
#include "audio/AudioInputController.h"
#include "captions/SonioxCaptionConnection.h"
#include "classroom/ClassroomService.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <limits>
#include <memory>

namespace tarvex {

// Puts the classroom service into the states that starts, openings and clean-ups would leave,
// and reaches its private steps, for tests of what the service does from there. Tests only.
class ClassroomServiceProbe
{
public:
    // Sets the id alone and leaves the account generation as it was. A test that needs a classroom
    // bound under the current account sets both, as ServiceFixture::bind() does.
    static void setServerClassroomID(ClassroomService &service, std::optional<QString> id)
    {
        change(service, [&](ClassroomBindings &b) { b.m_classroom.id = std::move(id); });
    }
    static std::optional<QString> serverClassroomID(const ClassroomService &service)
    {
        return service.m_ledger.classroom().id;
    }
    static void setOwnedAccountGeneration(ClassroomService &service,
                                          std::optional<quint64> generation)
    {
        change(service,
               [&](ClassroomBindings &b) { b.m_classroom.accountGeneration = generation; });
    }
    static std::optional<quint64> ownedAccountGeneration(const ClassroomService &service)
    {
        return service.m_ledger.classroom().accountGeneration;
    }
    // The restored id is a field apart from the bound one, so setting either leaves the other
    // unchanged.
    static void setRestoredClassroomID(ClassroomService &service, std::optional<QString> id)
    {
        change(service, [&](ClassroomBindings &b) { b.m_classroom.restoredID = std::move(id); });
    }
    static void setControlNotice(ClassroomService &service, std::optional<CaptionNotice> notice)
    {
        service.m_ledger.setControlNotice(notice);
    }
    static void setLocalSessionID(ClassroomService &service, std::optional<QUuid> id)
    {
        change(service, [&](ClassroomBindings &b) { b.m_lesson.sessionID = id; });
    }
    static std::optional<QUuid> localSessionID(const ClassroomService &service)
    {
        return service.m_ledger.lesson().sessionID;
    }
    static void setLockedConfiguration(ClassroomService &service,
                                       std::optional<LessonConfiguration> configuration)
    {
        change(service,
               [&](ClassroomBindings &b) { b.m_lesson.configuration = std::move(configuration); });
    }
    static std::optional<LessonConfiguration> lockedConfiguration(const ClassroomService &service)
    {
        return service.m_ledger.lesson().configuration;
    }
    static void setSelectedAudioRequest(ClassroomService &service,
                                        std::optional<AudioCaptureRequest> request)
    {
        change(service,
               [&](ClassroomBindings &b) { b.m_lesson.selectedAudio = std::move(request); });
    }
    static void setPendingIntent(ClassroomService &service, std::optional<QString> intent)
    {
        change(service,
               [&](ClassroomBindings &b) { b.m_classroom.pendingIntent = std::move(intent); });
    }
    static void setState(ClassroomService &service, std::optional<ClassroomState> state)
    {
        service.m_ledger.setState(std::move(state));
    }
    static void setLastFailure(ClassroomService &service, std::optional<ClassroomFailure> failure)
    {
        service.m_ledger.setLastFailure(std::move(failure));
    }
    // Written straight into the ledger's field, whereas the control notice, the state and the last
    // failure go through the ledger's own setters.
    static void setLastNotice(ClassroomService &service, std::optional<CaptionNotice> notice)
    {
        service.m_ledger.m_lastNotice = notice;
    }
    // Raises or clears only the flag. No operation runs behind it, so no job will lower it again
    // when it ends; the test has to do that itself. The same holds for the opening, switching and
    // query flags below.
    static void setStarting(ClassroomService &service, bool starting)
    {
        change(service, [&](ClassroomBindings &b) { b.m_activity.starting = starting; });
    }
    static void setOpening(ClassroomService &service, bool opening)
    {
        change(service, [&](ClassroomBindings &b) { b.m_activity.opening = opening; });
    }
    static void setSourceSwitching(ClassroomService &service, bool switching)
    {
        change(service, [&](ClassroomBindings &b) { b.m_activity.switchingSource = switching; });
    }
    static void setQueryBusy(ClassroomService &service, bool busy)
    {
        change(service, [&](ClassroomBindings &b) { b.m_activity.querying = busy; });
    }
    // Sets the count outright instead of stepping it with beginCleanup(). A count of 1 stands for
    // one clean-up under way although no job is running, and it stays until the test sets another
    // value.
    static void setCleanupOperations(ClassroomService &service, qint64 count)
    {
        change(service, [&](ClassroomBindings &b) { b.m_activity.cleanups = count; });
    }
    static qint64 cleanupOperations(const ClassroomService &service)
    {
        return service.m_ledger.activity().cleanups;
    }
    // The run is the epoch of the service's run scope: it only moves forward.
    static void setRun(ClassroomService &service, quint64 run)
    {
        // A target at or below the present run skips the loop, so the run stays where it is and no
        // error is raised.
        while (service.m_ledger.run() < run)
            service.m_ledger.advanceRun();
    }
    static quint64 run(const ClassroomService &service) { return service.m_ledger.run(); }
    // Replaces the relay's share of the connection. Passing nullptr drops that share, but the
    // connection lives on while a test still holds the pointer returned by connect().
    static void setConnection(ClassroomService &service,
                              std::shared_ptr<SonioxCaptionConnection> connection)
    {
        service.m_relay.m_connection = std::move(connection);
    }
    static bool hasConnection(const ClassroomService &service)
    {
        return service.m_relay.connection() != nullptr;
    }
    static void setOutput(ClassroomService &service, AsyncStream<CaptionEvent> output)
    {
        service.m_relay.m_output = std::move(output);
    }
    static bool hasOutput(const ClassroomService &service) { return service.m_relay.hasOutput(); }
    static std::optional<QUuid> queryID(const ClassroomService &service)
    {
        return service.m_intents.polling().token();
    }
    static bool hasQueries(const ClassroomService &service)
    {
        return service.m_intents.polling().isRunning();
    }
    // What cancel() and an identity invalidation do to the polling.
    static void stopQueries(ClassroomService &service) { service.m_intents.stopPolling(); }
    static void scheduleQueries(ClassroomService &service, quint64 generation)
    {
        service.m_intents.poll(generation);
    }
    // Needs an owned account generation, from bind() or setOwnedAccountGeneration(), because the
    // optional is dereferenced unchecked. The stamp is made from the bound generation, which may
    // differ from the account's present one after changeAccount().
    static void startHeartbeat(ClassroomService &service)
    {
        service.m_heartbeat.start(
            service.m_ledger.stamp(*service.m_ledger.classroom().accountGeneration));
    }
    // What finish(), cancel() and an identity invalidation do to the heartbeat.
    static void stopHeartbeat(ClassroomService &service) { service.m_heartbeat.stop(); }
    static Task<void> checkAccount(ClassroomService &service, quint64 generation)
    {
        // The stamp is a parameter and not a capture: a coroutine copies its parameters into its
        // own frame, while the closure is a temporary that is gone once this statement ends. A
        // captured stamp would dangle when the task resumes.
        return [](ClassroomStamp stamp) -> Task<void> {
            co_await stamp.checkAccount();
        }(service.m_ledger.stamp(generation));
    }

private:
    // Sets the service's bindings as a test needs them, past the transitions' table.
    template <class Change>
    static void change(ClassroomService &service, Change change)
    {
        // Edits a copy and hands the whole set back in one apply(), so fields the test did not
        // name keep their values. No allows() is asked here, which lets a test combine states that
        // the transitions would keep apart, such as starting and opening at once.
        ClassroomBindings next = service.m_ledger.bindings();
        change(next);
        service.m_ledger.apply(std::move(next));
    }
};

namespace test {

// A classroom snapshot as the service would send it, built field by field.
inline ClassroomState::Classroom classroom(const QString &id = QStringLiteral("room-1"),
                                           const QString &status = QStringLiteral("PAUSED"),
                                           const QString &clientIntent = QStringLiteral("NONE"))
{
    // The default id is the one ServiceFixture::bind() uses, so a snapshot of an unchanged
    // classroom() speaks of the bound classroom.
    ClassroomState::Classroom room;
    room.id = id;
    room.sourceLanguage = QStringLiteral("en");
    room.targetLanguage = QStringLiteral("zh");
    room.audioSource = QStringLiteral("MICROPHONE");
    room.status = status;
    room.clientIntent = clientIntent;
    room.createdAt = QStringLiteral("2030-01-01T08:00:00Z");
    room.billableMs = QStringLiteral("61000");
    room.owner = ClassroomState::Owner{QStringLiteral("MAC"), QStringLiteral("session-1"),
                                       QStringLiteral("device-1"), std::nullopt};
    room.isOwner = true;
    return room;
}

// With no arguments this is an answer without classroom or wait, carrying only the server time.
inline ClassroomState snapshot(std::optional<ClassroomState::Classroom> room = std::nullopt,
                               std::optional<qint64> waitSeconds = std::nullopt)
{
    ClassroomState state;
    state.classroom = std::move(room);
    // Tests whether a value is present, not whether it is nonzero: a waitSeconds of 0 still yields
    // a wait, of 0 seconds, while nullopt yields none.
    if (waitSeconds)
        state.wait = ClassroomState::Wait{QStringLiteral("PREVIOUS_CONNECTION"),
                                          QStringLiteral("2030-01-01T08:00:00Z"), *waitSeconds};
    state.serverTime = QStringLiteral("2030-01-01T08:00:00Z");
    return state;
}

// Wraps an error as an answer for script(), answerHeld() or the fallback; the scripted endpoint
// rethrows it to whoever awaits the call. The exception keeps the static type of the argument, so
// pass the concrete error type and not a reference to its base.
template <class Error>
ScriptedClassroomAPI::Answer failure(Error error)
{
    return std::make_exception_ptr(std::move(error));
}

// A signed-in account, a lesson audio controller over fake back ends, scripted classroom
// endpoints and the service over them, all on a manual boot-time clock.
struct ServiceFixture
{
    using Probe = ClassroomServiceProbe;

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Dereferenced unchecked, so the fixture relies on production() giving a configuration. It
    // comes before the account, whose token store reads secretService() from it during
    // construction.
    DesktopAuthConfiguration configuration = *DesktopAuthConfiguration::production();
    AccountController account{configuration, nullptr,
                              std::make_shared<SecretServiceTokenStore>(
                                  configuration.secretService(),
                                  SecretServiceTokenStore::currentDeviceRefreshAccount(),
                                  std::make_shared<FakeSecretBackend>(), mainExecutor())};
    FakeDeviceCatalog catalog;
    FakeCaptureFactory captures;
    // Runs on the same clock object as the endpoints and the service, so advancing it once moves
    // time for all three, and the times recorded in the calls can be compared with it.
    AudioInputController audio{catalog, captures.factory(), [] { return false; }, 60, *clock};
    std::shared_ptr<ScriptedClassroomAPI> api = std::make_shared<ScriptedClassroomAPI>(clock);
    // Shared with the service, so a test can still inspect a socket after the service has let it
    // go. The newest is last.
    std::vector<std::shared_ptr<ScriptedSonioxSocket>> sockets;
    // Runs on every new socket before the service sees it (hold its opening, ...).
    std::function<void(ScriptedSonioxSocket &)> socketScript;
    // The socket factory captures this fixture and uses sockets and socketScript, so both are
    // declared before the service and outlive it.
    ClassroomService service{account,
                             audio,
                             api,
                             [this] {
                                 // Every request for a socket appends a new one, so the list's
                                 // size tells how many the service has asked for.
                                 sockets.push_back(std::make_shared<ScriptedSonioxSocket>());
                                 // Calling an empty std::function throws, and most tests may leave
                                 // the script unset.
                                 if (socketScript)
                                     socketScript(*sockets.back());
                                 return sockets.back();
                             },
                             clock,
                             {mainExecutor(), clock}};
    int stateCallbacks = 0;

    ServiceFixture()
    {
        AccountControllerProbe::setPhase(account, AccountController::Phase::signedIn);
        // Connected after the phase is set, so a signal emitted while signing in is not counted.
        QObject::connect(&service, &ClassroomService::controlChanged, [this] { ++stateCallbacks; });
        api->fallback = snapshot();
    }

    ~ServiceFixture()
    {
        // Whatever a test left held is answered, so no job stays suspended.
        while (api->answerHeld(snapshot())) { }
        // The loops would otherwise sleep on the test's clock for good.
        Probe::stopHeartbeat(service);
        Probe::stopQueries(service);
        // A connection dropped while still running cancels itself in a job of its own.
        Probe::setConnection(service, nullptr);
        // Lets the jobs woken or stopped above run to their end while the service, the account and
        // the fakes still exist; their lambdas hold a pointer to this fixture.
        drainMainExecutor();
    }

    quint64 generation() const { return account.accountGeneration(); }
    // Another account takes over.
    void changeAccount()
    {
        // Moves only the generation and leaves the phase signed in. A classroom bound earlier
        // keeps the old number, so it now belongs to an account that is no longer the current one.
        AccountControllerProbe::setGeneration(account,
                                              AccountControllerProbe::generation(account) + 1);
    }

    // A classroom this computer works on, bound under the current account, with `intent`
    // waiting for delivery.
    void bind(std::optional<QString> intent = std::nullopt)
    {
        // Only these three fields change; the lesson, the activity and the last state stay as they
        // were. Called without an intent, it also clears one that was pending.
        Probe::setServerClassroomID(service, QStringLiteral("room-1"));
        Probe::setOwnedAccountGeneration(service, generation());
        Probe::setPendingIntent(service, std::move(intent));
    }

    // A speech connection that was never started; cancelling it ends it at once.
    std::shared_ptr<SonioxCaptionConnection> connect()
    {
        // Uses a socket of its own, made outside the service's factory: it does not appear in
        // sockets, and socketScript does not run on it.
        auto connection = std::make_shared<SonioxCaptionConnection>(
            CaptionStreamRequest{QUuid::createUuid(), QUuid::createUuid()},
            std::make_shared<ScriptedCredentialProvider>(),
            std::make_shared<ScriptedSonioxSocket>(),
            []() -> Task<AsyncStream<AudioPCMFrame>> { co_return AsyncStream<AudioPCMFrame>(); },
            []() -> Task<void> { co_return; }, mainExecutor(), clock);
        Probe::setConnection(service, connection);
        return connection;
    }

    template <class MakeTask>
    auto begin(MakeTask makeTask)
    {
        auto job = spawn(mainExecutor(), std::move(makeTask));
        // Without this drain the job would merely be queued. If the job then waits on a held call,
        // it comes back unfinished, and the test must answer the call and drain again before
        // reading the result.
        drainMainExecutor();
        return job;
    }
    JobHandle<void> restore()
    {
        return begin([this] { return service.restoreState(); });
    }
    JobHandle<void> retry()
    {
        return begin([this] { return service.retryPendingControl(); });
    }
};

// Whether a connection has ended: its caption events end with it.
inline bool hasEnded(const std::shared_ptr<SonioxCaptionConnection> &connection)
{
    // Cancellation finishes in queued work, so the queue is run first; otherwise a connection
    // about to end could still look alive. This runs other waiting jobs too. The connection must
    // not be null.
    drainMainExecutor();
    return connection->events().isTerminated();
}

} // namespace test
} // namespace tarvex
